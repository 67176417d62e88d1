// The backup worker beside a main thread that keeps deleting memos: every copy it makes is whole
// and correct, nothing half-made is left, and it stops at once when asked. Built with
// ThreadSanitizer by scripts/tsan, which shows any race between the two.
#include "backup/BackupLoop.h"
#include "DataManage/GameUtils.h"
#include "DataManage/MemoFileClaims.h"
#include "DataManage/RecordLists.h"
#include "StderrCapture.h"
#include "TempDataHome.h"
#include "platform/clouddocs/FolderDocuments.h"
#include "platform/files/Folders.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

using namespace tavrel;
namespace fs = std::filesystem;

namespace {

// Each memo's file holds bytes of its own, so a copy can be checked after its memo is gone.
std::string bytesOf(int n) {
    return std::string(20000 + n * 37, static_cast<char>('a' + n % 26));
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
}

} // namespace

class BackupLoopTest : public TempDataHome {
  protected:
    void SetUp() override {
        TempDataHome::SetUp();
        store_ = std::make_unique<GameUtils>();
        gDataManager = store_.get();
        container_ = (home_ / "cloud").string();
        fs::create_directories(container_);
    }
    void TearDown() override {
        gDataManager = nullptr;
        store_.reset();
        TempDataHome::TearDown();
    }

    // Files `count` memos named None-2013_05_01-10:MM:SS; returns their ids by their number.
    std::map<int, std::int32_t> fileMemos(int count) {
        std::map<int, std::int32_t> ids;
        const std::string docs = Folders::documentsDirectory();
        for (int n = 0; n < count; ++n) {
            MemoCellInfo memo;
            char time[32];
            std::snprintf(time, sizeof time, "10:%02d:%02d", n / 60, n % 60);
            memo.setMemoLabel("None");
            memo.setDate("2013_05_01");
            memo.setTime(time);
            memo.setFile(docs + "/memo" + std::to_string(n) + ".caf");
            std::ofstream(memo.file(), std::ios::binary) << bytesOf(n);
            store_->addCellInfo(&memo);
            ids[n] = memo.index();
        }
        return ids;
    }

    BackupLoop::Hooks hooks() {
        BackupLoop::Hooks h;
        h.mayCopy = [] { return true; };
        h.loadMemos = [] {
            MemoCellList memos;
            RecordLists::fillMemoList(memos, "SELECT * FROM memoList");
            return memos;
        };
        return h;
    }

    std::unique_ptr<GameUtils> store_;
    std::string container_;
};

TEST_F(BackupLoopTest, CopiesStayWholeWhileMemosAreDeletedBesideIt) {
    constexpr int kMemos = 120;
    const std::map<int, std::int32_t> ids = fileMemos(kMemos);
    StderrCapture log;
    BackupLoop loop(hooks());
    loop.start(3600, std::make_shared<FolderDocuments>(container_));
    // The main thread deletes every third memo, file and row, as the memo list does.
    for (int n = 0; n < kMemos; n += 3) {
        MemoCellInfo memo;
        memo.setIndex(ids.at(n));
        store_->removeCellInfo(memo);
        MemoCellList shown;
        RecordLists::fillMemoList(shown, "SELECT * FROM memoList ORDER BY id DESC");
    }
    ASSERT_TRUE(eventually([&] { return loop.roundsDone() == 1; }));
    EXPECT_TRUE(loop.stop(1.0)); // waiting an hour: it stops at once

    // Every copy in the container is the whole of its memo's bytes; nothing else is there.
    int copies = 0;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(fs::path(container_) / "Documents")) {
        const std::string name = entry.path().filename().string();
        int minutes = 0, seconds = 0;
        ASSERT_EQ(std::sscanf(name.c_str(), "None-2013_05_01-10:%d:%d.caf", &minutes, &seconds), 2)
            << name;
        EXPECT_EQ(readAll(entry.path()), bytesOf(minutes * 60 + seconds)) << name;
        ++copies;
    }
    // The memos never deleted are all there.
    EXPECT_GE(copies, kMemos - kMemos / 3);
}

TEST_F(BackupLoopTest, StopsAtOnceInTheMiddleOfARound) {
    fileMemos(300);
    StderrCapture log;
    BackupLoop loop(hooks());
    loop.runOnce(std::make_shared<FolderDocuments>(container_));
    ASSERT_TRUE(eventually([&] {
        return fs::exists(fs::path(container_) / "Documents" / "None-2013_05_01-10:00:00.caf");
    }));
    EXPECT_TRUE(loop.stop(1.0));
    // Whatever was copied is whole, and no temporary file is left.
    for (const fs::directory_entry& entry :
         fs::directory_iterator(fs::path(container_) / "Documents")) {
        const std::string name = entry.path().filename().string();
        int minutes = 0, seconds = 0;
        ASSERT_EQ(std::sscanf(name.c_str(), "None-2013_05_01-10:%d:%d.caf", &minutes, &seconds), 2)
            << name;
        EXPECT_EQ(readAll(entry.path()), bytesOf(minutes * 60 + seconds));
    }
}

// A memo being trimmed is left for the next round, and a trim waits while its copy is made.
TEST_F(BackupLoopTest, AMemoBeingTrimmedIsCopiedNextRoundNotHalfReplaced) {
    fileMemos(3);
    MemoCellList memos;
    RecordLists::fillMemoList(memos, "SELECT * FROM memoList");
    ASSERT_EQ(memos.size(), 3u);
    const std::string trimmed = memos[1]->file();
    FolderDocuments container(container_);
    {
        std::optional<MemoFileClaims::Claim> trim =
            MemoFileClaims::claim(trimmed, MemoFileClaims::Use::Trim);
        ASSERT_TRUE(trim.has_value());
        MemoFileClaims::Use holder = MemoFileClaims::Use::Backup;
        EXPECT_FALSE(MemoFileClaims::claim(trimmed, MemoFileClaims::Use::Backup, &holder));
        EXPECT_EQ(holder, MemoFileClaims::Use::Trim);

        const BackupLoop::Result first = BackupLoop::sendAudiofiles(memos, &container);
        EXPECT_EQ(first.copied, 2);
        EXPECT_EQ(first.busy, 1);
        EXPECT_EQ(std::distance(fs::directory_iterator(container_ + "/Documents"), {}), 2);
    }
    EXPECT_FALSE(MemoFileClaims::holder(trimmed).has_value()) << "the claim went with the trim";
    const BackupLoop::Result second = BackupLoop::sendAudiofiles(memos, &container);
    EXPECT_EQ(second.copied, 1);
    EXPECT_EQ(second.present, 2);
    EXPECT_EQ(second.busy, 0);

    // While the backup copies a memo, a trim of it is refused, and allowed once the copy ends.
    std::optional<MemoFileClaims::Claim> copying =
        MemoFileClaims::claim(trimmed, MemoFileClaims::Use::Backup);
    ASSERT_TRUE(copying.has_value());
    MemoFileClaims::Use holder = MemoFileClaims::Use::Trim;
    EXPECT_FALSE(MemoFileClaims::claim(trimmed, MemoFileClaims::Use::Trim, &holder));
    EXPECT_EQ(holder, MemoFileClaims::Use::Backup);
    copying.reset();
    EXPECT_TRUE(MemoFileClaims::claim(trimmed, MemoFileClaims::Use::Trim).has_value());
}

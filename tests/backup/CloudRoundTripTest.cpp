// Backup and restore through a folder container and a real WebDAV server (rclone): a library of
// awkward memos comes back as it was after any number of round trips, a second round sends
// nothing, two devices sharing one container end with the same memos, and a restore keeps what
// the user filed while the copies arrived.
#include "DataManage/GameUtils.h"
#include "DataManage/RecordLists.h"
#include "StderrCapture.h"
#include "TestHome.h"
#include "WebDavServers.h"
#include "backup/BackupLoop.h"
#include "backup/CloudCopies.h"
#include "backup/CloudRestore.h"
#include "platform/clouddocs/FolderDocuments.h"
#include "platform/clouddocs/WebDavDocuments.h"
#include "platform/files/Folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <tuple>

using namespace tavrel;
namespace fs = std::filesystem;

using cloudtest::Backend;
using cloudtest::contentsOf;

namespace {

constexpr const char kPassword[] = "pw-0815";

// A memo as the user sees it: label, date, time and audio.
using Seen = std::tuple<std::string, std::string, std::string, std::string>;

// One device: a data folder and its library. use() makes it the one the code sees.
class Device {
  public:
    explicit Device(std::string home) : home_(std::move(home)) {
        use();
        store_ = std::make_unique<GameUtils>();
        gDataManager = store_.get();
    }
    ~Device() {
        if (gDataManager == store_.get())
            gDataManager = nullptr;
    }
    void use() {
        ::setenv("XDG_DATA_HOME", home_.c_str(), 1);
        gDataManager = store_.get();
    }
    GameUtils& store() { return *store_; }

    void file(const std::string& label, const std::string& date, const std::string& time,
              const std::string& fileName, const std::string& bytes) {
        use();
        const std::string docs = Folders::documentsDirectory();
        Folders::ensureDirectory(docs);
        std::ofstream(Folders::join(docs, fileName), std::ios::binary) << bytes;
        MemoCellInfo memo;
        memo.setMemoLabel(label);
        memo.setDate(date);
        memo.setTime(time);
        memo.setFile(Folders::join(docs, fileName));
        ASSERT_TRUE(store_->addCellInfo(&memo)) << store_->lastError();
    }

    MemoCellList memos() {
        use();
        MemoCellList list;
        RecordLists::fillMemoList(list, "SELECT * FROM memoList ORDER BY id");
        return list;
    }

    std::multiset<Seen> seen() {
        std::multiset<Seen> all;
        for (const auto& memo : memos())
            all.emplace(memo->memoLabel(), memo->date(), memo->time(), contentsOf(memo->file()));
        return all;
    }

    std::set<std::string> labels() {
        use();
        std::set<std::string> all;
        for (const RowMap& row : store_->getLabelInfo("SELECT label FROM labelInfo"))
            all.insert(std::get<std::string>(row.at("label")));
        return all;
    }

    BackupLoop::Result backup(CloudDocuments& container) {
        return BackupLoop::sendAudiofiles(memos(), &container);
    }

    // A replacing restore, or a merge; the memos filed.
    int restore(CloudDocuments& container, bool merge,
                const std::function<void()>& meanwhile = {}) {
        use();
        Outcome<std::unique_ptr<CloudRestore::Session>> begun = CloudRestore::begin(*store_);
        EXPECT_TRUE(begun.ok()) << begun.error();
        if (!begun)
            return -1;
        const std::unique_ptr<CloudRestore::Session> session = std::move(*begun);
        const Outcome<std::vector<CloudDocuments::Entry>> listed = container.list();
        EXPECT_TRUE(listed.ok()) << listed.error();
        if (!listed)
            return -1;
        std::vector<CloudDocuments::Entry> files = *listed;
        if (merge)
            files = CloudCopies::missingFrom(CloudCopies::describeAll(memos()), files);
        const CloudRestore::Fetched fetched =
            CloudRestore::fetchAll(container, files, *session, {});
        EXPECT_TRUE(fetched.failed.empty());
        if (meanwhile)
            meanwhile();
        use();
        const std::string docs = Folders::documentsDirectory();
        return merge ? CloudRestore::addToLibrary(*store_, docs, *session, fetched.names)
                     : CloudRestore::replaceLibrary(*store_, docs, *session, fetched.names);
    }

  private:
    std::string home_;
    std::unique_ptr<GameUtils> store_;
};

class CloudRoundTrip : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        served_ = home_.filePath("served");
        fs::create_directories(served_);
        if (GetParam() == Backend::Folder) {
            container_ = std::make_unique<FolderDocuments>(served_);
            return;
        }
        if (!cloudtest::RcloneServer::available())
            GTEST_SKIP() << "rclone is not installed (scripts/deps test installs it)";
        server_ = std::make_unique<cloudtest::RcloneServer>(served_, "u", kPassword, home_.path());
        ASSERT_TRUE(server_->ready()) << "rclone did not start:\n" << server_->log();
        container_ = std::make_unique<WebDavDocuments>(
            server_->url(), "u", [] { return Outcome<std::string>(kPassword); });
    }
    void TearDown() override { gDataManager = nullptr; }

    std::set<std::string> copies() const {
        std::set<std::string> names;
        std::error_code code;
        for (const auto& item : fs::directory_iterator(served_ + "/Documents", code))
            names.insert(item.path().filename().string());
        return names;
    }

    tavrel::testing::TestHome home_;
    StderrCapture log_;
    std::string served_;
    std::unique_ptr<cloudtest::RcloneServer> server_;
    std::unique_ptr<CloudDocuments> container_;
};

} // namespace

TEST_P(CloudRoundTrip, ALibraryComesBackAsItWasAfterAnyNumberOfRoundTrips) {
    Device device(home_.filePath("device"));
    // Label, date, time, local file, audio.
    const std::vector<std::array<std::string, 5>> library = {
        {"Work", "2020_02_02", "02:02:02", "Work-2020_02_02-02:02:02.caf", "same second, first"},
        {"Work", "2020_02_02", "02:02:02", "Work-2020_02_02-02:02:02-2.caf", "same second, 2nd"},
        {"Work", "2020_02_02", "02:02:02", "Work-2020_02_02-02:02:02-3.caf", "same second, 3rd"},
        {"Work", "2020_02_02", "02:02:03", "Work-2020_02_02-02:02:03-4.caf", "alone, a -N name"},
        {"None", "2012_03_04", "05:06:07", "nodate.caf", "a name outside the rule"},
        {"x.y", "2021_01_01", "00:00:00", "x.y-2021_01_01-00:00:00.caf", "dotted"},
        {"Café ☕", "2021_01_01", "00:00:00", "Café ☕-2021_01_01-00:00:00.caf", "not ASCII"},
        {"Work-Plan", "2021_01_01", "00:00:00", "Work-Plan-2021_01_01-00:00:00.caf", "a dash"},
        {"a/b", "2021_01_01", "00:00:00", "a_b-2021_01_01-00:00:00.caf", "a slash"},
    };
    for (const auto& [label, date, time, name, bytes] : library)
        device.file(label, date, time, name, bytes);
    LabelInfo slash;
    slash.setLabel("a/b"); // the label screen made it before the memo was filed
    device.store().addLabelInfo(&slash);
    const std::multiset<Seen> before = device.seen();

    CloudDocuments& container = *container_;
    const BackupLoop::Result first = device.backup(container);
    EXPECT_EQ(first.copied, static_cast<int>(library.size())) << first.error;
    EXPECT_GT(first.bytesSent, 0u);
    if (server_ != nullptr) {
        EXPECT_EQ(server_->uploads(), static_cast<int>(library.size()));
    }
    const std::set<std::string> afterFirst = copies();
    EXPECT_EQ(afterFirst.size(), library.size());

    for (int trip = 0; trip < 2; ++trip) {
        SCOPED_TRACE("round trip " + std::to_string(trip + 1));
        EXPECT_EQ(device.restore(container, false), static_cast<int>(library.size()));
        EXPECT_EQ(device.seen(), before);
        // Every label a memo carries is one the Group screen can pick.
        for (const auto& memo : device.memos())
            EXPECT_EQ(device.labels().count(memo->memoLabel()), 1u) << memo->memoLabel();

        const int uploads = server_ != nullptr ? server_->uploads() : 0;
        const BackupLoop::Result again = device.backup(container);
        EXPECT_EQ(again.copied, 0);
        EXPECT_EQ(again.present, static_cast<int>(library.size()));
        EXPECT_EQ(again.bytesSent, 0u);
        // Seen by the server too: not one upload.
        if (server_ != nullptr) {
            EXPECT_EQ(server_->uploads(), uploads);
        }
        EXPECT_EQ(copies(), afterFirst);
    }
}

TEST_P(CloudRoundTrip, CopiesOfAnotherToolAndARelabelledMemoAreKeptAsTheyAre) {
    Device device(home_.filePath("device"));
    // A copy with a name outside the rule, put there by another tool or an older version.
    fs::create_directories(served_ + "/Documents");
    std::ofstream(served_ + "/Documents/nodate.caf", std::ios::binary) << "from elsewhere";
    EXPECT_EQ(device.restore(*container_, false), 1);
    const std::multiset<Seen> restored = device.seen();
    EXPECT_EQ(device.backup(*container_).copied, 0);
    EXPECT_EQ(copies(), std::set<std::string>{"nodate.caf"});
    EXPECT_EQ(device.restore(*container_, false), 1);
    EXPECT_EQ(device.seen(), restored);

    // Re-labelled after its backup, a memo gets a second copy under its new name.
    device.store().replaceMemoLabel("Home", device.memos().front()->index());
    EXPECT_EQ(device.backup(*container_).copied, 1);
    EXPECT_EQ(device.backup(*container_).copied, 0);
    const std::string moment =
        device.memos().front()->date() + "-" + device.memos().front()->time();
    EXPECT_EQ(copies(), (std::set<std::string>{"Home-" + moment + ".caf", "nodate.caf"}));
    // The old copy is the memo's own file: a merge adds nothing.
    EXPECT_EQ(device.restore(*container_, true), 0);
}

TEST_P(CloudRoundTrip, TwoDevicesSharingOneContainerEndWithTheSameMemos) {
    Device a(home_.filePath("a"));
    Device b(home_.filePath("b"));
    a.file("Work", "2020_02_02", "02:02:02", "Work-2020_02_02-02:02:02.caf", "a, first");
    a.file("Work", "2020_02_02", "02:02:02", "Work-2020_02_02-02:02:02-2.caf", "a, second");
    a.file("Home", "2020_03_03", "03:03:03", "Home-2020_03_03-03:03:03.caf", "a and b");
    // The same second on the other device, and a memo both have.
    b.file("Work", "2020_02_02", "02:02:02", "Work-2020_02_02-02:02:02.caf", "b, its own take");
    b.file("Home", "2020_03_03", "03:03:03", "Home-2020_03_03-03:03:03.caf", "a and b");
    b.file("Café ☕", "2020_04_04", "04:04:04", "Café ☕-2020_04_04-04:04:04.caf", "b only");

    EXPECT_EQ(a.backup(*container_).copied, 3);
    EXPECT_EQ(b.backup(*container_).copied, 2); // the shared memo is there already
    EXPECT_EQ(copies().size(), 5u);
    EXPECT_EQ(a.restore(*container_, true), 2);
    EXPECT_EQ(b.restore(*container_, true), 2);
    EXPECT_EQ(a.seen(), b.seen());
    EXPECT_EQ(a.seen().size(), 5u);
    EXPECT_EQ(a.labels().count("Café ☕"), 1u);

    // Settled: nothing more to send or to add, on either side.
    for (Device* device : {&a, &b}) {
        EXPECT_EQ(device->backup(*container_).copied, 0);
        EXPECT_EQ(device->restore(*container_, true), 0);
    }
    EXPECT_EQ(copies().size(), 5u);
}

TEST_P(CloudRoundTrip, ARestoreKeepsWhatWasFiledWhileTheCopiesArrived) {
    Device device(home_.filePath("device"));
    device.file("None", "2013_05_01", "10:00:00", "memo1.caf", "backed up");
    device.file("None", "2013_05_01", "10:00:01", "memo2.caf", "deleted meanwhile");
    device.backup(*container_);
    const MemoCellList before = device.memos();

    const int filed = device.restore(*container_, false, [&] {
        // While the copies arrive, the user deletes the newest memo and records two takes: the
        // first of them gets the deleted memo's id again.
        device.store().removeCellInfo(*before.back());
        device.file("Work", "2013_05_02", "09:00:00", "Work-2013_05_02-09:00:00.caf", "new");
        // The second has the name of a copy being restored.
        device.file("None", "2013_05_01", "10:00:00", "None-2013_05_01-10:00:00.caf", "newer");
    });
    EXPECT_EQ(filed, 2);
    std::multiset<Seen> expected = {
        {"None", "2013_05_01", "10:00:00", "backed up"},
        {"None", "2013_05_01", "10:00:01", "deleted meanwhile"},
        {"Work", "2013_05_02", "09:00:00", "new"},
        {"None", "2013_05_01", "10:00:00", "newer"},
    };
    EXPECT_EQ(device.seen(), expected);
    // The memo the restore replaced is in the Trash; nothing else went there.
    EXPECT_TRUE(fs::exists(home_.filePath("device/Trash/files/memo1.caf")));
    EXPECT_FALSE(fs::exists(home_.filePath("device/Trash/files/memo2.caf")));
}

INSTANTIATE_TEST_SUITE_P(Backends, CloudRoundTrip,
                         ::testing::Values(Backend::Folder, Backend::WebDav));

TEST(CloudRestoreSession, OneRestoreAtATimeWithAStagingFolderOfItsOwn) {
    tavrel::testing::TestHome home;
    Device device(home.filePath("device"));
    Outcome<std::unique_ptr<CloudRestore::Session>> first = CloudRestore::begin(device.store());
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_NE(*first, nullptr);
    EXPECT_TRUE(fs::is_directory((*first)->staging()));
    const Outcome<std::unique_ptr<CloudRestore::Session>> refused =
        CloudRestore::begin(device.store());
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "a restore is under way");
    const std::string staging = (*first)->staging();
    first.value().reset();
    EXPECT_FALSE(fs::exists(staging));
    Outcome<std::unique_ptr<CloudRestore::Session>> second = CloudRestore::begin(device.store());
    ASSERT_TRUE(second.ok()) << second.error();
    ASSERT_NE(*second, nullptr);
    EXPECT_NE((*second)->staging(), staging);
}

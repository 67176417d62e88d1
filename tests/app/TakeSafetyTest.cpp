// The record screen never shows a take that is not happening, and never loses what was
// captured: failures stop the take and tell the user, filing a paused take keeps all of it.
#include "AppEnvironment.h"
#include "TestSupport.h"

#include "Classes/RecordViewController.h"
#include "Classes/Screens.h"

#include "DataManage/RecordLists.h"
#include "platform/files/Folders.h"
#include "platform/ui/Button.h"
#include "platform/ui/Storyboard.h"

#include <QLabel>
#include <QtTest>

using namespace tavrel;

namespace {

qint64 ffprobeFrames(const std::string& path) {
    return audiotest::ffprobe(path).frames;
}

MemoCellList memos() {
    MemoCellList list;
    RecordLists::fillMemoList(list, "SELECT * FROM memoList ORDER BY id DESC");
    return list;
}

} // namespace

class TakeSafetyTest : public QObject {
    Q_OBJECT
  private:
    std::unique_ptr<tavrel::testing::AppEnvironment> env_;
    std::unique_ptr<RecordViewController> screen_;

    void press() { QTest::mouseClick(screen_->btnRecord(), Qt::LeftButton); }
    void run(double seconds) { env_->run(seconds); }

  private slots:
    void initTestCase() {
        Folders::setResourcesDirectory(TAVREL_BUILD_RESOURCES);
        registerScreens();
    }

    void init() {
        env_ = std::make_unique<tavrel::testing::AppEnvironment>();
        screen_.reset(qobject_cast<RecordViewController*>(
            Storyboard::storyboardWithName("MainStoryboard_568h")
                ->instantiateInitialViewController()));
        screen_->view();
        gPassedMinutes = gPassedSeconds = 0;
    }

    void cleanup() {
        screen_.reset();
        env_.reset();
    }

    void aPausedTakeIsFiledWhole() {
        press();
        run(2.3);
        press(); // pause: 0.3 s wait in a part-filled buffer
        screen_->actionMemoList();
        // Read before anything else runs, as the memo list does.
        const MemoCellList list = memos();
        QCOMPARE(list.size(), std::size_t(1));
        QCOMPARE(ffprobeFrames(list[0]->file()), qint64(std::llround(2.3 * 44100)));
        QCOMPARE(audiotest::sndfileInfo(list[0]->file()).frames,
                 std::int64_t(std::llround(2.3 * 44100)));
        QVERIFY(!screen_->controller()->recorder()->hasTake());
        QCOMPARE(screen_->btnRecord()->imageName(), QString("record_btn.png"));
    }
};

QTEST_MAIN(TakeSafetyTest)
#include "TakeSafetyTest.moc"

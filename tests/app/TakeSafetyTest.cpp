// The record screen never shows a take that is not happening, and never loses what was
// captured: failures stop the take and tell the user, filing a paused take keeps all of it.
#include "AppEnvironment.h"
#include "StderrCapture.h"
#include "TestSupport.h"

#include "Classes/RecordViewController.h"
#include "Classes/Screens.h"

#include "DataManage/RecordLists.h"
#include "platform/audio/AudioSession.h"
#include "platform/files/Folders.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Storyboard.h"

#include <QFile>
#include <QLabel>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

using namespace tavrel;

namespace {

MemoCellList memos() {
    MemoCellList list;
    RecordLists::fillMemoList(list, "SELECT * FROM memoList ORDER BY id DESC");
    return list;
}

std::string takePath() {
    return Folders::temporaryDirectory() + "recordedFile.caf";
}

// A file may grow to `bytes` in this process; writes past it fail as on a full disk.
void limitFileSize(rlim_t bytes) {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

enum class Trouble { Unplugged, DiskFull, ResumeWithoutMicrophone, NoMicrophone, FolderIsAFile };

} // namespace

Q_DECLARE_METATYPE(Trouble)

class TakeSafetyTest : public QObject {
    Q_OBJECT
  private:
    std::unique_ptr<tavrel::testing::AppEnvironment> env_;
    std::unique_ptr<RecordViewController> screen_;

    // The record screen on a fresh virtual device made with `config`.
    void openScreen(const VirtualAudioConfig& config = {}) {
        screen_.reset();
        env_->device = &env_->audio.install(config);
        screen_.reset(qobject_cast<RecordViewController*>(
            Storyboard::storyboardWithName("MainStoryboard_568h")
                ->instantiateInitialViewController()));
        screen_->view();
    }
    void press() { QTest::mouseClick(screen_->btnRecord(), Qt::LeftButton); }
    void run(double seconds) { env_->run(seconds); }
    QString readOut() { return screen_->outlet<QLabel>("passedTime")->text(); }

  private slots:
    void initTestCase() {
        Folders::setResourcesDirectory(TAVREL_BUILD_RESOURCES);
        registerScreens();
        std::signal(SIGXFSZ, SIG_IGN); // a write past the file size limit fails instead
    }

    void init() {
        env_ = std::make_unique<tavrel::testing::AppEnvironment>();
        gPassedMinutes = gPassedSeconds = 0;
    }

    void cleanup() {
        limitFileSize(RLIM_INFINITY);
        while (!AlertView::visibleAlerts().isEmpty())
            AlertView::visibleAlerts().first()->dismissWithClickedButtonIndex(0);
        screen_.reset();
        env_.reset();
    }

    void aPausedTakeIsFiledWhole() {
        openScreen();
        press();
        run(2.3);
        press(); // pause: 0.3 s wait in a part-filled buffer
        screen_->actionMemoList();
        // Read before anything else runs, as the memo list does.
        const MemoCellList list = memos();
        QCOMPARE(list.size(), std::size_t(1));
        QCOMPARE(audiotest::ffprobe(list[0]->file()).frames, std::int64_t(101430));
        QCOMPARE(audiotest::sndfileInfo(list[0]->file()).frames, std::int64_t(101430));
        QVERIFY(!screen_->controller()->recorder()->hasTake());
        QCOMPARE(screen_->btnRecord()->imageName(), QString("record_btn.png"));
    }

    void recordStaysDisabledWithoutASession() {
        env_->device = &env_->audio.install({});
        // Someone else has the session: ours cannot be initialised, so input is unknown.
        QCOMPARE(AudioSessionInitialize(nullptr, nullptr, nullptr, nullptr), OSStatus(0));
        screen_.reset(qobject_cast<RecordViewController*>(
            Storyboard::storyboardWithName("MainStoryboard_568h")
                ->instantiateInitialViewController()));
        screen_->view();
        QVERIFY(!screen_->btnRecord()->isEnabled());
    }

    void aTakeThatCannotGoOnStopsAndSaysWhy_data() {
        QTest::addColumn<Trouble>("trouble");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("log");
        QTest::addColumn<qint64>("keptFrames"); // -1: no take file
        QTest::addColumn<QString>("readOut");
        const QString stopped = "Recording stopped: the microphone was disconnected. "
                                "The take so far is kept.";
        // 100 periods of 1024 frames, then the microphone is pulled out.
        QTest::newRow("microphone unplugged mid-take")
            << Trouble::Unplugged << stopped << "" << qint64(102400) << "00:02";
        // Two 0.5 s buffers fit, the third only in part: the file keeps its whole packets.
        QTest::newRow("disk full")
            << Trouble::DiskFull << "Recording stopped: the disk is full. The take so far is kept."
            << "Error: AudioFileWritePackets failed ('wht?')\n"
            << qint64(2 * 22050 + 5000) << "00:01";
        QTest::newRow("resume without a microphone")
            << Trouble::ResumeWithoutMicrophone << stopped << "" << qint64(44100) << "00:01";
        QTest::newRow("no microphone at the press")
            << Trouble::NoMicrophone << "Recording could not start: no microphone is available."
            << "Error: AudioQueueNewInput failed" << qint64(-1) << "";
        QTest::newRow("take folder cannot be written")
            << Trouble::FolderIsAFile
            << "Recording could not start: the recordings folder cannot be written."
            << "Error: AudioFileCreateWithURL failed (-43)\n"
            << qint64(-1) << "";
    }

    void aTakeThatCannotGoOnStopsAndSaysWhy() {
        QFETCH(Trouble, trouble);
        QFETCH(QString, notice);
        QFETCH(QString, log);
        QFETCH(qint64, keptFrames);
        QFETCH(QString, readOut);
        VirtualAudioConfig config;
        if (trouble == Trouble::Unplugged)
            config.failAfterPeriods = 100;
        openScreen(config);
        const QString before = this->readOut();
        StderrCapture errors;
        switch (trouble) {
        case Trouble::Unplugged:
            press();
            run(4.0);
            break;
        case Trouble::DiskFull:
            limitFileSize(68 + 2 * 44100 + 10000);
            press();
            run(2.0);
            break;
        case Trouble::ResumeWithoutMicrophone:
            press();
            run(1.0);
            press();
            env_->device->setInputAvailable(false); // the button hears of it too late
            press();
            break;
        case Trouble::NoMicrophone:
            env_->device->setInputAvailable(false);
            press();
            break;
        case Trouble::FolderIsAFile: {
            std::string tmp = Folders::temporaryDirectory();
            tmp.pop_back();
            QDir().rmdir(QString::fromStdString(tmp));
            audiotest::writeFile(tmp, {1});
            press();
            break;
        }
        }
        const std::string logged = errors.text();
        limitFileSize(RLIM_INFINITY);
        if (log.isEmpty())
            QVERIFY2(logged.find("Error:") == std::string::npos, logged.c_str());
        else
            QVERIFY2(logged.find(log.toStdString()) != std::string::npos, logged.c_str());
        QVERIFY(logged.find("AudioQueueEnqueueBuffer failed") == std::string::npos);

        // Nothing is shown as recording, and the user is told.
        QVERIFY(!screen_->controller()->recorder()->isRecording());
        QVERIFY(!screen_->controller()->recorder()->hasTake());
        QCOMPARE(screen_->btnRecord()->imageName(), QString("record_btn.png"));
        QCOMPARE(AlertView::visibleAlerts().size(), qsizetype(1));
        AlertView* alert = AlertView::visibleAlerts().front();
        QCOMPARE(alert->title(), QString("Notice"));
        QCOMPARE(alert->message(), notice);
        QCOMPARE(alert->numberOfButtons(), 1);
        QCOMPARE(alert->buttonTitleAtIndex(0), QString("OK"));
        run(2.0); // the read-out stands still
        QCOMPARE(this->readOut(), readOut.isEmpty() ? before : readOut);

        // What was captured is kept, and the next "Memos" files it.
        if (keptFrames < 0) {
            QVERIFY(!QFile::exists(QString::fromStdString(takePath())));
            return;
        }
        QCOMPARE(audiotest::ffprobe(takePath()).frames, std::int64_t(keptFrames));
        QCOMPARE(audiotest::sndfileInfo(takePath()).frames, std::int64_t(keptFrames));
        screen_->actionMemoList();
        const MemoCellList list = memos();
        QCOMPARE(list.size(), std::size_t(1));
        QCOMPARE(audiotest::ffprobe(list[0]->file()).frames, std::int64_t(keptFrames));
    }
};

QTEST_MAIN(TakeSafetyTest)
#include "TakeSafetyTest.moc"

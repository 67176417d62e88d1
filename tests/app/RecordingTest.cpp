/*
 * These tests drive the record screen through the virtual audio device and the manual run loop
 * that AppEnvironment provides. Presses on the record button start, pause and resume a take, and
 * env_->run advances simulated time. The device raises input changes, route changes and
 * interruptions, whose handlers run when the loop runs pending work. The finished take's frame
 * count, at 44100 per second, shows which seconds were captured. Other cases count paint events on
 * the time label, the meter, its parent view and an alert's message, or grab the screen to compare
 * pixel colours. The volume slider, the format-id text and filing in the middle of a take or after
 * a move to the background are checked too.
 */
#include "AppEnvironment.h"
#include "TestSupport.h"

#include "Classes/AppGlobals.h"
#include "Classes/MemoAppDelegate.h"
#include "Classes/RecordViewController.h"
#include "Classes/Screens.h"

#include "DataManage/GameUtils.h"
#include "DataManage/RecordLists.h"
#include "meters/AQLevelMeter.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/VirtualAudioDevice.h"
#include "platform/device/DeviceProfile.h"
#include "platform/files/Folders.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/runloop/ManualRunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationWindow.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Storyboard.h"
#include "platform/volume/SystemVolume.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

using namespace tavrel;

namespace {

// Frames of a CAF file as ffprobe counts them.
qint64 ffprobeFrames(const QString& path) {
    // Reads the frame count that the audiotest helper gets from ffprobe for the file.
    return audiotest::ffprobe(path.toStdString()).frames;
}

// Counts the paint events a widget receives.
class PaintCount : public QObject {
  public:
    // The filter is installed at construction, so only paints after that point are counted.
    explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++count;
        // Passes every event on through the base filter, so counting never stops the widget from
        // painting.
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

class RecordingTest : public QObject {
    Q_OBJECT
  private:
    std::unique_ptr<tavrel::testing::AppEnvironment> env_;
    std::unique_ptr<RecordViewController> screen_;

    RecordingController* controller() { return screen_->controller(); }
    QString buttonImage() { return screen_->btnRecord()->imageName(); }
    // The label that shows the elapsed time of the take as mm:ss.
    QString readOut() { return screen_->outlet<QLabel>("passedTime")->text(); }
    QString takePath() {
        return QString::fromStdString(Folders::temporaryDirectory()) + "recordedFile.caf";
    }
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
        // The elapsed minutes and seconds are globals and would carry over from an earlier test,
        // so each test starts them at zero.
        gPassedMinutes = gPassedSeconds = 0;
    }

    void cleanup() {
        screen_.reset();
        env_.reset();
    }

    void setUpFollowsTheSession() {
        QVERIFY(screen_->btnRecord()->isEnabled());
        QCOMPARE(screen_->sldVolume()->value(), 100.0);
        QCOMPARE(screen_->sldVolume()->thumbImage(), QString("sld_set_thumb"));
        QCOMPARE(screen_->ivVolumeState()->property("barWidth").toDouble(), 52.0);
        UInt32 category = 0;
        UInt32 size = sizeof(category);
        // Setting up the screen leaves the session in the play-and-record category.
        AudioSessionGetProperty(kAudioSessionProperty_AudioCategory, &size, &category);
        QCOMPARE(category, kAudioSessionCategory_PlayAndRecord);
        env_->device->setInputAvailable(false);
        // Input availability reaches the screen through the loop, so pending work must run before
        // the button reflects it.
        env_->loop.runPending();
        QVERIFY(!screen_->btnRecord()->isEnabled());
        env_->device->setInputAvailable(true);
        env_->loop.runPending();
        QVERIFY(screen_->btnRecord()->isEnabled());
    }

    void recordPauseRecordContinuesTheSameTake() {
        QTest::mouseClick(screen_->btnRecord(), Qt::LeftButton);
        QCOMPARE(buttonImage(), QString("pause_btn.png"));
        QCOMPARE(screen_->outlet<QLabel>("fileDescription")->text(),
                 QString("(1 ch. lpcm @ 44100 Hz)"));
        QVERIFY(screen_->lvlMeter_in()->aq() != nullptr);
        // One second recorded, one second paused and one more recorded make 2 s, or 2 × 44100 =
        // 88200 frames.
        run(1.0);
        QTest::mouseClick(screen_->btnRecord(), Qt::LeftButton);
        QCOMPARE(buttonImage(), QString("record_btn.png"));
        QVERIFY(controller()->isPause);
        QVERIFY(screen_->lvlMeter_in()->aq() != nullptr); // a pause keeps the meter bound
        run(1.0);                                         // paused: nothing is captured
        QTest::mouseClick(screen_->btnRecord(), Qt::LeftButton);
        QCOMPARE(buttonImage(), QString("pause_btn.png"));
        QVERIFY(controller()->recorder()->isRecording());
        run(1.0);
        controller()->stopRecord();
        QCOMPARE(buttonImage(), QString("record_btn.png"));
        QVERIFY(!controller()->isPause);
        QCOMPARE(ffprobeFrames(takePath()), qint64(2 * 44100));
    }

    void readOutCountsTicksAndKeepsItsTextAfterAStop() {
        QTest::mouseClick(screen_->btnRecord(), Qt::LeftButton);
        // 42 s of ticks show as 00:42, and the text stays after the stop and three idle seconds.
        run(42.0);
        QCOMPARE(readOut(), QString("00:42"));
        controller()->stopRecord();
        run(3.0);
        QCOMPARE(readOut(), QString("00:42"));
        QTest::mouseClick(screen_->btnRecord(), Qt::LeftButton);
        run(1.0);
        // A new take starts its count again at 00:01. Advancing the loop 59 s more brings it to 60
        // s, which shows as 01:00.
        QCOMPARE(readOut(), QString("00:01"));
        env_->loop.advance(59.0);
        QCOMPARE(readOut(), QString("01:00"));
        controller()->stopRecord();
    }

    void routeChangesDuringPlaybackAndRecording() {
        QTest::mouseClick(screen_->btnRecord(), Qt::LeftButton);
        // One second is recorded first so that there is a take to play back.
        run(1.0);
        controller()->stopRecord();
        int stopped = 0;
        auto id = NotificationCenter::defaultCenter().addObserver(
            "playbackQueueStopped", nullptr, [&](const Notification&) { ++stopped; });

        controller()->play();
        env_->loop.runPending();
        QVERIFY(controller()->player()->isPlaying());
        QVERIFY(!screen_->btnRecord()->isEnabled()); // playback holds the record button
        // A category change leaves playback running; losing the old device stops it, marks it
        // paused and frees the record button.
        env_->device->changeRoute(kAudioSessionRouteChangeReason_CategoryChange);
        env_->loop.runPending();
        QCOMPARE(stopped, 0);
        env_->device->changeRoute(kAudioSessionRouteChangeReason_OldDeviceUnavailable);
        env_->loop.runPending();
        QVERIFY(stopped >= 1);
        QVERIFY(controller()->playbackWasPaused);
        QVERIFY(screen_->btnRecord()->isEnabled());
        // The observer is removed before stopping the queue and before the local counter its
        // lambda refers to goes away.
        NotificationCenter::defaultCenter().removeObserver(id);
        controller()->stopPlayQueue();
        env_->loop.runPending();

        // A new headset while recording ends the take.
        QTest::mouseClick(screen_->btnRecord(), Qt::LeftButton);
        run(0.5);
        env_->device->changeRoute(kAudioSessionRouteChangeReason_NewDeviceAvailable);
        env_->loop.runPending();
        QVERIFY(!controller()->recorder()->isRecording());
        QCOMPARE(buttonImage(), QString("record_btn.png"));
    }

    void interruptionPausesAndResumesTheSameTake() {
        QTest::mouseClick(screen_->btnRecord(), Qt::LeftButton);
        // One second is captured before the interruption and one after it ends. The second spent
        // interrupted is not captured, so the take holds 2 × 44100 frames.
        run(1.0);
        env_->device->beginInterruption();
        env_->loop.runPending();
        QVERIFY(!controller()->recorder()->isRecording());
        QVERIFY(controller()->recordingWasInterrupted);
        QCOMPARE(buttonImage(), QString("record_btn.png"));
        run(1.0);
        env_->device->endInterruption();
        env_->loop.runPending();
        QVERIFY(controller()->recorder()->isRecording());
        QCOMPARE(buttonImage(), QString("pause_btn.png"));
        run(1.0);
        controller()->stopRecord();
        QCOMPARE(ffprobeFrames(takePath()), qint64(2 * 44100));

        // Paused by the user: an interruption sets nothing and resumes nothing.
        QTest::mouseClick(screen_->btnRecord(), Qt::LeftButton);
        run(0.5);
        QTest::mouseClick(screen_->btnRecord(), Qt::LeftButton);
        // The take was paused by a press first, so the interruption finds nothing recording and
        // leaves recordingWasInterrupted unset.
        env_->device->beginInterruption();
        env_->loop.runPending();
        QVERIFY(!controller()->recordingWasInterrupted);
        env_->device->endInterruption();
        env_->loop.runPending();
        QVERIFY(!controller()->recorder()->isRecording());
        controller()->stopRecord();
    }

    void silentMicrophoneIsNamedWithoutStoppingTheTake() {
        auto warningShown = [this] {
            QLabel* label = screen_->inputWarningLabel();
            return label != nullptr && !label->isHidden();
        };
        env_->device->setInput(VirtualAudioConfig::Input::Silence);
        QTest::mouseClick(screen_->btnRecord(), Qt::LeftButton);
        // Two seconds of silence do not show the note yet; by four seconds it shows.
        run(2.0);
        QVERIFY(!warningShown());
        run(2.0);
        QVERIFY(warningShown());
        QCOMPARE(screen_->inputWarningLabel()->text(),
                 QString("The microphone sends silence. Is it muted?"));
        // The note sits below the meter, so it does not cover the lights.
        QVERIFY(screen_->inputWarningLabel()->geometry().top() >
                screen_->lvlMeter_in()->geometry().bottom());
        QVERIFY(controller()->recorder()->isRecording());
        QCOMPARE(buttonImage(), QString("pause_btn.png"));

        // Sound arrives: the note goes, the take goes on.
        env_->device->setInput(VirtualAudioConfig::Input::Tone);
        run(1.5);
        QVERIFY(!warningShown());
        QVERIFY(controller()->recorder()->isRecording());

        // Silent again, then paused: nothing is captured, so nothing to warn about.
        env_->device->setInput(VirtualAudioConfig::Input::Silence);
        // Silence shows the note again. Pausing hides it at once, and it stays hidden through four
        // paused seconds.
        run(4.0);
        QVERIFY(warningShown());
        QTest::mouseClick(screen_->btnRecord(), Qt::LeftButton);
        QVERIFY(!warningShown());
        run(4.0);
        QVERIFY(!warningShown());
        controller()->stopRecord();
        // The captured time is 4 + 1.5 + 4 = 9.5 s of silence and tone; the paused 4 s add
        // nothing, giving 9.5 × 44100 = 418950 frames.
        QCOMPARE(ffprobeFrames(takePath()), qint64(std::llround(9.5 * 44100)));
    }

    void volumeSliderSetsTheSystemVolume() {
        // The slider keeps 37.8, while the controller keeps the whole number 37. The system volume
        // becomes 0.37 and the bar 53 × 37 / 100 = 19.61 wide.
        screen_->sldVolume()->moveByUser(37.8);
        QCOMPARE(controller()->nVolume, 37.0f);
        QCOMPARE(SystemVolume::shared().volume(), 0.37f);
        QCOMPARE(screen_->ivVolumeState()->property("barWidth").toDouble(), 53.0 * 37 / 100);
        env_->loop.runPending(); // the system's own notification: the same value changes nothing
        QCOMPARE(screen_->sldVolume()->value(), 37.8);

        // A change made elsewhere moves the slider and the bar.
        SystemVolume::shared().setVolume(0.5f);
        // A system volume of 0.5 moves the slider to 50 and the bar to 53 × 50 / 100 = 26.5.
        env_->loop.runPending();
        QCOMPARE(screen_->sldVolume()->value(), 50.0);
        QCOMPARE(screen_->ivVolumeState()->property("barWidth").toDouble(), 26.5);
    }

    // While a take runs the meter repaints its own lights many times a second; the elapsed time
    // repaints once a second, never with the meter.
    void elapsedTimeRepaintsOncePerSecond() {
        screen_->resize(320, 568);
        screen_->show();
        // Processing events lets the first paints finish before the counters are attached, so the
        // counts cover only the take.
        QCoreApplication::processEvents();
        PaintCount timePaints(screen_->outlet<QLabel>("passedTime"));
        QTest::mouseClick(screen_->btnRecord(), Qt::LeftButton);
        QCoreApplication::processEvents(); // the meter's context, right after its first paint
        PaintCount meterPaints(screen_->lvlMeter_in()->subLevelMeters().at(0));
        PaintCount viewPaints(screen_->lvlMeter_in()->parentWidget());
        // Ninety steps of 1/30 s make three seconds, so the readout ends at 00:03.
        for (int tick = 0; tick < 90; ++tick) {
            run(1.0 / 30.0);
            QCoreApplication::processEvents();
        }
        controller()->stopRecord();
        QCOMPARE(readOut(), QString("00:03"));
        // One repaint per second gives 3, and one more paint is allowed.
        QVERIFY2(timePaints.count >= 3 && timePaints.count <= 4,
                 qPrintable(QString::number(timePaints.count)));
        QVERIFY2(meterPaints.count > 10, qPrintable(QString::number(meterPaints.count)));
        // The meter is opaque on its backdrop: the view behind it repaints for the time alone.
        QVERIFY2(viewPaints.count <= timePaints.count + 1,
                 qPrintable(QString::number(viewPaints.count)));
    }

    // An alert left open over the meter while a take runs: the ticks repaint the lights, not
    // the alert's text on top of them.
    void meterTicksUnderAnAlertLeaveItsTextAlone() {
        ApplicationWindow window;
        MemoAppDelegate delegate;
        Application app(&delegate, &window);
        RecordViewController* screen = screen_.release(); // the window's from here
        // The window owns the screen from here, so the released pointer is no longer deleted by
        // cleanup.
        window.setRootViewController(screen);
        window.show();
        QCoreApplication::processEvents();
        auto* alert =
            new AlertView("Notice", "Recover the unfinished recording?", nullptr, "No", {"Yes"});
        alert->show();
        auto* message = alert->findChild<QLabel*>("alertMessage");
        QVERIFY(message != nullptr);
        // The message right over the meter.
        AQLevelMeter* meter = screen->lvlMeter_in();
        const QWidget* host = alert->parentWidget();
        QVERIFY(host != nullptr);
        const int meterMiddle = meter->mapTo(host, meter->rect().center()).y();
        // Moves the alert vertically so that the centre of its message lines up with the centre of
        // the meter, both measured in the host's coordinates.
        alert->move(alert->x(),
                    alert->y() + meterMiddle - message->mapTo(host, message->rect().center()).y());
        QCoreApplication::processEvents();
        PaintCount meterPaints(meter->subLevelMeters().at(0));
        PaintCount messagePaints(message);
        QTest::mouseClick(screen->btnRecord(), Qt::LeftButton);
        // Thirty steps of 1/30 s make one second of ticks, enough for more than ten meter paints.
        for (int tick = 0; tick < 30; ++tick) {
            run(1.0 / 30.0);
            QCoreApplication::processEvents();
        }
        screen->stopRecord();
        QVERIFY2(meterPaints.count > 10, qPrintable(QString::number(meterPaints.count)));
        QVERIFY2(messagePaints.count <= 1, qPrintable(QString::number(messagePaints.count)));
        alert->dismissWithClickedButtonIndex(0);
        // Runs deferred deletions now, while the window and application still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The meter's backdrop is the colour the view shows round it, on every device.
    void meterSitsOnTheViewsOwnColour() {
        // Each storyboard is built and shown on its own, so its meter is checked at its own size.
        for (const char* storyboard :
             {"MainStoryboard", "MainStoryboard_568h", "MainStoryboard_iPad"}) {
            std::unique_ptr<RecordViewController> screen(qobject_cast<RecordViewController*>(
                Storyboard::storyboardWithName(storyboard)->instantiateInitialViewController()));
            screen->view();
            screen->show();
            QCoreApplication::processEvents();
            AQLevelMeter* meter = screen->lvlMeter_in();
            const std::optional<QColor> backdrop = meter->subLevelMeters().at(0)->backdrop();
            QVERIFY2(backdrop.has_value(), storyboard);
            const QImage shown = screen->grab().toImage();
            const QPoint at = meter->mapTo(screen.get(), QPoint(0, meter->height() / 2));
            // Both probes sit four pixels outside the meter at mid-height. On the left that is x −
            // 4; on the right it is x + width + 3, because the last pixel inside is x + width − 1.
            QCOMPARE(shown.pixelColor(at - QPoint(4, 0)), *backdrop);
            QCOMPARE(shown.pixelColor(at + QPoint(meter->width() + 3, 0)), *backdrop);
        }
    }

    void formatTextEscapesUnprintableBytes() {
        // Printable characters are kept as they are, and a zero id gives four \x00 escapes.
        QCOMPARE(RecordingController::formatIdentifierText(fourCC("lpcm")), std::string("lpcm"));
        QCOMPARE(RecordingController::formatIdentifierText(0), std::string("\\x00\\x00\\x00\\x00"));
        // A backslash is itself written as \x5c, so every backslash in the output starts an
        // escape.
        QCOMPARE(RecordingController::formatIdentifierText(fourCC("a\\b ")),
                 std::string("a\\x5cb "));
    }

    void filedTakeHoldsEverythingCapturedUpToTheStop() {
        QTest::mouseClick(screen_->btnRecord(), Qt::LeftButton);
        // The pause and resume presses follow each other with no time between them, so the take
        // gains 1.5 + 0.7 + 0.3 = 2.5 s, or 110250 frames.
        run(1.5);
        QTest::mouseClick(screen_->btnRecord(), Qt::LeftButton); // pause
        QTest::mouseClick(screen_->btnRecord(), Qt::LeftButton); // resume
        run(0.7);
        // Filing moves the file the recorder still writes; the stop that follows finishes it.
        screen_->actionMemoList();
        run(0.3);
        screen_->stopRecord();
        MemoCellList memos;
        RecordLists::fillMemoList(memos, "SELECT * FROM memoList ORDER BY id DESC");
        QCOMPARE(memos.size(), std::size_t(1));
        QCOMPARE(ffprobeFrames(QString::fromStdString(memos[0]->file())),
                 qint64(std::llround(2.5 * 44100)));
        QVERIFY(!QFile::exists(takePath()));
    }

    void backgroundStopsTheTakeAndALaterPressFilesIt() {
        ApplicationWindow window;
        MemoAppDelegate delegate;
        Application app(&delegate, &window);
        // The delegate is pointed at the screen so that moving to the background reaches its
        // recorder.
        delegate.viewController = screen_.get();
        QTest::mouseClick(screen_->btnRecord(), Qt::LeftButton);
        run(1.0);
        app.enterBackground();
        QVERIFY(delegate.isBackground);
        QVERIFY(!controller()->recorder()->isRecording());
        QCOMPARE(buttonImage(), QString("record_btn.png"));
        // Back in front, the session is play-and-record and active again.
        UInt32 category = 0;
        UInt32 size = sizeof(category);
        const UInt32 ambient = kAudioSessionCategory_AmbientSound;
        // The category is set to ambient first, so the check after returning to the foreground
        // shows that the foreground path sets play-and-record again.
        AudioSessionSetProperty(kAudioSessionProperty_AudioCategory, sizeof(ambient), &ambient);
        app.enterForeground();
        AudioSessionGetProperty(kAudioSessionProperty_AudioCategory, &size, &category);
        QCOMPARE(category, kAudioSessionCategory_PlayAndRecord);
        QVERIFY(!delegate.isBackground);
        QCOMPARE(ffprobeFrames(takePath()), qint64(44100));
        // The take stopped by the move to the background holds one second, and filing moves it
        // whole into the memo's file.
        screen_->actionMemoList();
        MemoCellList memos;
        RecordLists::fillMemoList(memos, "SELECT * FROM memoList ORDER BY id DESC");
        QCOMPARE(memos.size(), std::size_t(1));
        QCOMPARE(ffprobeFrames(QString::fromStdString(memos[0]->file())), qint64(44100));
    }
};

QTEST_MAIN(RecordingTest)
#include "RecordingTest.moc"

/*
 * Drives the memo list screen end to end through a LibraryFixture, which files memos into a
 * library, opens the list and moves time forward with run(). Each test slot builds its own
 * fixture, acts through clicks, keys or direct controller calls, and then checks the visible rows,
 * alerts, player and timer state. The helpers below read the table back as cells, as "label@date"
 * strings, or as the rows whose button shows stop.png. Tests set global state shared with the app,
 * such as gCurrentLabel, playingCell, relabelMemoIndex and user defaults keys, and some clear it
 * before they end so later slots start from known values.
 */
#include "LibraryFixture.h"

#include "Classes/AppGlobals.h"
#include "Classes/CustomizeCell.h"
#include "Classes/SettingViewController.h"
#include "Classes/TimeSettingViewController.h"
#include "Classes/VoiceMemoListViewController.h"
#include "Classes/WaveformView.h"
#include "StderrCapture.h"
#include "TestSupport.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Slider.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>
#include <sqlite3.h>

#include <fstream>

using namespace tavrel;
using tavrel::testing::LibraryFixture;

namespace {

// Returns the cell at position index of section 0. The result is null when the table gives no cell
// there (as for a row scrolled off screen, see offScreenNextRowEndsTheRun) or when the cell is not
// a CustomizeCell.
CustomizeCell* row(VoiceMemoListViewController* list, int index) {
    return qobject_cast<CustomizeCell*>(list->tableView()->cellForRowAtIndexPath({0, index}));
}

// Renders each entry of the controller's cell info list, in list order, as "label@date", e.g.
// "Work@2013_05_04", so a whole list can be compared in one QCOMPARE.
QStringList titles(VoiceMemoListViewController* list) {
    QStringList out;
    for (const auto& info : list->cellInfoList())
        out << QString::fromStdString(info->memoLabel() + "@" + info->date());
    return out;
}

// Which rows show "stop.png".
QList<int> playingRows(VoiceMemoListViewController* list) {
    QList<int> rows;
    for (int i = 0; i < list->tableView()->numberOfRowsInSection(0); ++i) {
        // Rows with no cell are skipped, so a playing row that is off screen is not reported.
        if (CustomizeCell* cell = row(list, i); cell && cell->btnCheck->imageName() == "stop.png")
            rows << i;
    }
    return rows;
}

} // namespace

class MemoLibraryTest : public QObject {
    Q_OBJECT
  private slots:
    // Runs once before all slots: it sets the resource folder and registers the screens before any
    // fixture opens one.
    void initTestCase() {
        Folders::setResourcesDirectory(TAVREL_BUILD_RESOURCES);
        registerScreens();
    }

    // As the expectations show, the Nth memo filed is dated 2013_05_0N at 10:00:0N, so filing
    // order fixes the order on screen: newest first puts the fourth memo, Work@2013_05_04, on row
    // 0.
    void listsTheCurrentGroupNewestFirst() {
        LibraryFixture f;
        f.fileMemo("None", 1);
        f.fileMemo("Work", 1);
        f.fileMemo("Bob's", 1);
        f.fileMemo("Work", 1);
        VoiceMemoListViewController* list = f.openList();
        QVERIFY(list != nullptr);
        QCOMPARE(titles(list), QStringList({"Work@2013_05_04", "Bob's@2013_05_03",
                                            "Work@2013_05_02", "None@2013_05_01"}));
        for (int i = 0; i < 4; ++i) {
            // lblID and seq both count rows from 1, not 0, so row i shows i + 1.
            QCOMPARE(row(list, i)->lblID->text(), QString::number(i + 1));
            QCOMPARE(list->cellInfoList()[i]->seq(), i + 1);
        }
        // A memo without a label shows its date as title and its time alone.
        QCOMPARE(row(list, 3)->lblMeeting->text(), QString("2013_05_01"));
        QCOMPARE(row(list, 3)->lblTime->text(), QString("10:00:01"));
        QCOMPARE(row(list, 0)->lblMeeting->text(), QString("Work"));
        // A labelled memo shows its label as the title, so its date moves into the time label
        // ahead of the time.
        QCOMPARE(row(list, 0)->lblTime->text(), QString("2013_05_04 10:00:04"));

        // Each group switch is followed by viewWillAppear, which reads the list again. "Nobody"
        // matches no memo and gives an empty table, while "None" shows every memo whatever its
        // label.
        const struct {
            const char* group;
            QStringList memos;
        } groups[] = {
            {"Bob's", {"Bob's@2013_05_03"}},
            {"Nobody", {}},
            {"None", {"Work@2013_05_04", "Bob's@2013_05_03", "Work@2013_05_02", "None@2013_05_01"}},
        };
        for (const auto& g : groups) {
            gCurrentLabel = g.group;
            list->viewWillAppear(false);
            QCOMPARE(titles(list), g.memos);
            QCOMPARE(list->tableView()->numberOfRowsInSection(0), int(g.memos.size()));
        }
    }

    // Only the two Work memos are listed. Newest first puts doomed, filed first with date
    // 2013_05_01, on row 1, which is the row deleted.
    void deletingInAGroupRereadsThatGroup() {
        LibraryFixture f;
        auto doomed = f.fileMemo("Work", 1);
        f.fileMemo("Home", 1);
        f.fileMemo("Work", 1);
        gCurrentLabel = "Work";
        VoiceMemoListViewController* list = f.openList();
        QCOMPARE(list->tableView()->numberOfRowsInSection(0), 2);
        // Edit turns the button into Done and exposes each row's delete control. The delete needs
        // a click on the control and then on its confirmation button.
        QTest::mouseClick(list->btnEdit(), Qt::LeftButton);
        QCOMPARE(list->btnEdit()->text(), QString("Done"));
        CustomizeCell* last = row(list, 1);
        QTest::mouseClick(last->findChild<QToolButton*>("deleteControl"), Qt::LeftButton);
        QTest::mouseClick(last->findChild<QPushButton*>("deleteConfirmationButton"),
                          Qt::LeftButton);
        // The list is read again for the Work group only, so the Home memo stays hidden after the
        // delete, and the deleted memo's file is gone from disk.
        QCOMPARE(titles(list), QStringList({"Work@2013_05_03"}));
        QCOMPARE(list->tableView()->numberOfRowsInSection(0), 1);
        QVERIFY(!QFile::exists(QString::fromStdString(doomed->file())));
    }

    // Editing and a selection (row 0, picked by clicking its time label) are both left in place
    // before the time setting screen opens. Coming back must clear the edit mode, the table's
    // editing and the selection, which becomes -1.
    void reappearingResetsEditingAndSelection() {
        LibraryFixture f;
        f.fileMemo("None", 1);
        VoiceMemoListViewController* list = f.openList();
        list->actionEdit();
        QVERIFY(list->tableView()->isEditing());
        list->actionEdit();
        QTest::mouseClick(row(list, 0)->lblTime, Qt::LeftButton);
        QCOMPARE(list->m_nSelectedItem(), 0);
        list->actionEdit();
        list->actionTimeSetting();
        QVERIFY(qobject_cast<TimeSettingViewController*>(f.top()) != nullptr);
        qobject_cast<TimeSettingViewController*>(f.top())->actionTimeSettingBack();
        QCOMPARE(f.top(), list);
        QCOMPARE(list->btnEdit()->text(), QString("Edit"));
        QVERIFY(!list->isEdit());
        QVERIFY(!list->tableView()->isEditing());
        QCOMPARE(list->m_nSelectedItem(), -1);
        // Back returns to the record screen.
        QTest::mouseClick(list->findChild<QPushButton*>("btnBack"), Qt::LeftButton);
        QCOMPARE(f.top(), f.window->rootViewController());
    }

    // Work is the only label added, and the settings screen lists None first. memo is the newer
    // Home memo, so it is row 0 of the Home group.
    void relabellingReturnsToEveryMemo() {
        LibraryFixture f;
        LabelInfo work;
        work.setLabel("Work");
        gDataManager->addLabelInfo(&work);
        f.fileMemo("Home", 1);
        auto memo = f.fileMemo("Home", 1);
        f.fileMemo("None", 1);
        gCurrentLabel = "Home";
        VoiceMemoListViewController* list = f.openList();
        QCOMPARE(titles(list), QStringList({"Home@2013_05_02", "Home@2013_05_01"}));
        // The accessory button on a row records that memo's index in relabelMemoIndex and pushes
        // the settings screen, whose rows are label choices.
        list->accessoryButtonTappedForRowWithIndexPath(list->tableView(), {0, 0});
        QCOMPARE(relabelMemoIndex, memo->index());
        auto* settings = qobject_cast<SettingViewController*>(f.top());
        QVERIFY(settings != nullptr);
        // No label is named "Home", so "None" shows checked.
        QCOMPARE(settings->cellInfoList.at(0)->check(), 1);
        QCOMPARE(settings->cellInfoList.at(1)->check(), 0);
        // Picking row 1 (Work) relabels the memo, returns to the list and switches the shown group
        // to None. All three memos are then listed, with memo now titled Work@2013_05_02, and Work
        // becomes the checked label.
        settings->didSelectRowAtIndexPath(settings->tableView(), {0, 1});
        QCOMPARE(f.top(), list);
        QCOMPARE(gCurrentLabel.value_or(""), std::string("None"));
        QCOMPARE(titles(list),
                 QStringList({"None@2013_05_03", "Work@2013_05_02", "Home@2013_05_01"}));
        QCOMPARE(gDataManager->getCheckedLabel().value_or(""), std::string("Work"));
    }

    // playTime text is minutes:seconds with neither part zero-padded, so 65.0 gives 1:5. The
    // seconds part is rounded without carrying into the minutes, so 59.6 gives 0:60.
    void durationTexts_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("65.0") << 65.0 << "1:5";
        QTest::newRow("59.6") << 59.6 << "0:60";
        QTest::newRow("0") << 0.0 << "0:0";
        // Halves go to the even neighbour.
        QTest::newRow("2.5") << 2.5 << "0:2";
        QTest::newRow("3.5") << 3.5 << "0:4";
    }

    // Each row writes a CAF of the given length at 8000 Hz into a temporary directory and reads
    // its length back through the static playTime, with no list involved.
    void durationTexts() {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QTemporaryDir dir;
        const std::string path = dir.filePath("m.caf").toStdString();
        LibraryFixture::writeCaf(path, seconds, 8000);
        QCOMPARE(VoiceMemoListViewController::playTime(QString::fromStdString(path)), text);
    }

    // gone is filed first and so sits on row 1. broken, filed second, is row 0 and holds text
    // instead of audio. Both length labels fall back to 0:0.
    void missingOrBrokenFilesShowZeroAndPlayNothing() {
        LibraryFixture f;
        auto gone = f.fileMemo("None", 1);
        QFile::remove(QString::fromStdString(gone->file()));
        auto broken = f.fileMemo("None", 1);
        QFile junk(QString::fromStdString(broken->file()));
        QVERIFY(junk.open(QIODevice::WriteOnly | QIODevice::Truncate));
        junk.write("not audio at all");
        junk.close();
        VoiceMemoListViewController* list = f.openList();
        QCOMPARE(row(list, 0)->lblLength->text(), QString("0:0"));
        QCOMPARE(row(list, 1)->lblLength->text(), QString("0:0"));
        // Pressing play on the missing memo creates no player, puts the button back to start.png
        // and shows one alert. A second later the read-out still shows 0:0 / 0:0.
        QTest::mouseClick(row(list, 1)->btnCheck, Qt::LeftButton);
        QVERIFY(list->audioPlayer() == nullptr);
        // Nothing plays, and the row says so by going back to idle.
        QCOMPARE(row(list, 1)->btnCheck->imageName(), QString("start.png"));
        f.run(1.0);
        QCOMPARE(list->timerLabel()->text(), QString("0:0 / 0:0"));
        QCOMPARE(AlertView::visibleAlerts().size(), 1);
        // Dismissing takes the alert off the static visibleAlerts list, which later slots count.
        AlertView::visibleAlerts().first()->dismissWithClickedButtonIndex(0);
    }

    // A 130 s memo at 8000 Hz shows 2:10. initAudio prepares the player for it directly, and
    // updateTime is called by hand instead of waiting for the timer: 75.2 s reads as 1:15, and the
    // slider's maximum is the duration, 130.
    void readOutShowsPositionAndDuration() {
        LibraryFixture f;
        f.fileMemo("None", 130.0, 8000);
        VoiceMemoListViewController* list = f.openList();
        QCOMPARE(row(list, 0)->lblLength->text(), QString("2:10"));
        list->initAudio(QString::fromStdString(list->cellInfoList()[0]->file()));
        list->audioPlayer()->setCurrentTime(75.2);
        list->updateTime();
        QCOMPARE(list->timerLabel()->text(), QString("1:15 / 2:10"));
        QCOMPARE(list->m_progress()->maximumValue(), 130.0);
    }

    // The chosen memo's waveform arrives from a worker (and its cache), and its line follows
    // playback; choosing another memo shows that one's.
    void waveformShowsTheChosenMemoAndFollowsPlayback() {
        // longer is filed first and so is row 1, and shorter is row 0. No memo has been chosen
        // yet, so the view starts with no peaks.
        LibraryFixture f;
        const std::string longer = f.fileMemo("None", 3.0)->file();
        const std::string shorter = f.fileMemo("None", 1.0)->file();
        VoiceMemoListViewController* list = f.openList();
        WaveformView* view = list->waveform();
        QVERIFY(view != nullptr);
        QVERIFY(!view->peaks().has_value());
        // Polls up to 400 times, running pending loop work and waiting 5 ms each time, until the
        // view holds peaks whose length is within 0.01 s of the expected one. It then compares the
        // shown blocks with peaks read straight from the file, so a waveform left over from the
        // other memo fails.
        const auto shows = [&](const std::string& file, double seconds) {
            for (int i = 0; i < 400; ++i) {
                if (view->peaks() && std::abs(view->peaks()->seconds() - seconds) < 0.01)
                    break;
                f.loop.runPending();
                QTest::qWait(5);
            }
            const Outcome<MemoPeaks> expected = MemoPeaks::read(file);
            return view->peaks().has_value() && expected.ok() &&
                   view->peaks()->blocks() == expected->blocks();
        };
        QTest::mouseClick(row(list, 0)->lblTime, Qt::LeftButton);
        QVERIFY(shows(shorter, 1.0));
        QTest::mouseClick(row(list, 1)->lblTime, Qt::LeftButton);
        QVERIFY(shows(longer, 3.0));
        // Kept for the next time the memo is chosen.
        QVERIFY(!QDir(QString::fromStdString(Folders::xdgCacheHome() + "/tavrel/peaks"))
                     .entryList(QDir::Files)
                     .isEmpty());

        // Playing row 1 for 1.5 s should move the view's line to about 1.5 s into the memo. The
        // 0.9 to 1.6 window leaves room for the time playback takes to start.
        QTest::mouseClick(row(list, 1)->btnCheck, Qt::LeftButton);
        QVERIFY(list->isPlaying());
        f.run(1.5);
        QVERIFY2(view->position() >= 0.9 && view->position() <= 1.6,
                 QByteArray::number(view->position()).constData());
    }

    // Speed and silence skipping are set by keys, kept for the next time, and reach the player:
    // a memo of tone, two seconds of silence and tone is past its silence in memo time well
    // before that much time has gone by.
    void speedAndSkippingSilenceReachThePlayerAndAreKept() {
        // The memo is written by hand as 4 s of 16-bit mono at 44100 Hz: tone in the first and
        // last second (samples below 44100 and from 3 × 44100 on) and silence between them.
        LibraryFixture f;
        const std::string path = f.nextMemoPath();
        {
            const AudioStreamBasicDescription format =
                LinearPCM::describe(44100, 1, 16, false, false);
            CFURLRef url = CFURLCreateWithFileSystemPath(path, kCFURLPOSIXPathStyle, false);
            AudioFileID file = nullptr;
            AudioFileCreateWithURL(url, kAudioFileCAFType, &format, kAudioFileFlags_EraseFile,
                                   &file);
            CFRelease(url);
            std::vector<SInt16> samples(4 * 44100, 0);
            for (std::size_t i = 0; i < samples.size(); ++i)
                if (i < 44100 || i >= 3 * 44100)
                    samples[i] = static_cast<SInt16>(8000 * std::sin(i * 0.06));
            UInt32 packets = static_cast<UInt32>(samples.size());
            // packets * 2 is the byte count, two bytes for each 16-bit sample with one sample per
            // packet. packets passes in the count and gets back how many were written.
            AudioFileWritePackets(file, false, packets * 2, nullptr, 0, &packets, samples.data());
            AudioFileClose(file);
        }
        f.fileAsMemo("None", path);
        VoiceMemoListViewController* list = f.openList();
        auto* speed = list->findChild<QPushButton*>("btnSpeed");
        auto* skip = list->findChild<QPushButton*>("btnSkipSilence");
        QVERIFY(speed != nullptr && skip != nullptr);
        QCOMPARE(speed->text(), QString("1×"));
        // The keys go to the focused widget, so the window must be active first.
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        const auto press = [](Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); };
        // Each ] raises the speed by 0.25 and [ lowers it, so two presses give 1.5× and one press
        // back gives 1.25×.
        press(Qt::Key_BracketRight);
        press(Qt::Key_BracketRight);
        QCOMPARE(speed->text(), QString("1.5×"));
        press(Qt::Key_BracketLeft);
        QCOMPARE(speed->text(), QString("1.25×"));
        // Clicking the button steps through a cycle instead: from 1.25× to 1.5×, then five more
        // clicks pass 0.75× and come round to 1×.
        QTest::mouseClick(speed, Qt::LeftButton);
        QCOMPARE(speed->text(), QString("1.5×"));
        QTest::mouseClick(speed, Qt::LeftButton); // back to 1× for the skip check below
        QTest::mouseClick(speed, Qt::LeftButton);
        QTest::mouseClick(speed, Qt::LeftButton);
        QTest::mouseClick(speed, Qt::LeftButton);
        QCOMPARE(speed->text(), QString("0.75×"));
        QTest::mouseClick(speed, Qt::LeftButton);
        QCOMPARE(speed->text(), QString("1×"));
        // S turns silence skipping on, shown as the checked state of btnSkipSilence.
        press(Qt::Key_S);
        QVERIFY(skip->isChecked());

        // The waveform's silence map is what is skipped: wait for it, then play.
        QTest::mouseClick(row(list, 0)->lblTime, Qt::LeftButton);
        // Up to 400 polls of 5 ms, with pending loop work run each time, so the waveform worker's
        // result can arrive.
        for (int i = 0; i < 400 && !list->waveform()->peaks(); ++i) {
            f.loop.runPending();
            QTest::qWait(5);
        }
        QVERIFY(list->waveform()->peaks().has_value());
        QVERIFY(!list->waveform()->peaks()->silences().empty());
        QTest::mouseClick(row(list, 0)->btnCheck, Qt::LeftButton);
        QVERIFY(list->isPlaying());
        // At 1× the first second of tone ends after 1 s of playing. Being past 2.8 s of memo time
        // after only 1.6 s means the two silent seconds were skipped rather than played.
        f.run(1.6);
        QVERIFY2(list->audioPlayer()->currentTime() > 2.8,
                 QByteArray::number(list->audioPlayer()->currentTime()).constData());
        // With skipping on, the read-out is expected to contain a part starting "(−0:".
        list->updateTime();
        QVERIFY2(list->timerLabel()->text().contains("(−0:"),
                 qPrintable(list->timerLabel()->text()));

        // Kept: another visit starts as it was left.
        QTest::mouseClick(speed, Qt::LeftButton);
        // The click just before took the speed from 1× to 1.25×. Flushing DeferredDelete events
        // lets any pending deletion of the old list finish before openList builds another, which
        // must read both settings back.
        list->actionBack();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        VoiceMemoListViewController* again = f.openList();
        QCOMPARE(again->findChild<QPushButton*>("btnSpeed")->text(), QString("1.25×"));
        QVERIFY(again->findChild<QPushButton*>("btnSkipSilence")->isChecked());
        // The stored settings are removed so later slots start at 1× without skipping.
        UserDefaults::standardUserDefaults().removeObjectForKey("playbackRate");
        UserDefaults::standardUserDefaults().removeObjectForKey("skipSilence");
    }

    // Each row sets the repeat default, files the given number of 1 s memos and presses play on
    // one row. played lists the rows that showed stop.png, in order. With repeat on and three
    // memos, row 1 runs on to 2, wraps to 0 and stops there instead of going round again.
    void repeatRunsFollowTheRows_data() {
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<int>("memos");
        QTest::addColumn<int>("pressed");
        QTest::addColumn<QList<int>>("played");
        QTest::newRow("repeat off plays once") << false << 3 << 1 << QList<int>{1};
        QTest::newRow("repeat on wraps and stops") << true << 3 << 1 << QList<int>{1, 2, 0};
        QTest::newRow("one row plays once") << true << 1 << 0 << QList<int>{0};
    }

    void repeatRunsFollowTheRows() {
        QFETCH(bool, repeat);
        QFETCH(int, memos);
        QFETCH(int, pressed);
        QFETCH(QList<int>, played);
        LibraryFixture f;
        UserDefaults::standardUserDefaults().setBool(repeat, "repeat");
        for (int i = 0; i < memos; ++i)
            f.fileMemo("None", 1.0);
        VoiceMemoListViewController* list = f.openList();
        QTest::mouseClick(row(list, pressed)->btnCheck, Qt::LeftButton);
        QList<int> seen;
        // 40 steps of 0.25 s make 10 s, well past any run here. A row is recorded only when it
        // differs from the last one seen, so each memo counts once however many steps it plays.
        for (int step = 0; step < 40; ++step) {
            const QList<int> now = playingRows(list);
            QVERIFY2(now.size() <= 1, "one row plays at a time");
            if (!now.isEmpty() && (seen.isEmpty() || seen.last() != now.first()))
                seen << now.first();
            f.run(0.25);
        }
        QCOMPARE(seen, played);
        QVERIFY(playingRows(list).isEmpty());
        QVERIFY(!list->isPlaying());
        // After the run the edit button is enabled again. seekingToTheEndEndsTheMemo shows it is
        // disabled while a run goes on.
        QVERIFY(list->btnEdit()->isEnabled());
    }

    // 30 memos of 0.5 s fill more than the view, so after scrolling to the bottom, row 0 has no
    // cell.
    void offScreenNextRowEndsTheRun() {
        LibraryFixture f;
        UserDefaults::standardUserDefaults().setBool(true, "repeat");
        for (int i = 0; i < 30; ++i)
            f.fileMemo("None", 0.5);
        VoiceMemoListViewController* list = f.openList();
        // The last row plays scrolled into view; the run would wrap to row 0, now off screen.
        list->tableView()->scrollToRowAtIndexPath({0, 29}, TableView::ScrollPosition::Bottom,
                                                  false);
        QVERIFY(row(list, 0) == nullptr);
        QTest::mouseClick(row(list, 29)->btnCheck, Qt::LeftButton);
        // After 0.2 s row 29 is playing. By 1.2 s its 0.5 s has ended, and with row 0 off screen
        // nothing follows and playingCell is cleared.
        f.run(0.2);
        QVERIFY(list->isPlaying());
        f.run(1.0);
        QVERIFY(!list->isPlaying());
        QVERIFY(playingCell.isNull());
        QVERIFY(playingRows(list).isEmpty());
    }

    // Preparing audio twice must replace the playback timer instead of adding one: the id changes,
    // and the loop holds only one timer more than before the first call.
    void secondPreparationLeavesOneTimer() {
        LibraryFixture f;
        f.fileMemo("None", 2);
        f.fileMemo("None", 2);
        VoiceMemoListViewController* list = f.openList();
        const std::size_t before = f.loop.activeTimerCount();
        list->initAudio(QString::fromStdString(list->cellInfoList()[0]->file()));
        const auto first = list->playbackTimer();
        list->initAudio(QString::fromStdString(list->cellInfoList()[1]->file()));
        QVERIFY(list->playbackTimer() != first);
        QCOMPARE(f.loop.activeTimerCount(), before + 1);
    }

    // The 2 s memo plays out within the 3 s run. Dragging the slider to 1.0 starts playback again
    // from there, so 0.5 s later the position is at least 1.3, and 1 s after that the memo has
    // ended again.
    void draggingAfterTheEndPlaysFromThere() {
        LibraryFixture f;
        f.fileMemo("None", 2.0);
        VoiceMemoListViewController* list = f.openList();
        QTest::mouseClick(row(list, 0)->btnCheck, Qt::LeftButton);
        f.run(3.0);
        QVERIFY(!list->isPlaying());
        list->m_progress()->moveByUser(1.0);
        QVERIFY(list->isPlaying());
        f.run(0.5);
        QVERIFY2(list->audioPlayer()->currentTime() >= 1.3,
                 qPrintable(QString::number(list->audioPlayer()->currentTime())));
        f.run(1.0);
        QVERIFY(!list->isPlaying());
    }

    // pastEnd is added to the duration. 0 and +10 land at or past the end and end the memo at
    // once, while -0.05 keeps it playing for that last 0.05 s.
    void seekingToTheEndEndsTheMemo_data() {
        QTest::addColumn<double>("pastEnd"); // where the slider lands, from the memo's end
        QTest::addColumn<bool>("endsAtOnce");
        QTest::newRow("duration") << 0.0 << true;
        QTest::newRow("duration + 10") << 10.0 << true;
        QTest::newRow("duration - 0.05") << -0.05 << false;
    }

    void seekingToTheEndEndsTheMemo() {
        QFETCH(double, pastEnd);
        QFETCH(bool, endsAtOnce);
        // With repeat on, next (3 s) is filed first and sits on row 1. The 2 s memo is row 0 and
        // is the one played.
        LibraryFixture f;
        UserDefaults::standardUserDefaults().setBool(true, "repeat");
        auto next = f.fileMemo("None", 3.0);
        f.fileMemo("None", 2.0);
        VoiceMemoListViewController* list = f.openList();
        QTest::mouseClick(row(list, 0)->btnCheck, Qt::LeftButton);
        f.run(0.5);
        QVERIFY(list->isPlaying());
        const double duration = list->audioPlayer()->duration();
        // The range the list's set-up gives the slider lets it go past a short memo.
        list->m_progress()->setMaximumValue(100);
        list->m_progress()->moveByUser(duration + pastEnd);
        QCOMPARE(!list->isPlaying(), endsAtOnce);
        // What is left to play, and one step of the device and the loop to hear of the end.
        f.run(std::max(0.0, -pastEnd) + 0.05);
        // The normal end: the repeat run goes on with the next row.
        QCOMPARE(playingRows(list), QList<int>{1});
        // After the end, by either path, the run has moved on to row 1 with next's file, and
        // editing stays disabled while the run goes on.
        QVERIFY(list->isPlaying());
        QCOMPARE(list->audioPlayer()->path(), next->file());
        QVERIFY(!list->btnEdit()->isEnabled());
    }

    // Whatever keeps a memo from playing, the user hears why and the row goes back to idle.
    void unplayableMemoTellsTheUserAndStaysIdle_data() {
        // file names how the recording is damaged, and message is the alert text expected for it.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        QTest::newRow("µ-law") << "mulaw"
                               << "This memo's audio format cannot be played.";
        QTest::newRow("not audio") << "text"
                                   << "This memo's recording is not an audio file.";
        QTest::newRow("missing file") << "missing"
                                      << "This memo's recording is missing.";
        QTest::newRow("zero bytes") << "empty"
                                    << "This memo's recording is empty.";
    }

    void unplayableMemoTellsTheUserAndStaysIdle() {
        QFETCH(QString, file);
        QFETCH(QString, message);
        LibraryFixture f;
        // In the missing case nothing is written at this path, so the memo is filed with no file
        // behind it.
        const std::string path = f.nextMemoPath();
        if (file == "mulaw") {
            // A real µ-law CAF: a format the player does not decode.
            QCOMPARE(audiotest::run("ffmpeg -v error -y -f lavfi -i "
                                    "sine=frequency=440:sample_rate=8000:duration=1 "
                                    "-c:a pcm_mulaw -f caf " +
                                    audiotest::quote(path))
                         .exitCode,
                     0);
            // ffprobe confirms the file really holds µ-law before the rest of the test relies on
            // it.
            QCOMPARE(audiotest::ffprobe(path).codec, std::string("pcm_mulaw"));
        } else if (file == "text") {
            std::ofstream(path) << "Shopping list: milk, bread.\n";
        } else if (file == "empty") {
            // A temporary ofstream creates the file with zero bytes and closes it at once.
            std::ofstream{path};
        }
        f.fileAsMemo("None", path);
        VoiceMemoListViewController* list = f.openList();
        // stderr is captured around the press so the player's error line can be checked.
        StderrCapture log;
        QTest::mouseClick(row(list, 0)->btnCheck, Qt::LeftButton);
        const std::string logged = log.text();
        QVERIFY2(logged.find("Error in audioPlayer: ") != std::string::npos, logged.c_str());
        QCOMPARE(AlertView::visibleAlerts().size(), 1);
        AlertView* alert = AlertView::visibleAlerts().first();
        QCOMPARE(alert->title(), QString("Notice"));
        QCOMPARE(alert->message(), message);
        QCOMPARE(alert->numberOfButtons(), 1);
        QCOMPARE(alert->buttonTitleAtIndex(0), QString("OK"));
        // The row goes back to idle: start.png, startFlag set, editing allowed and no playback.
        // 1.5 s later the read-out and the slider still show zero.
        QCOMPARE(row(list, 0)->btnCheck->imageName(), QString("start.png"));
        QVERIFY(row(list, 0)->startFlag);
        QVERIFY(list->btnEdit()->isEnabled());
        QVERIFY(!list->isPlaying());
        f.run(1.5);
        QCOMPARE(list->timerLabel()->text(), QString("0:0 / 0:0"));
        QCOMPARE(list->m_progress()->value(), 0.0);
        alert->dismissWithClickedButtonIndex(0);
        QVERIFY(AlertView::visibleAlerts().isEmpty());
    }

    // The memo list read while another program holds the database: the memos stay shown, the
    // user is told once, and the list reads again once the database is free.
    void aListThatCannotBeReadKeepsItsMemos() {
        // A second sqlite connection holding an EXCLUSIVE transaction makes the list's next read
        // fail with "database is locked". The two memos already listed must stay in the list and
        // in the table.
        LibraryFixture f;
        f.fileMemo("None", 0.2);
        f.fileMemo("None", 0.2);
        VoiceMemoListViewController* list = f.openList();
        QCOMPARE(list->cellInfoList().size(), std::size_t(2));
        sqlite3* other = nullptr;
        QCOMPARE(sqlite3_open(gDataManager->databasePath().c_str(), &other), SQLITE_OK);
        QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        StderrCapture log;
        list->viewWillAppear(false); // reads the memos again
        QCOMPARE(list->cellInfoList().size(), std::size_t(2));
        QCOMPARE(list->tableView()->numberOfRowsInSection(0), 2);
        QCOMPARE(AlertView::visibleAlerts().size(), 1);
        QVERIFY2(AlertView::visibleAlerts().first()->message().startsWith(
                     "The memo list cannot be read just now (database is locked)."),
                 qPrintable(AlertView::visibleAlerts().first()->message()));
        // A second read while still locked must not add another alert, shown or queued, so the
        // user is told only once.
        list->viewWillAppear(false);
        QCOMPARE(AlertView::visibleAlerts().size() + AlertView::waitingAlerts().size(), 1);
        AlertView::visibleAlerts().first()->dismissWithClickedButtonIndex(0);
        // Rolling back and closing frees the database. A third memo filed afterwards proves that
        // the next read really reads again.
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        f.fileMemo("None", 0.2);
        list->viewWillAppear(false);
        QCOMPARE(list->cellInfoList().size(), std::size_t(3));
        QVERIFY(AlertView::visibleAlerts().isEmpty());
    }

    // A delete the database refuses (another program holds it) keeps the memo, its file and its
    // row, and says why.
    void aDeleteThatFailsKeepsTheMemo() {
        // The delete is committed directly while the other connection holds the exclusive lock,
        // and the lock is released before the checks. The final read therefore shows that the memo
        // is still in the database.
        LibraryFixture f;
        auto kept = f.fileMemo("None", 0.2);
        VoiceMemoListViewController* list = f.openList();
        sqlite3* other = nullptr;
        QCOMPARE(sqlite3_open(gDataManager->databasePath().c_str(), &other), SQLITE_OK);
        QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        StderrCapture log;
        list->commitEditingStyle(list->tableView(), TableViewCell::EditingStyle::Delete, {0, 0});
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        QCOMPARE(list->tableView()->numberOfRowsInSection(0), 1);
        QVERIFY(QFile::exists(QString::fromStdString(kept->file())));
        QCOMPARE(AlertView::visibleAlerts().size(), 1);
        QCOMPARE(AlertView::visibleAlerts().first()->message(),
                 QString("The memo could not be deleted (database is locked). Nothing was "
                         "changed."));
        AlertView::visibleAlerts().first()->dismissWithClickedButtonIndex(0);
        list->viewWillAppear(false);
        QCOMPARE(list->cellInfoList().size(), std::size_t(1));
    }

    // The title names the group shown, and an empty list says why it is empty.
    void theListSaysWhatItShows() {
        // Talks has no memos, so the empty note is visible and names the group.
        LibraryFixture f;
        gCurrentLabel = "Talks";
        VoiceMemoListViewController* list = f.openList();
        auto* title = list->findChild<QLabel*>("lblTitle");
        auto* note = list->findChild<QLabel*>("emptyNote");
        QVERIFY(title != nullptr && note != nullptr);
        QCOMPARE(title->text(), QString("Talks"));
        QVERIFY(note->isVisible());
        QCOMPARE(note->text(), QString("No memos labelled Talks."));

        f.fileMemo("Talks", 0.2);
        list->viewWillAppear(false);
        QVERIFY(!note->isVisible());
        // Deleting the last one says so again.
        list->commitEditingStyle(list->tableView(), TableViewCell::EditingStyle::Delete, {0, 0});
        // Deleting that memo empties the group again, so the note is shown once more.
        QVERIFY(note->isVisible());

        // The Talks memo is gone, so None is empty too. Its title is Memos, and its note points to
        // Record instead of naming a group. gCurrentLabel is reset afterwards so no group is left
        // set for later slots.
        gCurrentLabel = "None";
        list->viewWillAppear(false);
        QCOMPARE(title->text(), QString("Memos"));
        QCOMPARE(note->text(), QString("No memos yet. Go back to Record to make one."));
        gCurrentLabel.reset();
    }

    // The memo is recorded at 8000 Hz while the device runs at 44100 Hz. Its position must track
    // wall time, within 0.25 s of 1.5 s, and the 2 s memo must have ended by 2.5 s.
    void memoAtAnotherRatePlaysInItsOwnTime() {
        LibraryFixture f; // the device runs at 44100 Hz
        f.fileMemo("None", 2.0, 8000);
        VoiceMemoListViewController* list = f.openList();
        QTest::mouseClick(row(list, 0)->btnCheck, Qt::LeftButton);
        f.run(1.5);
        QVERIFY(list->isPlaying());
        QVERIFY(std::abs(list->audioPlayer()->currentTime() - 1.5) < 0.25);
        f.run(1.0);
        QVERIFY(!list->isPlaying());
    }

    // Deleting the memo that is playing must drop the player, set the timer id to 0 and clear
    // playingCell at once. The 4 s run then checks that nothing fires later on the remaining row.
    void deletingThePlayingMemoStopsItsPlayback() {
        LibraryFixture f;
        f.fileMemo("None", 3.0);
        f.fileMemo("None", 3.0);
        VoiceMemoListViewController* list = f.openList();
        QTest::mouseClick(row(list, 0)->btnCheck, Qt::LeftButton);
        f.run(0.5);
        QVERIFY(list->isPlaying());
        list->actionEdit();
        list->commitEditingStyle(list->tableView(), TableViewCell::EditingStyle::Delete, {0, 0});
        QVERIFY(list->audioPlayer() == nullptr);
        QCOMPARE(list->playbackTimer(), RunLoop::TimerId(0));
        QVERIFY(playingCell.isNull());
        f.run(4.0); // nothing ends later and touches the other row
        QVERIFY(playingRows(list).isEmpty());
        QCOMPARE(list->tableView()->numberOfRowsInSection(0), 1);
    }

    // The rows come from a shared helper that adds a "typed" column of label strings.
    void memoLabelsShowAsTyped_data() { testing::addTypedMarkupRows(); }

    // Markup in a memo's label is text, never rendered.
    void memoLabelsShowAsTyped() {
        // Every label in the row must use plain text format, and the title must equal the typed
        // string exactly.
        QFETCH(QString, typed);
        LibraryFixture f;
        f.fileMemo(typed.toStdString(), 0.1);
        CustomizeCell* shown = row(f.openList(), 0);
        for (QLabel* label : {shown->lblID, shown->lblMeeting, shown->lblTime, shown->lblLength})
            QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(shown->lblMeeting->text(), typed);
    }

    // Opening the time setting screen stops playback. On return no row shows stop.png and
    // playingCell is empty.
    void leavingTheListStopsPlayback() {
        LibraryFixture f;
        f.fileMemo("None", 3.0);
        VoiceMemoListViewController* list = f.openList();
        QTest::mouseClick(row(list, 0)->btnCheck, Qt::LeftButton);
        f.run(0.3);
        QVERIFY(list->isPlaying());
        list->actionTimeSetting();
        QVERIFY(!list->isPlaying());
        qobject_cast<TimeSettingViewController*>(f.top())->actionTimeSettingBack();
        QVERIFY(playingRows(list).isEmpty());
        QVERIFY(playingCell.isNull());
    }
};

// QTEST_MAIN creates the application object and runs each private slot in turn. The moc include is
// needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(MemoLibraryTest)
#include "MemoLibraryTest.moc"

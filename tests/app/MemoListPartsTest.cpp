// The memo list's parts on their own, without the screen or its table: the player and its
// repeat run, and the cloud restore.
#include "LibraryFixture.h"

#include "Classes/MemoListRestore.h"
#include "Classes/MemoPlayback.h"
#include "DataManage/MemoLibrary.h"
#include "DataManage/RecordLists.h"
#include "platform/cloud/CloudContainer.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/ui/AlertView.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <chrono>
#include <thread>

using namespace tavrel;
using tavrel::testing::LibraryFixture;

namespace {

// Counts the player's finish callbacks; the playback test expects exactly one once the memo has
// run to its end.
struct Ends : AudioPlayerDelegate {
    int count = 0;
    void audioPlayerDidFinishPlaying(AudioPlayer*, bool) override { ++count; }
};

} // namespace

class MemoListPartsTest : public QObject {
    Q_OBJECT
  private slots:
    // The resources folder is set before the screens are registered, once for the whole test case.
    void initTestCase() {
        Folders::setResourcesDirectory(TAVREL_BUILD_RESOURCES);
        registerScreens();
    }

    // In every row, start counts from 1 like finished. For example, finished 2 of 4 gives 0-based
    // row 2; start 1 is row 0, so the run goes on to row 2. With start 3, which is row 2, the same
    // step reaches where the run began and ends it. A finished row past the end, 5 of 3, ends the
    // run as well.
    void repeatRunGoesOnUntilItsFirstRow_data() {
        QTest::addColumn<int>("finished"); // 1-based, as the rows number themselves
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("next"); // 0-based row; -1: the run ends
        QTest::newRow("middle row") << 2 << 4 << 1 << 2;
        QTest::newRow("last row wraps to the top") << 4 << 4 << 2 << 0;
        QTest::newRow("back where it began") << 2 << 4 << 3 << -1;
        QTest::newRow("wraps onto where it began") << 4 << 4 << 1 << -1;
        QTest::newRow("one row only") << 1 << 1 << 1 << -1;
        QTest::newRow("the list shrank under the run") << 5 << 3 << 1 << -1;
    }

    void repeatRunGoesOnUntilItsFirstRow() {
        QFETCH(int, finished);
        QFETCH(int, rows);
        QFETCH(int, start);
        QFETCH(int, next);
        // An empty optional means the run ends, and value_or turns it into -1 so it can be
        // compared in the same column.
        const std::optional<int> got = MemoPlayback::nextInRepeatRun(finished, rows, start);
        QCOMPARE(got.value_or(-1), next);
    }

    // A memo plays to its end through the virtual device, ticking each second; a file that is
    // not there gives no player and says why.
    void playsAMemoAndSaysWhyAnotherCannotPlay() {
        LibraryFixture f;
        // The fixture files a 1.5-second memo labelled None, and its file is what gets played.
        const std::string file = f.fileMemo("None", 1.5)->file();
        MemoPlayback playback;
        int ticks = 0;
        playback.onTick = [&] { ++ticks; };
        Ends ends;
        QVERIFY(playback.prepare(QString::fromStdString(file), &ends));
        QVERIFY(playback.isPlayingFile(file));
        QVERIFY(std::abs(playback.duration() - 1.5) < 0.01);
        QVERIFY(playback.play());
        // Half a second in, the player is still going; the check asks only for more than 0.2 s,
        // which leaves slack for uneven ticks.
        f.run(0.5);
        QVERIFY(playback.isPlaying());
        QVERIFY(playback.currentTime() > 0.2);
        // Another 1.5 s brings the run to 2 s, past the memo's end, so the delegate has been told
        // exactly once and the player has stopped.
        f.run(1.5);
        QCOMPARE(ends.count, 1);
        QVERIFY(!playback.isPlaying());
        QVERIFY(ticks >= 1);
        // After release, the tick timer id reads 0 and no player is held.
        playback.release();
        QCOMPARE(playback.tick(), RunLoop::TimerId(0));
        QVERIFY(playback.player() == nullptr);

        // A missing file makes prepare fail and leaves a reason to show; play then refuses because
        // nothing is prepared.
        QVERIFY(!playback.prepare(QString::fromStdString(file + ".gone"), &ends));
        QCOMPARE(playback.unplayable(), QString("This memo's recording is missing."));
        QVERIFY(!playback.play());
    }

    // The restore needs no memo list: it lists the container, adds the copies the library
    // lacks and says when it has ended.
    void restoresWithoutTheMemoList() {
        LibraryFixture f;
        QTemporaryDir container;
        // The container gets one copy in its Documents folder, and the library does not hold it
        // yet.
        QVERIFY(QDir().mkpath(container.path() + "/Documents"));
        QFile copy(container.path() + "/Documents/Work-2013_05_01-10:20:30.caf");
        QVERIFY(copy.open(QIODevice::WriteOnly) && copy.write("first") == 5);
        copy.close();
        // The container is found through this setting; it is removed at the end so that later
        // tests see none.
        UserDefaults::standardUserDefaults().setObject(container.path(),
                                                       CloudContainer::kSettingKey);
        // The library already holds one memo, so two are expected after the restore adds the copy.
        f.fileMemo("Home", 0.2);

        QWidget screen;
        MemoListRestore restore(&screen, nullptr);
        int started = 0, ended = 0;
        restore.onRestoreStarted = [&] { ++started; };
        restore.onRestoreEnded = [&] { ++ended; };
        restore.startQuery();
        // Polls up to 1000 times with 5 ms sleeps, about five seconds at most. Each pass runs the
        // loop's queued work so that the container listing and the restore's end can arrive.
        const auto until = [&](const std::function<bool()>& done) {
            for (int i = 0; i < 1000 && !done(); ++i) {
                f.loop.runPending();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return done();
        };
        QVERIFY(until([&] { return restore.fileList().size() == 1; }));
        restore.restore(true);
        // The start callback has already fired when restore returns, while the end comes later
        // through the loop.
        QCOMPARE(started, 1);
        QVERIFY(restore.isRestoring());
        QVERIFY(until([&] { return ended == 1; }));
        QVERIFY(!restore.isRestoring());
        MemoCellList memos;
        RecordLists::fillMemoList(memos, MemoLibrary::kEveryMemo);
        QCOMPARE(int(memos.size()), 2);
        QStringList notices;
        for (AlertView* alert : AlertView::visibleAlerts())
            notices << alert->message();
        QCOMPARE(notices, QStringList{"Added 1 voicememos from the backup folder " +
                                      container.path() + "."});
        // The list is read again on each pass because dismissing an alert takes it off the list;
        // closing them all keeps them from reaching later tests.
        while (!AlertView::visibleAlerts().isEmpty())
            AlertView::visibleAlerts().first()->dismissWithClickedButtonIndex(0);
        UserDefaults::standardUserDefaults().removeObjectForKey(CloudContainer::kSettingKey);
    }
};

QTEST_MAIN(MemoListPartsTest)
#include "MemoListPartsTest.moc"

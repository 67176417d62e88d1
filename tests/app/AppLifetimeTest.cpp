// The real app as a process: quitting with a take open, a second launch, the data folder's lock.

#include "AppProcess.h"

#include "TestSupport.h"
#include "platform/files/DataFolderLock.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <csignal>
#include <unistd.h>

using namespace tavrel;
using tavrel::testing::agreedSeconds;
using tavrel::testing::AppProcess;

namespace {

// Where the process's open descriptor for `path` points, as the kernel tells it ("(deleted)"
// follows a file that was unlinked under it); empty when it has none open.
QString openTarget(qint64 pid, const QString& path) {
    const QDir fds(QString("/proc/%1/fd").arg(pid));
    for (const QFileInfo& fd :
         fds.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char buffer[4096];
        const ssize_t n = ::readlink(QFile::encodeName(fd.absoluteFilePath()).constData(), buffer,
                                     sizeof buffer - 1);
        if (n > 0 && QByteArray(buffer, static_cast<int>(n)).startsWith(QFile::encodeName(path)))
            return QFile::decodeName(QByteArray(buffer, static_cast<int>(n)));
    }
    return {};
}

} // namespace

class AppLifetimeTest : public QObject {
    Q_OBJECT
  private slots:
    // The take is 1.25 s long wherever the quit comes from: the press-to-pause time of the app's
    // own presses, or the time the test waits before its signal (the take then holds at least
    // that). A take that lost its last partial 0.5 s buffer holds 1.0 s.
    void quittingFinishesTheOpenTake_data() {
        QTest::addColumn<bool>("paused");
        QTest::addColumn<QString>("quit");
        for (const bool paused : {false, true}) {
            for (const QString quit : {"SIGTERM", "SIGINT", "SIGHUP", "window close"}) {
                const QString name =
                    QString("%1, %2").arg(paused ? "paused" : "recording").arg(quit);
                QTest::newRow(name.toUtf8().constData()) << paused << quit;
            }
        }
    }

    void quittingFinishesTheOpenTake() {
        QFETCH(bool, paused);
        QFETCH(QString, quit);
        QTemporaryDir home;
        QStringList arguments{"--press-record", paused ? "300,1550" : "300"};
        if (quit == "window close")
            arguments << "--close-after" << (paused ? "2300" : "1550");
        AppProcess app(home.path(), arguments);
        QVERIFY2(app.waitForOutput(paused ? "record-pressed 2" : "record-pressed 1"),
                 app.output().constData());
        if (quit != "window close") {
            QTest::qWait(paused ? 400 : 1250);
            app.signal(quit == "SIGTERM" ? SIGTERM : quit == "SIGHUP" ? SIGHUP : SIGINT);
        }
        QVERIFY2(app.waitForExit(), app.output().constData());
        QCOMPARE(app.exitCode(), 0);

        const std::optional<double> seconds = agreedSeconds(app.takePath());
        QVERIFY2(seconds, "ffprobe and sndfile-info read the take and agree on its length");
        const bool appTimed = paused || quit == "window close";
        const double elapsed = app.started.elapsed() / 1000.0;
        if (appTimed)
            QVERIFY2(std::abs(*seconds - 1.25) <= 0.1, QByteArray::number(*seconds).constData());
        else
            QVERIFY2(*seconds >= 1.15 && *seconds < elapsed,
                     QByteArray::number(*seconds).constData());
    }

    // An idle app goes at once. The time is reported; the bound only guards against the
    // seconds a quit once took, not the figure itself (sanitizers and a busy machine vary it).
    // Killed while paused (the battery ran out, the session ended): the file holds everything
    // recorded before the pause, the last partial buffer too, and the peers read it.
    void aTakeKilledWhilePausedKeepsEverythingBeforeThePause() {
        QTemporaryDir home;
        AppProcess app(home.path(), {"--press-record", "300,1550"});
        QVERIFY2(app.waitForOutput("record-pressed 2"), app.output().constData());
        QTest::qWait(400);
        app.signal(SIGKILL);
        QVERIFY(app.process.waitForFinished(10000));
        const std::optional<double> seconds = agreedSeconds(app.takePath());
        QVERIFY2(seconds, "ffprobe and sndfile-info read the take and agree on its length");
        QVERIFY2(std::abs(*seconds - 1.25) <= 0.1, QByteArray::number(*seconds).constData());
    }

    void quittingWhenIdleIsQuick_data() {
        QTest::addColumn<QString>("audio");
        QTest::newRow("virtual device") << "virtual";
        QTest::newRow("ALSA null device") << "alsa:device=null";
    }

    void quittingWhenIdleIsQuick() {
        QFETCH(QString, audio);
        QTemporaryDir home;
        AppProcess app(home.path(), {"--audio", audio});
        QVERIFY(app.waitForOutput("writableDB"));
        QTest::qWait(1000);
        QElapsedTimer quit;
        quit.start();
        app.signal(SIGTERM);
        QVERIFY(app.waitForExit());
        const qint64 ms = quit.elapsed();
        QCOMPARE(app.exitCode(), 0);
        qInfo("idle app on %s: SIGTERM to exit took %lld ms", qPrintable(audio),
              static_cast<long long>(ms));
        QVERIFY2(ms < 1500, QByteArray::number(ms).constData());
    }

    void secondLaunchRaisesTheFirstAndLeavesItsTake() {
        QTemporaryDir home;
        AppProcess first(home.path(), {"--press-record", "300"});
        QVERIFY(first.waitForOutput("record-pressed 1"));
        QTRY_VERIFY_WITH_TIMEOUT(first.takeSecondsNow() >= 0.5, 10000);

        // The desktop icon clicked again; that app would record too if it ran.
        AppProcess second(home.path(), {"--press-record", "300"});
        QVERIFY2(second.waitForExit(10000), second.output().constData());
        QCOMPARE(second.exitCode(), 0);
        qInfo("second launch ended after %lld ms",
              static_cast<long long>(second.started.elapsed()));
        QVERIFY(first.waitForOutput("Another launch: bringing the window to the front", 5000));

        QCOMPARE(first.process.state(), QProcess::Running);
        QCOMPARE(openTarget(first.pid(), first.takePath()), first.takePath());
        first.signal(SIGTERM);
        QVERIFY(first.waitForExit());
        QCOMPARE(first.exitCode(), 0);
        QVERIFY(agreedSeconds(first.takePath()));
    }

    // A running app that does not answer (stopped here; hung, for a user) does not swallow a
    // second launch: that one waits a bounded time, says who holds the library, and fails.
    void aSecondLaunchBesideAHungAppSaysSoAndFails() {
        QTemporaryDir home;
        AppProcess hung(home.path(), {});
        QVERIFY(hung.waitForOutput("writableDB"));
        QTest::qWait(300);
        hung.signal(SIGSTOP);
        AppProcess second(home.path(), {});
        QVERIFY2(second.waitForExit(10000), second.output().constData());
        const qint64 ms = second.started.elapsed();
        hung.signal(SIGCONT);
        QCOMPARE(second.exitCode(), 1);
        const QByteArray said =
            QString("in use by process %1, which does not answer").arg(hung.pid()).toUtf8();
        QVERIFY2(second.output().contains(said), second.output().constData());
        QVERIFY2(ms < 6000, QByteArray::number(ms).constData());
        // The first app took nothing meanwhile, and quits as usual once it runs again.
        QVERIFY(!hung.output().contains("Another launch"));
        hung.signal(SIGTERM);
        QVERIFY(hung.waitForExit());
        QCOMPARE(hung.exitCode(), 0);
    }

    void launchAfterAKillTakesOverFromTheDeadApp() {
        QTemporaryDir home;
        AppProcess killed(home.path(), {});
        QVERIFY(killed.waitForOutput("writableDB"));
        QTest::qWait(300);
        killed.signal(SIGKILL);
        QVERIFY(killed.process.waitForFinished(10000));

        AppProcess next(home.path(), {});
        QVERIFY2(next.waitForOutput("writableDB"), next.output().constData());
        AppProcess another(home.path(), {});
        QVERIFY2(another.waitForExit(10000), another.output().constData());
        QCOMPARE(another.exitCode(), 0);
        QVERIFY(next.waitForOutput("Another launch: bringing the window to the front", 5000));
        next.signal(SIGTERM);
        QVERIFY(next.waitForExit());
        QCOMPARE(next.exitCode(), 0);
    }

    // The memo database held by another program at launch (BEGIN EXCLUSIVE, as the sqlite3
    // shell or a backup tool does): the window comes at once and says it waits; once the
    // database is free the library check runs, and no memo gets a second row.
    void aDatabaseHeldAtLaunchIsWaitedFor_data() {
        QTest::addColumn<int>("heldMs");
        QTest::newRow("held 1 s") << 1000;
        QTest::newRow("held 10 s") << 10000;
    }

    void aDatabaseHeldAtLaunchIsWaitedFor() {
        QFETCH(int, heldMs);
        QTemporaryDir home;
        {
            AppProcess first(home.path(), {"--quit-after", "300"});
            QVERIFY(first.waitForExit());
        }
        const QString documents = home.path() + "/data/tavrel/Documents";
        const QString listed = documents + "/Work-2013_05_05-14:03:09.caf";
        const QString orphan = documents + "/Home-2013_05_06-10:00:00.caf";
        for (const QString& file : {listed, orphan})
            QVERIFY(QFile::copy(
                QString::fromStdString(audiotest::corpusFile("sf_mono8k_s16le_1s.caf")), file));
        sqlite3* other = nullptr;
        QCOMPARE(sqlite3_open((documents + "/datas.sqlite").toUtf8().constData(), &other),
                 SQLITE_OK);
        const QByteArray insert = "INSERT INTO memoList VALUES(1, '2013_05_05', '14:03:09', "
                                  "'Work', '0', '" +
                                  listed.toUtf8() + "')";
        QCOMPARE(sqlite3_exec(other, insert.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

        AppProcess app(home.path(), {"--bench-first-frame"});
        QVERIFY2(app.waitForOutput("first-frame-at-ns", 10000), app.output().constData());
        const qint64 shownAfter = app.started.elapsed();
        qInfo("window shown %lld ms after launch", static_cast<long long>(shownAfter));
        QVERIFY2(shownAfter < 3000, QByteArray::number(shownAfter).constData());
        QVERIFY(app.output().contains("in use by another program; waiting for it"));
        QTest::qWait(heldMs);
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        QVERIFY2(app.waitForOutput("The memo database is free again", 5000),
                 app.output().constData());
        QVERIFY(app.waitForOutput("Re-attached Home-2013_05_06-10:00:00.caf as a memo", 5000));
        app.signal(SIGTERM);
        QVERIFY(app.waitForExit());

        // One row a file, ids unique.
        std::vector<std::pair<int, std::string>> rows;
        sqlite3_exec(
            other, "SELECT id, file FROM memoList ORDER BY id",
            [](void* out, int, char** values, char**) {
                static_cast<std::vector<std::pair<int, std::string>>*>(out)->emplace_back(
                    std::atoi(values[0]), values[1]);
                return 0;
            },
            &rows, nullptr);
        sqlite3_close(other);
        QCOMPARE(rows.size(), std::size_t(2));
        QCOMPARE(rows[0], std::make_pair(1, listed.toStdString()));
        QCOMPARE(rows[1], std::make_pair(2, orphan.toStdString()));
    }

    // A memo database that cannot be opened (not a database at all): the user is told, and the
    // launch ends with status 1, not an abort, its instance socket gone.
    void aDatabaseThatCannotOpenEndsTheLaunchCleanly() {
        QTemporaryDir home;
        const QString documents = home.path() + "/data/tavrel/Documents";
        QVERIFY(QDir().mkpath(documents));
        QFile junk(documents + "/datas.sqlite");
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(5000, 'x'));
        junk.close();
        QVERIFY(QDir().mkpath(home.path() + "/run"));
        QFile::setPermissions(home.path() + "/run", QFileDevice::ReadOwner |
                                                        QFileDevice::WriteOwner |
                                                        QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", (home.path() + "/run").toUtf8());
        AppProcess app(home.path(), {});
        qunsetenv("XDG_RUNTIME_DIR");
        QVERIFY2(app.waitForExit(15000), app.output().constData());
        QCOMPARE(app.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 1);
        QVERIFY2(app.output().contains("Tavrel cannot open its memo list"),
                 app.output().constData());
        QCOMPARE(
            QDir(home.path() + "/run").entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot),
            QStringList());
        // The user's file is left as it was.
        QCOMPARE(QFileInfo(documents + "/datas.sqlite").size(), qint64(5000));
    }

    void dataFolderHeldByAnotherProcessIsRefused() {
        QTemporaryDir home;
        // A process that writes the library without listening for launches (a command-line
        // tool, say): this test.
        DataFolderLock lock((home.path() + "/data/tavrel").toStdString());
        QCOMPARE(lock.acquire(), DataFolderLock::Result::Acquired);
        AppProcess app(home.path(), {});
        QVERIFY2(app.waitForExit(15000), app.output().constData());
        QVERIFY(app.exitCode() != 0);
        const QByteArray named = QString("in use by process %1").arg(::getpid()).toUtf8();
        QVERIFY2(app.output().contains(named), app.output().constData());
        QVERIFY(!app.output().contains("writableDB"));
    }
};

QTEST_GUILESS_MAIN(AppLifetimeTest)
#include "AppLifetimeTest.moc"

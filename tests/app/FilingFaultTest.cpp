// Whatever fails while a take is recorded and filed (a write, a sync, a move, any operation of
// the database), the take is kept whole up to the fault, listed or offered, the user is told
// where it is, the database stays sound, and the app goes on working.
#include "AppEnvironment.h"
#include "FileFaults.h"
#include "SqliteFaults.h"
#include "StderrCapture.h"
#include "TestSupport.h"

#include "Classes/MemoAppDelegate.h"
#include "Classes/RecordViewController.h"
#include "Classes/Screens.h"
#include "Classes/TakeRecovery.h"

#include "DataManage/RecordLists.h"
#include "platform/files/Folders.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Storyboard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <sqlite3.h>

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <csignal>
#include <cstring>

using namespace tavrel;
namespace fileFaults = tavrel::testing::fileFaults;
namespace sqliteFaults = tavrel::testing::sqliteFaults;

namespace {

enum class Target { Files, Database };

MemoCellList memos() {
    MemoCellList list;
    RecordLists::fillMemoList(list, "SELECT * FROM memoList ORDER BY id DESC");
    return list;
}

// Every take file the app could hold: memos in Documents, takes in the temporary folder.
QStringList takeFiles() {
    QStringList found;
    for (const std::string& folder :
         {Folders::documentsDirectory(), Folders::temporaryDirectory()}) {
        const QDir dir(QString::fromStdString(folder));
        for (const QString& name : dir.entryList({"*.caf"}, QDir::Files))
            found << dir.filePath(name);
    }
    return found;
}

// Bytes of audio in the data chunk of a CAF file, or -1 when there is none.
qint64 audioBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = file.readAll();
    qint64 at = 8;
    while (at + 12 <= bytes.size()) {
        quint64 size = 0;
        for (int i = 0; i < 8; ++i)
            size = size << 8 | static_cast<quint8>(bytes[at + 4 + i]);
        if (bytes.mid(at, 4) == "data")
            return bytes.size() - (at + 12 + 4); // after the edit count
        at += 12 + static_cast<qint64>(size);
    }
    return -1;
}

std::string integrityCheck(const std::string& path) {
    sqlite3* db = nullptr;
    std::string result = "cannot open";
    // The C library's own file system, not the one that fails.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, "unix") == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr);
        result = sqlite3_step(statement) == SQLITE_ROW
                     ? reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))
                     : sqlite3_errmsg(db);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return result;
}

} // namespace

Q_DECLARE_METATYPE(Target)

class FilingFaultTest : public QObject {
    Q_OBJECT
  private:
    std::unique_ptr<tavrel::testing::AppEnvironment> env_;
    std::unique_ptr<RecordViewController> screen_;
    std::vector<std::int16_t> reference_; // the take as recorded with nothing failing

    void openScreen() {
        screen_.reset(qobject_cast<RecordViewController*>(
            Storyboard::storyboardWithName("MainStoryboard_568h")
                ->instantiateInitialViewController()));
        screen_->view();
    }
    void press() { QTest::mouseClick(screen_->btnRecord(), Qt::LeftButton); }

    void start() {
        env_ = std::make_unique<tavrel::testing::AppEnvironment>();
        openScreen();
    }
    void finish() {
        while (!AlertView::visibleAlerts().isEmpty())
            AlertView::visibleAlerts().first()->dismissWithClickedButtonIndex(0);
        screen_.reset();
        env_.reset();
    }

    // Records 1.2 s, pauses, and files, as "Memos" does.
    void recordAndFile() {
        press();
        env_->run(1.2);
        if (screen_->controller()->recorder()->isRecording())
            press();
        screen_->actionMemoList();
        screen_->stopRecord();
    }

    void arm(Target target, unsigned ops, long nth, int error, bool sticky) {
        if (target == Target::Files)
            fileFaults::arm(env_->home.path(), ops, nth, error, sticky);
        else
            sqliteFaults::arm(nth);
    }
    long disarm(Target target) {
        return target == Target::Files ? fileFaults::disarm() : sqliteFaults::disarm();
    }
    bool fired(Target target) {
        return target == Target::Files ? fileFaults::fired() : sqliteFaults::fired();
    }

    // The next start: a new store, the library check and the offer of unfinished takes.
    void restart() {
        delete gDataManager;
        gDataManager = new GameUtils();
        MemoAppDelegate::checkLibrary();
        TakeRecovery recovery([this](const QString& path, const QDateTime& moment) {
            return screen_->fileTake(moment, path);
        });
        recovery.offer();
        while (AlertView* alert = recovery.alert())
            alert->dismissWithClickedButtonIndex(alert->numberOfButtons() - 1); // "Yes" / "OK"
    }

  private slots:
    void initTestCase() {
        Folders::setResourcesDirectory(TAVREL_BUILD_RESOURCES);
        registerScreens();
        sqliteFaults::install();
        start();
        recordAndFile();
        const MemoCellList list = memos();
        QCOMPARE(list.size(), std::size_t(1));
        reference_ = audiotest::ffmpegSamples(list[0]->file());
        QVERIFY(!reference_.empty());
        finish();
    }

    void cleanup() {
        fileFaults::disarm();
        sqliteFaults::disarm();
        finish();
    }

    void everyFaultKeepsTheTake_data() {
        QTest::addColumn<Target>("target");
        QTest::addColumn<unsigned>("ops");
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("sticky"); // every operation from the Nth on fails
        QTest::newRow("disk full from the Nth write")
            << Target::Files << unsigned(fileFaults::kWrites) << ENOSPC << true;
        QTest::newRow("the Nth write fails")
            << Target::Files << unsigned(fileFaults::kWrites) << EIO << false;
        QTest::newRow("the Nth sync fails")
            << Target::Files << unsigned(fileFaults::kSyncs) << EIO << false;
        QTest::newRow("the memo folder is read-only")
            << Target::Files << unsigned(fileFaults::kMoves) << EROFS << true;
        QTest::newRow("the Nth database operation fails") << Target::Database << 0u << 0 << false;
    }

    void everyFaultKeepsTheTake() {
        QFETCH(Target, target);
        QFETCH(unsigned, ops);
        QFETCH(int, error);
        QFETCH(bool, sticky);

        // How many operations a take and its filing make when nothing fails.
        start();
        arm(target, ops, 0, 0, false);
        recordAndFile();
        const long total = disarm(target);
        QVERIFY2(total > 0, "nothing to fail");
        qInfo("%ld operations to fail", total);
        QCOMPARE(memos().size(), std::size_t(1));
        finish();

        for (long n = 1; n <= total; ++n) {
            const QByteArray where =
                QString("fault at operation %1 of %2").arg(n).arg(total).toUtf8();
            start();
            StderrCapture log; // the log lines of a failing run are expected
            arm(target, ops, n, error, sticky);
            recordAndFile();
            disarm(target);
            QVERIFY2(fired(target), where.constData());

            const QStringList files = takeFiles();
            const MemoCellList listed = memos();
            if (files.isEmpty()) {
                // Only a take that never started has nothing to keep, and the user heard so.
                QVERIFY2(listed.empty(), where.constData());
                QCOMPARE(AlertView::visibleAlerts().size(), qsizetype(1));
                QVERIFY2(AlertView::visibleAlerts().front()->message().startsWith(
                             "Recording could not start"),
                         where.constData());
                finish();
                continue;
            }
            QCOMPARE(files.size(), qsizetype(1));
            const QString take = files.front();
            if (listed.empty()) {
                // Not listed: an alert says where the take is.
                bool told = false;
                for (AlertView* alert : AlertView::visibleAlerts() + AlertView::waitingAlerts())
                    told = told || alert->message().contains(take);
                QVERIFY2(told, (where + ": no alert names " + take.toUtf8()).constData());
            } else {
                QCOMPARE(QString::fromStdString(listed[0]->file()), take);
            }

            const qint64 bytes = audioBytes(take);
            QVERIFY2(bytes >= 0, where.constData());
            const std::string database =
                Folders::join(Folders::documentsDirectory(), "datas.sqlite");
            QCOMPARE(integrityCheck(database), std::string("ok"));

            // At the next start the take is listed, whole up to the fault: its header counts
            // every byte of audio in the file, the peers read that many frames, and they are
            // the frames recorded. A new take then files as usual.
            while (!AlertView::visibleAlerts().isEmpty())
                AlertView::visibleAlerts().first()->dismissWithClickedButtonIndex(0);
            restart();
            // A take with no audio outside Documents is not offered: it goes to the Trash.
            const bool kept =
                bytes > 1 || take.startsWith(QString::fromStdString(Folders::documentsDirectory()));
            MemoCellList after = memos();
            QCOMPARE(after.size(), std::size_t(kept ? 1 : 0));
            if (kept) {
                const std::string file = after[0]->file();
                const qint64 frames = audioBytes(QString::fromStdString(file)) / 2;
                QCOMPARE(frames, bytes / 2);
                // (ffprobe cannot count the frames of a stream that has none.)
                if (frames > 0)
                    QCOMPARE(audiotest::ffprobe(file).frames, std::int64_t(frames));
                QCOMPARE(audiotest::sndfileInfo(file).frames, std::int64_t(frames));
                const std::vector<std::int16_t> samples = audiotest::ffmpegSamples(file);
                QCOMPARE(samples.size(), std::size_t(frames));
                QVERIFY2(std::equal(samples.begin(), samples.end(), reference_.begin()),
                         where.constData());
            }
            recordAndFile();
            after = memos();
            QCOMPARE(after.size(), std::size_t(kept ? 2 : 1));
            QCOMPARE(audiotest::sndfileInfo(after[0]->file()).frames,
                     std::int64_t(reference_.size()));
            QCOMPARE(integrityCheck(database), std::string("ok"));
            finish();
        }
    }

    void aLockedOrReadOnlyDatabaseKeepsTheTake_data() {
        QTest::addColumn<bool>("locked"); // else read-only
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("label"); // the name's label part
        QTest::newRow("held by another program") << true << "database is locked"
                                                 << "None";
        QTest::newRow("read-only") << false << "attempt to write a readonly database"
                                   << "Work";
    }

    void aLockedOrReadOnlyDatabaseKeepsTheTake() {
        QFETCH(bool, locked);
        QFETCH(QString, reason);
        QFETCH(QString, label);
        start();
        LabelInfo work;
        work.setLabel("Work");
        gDataManager->addLabelInfo(&work);
        gDataManager->replaceLabel("Work");
        const std::string database = Folders::join(Folders::documentsDirectory(), "datas.sqlite");
        sqlite3* other = nullptr;
        if (locked) {
            // Another connection, as another program would, holds the whole file.
            QCOMPARE(sqlite3_open_v2(database.c_str(), &other, SQLITE_OPEN_READWRITE, "unix"),
                     SQLITE_OK);
            QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        } else {
            sqliteFaults::setReadOnly(true);
            delete gDataManager;
            gDataManager = new GameUtils();
            sqliteFaults::setReadOnly(false);
        }
        StderrCapture log;
        recordAndFile();
        const std::string logged = log.text();
        if (other != nullptr) {
            sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(other);
        }

        // Not listed; kept in Documents under the label that could be read, and the user is told.
        QVERIFY(memos().empty());
        const QStringList files = takeFiles();
        QCOMPARE(files.size(), qsizetype(1));
        QVERIFY2(QFileInfo(files.front()).fileName().startsWith(label + "-"),
                 qPrintable(files.front()));
        QVERIFY(files.front().startsWith(QString::fromStdString(Folders::documentsDirectory())));
        QVERIFY2(logged.find("Error: " + reason.toStdString()) != std::string::npos,
                 logged.c_str());
        QCOMPARE(AlertView::visibleAlerts().size(), qsizetype(1));
        QCOMPARE(AlertView::visibleAlerts().front()->message(),
                 QString("The recording was saved as %1, but it could not be added to the memo "
                         "list (%2). It will be added the next time Tavrel starts.")
                     .arg(files.front(), reason));

        restart();
        const MemoCellList listed = memos();
        QCOMPARE(listed.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(listed[0]->file()), files.front());
        QCOMPARE(QString::fromStdString(listed[0]->memoLabel()), label);
    }

    // A real file system that fills up while a take records: a tmpfs of 2 MB as the data folder.
    void aFullFileSystemKeepsTheTake() {
        start();
        delete gDataManager;
        gDataManager = nullptr;
        const std::string data = env_->home.dataHome();
        if (::mount("tavrel-test", data.c_str(), "tmpfs", 0, "size=2m,mode=0700") != 0)
            QSKIP(qPrintable(QString("a tmpfs cannot be mounted here (%1); this needs root")
                                 .arg(QString::fromLocal8Bit(std::strerror(errno)))));
        struct Unmount {
            std::string at;
            ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
        } unmount{data};
        gDataManager = new GameUtils();

        // Room for about a second of audio, then the disk is full.
        struct statvfs fs {};
        QCOMPARE(::statvfs(data.c_str(), &fs), 0);
        const std::string filler = data + "/filler";
        audiotest::writeFile(
            filler, std::vector<std::uint8_t>(fs.f_bavail * fs.f_frsize - 100 * 1024, 0x5a));
        StderrCapture log;
        recordAndFile();
        const std::string logged = log.text();
        QVERIFY2(logged.find("Error: AudioFileWritePackets failed") != std::string::npos,
                 logged.c_str());

        const QStringList files = takeFiles();
        QCOMPARE(files.size(), qsizetype(1));
        const QString take = files.front();
        bool told = false;
        for (AlertView* alert : AlertView::visibleAlerts())
            told = told || (memos().empty() ? alert->message().contains(take)
                                            : alert->message().contains("disk is full"));
        QVERIFY2(told, logged.c_str());
        const qint64 bytes = audioBytes(take);
        QVERIFY(bytes > 0);

        // Space is freed; at the next start the take is listed whole and new takes file again.
        QVERIFY(QFile::remove(QString::fromStdString(filler)));
        while (!AlertView::visibleAlerts().isEmpty())
            AlertView::visibleAlerts().first()->dismissWithClickedButtonIndex(0);
        restart();
        MemoCellList listed = memos();
        QCOMPARE(listed.size(), std::size_t(1));
        QCOMPARE(audiotest::sndfileInfo(listed[0]->file()).frames, std::int64_t(bytes / 2));
        QCOMPARE(audiotest::ffprobe(listed[0]->file()).frames, std::int64_t(bytes / 2));
        recordAndFile();
        QCOMPARE(memos().size(), std::size_t(2));
        QCOMPARE(integrityCheck(Folders::join(Folders::documentsDirectory(), "datas.sqlite")),
                 std::string("ok"));
        finish(); // before the file system goes
    }
};

QTEST_MAIN(FilingFaultTest)
#include "FilingFaultTest.moc"

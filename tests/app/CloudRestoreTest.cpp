// The memo list's cloud side: the listing of the container's copies, the restore prompts, and
// the restore, which fetches everything before it replaces the library.
#include "LibraryFixture.h"
#include "StderrCapture.h"

#include "WebDavServers.h"
#include "backup/BackupLoop.h"
#include "backup/CloudRestore.h"
#include "platform/cloud/CloudAccountViewController.h"
#include "platform/cloud/CloudContainer.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/files/Trash.h"
#include "platform/mail/MailComposeViewController.h"
#include "platform/mail/MailSettings.h"
#include "platform/runloop/BackgroundWork.h"
#include "platform/ui/AlertView.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace tavrel;
using tavrel::testing::LibraryFixture;

namespace {

enum class Container { None, Empty, FilledAfterLoad };

// Writes `bytes` to `path`, truncating any earlier file, and sets the modification time only when
// `modified` is valid. A failing QVERIFY here returns from this helper alone, not from the calling
// test.
void writeBytes(const QString& path, const QByteArray& bytes, const QDateTime& modified = {}) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close(); // written out before the time is set
    if (modified.isValid()) {
        // setFileTime needs an open file; Append opens it without truncating the bytes just
        // written.
        QVERIFY(file.open(QIODevice::Append));
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
}

// A file that cannot be opened reads as an empty array, so a missing file fails a comparison with
// non-empty bytes instead of throwing.
QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Rows come back ordered by id, so index i follows the order the memos were inserted; the restore
// tests compare these lists before and after.
MemoCellList memos() {
    MemoCellList list;
    RecordLists::fillMemoList(list, "SELECT * FROM memoList ORDER BY id");
    return list;
}

// No restore left a staging folder behind.
bool noStaging() {
    // Hidden entries are included, so a staging folder whose name starts with a dot after the
    // prefix is still caught; true only when dataHome holds no "restore-staging*" entry at all.
    return QDir(QString::fromStdString(Folders::dataHome()))
        .entryList({"restore-staging*"}, QDir::AllEntries | QDir::Hidden)
        .isEmpty();
}

// The last entry of visibleAlerts, which the tests treat as the alert just raised; null when
// nothing is showing, so callers that dereference it rely on an alert being up.
AlertView* topAlert() {
    const QList<AlertView*> alerts = AlertView::visibleAlerts();
    return alerts.isEmpty() ? nullptr : alerts.back();
}

} // namespace

// Lets QTest::addColumn<Container> and QFETCH store and read the enum in the data table of
// promptsSayWhyThereIsNothingToRestore.
Q_DECLARE_METATYPE(Container)

class CloudRestoreTest : public QObject {
    Q_OBJECT
  private:
    // Made fresh in init and reset in cleanup, so each test starts from its own library.
    std::unique_ptr<LibraryFixture> app_;
    // Deleted with its contents when replaced by the next init, which also drops the copies a test
    // wrote.
    std::unique_ptr<QTemporaryDir> container_;
    // Points at the list owned through app_; cleanup clears it before app_ is reset so it never
    // outlives its owner.
    VoiceMemoListViewController* list_ = nullptr;

    // Copies are read from this subfolder of the container, not from its root.
    QString documents() const { return container_->path() + "/Documents"; }

    // Runs the main loop until `done`, for work that comes back from a worker.
    bool until(const std::function<bool()>& done) {
        // At most 1000 passes of 5 ms sleep, about five seconds plus the work run. Each pass runs
        // the main loop's pending work, so results a worker posts back are applied before `done`
        // is checked again.
        for (int i = 0; i < 1000 && !done(); ++i) {
            app_->loop.runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }

    void openList() {
        list_ = app_->openList();
        QVERIFY(list_ != nullptr);
        // The listing is done once the list has a query and that query is no longer started; tests
        // read fileList only after this.
        QVERIFY(until([&] { return list_->query() != nullptr && !list_->query()->isStarted(); }));
    }

    // The two memos of the device before any restore.
    void fileLocalMemos() {
        // The two memos land as memo1.caf and memo2.caf in the documents directory, the names the
        // Trash and file checks below expect.
        app_->fileMemo("None", 0.2);
        app_->fileMemo("Home", 0.2);
    }

  private slots:
    void initTestCase() {
        Folders::setResourcesDirectory(TAVREL_BUILD_RESOURCES);
        registerScreens();
    }

    // Documents is made up front, so a container with no copies lists as empty rather than
    // missing.
    void init() {
        app_ = std::make_unique<LibraryFixture>();
        container_ = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(documents()));
        UserDefaults::standardUserDefaults().setObject(container_->path(),
                                                       CloudContainer::kSettingKey);
    }

    // Each alert is answered before the fixture goes: the second button (Cancel on the restore
    // prompt) when there is more than one, else the only one. The loop re-reads visibleAlerts
    // because a click can close one alert and raise another.
    void cleanup() {
        while (!AlertView::visibleAlerts().isEmpty())
            AlertView::visibleAlerts().first()->dismissWithClickedButtonIndex(
                AlertView::visibleAlerts().first()->numberOfButtons() > 1 ? 1 : 0);
        UserDefaults::standardUserDefaults().removeObjectForKey(CloudContainer::kSettingKey);
        list_ = nullptr;
        app_.reset();
    }

    void restoreRebuildsTheLibraryFromTheCopies() {
        fileLocalMemos();
        const QDateTime noon(QDate(2013, 5, 3), QTime(12, 0, 0));
        // Four files: two named label-date-time, one with neither date nor time, whose
        // modification time is set to noon, and a .txt that is not a memo.
        writeBytes(documents() + "/Work-2013_05_01-10:20:30.caf", "first");
        writeBytes(documents() + "/Work-Plan-2013_05_02-11:00:00-2.caf", "second");
        writeBytes(documents() + "/v1.2 notes.caf", "third", noon);
        writeBytes(documents() + "/readme.txt", "not a memo");
        StderrCapture log;
        openList();
        // Three, not four: readme.txt is left out of the listing.
        QCOMPARE(list_->fileList().size(), qsizetype(3));
        QVERIFY(list_->fileList().contains(documents() + "/Work-2013_05_01-10:20:30.caf"));

        list_->actionSetting();
        AlertView* prompt = topAlert();
        QVERIFY(prompt != nullptr);
        QCOMPARE(prompt->title(), QString("Notice"));
        QVERIFY2(
            prompt->message().startsWith("Will you restore voicememos from the backup folder " +
                                         container_->path() + "? OK replaces"),
            qPrintable(prompt->message()));
        QCOMPARE(prompt->buttonTitleAtIndex(0), QString("OK"));
        QCOMPARE(prompt->buttonTitleAtIndex(1), QString("Cancel"));
        QCOMPARE(prompt->buttonTitleAtIndex(2), QString("Add from the cloud"));
        // Button 0 is OK, the restore that replaces the library.
        prompt->dismissWithClickedButtonIndex(0);
        // True right after the click: the fetch runs off the main thread, and `until` pumps the
        // loop until the result comes back.
        QVERIFY(list_->isRestoring());
        QVERIFY(until([&] { return !list_->isRestoring(); }));
        QCOMPARE(topAlert()->message(),
                 "Downloaded successfully voicememos from the backup folder " + container_->path());

        // One expected memo per copy, with the label, date and time parsed from its name and the
        // bytes it must hold after the fetch.
        struct Row {
            const char* label;
            const char* date;
            const char* time;
            const char* file;
            const char* bytes;
        };
        const QString here = QString::fromStdString(Folders::documentsDirectory());
        // In listing order; a name without date and time takes the copy's own time.
        const Row rows[] = {
            {"Work", "2013_05_01", "10:20:30", "Work-2013_05_01-10:20:30.caf", "first"},
            {"Work-Plan", "2013_05_02", "11:00:00", "Work-Plan-2013_05_02-11:00:00-2.caf",
             "second"},
            {"None", "2013_05_03", "12:00:00", "v1.2 notes.caf", "third"},
        };
        // Worked case: "Work-Plan-2013_05_02-11:00:00-2.caf" gives label "Work-Plan", date
        // 2013_05_02 and time 11:00:00, and keeps its file name; "v1.2 notes.caf" has no date, so
        // it gets label "None" and the noon time, 2013_05_03 12:00:00.
        const MemoCellList restored = memos();
        QCOMPARE(restored.size(), std::size_t(3));
        for (std::size_t i = 0; i < restored.size(); ++i) {
            QCOMPARE(restored[i]->memoLabel(), std::string(rows[i].label));
            QCOMPARE(restored[i]->date(), std::string(rows[i].date));
            QCOMPARE(restored[i]->time(), std::string(rows[i].time));
            // Every restored memo's length is stored as "0".
            QCOMPARE(restored[i]->length(), std::string("0"));
            QCOMPARE(QString::fromStdString(restored[i]->file()), here + "/" + rows[i].file);
            QCOMPARE(contentsOf(here + "/" + rows[i].file), QByteArray(rows[i].bytes));
        }
        QCOMPARE(list_->tableView()->numberOfRowsInSection(0), 3);
        // The memos it replaced are in the Trash, not gone.
        const QDir trash(QString::fromStdString(Trash::directory()) + "/files");
        // Both memos filed before the restore were moved to the Trash, and 459 checks memo1.caf is
        // no longer in the documents directory.
        QVERIFY(trash.exists("memo1.caf"));
        QVERIFY(trash.exists("memo2.caf"));
        QVERIFY(!QFile::exists(here + "/memo1.caf"));
        QVERIFY(noStaging());
        const std::string logged = log.text();
        // The log line carries the number of copies restored, here 3.
        QVERIFY2(logged.find("---------3---------") != std::string::npos, logged.c_str());
        QVERIFY(logged.find("moved file to local storage: Work, 2013_05_01, " + here.toStdString() +
                            "/Work-2013_05_01-10:20:30.caf") != std::string::npos);
    }

    void aCopyThatCannotBeFetchedLeavesTheLibraryAsItWas() {
        fileLocalMemos();
        writeBytes(documents() + "/Work-2013_05_01-10:20:30.caf", "first");
        writeBytes(documents() + "/Gone-2013_05_02-11:00:00.caf", "second");
        writeBytes(documents() + "/Home-2013_05_03-12:00:00.caf", "third");
        openList();
        QCOMPARE(list_->fileList().size(), qsizetype(3));
        // Gone between the listing and the restore, as a sync client may do.
        QVERIFY(QFile::remove(documents() + "/Gone-2013_05_02-11:00:00.caf"));
        // The rows and files before the restore, to prove afterwards that neither changed.
        const MemoCellList before = memos();
        const QString here = QString::fromStdString(Folders::documentsDirectory());
        const QStringList filesBefore = QDir(here).entryList(QDir::Files, QDir::Name);

        StderrCapture log;
        list_->actionSetting();
        topAlert()->dismissWithClickedButtonIndex(0);
        QVERIFY(until([&] { return !list_->isRestoring(); }));
        // The message counts the failures against the listing, 1 of 3, and names the missing copy
        // before its reason in parentheses.
        QVERIFY2(topAlert()->message().startsWith(
                     "Nothing was restored: 1 of 3 files could not be fetched: "
                     "Gone-2013_05_02-11:00:00.caf ("),
                 qPrintable(topAlert()->message()));
        QVERIFY(topAlert()->message().endsWith("The memos on this device are unchanged."));
        const MemoCellList after = memos();
        // Same count, and the same file for each row in id order: no memo was added, swapped or
        // dropped.
        QCOMPARE(after.size(), before.size());
        for (std::size_t i = 0; i < after.size(); ++i)
            QCOMPARE(after[i]->file(), before[i]->file());
        QCOMPARE(QDir(here).entryList(QDir::Files, QDir::Name), filesBefore);
        QVERIFY(noStaging());
        // The fetch error is also written to stderr.
        QVERIFY(log.text().find("Error ") != std::string::npos);
    }

    void cancelChangesNothing() {
        fileLocalMemos();
        writeBytes(documents() + "/Work-2013_05_01-10:20:30.caf", "first");
        openList();
        list_->actionSetting();
        // Button 1 is Cancel; runPending flushes anything the click queued before checking that no
        // restore began.
        topAlert()->dismissWithClickedButtonIndex(1);
        app_->loop.runPending();
        QVERIFY(!list_->isRestoring());
        QCOMPARE(memos().size(), std::size_t(2));
        QVERIFY(topAlert() == nullptr);
    }

    // The backup's copies on a real WebDAV server, and the restore from them through the list.
    void backupAndRestoreThroughAWebDavServer() {
        // Skipped, not failed, when rclone is not installed.
        if (!cloudtest::RcloneServer::available())
            QSKIP("rclone is not installed (scripts/deps test installs it)");
        QTemporaryDir served, scratch;
        // The password holds a space, so the password command below must pass it through quoting
        // intact.
        cloudtest::RcloneServer server(served.path().toStdString(), "memo", "pa ss",
                                       scratch.path().toStdString());
        QVERIFY2(server.ready(), server.log().c_str());
        UserDefaults& settings = UserDefaults::standardUserDefaults();
        // The container setting is the server's URL; the user and a shell command that prints the
        // password complete the login.
        settings.setObject(QString::fromStdString(server.url()), CloudContainer::kSettingKey);
        settings.setObject("memo", CloudContainer::kUserKey);
        settings.setObject("printf 'pa ss'", CloudContainer::kPasswordCommandKey);
        fileLocalMemos();
        const QString here = QString::fromStdString(Folders::documentsDirectory());
        const QByteArray first = contentsOf(here + "/memo1.caf");

        StderrCapture log;
        std::string error;
        // `error` is filled only when open returns null, and the failure message shows it.
        std::unique_ptr<CloudDocuments> container = CloudContainer::open(&error);
        QVERIFY2(container != nullptr, error.c_str());
        MemoCellList all;
        RecordLists::fillMemoList(all, "SELECT * FROM memoList ORDER BY id");
        // sendAudiofiles copies the whole list in one call without the loop or its clock; both
        // memos go up.
        QCOMPARE(BackupLoop::sendAudiofiles(all, container.get()).copied, 2);
        // Copies are named label-date-time, so memo1, labelled None, is stored as
        // None-2013_05_01-10:00:01.caf.
        QCOMPARE(contentsOf(served.path() + "/Documents/None-2013_05_01-10:00:01.caf"), first);
        // The password never reaches the log.
        QVERIFY(log.text().find("pa ss") == std::string::npos);

        openList();
        QCOMPARE(list_->fileList().size(), qsizetype(2));
        list_->actionSetting();
        topAlert()->dismissWithClickedButtonIndex(0);
        QVERIFY(until([&] { return !list_->isRestoring(); }));
        QCOMPARE(topAlert()->message(),
                 QString("Downloaded successfully voicememos from the WebDAV server 127.0.0.1"));
        const MemoCellList restored = memos();
        QCOMPARE(restored.size(), std::size_t(2));
        // After the restore, id order follows the listing, so the Home copy comes first and None
        // second.
        QCOMPARE(restored[0]->memoLabel(), std::string("Home"));
        QCOMPARE(restored[1]->memoLabel(), std::string("None"));
        QCOMPARE(contentsOf(QString::fromStdString(restored[1]->file())), first);
        // cleanup removes only the container setting; the user and password keys are cleared here.
        settings.removeObjectForKey(CloudContainer::kUserKey);
        settings.removeObjectForKey(CloudContainer::kPasswordCommandKey);
    }

    // "Add from the cloud": the copies the library lacks come in beside its memos, with their
    // labels; nothing goes to the Trash. A second restore waits for the first, from any list.
    void addFromTheCloudKeepsTheLibraryAndAddsWhatItLacks() {
        fileLocalMemos();
        const QString here = QString::fromStdString(Folders::documentsDirectory());
        // A copy whose label the library does not have yet.
        writeBytes(documents() + "/Lectures-2013_05_01-10:20:30.caf", "from the other device");
        // The copy of this device's first memo: same name and size as its file.
        QVERIFY(QFile::copy(here + "/memo1.caf", documents() + "/memo1.caf"));
        openList();
        // Two copies: the Lectures one and the copy of memo1.
        QCOMPARE(list_->fileList().size(), qsizetype(2));
        list_->actionSetting();
        // Button 2 is "Add from the cloud".
        topAlert()->dismissWithClickedButtonIndex(2);
        QVERIFY(list_->isRestoring());

        // Meanwhile a second restore is refused: one runs at a time in the whole app.
        list_->actionSetting();
        // Only OK is needed to close this notice; the first restore goes on running meanwhile.
        QCOMPARE(topAlert()->message(), QString("A restore is under way."));
        topAlert()->dismissWithClickedButtonIndex(0);
        QVERIFY(until([&] { return !list_->isRestoring(); }));
        // Only the Lectures copy counts as added; the copy of memo1 is skipped, so the total is 1.
        QCOMPARE(topAlert()->message(),
                 "Added 1 voicememos from the backup folder " + container_->path() + ".");

        const MemoCellList after = memos();
        QCOMPARE(after.size(), std::size_t(3));
        // The added memo gets the next id, so it sorts last, after the two local memos.
        QCOMPARE(after[2]->memoLabel(), std::string("Lectures"));
        QCOMPARE(contentsOf(QString::fromStdString(after[2]->file())),
                 QByteArray("from the other device"));
        QVERIFY(QFile::exists(here + "/memo1.caf"));
        QVERIFY(QFile::exists(here + "/memo2.caf"));
        QVERIFY(!QDir(QString::fromStdString(Trash::directory()) + "/files").exists("memo1.caf"));
        // Its label is also recorded in labelInfo.
        QVERIFY(!gDataManager->getLabelInfo("SELECT * FROM labelInfo WHERE label = 'Lectures'")
                     .empty());
        QVERIFY(noStaging());
    }

    // The "Backup…" sheet sets the container: "Test" says what is there or why it failed, "Save"
    // keeps it, and the restore then names it.
    void theBackupSheetSetsAndTestsTheContainer() {
        if (!cloudtest::RcloneServer::available())
            QSKIP("rclone is not installed (scripts/deps test installs it)");
        QTemporaryDir served, scratch;
        cloudtest::RcloneServer server(served.path().toStdString(), "memo", "pa ss",
                                       scratch.path().toStdString());
        QVERIFY2(server.ready(), server.log().c_str());
        // One five-byte copy on the server, which the sheet reports as 0.0 MB.
        QVERIFY(QDir().mkpath(served.path() + "/Documents"));
        writeBytes(served.path() + "/Documents/Work-2013_05_01-10:20:30.caf", "12345");
        // The list opens with no container set, so the sheet's fields are typed in from empty.
        UserDefaults::standardUserDefaults().removeObjectForKey(CloudContainer::kSettingKey);
        openList();
        QTest::mouseClick(list_->findChild<QPushButton*>("btnCloudAccount"), Qt::LeftButton);
        auto* sheet = qobject_cast<CloudAccountViewController*>(app_->top());
        QVERIFY(sheet != nullptr);
        auto field = [&](const char* name) { return sheet->findChild<QLineEdit*>(name); };
        auto status = [&] { return sheet->findChild<QLabel*>("statusLabel")->text(); };
        // Clicks Test and pumps the loop until the sheet reports it has finished, so status()
        // reads the final text.
        auto test = [&] {
            QTest::mouseClick(sheet->findChild<QPushButton*>("btnTest"), Qt::LeftButton);
            QVERIFY(until([&] { return !sheet->isTesting(); }));
        };

        // A folder: what it holds, or that its Documents is still to be made.
        field("whereField")->setText(container_->path());
        test();
        QCOMPARE(status(),
                 "the backup folder " + container_->path() + " holds 0 memo copies (0.0 MB).");
        // The scratch folder has no Documents subfolder, which the sheet reports as still to be
        // made.
        field("whereField")->setText(scratch.path());
        test();
        QVERIFY2(status().contains("will be made at the first backup"), qPrintable(status()));

        // A WebDAV server: a wrong password is named as such; the right one lists the copies.
        field("whereField")->setText(QString::fromStdString(server.url()));
        field("userField")->setText("memo");
        field("passwordCommandField")->setText("printf 'wrong'");
        test();
        QVERIFY2(status().startsWith("Could not list the WebDAV server 127.0.0.1: "),
                 qPrintable(status()));
        QVERIFY2(status().contains("refused the user name or password"), qPrintable(status()));
        field("passwordCommandField")->setText("printf 'pa ss'");
        test();
        QCOMPARE(status(), QString("the WebDAV server 127.0.0.1 holds 1 memo copies (0.0 MB)."));

        // Save closes the sheet and stores what was typed, leaving the list on top again.
        QTest::mouseClick(sheet->findChild<QPushButton*>("btnSave"), Qt::LeftButton);
        QCOMPARE(app_->top(), static_cast<ViewController*>(list_));
        const UserDefaults& settings = UserDefaults::standardUserDefaults();
        QCOMPARE(settings.stringForKey(CloudContainer::kSettingKey),
                 QString::fromStdString(server.url()));
        QCOMPARE(settings.stringForKey(CloudContainer::kUserKey), QString("memo"));
        // The list took the new container's copies.
        QVERIFY(until([&] { return list_->fileList().size() == 1; }));
        list_->actionSetting();
        QVERIFY2(topAlert()->message().startsWith(
                     "Will you restore voicememos from the WebDAV server 127.0.0.1?"),
                 qPrintable(topAlert()->message()));
        // cleanup does not clear these two keys.
        UserDefaults::standardUserDefaults().removeObjectForKey(CloudContainer::kUserKey);
        UserDefaults::standardUserDefaults().removeObjectForKey(
            CloudContainer::kPasswordCommandKey);
    }

    // Quitting while a restore fetches, a memo's cloud copy is deleted and a mail goes out, all
    // to servers that do not answer: every job stops and is joined in time, nothing changes, and
    // nothing reports into a loop that is gone (the sanitizers watch the rest).
    void quittingWhileWorkIsUnderWayStopsItInTime() {
        fileLocalMemos();
        // Counts PROPFIND requests, so only the first one is answered.
        int propfinds = 0;
        cloudtest::ScriptedServer dav([&](const cloudtest::HttpRequest& request) {
            cloudtest::HttpAnswer answer;
            // The first listing returns one five-byte copy, so the list has a row to restore.
            // Every later request, including the restore's own listing and any fetch or delete,
            // hangs, so each job is left waiting on the server.
            if (request.method == "PROPFIND" && propfinds++ == 0) {
                answer.status = 207;
                answer.reason = "Multi-Status";
                answer.body = "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\"><d:response>"
                              "<d:href>/Documents/Work-2013_05_01-10:20:30.caf</d:href><d:propstat>"
                              "<d:prop><d:getcontentlength>5</d:getcontentlength></d:prop>"
                              "<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>"
                              "</d:multistatus>";
                return answer;
            }
            answer.hang = true;
            return answer;
        });
        UserDefaults& settings = UserDefaults::standardUserDefaults();
        settings.setObject(QString::fromStdString(dav.url()), CloudContainer::kSettingKey);
        // A mail server that takes the connection and never greets.
        const int smtp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Port 0 lets the kernel choose a free loopback port; getsockname reads back the one
        // chosen.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        QVERIFY(::bind(smtp, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        // The socket listens but never accepts, so a client's connect completes through the
        // backlog and then waits for a greeting that never comes.
        QVERIFY(::listen(smtp, 4) == 0);
        QVERIFY(::getsockname(smtp, reinterpret_cast<sockaddr*>(&address), &length) == 0);
        settings.setObject("127.0.0.1", MailSettings::kServerKey);
        settings.setInteger(ntohs(address.sin_port), MailSettings::kPortKey);
        settings.setObject("none", MailSettings::kSecurityKey);
        settings.setObject("me@example.org", MailSettings::kSenderKey);

        openList();
        // Waits until the first PROPFIND has been answered and listed.
        QVERIFY(until([&] { return list_->fileList().size() == 1; }));
        const MemoCellList before = memos();
        list_->actionSetting();
        topAlert()->dismissWithClickedButtonIndex(0);
        QVERIFY(list_->isRestoring());
        // Selecting row 0 makes it the memo that actionShare mails.
        list_->tableView()->selectRowAtIndexPath({0, 0}, false, TableView::ScrollPosition::None);
        list_->didSelectRowAtIndexPath(list_->tableView(), {0, 0});
        list_->actionShare();
        auto* sheet = qobject_cast<MailComposeViewController*>(app_->top());
        QVERIFY(sheet != nullptr);
        sheet->findChild<QLineEdit*>("toField")->setText("friend@example.org");
        sheet->send();
        // busy means the send has started and is now waiting on the silent mail server.
        QVERIFY(sheet->isBusy());
        // Deletes row 1 while the restore and the mail are still pending.
        list_->commitEditingStyle(list_->tableView(), TableViewCell::EditingStyle::Delete, {0, 1});
        QTest::qWait(300); // each job is waiting on its server now

        QElapsedTimer quitting;
        quitting.start();
        // finishAll must report every job stopped within its 5.0 limit, and the timer demands it
        // take under four seconds.
        QVERIFY(BackgroundWork::finishAll(5.0));
        qInfo("every job stopped %lld ms after the quit",
              static_cast<long long>(quitting.elapsed()));
        QVERIFY(quitting.elapsed() < 4000);
        // Runs whatever the stopped jobs posted, which must not swap the library.
        app_->loop.runPending();
        // The restore did not swap anything: the memos are those left after the delete.
        QCOMPARE(memos().size(), before.size() - 1);
        QVERIFY(noStaging());
        ::close(smtp);
        for (const char* key : {MailSettings::kServerKey, MailSettings::kPortKey,
                                MailSettings::kSecurityKey, MailSettings::kSenderKey})
            settings.removeObjectForKey(key);
    }

    // Each row pairs a container state with the notice expected; for the two set-container rows
    // the test appends the container path and a period.
    void promptsSayWhyThereIsNothingToRestore_data() {
        QTest::addColumn<Container>("container");
        QTest::addColumn<QString>("message");
        QTest::newRow("no container")
            << Container::None << VoiceMemoListViewController::noContainerMessage();
        QTest::newRow("no copies")
            << Container::Empty << "Voicememos don't exist in the backup folder ";
        // The listing is taken when the view loads.
        QTest::newRow("copies made after the list opened")
            << Container::FilledAfterLoad << "Voicememos don't exist in the backup folder ";
    }

    void promptsSayWhyThereIsNothingToRestore() {
        QFETCH(Container, container);
        QFETCH(QString, message);
        // Removed before openList so the list loads with no container at all.
        if (container == Container::None)
            UserDefaults::standardUserDefaults().removeObjectForKey(CloudContainer::kSettingKey);
        openList();
        // Written after the view loaded, so the listing made at load time does not see it and the
        // notice still says there is nothing.
        if (container == Container::FilledAfterLoad)
            writeBytes(documents() + "/Work-2013_05_01-10:20:30.caf", "first");
        list_->actionSetting();
        QVERIFY(topAlert() != nullptr);
        QCOMPARE(topAlert()->title(), QString("Notice"));
        QCOMPARE(topAlert()->message(),
                 container == Container::None ? message : message + container_->path() + ".");
        QCOMPARE(topAlert()->buttonTitleAtIndex(0), QString("OK"));
        // With a container set, the notice has only OK.
        if (container != Container::None) {
            QCOMPARE(topAlert()->numberOfButtons(), 1);
            return;
        }
        // With no container set, the notice offers the sheet that sets one.
        QCOMPARE(topAlert()->numberOfButtons(), 2);
        QCOMPARE(topAlert()->buttonTitleAtIndex(1), QString("Backup…"));
        topAlert()->dismissWithClickedButtonIndex(1);
        // The second button opens the sheet that sets the container.
        QVERIFY(qobject_cast<CloudAccountViewController*>(app_->top()) != nullptr);
    }
};

QTEST_MAIN(CloudRestoreTest)
#include "CloudRestoreTest.moc"

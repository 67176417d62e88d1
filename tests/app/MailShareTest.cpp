// Sharing a memo by e-mail: the memo list's share control, the mail sheet against a real SMTP
// server on 127.0.0.1 (aiosmtpd, started and stopped here), drafts, and the message's headers
// read back by Python's email package.

#include "LibraryFixture.h"

#include "Classes/CustomizeCell.h"
#include "WebDavServers.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/files/Folders.h"
#include "platform/mail/MailAccountViewController.h"
#include "platform/mail/MailComposeViewController.h"
#include "platform/mail/MailSettings.h"
#include "platform/mailsend/MailMessage.h"
#include "platform/mailsend/SmtpClient.h"
#include "platform/network/SecureLink.h"
#include "platform/ui/AlertView.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace tavrel;
using tavrel::testing::LibraryFixture;

namespace {

// Debian's interpreter: python3-aiosmtpd installs there, whatever python3 is first on PATH.
const char* const kPython = "/usr/bin/python3";
// Used as PYTHONPATH for the aiosmtpd child, so it can import the smtp_sink.Sink handler, and as
// the folder holding mail_parse.py and smtp_sink.py.
const QString kHere = QStringLiteral(TAVREL_MAIL_TEST_DIR);

// aiosmtpd on 127.0.0.1 keeping each message in `folder` (or refusing all with 550).
class SmtpSink {
  public:
    // `tls`: aiosmtpd options naming a certificate and key (STARTTLS or implicit TLS).
    SmtpSink(const QString& folder, bool reject, const std::vector<std::string>& tls = {})
        : port_(cloudtest::freePort()),
          process_(arguments(port_, folder, reject, tls), folder.toStdString() + "/../smtp.log",
                   {{"PYTHONPATH", kHere.toStdString()}}) {
        // All three must hold, in this order. checking running() after the port wait means a child
        // that exited during startup is reported as not ready even if the port check passed.
        ready_ = process_.started() && cloudtest::waitForPort(port_, 15) && process_.running();
    }
    // Tests pass log() to QVERIFY2 next to this, so a server that failed to start shows its own
    // output in the failure.
    bool ready() const { return ready_; }
    // Chosen with freePort() before the child starts and handed to aiosmtpd's -l option. Tests
    // feed it to useAccount() or SmtpAccount::port.
    int port() const { return port_; }
    // The child writes its output to smtp.log one level above `folder`. With folder =
    // scratch/inbox, that is scratch/smtp.log, so it is not counted among the inbox's message
    // files.
    std::string log() const { return process_.log(); }

  private:
    static std::vector<std::string> arguments(int port, const QString& folder, bool reject,
                                              const std::vector<std::string>& tls) {
        std::vector<std::string> argv{kPython, "-m", "aiosmtpd",
                                      "-n",    "-l", "127.0.0.1:" + std::to_string(port)};
        // The TLS options go ahead of the -c group, so the handler's folder and mode stay the last
        // arguments.
        argv.insert(argv.end(), tls.begin(), tls.end());
        // The handler group is -c with the class path, which resolves through PYTHONPATH = kHere,
        // followed by the folder to store into and the mode word "reject" or "accept".
        for (const std::string& more :
             {std::string("-c"), std::string("smtp_sink.Sink"), folder.toStdString(),
              std::string(reject ? "reject" : "accept")})
            argv.push_back(more);
        return argv;
    }

    // port_ must stay declared before process_. Members are initialised in declaration order, and
    // process_'s initialiser reads port_.
    int port_;
    cloudtest::ChildProcess process_;
    // Stays false unless the constructor's three checks all pass.
    bool ready_ = false;
};

// What xdg-utils sees of the desktop: only the test's home, so a mail program installed on this
// machine cannot change an outcome. With a `received` path, a mail program for mailto: links is
// installed there, writing the link it is handed to that path and exiting with `exitCode`.
class Desktop {
  public:
    // Saves each variable's value and whether it was set before touching it, so the destructor can
    // put the environment back. XDG_DATA_DIRS and XDG_CONFIG_DIRS are narrowed to the test home,
    // so xdg-utils finds handlers only there.
    Desktop(const std::string& dataHome, const std::string& configHome,
            const QString& received = {}, int exitCode = 0) {
        // Set-ness is recorded apart from the value because qgetenv returns an empty array both
        // for an unset variable and for an empty one. Restoring must tell these apart.
        for (const char* name : {"XDG_DATA_DIRS", "XDG_CONFIG_DIRS", "DISPLAY"})
            saved_.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qputenv("XDG_DATA_DIRS", QByteArray::fromStdString(dataHome));
        qputenv("XDG_CONFIG_DIRS", QByteArray::fromStdString(configHome));
        qputenv("DISPLAY", ":0"); // xdg-open looks for mailto: handlers on a desktop only
        // With no `received` path, only the environment changes and no mailto: handler exists.
        // shareCases builds its desktop this way, so its "no mail" row has neither an account nor
        // a handler.
        if (received.isEmpty())
            return;
        const QString data = QString::fromStdString(dataHome);
        const QString config = QString::fromStdString(configHome);
        // Creates the applications folder, where the .desktop entry must sit to be found, and the
        // config folder that will hold mimeapps.list.
        QDir().mkpath(data + "/applications");
        QDir().mkpath(config);
        // The script prints each argument it gets on its own line into `received`, then exits with
        // `exitCode`. For example, exitCode 1 ends it with "exit 1", which is the "refused" row of
        // handsOverToTheMailApp.
        write(data + "/mail-program", QString("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\nexit %2\n")
                                          .arg(received)
                                          .arg(exitCode));
        // Owner read and execute are both needed for the Exec line to run the script.
        QFile::setPermissions(data + "/mail-program", QFile::ReadOwner | QFile::ExeOwner);
        // The %u field code hands the mailto: URL to the script as one argument. MimeType declares
        // the entry a handler for the mailto scheme.
        write(data + "/applications/test-mail.desktop",
              "[Desktop Entry]\nType=Application\nName=Test Mail\nExec=" + data +
                  "/mail-program %u\nMimeType=x-scheme-handler/mailto;\n");
        // Makes the test entry the default mailto: handler, so no other registered program can be
        // chosen.
        write(config + "/mimeapps.list",
              "[Default Applications]\nx-scheme-handler/mailto=test-mail.desktop\n");
    }
    // Variables that were set get their old value back; the others are removed. Later tests in the
    // same process then see the original environment.
    ~Desktop() {
        for (const Saved& variable : saved_) {
            if (variable.set)
                qputenv(variable.name, variable.value);
            else
                qunsetenv(variable.name);
        }
    }

  private:
    // A file that cannot be opened is skipped without a report. The test then fails later, where
    // the handler was expected.
    static void write(const QString& path, const QString& text) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(text.toUtf8());
    }
    // name points at a string literal from the constructor's list, so it stays valid for the
    // object's whole life.
    struct Saved {
        const char* name;
        QByteArray value;
        bool set;
    };
    std::vector<Saved> saved_;
};

// Runs mail_parse.py on one message file and returns the JSON object it prints. Tests read keys
// such as subject, to, from, body, defects, headers, ascii_head, bare_line_ends and attachments
// from it. On timeout or a nonzero exit, stderr goes to the warning and an empty object is
// returned. Its lookups then give null values, so the comparisons fail instead of crashing.
QJsonObject parseMail(const QString& path) {
    QProcess python;
    // The interpreter is named by full path, not looked up on PATH, so the parser runs under the
    // same Python that aiosmtpd is installed for.
    python.start(kPython, {kHere + "/mail_parse.py", path});
    // Waits at most 30000 ms. A parser that hangs is treated like one that failed.
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        qWarning("mail_parse.py: %s", python.readAllStandardError().constData());
        return {};
    }
    // Output that is not valid JSON gives a null document, whose object() is empty, just like the
    // failure branch.
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// Hex SHA-256 of a file's bytes, or an empty string if it cannot be opened. Compared with the
// parser's "sha256" field, it proves an attachment decoded back byte for byte.
QString sha256Of(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The QIODevice overload reads the open file to its end.
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

// Writes the four account keys straight into the defaults, bypassing the account form and its
// checks. Security "none" is written, which the form accepts only for a server on this computer.
// Port 1 is passed by tests that must never reach a server.
void useAccount(int port) {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.setObject("127.0.0.1", MailSettings::kServerKey);
    defaults.setInteger(port, MailSettings::kPortKey);
    defaults.setObject("none", MailSettings::kSecurityKey);
    defaults.setObject("me@example.org", MailSettings::kSenderKey);
}

// Records what the sheet reports, then lets the memo list handle it as usual.
struct Recorder : MailComposeControllerDelegate {
    // Holds the real list so every result still reaches it after being recorded.
    explicit Recorder(VoiceMemoListViewController* list) : list(list) {}
    // Forwarding after recording keeps the normal flow: the list still dismisses the sheet and
    // shows any alert. The result is stored as an int so it can be compared with std::vector<int>.
    void didFinishWithResult(MailComposeViewController* controller, MailComposeResult result,
                             const QString& error) override {
        results.push_back(static_cast<int>(result));
        lastError = error;
        list->didFinishWithResult(controller, result, error);
    }
    VoiceMemoListViewController* list;
    // One entry per report, in order. A test that expects {2} also proves the sheet reported
    // exactly once.
    std::vector<int> results;
    QString lastError;
};

// Runs the main loop until `done` or 30 s.
template <class Done> bool runUntil(LibraryFixture& f, Done done) {
    // Each pass drains the fixture's loop, Qt events and deferred deletions, then sleeps 10 ms. It
    // returns false after 30000 ms, so callers wrap it in QVERIFY to fail instead of hanging.
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 30000)
            return false;
        // Work queued on the fixture's loop is run first. Results from sending off the main thread
        // can arrive through it or through Qt's own queue.
        f.loop.runPending();
        QCoreApplication::processEvents();
        // processEvents does not run deleteLater. Without this step, a QPointer to a closed sheet
        // would never become null, and cancelAndSave's wait on watched.isNull() would time out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Selects through a real click on the cell's time label at section 0, row `index`. This runs the
// list's own selection handling, not a setter.
void selectRow(VoiceMemoListViewController* list, int index) {
    auto* cell = qobject_cast<CustomizeCell*>(list->tableView()->cellForRowAtIndexPath({0, index}));
    QTest::mouseClick(cell->lblTime, Qt::LeftButton);
}

// Same "title|message" form as the alert column of shareCases, so the whole list compares in one
// QCOMPARE.
QStringList alertTexts() {
    QStringList out;
    for (AlertView* alert : AlertView::visibleAlerts())
        out << alert->title() + "|" + alert->message();
    return out;
}

// Asks again on every pass and presses button 0 of the first alert until none remain. Each
// dismissal must take its alert out of visibleAlerts(), or this never ends.
void closeAlerts() {
    while (!AlertView::visibleAlerts().isEmpty())
        AlertView::visibleAlerts().first()->dismissWithClickedButtonIndex(0);
}

// Three memos in the list, newest first, and the sheet over it after sharing row `row`.
struct Shared {
    // Files three memos, 0.5, 1.5 and 2.5 seconds long and all labelled "None", then opens the
    // list over the record screen.
    explicit Shared(LibraryFixture& f) {
        for (int i = 0; i < 3; ++i)
            f.fileMemo("None", 0.5 + i);
        list = f.openList();
    }
    // Returns null when the top screen after sharing is not a mail sheet, for example when an
    // alert left the list on top.
    MailComposeViewController* share(LibraryFixture& f, int row) {
        selectRow(list, row);
        list->actionShare();
        return qobject_cast<MailComposeViewController*>(f.top());
    }
    VoiceMemoListViewController* list = nullptr;
};

} // namespace

class MailShareTest : public QObject {
    Q_OBJECT
  private slots:
    // The resources folder must be set, and the screens registered, before any fixture loads a
    // storyboard.
    void initTestCase() {
        Folders::setResourcesDirectory(TAVREL_BUILD_RESOURCES);
        registerScreens();
    }

    // The memo list's share control and the sheet's completion, case by case.
    void shareCases_data() {
        // Holds the row clicked before sharing. -1 means no click, so nothing is selected.
        QTest::addColumn<int>("selection"); // -1: none
        // "account", "no mail", "missing file"; "row N deleted": after choosing, row N goes
        QTest::addColumn<QString>("setup");
        // Values 0 to 3 are handed to the list as cancelled, saved, sent and failed, going by the
        // row names. Any other value is outside those, like 7 below.
        QTest::addColumn<int>("result");    // what the sheet reports; -1: no sheet
        QTest::addColumn<QString>("alert"); // "title|message" expected, or empty
        // None of the four known results leaves an alert behind once the sheet closes.
        QTest::newRow("third row, cancelled") << 2 << "account" << 0 << "";
        QTest::newRow("third row, saved") << 2 << "account" << 1 << "";
        QTest::newRow("third row, sent") << 2 << "account" << 2 << "";
        QTest::newRow("third row, failed") << 2 << "account" << 3 << "";
        // A result outside the known values still closes the sheet but raises the generic failure
        // alert.
        QTest::newRow("unknown result 7")
            << 0 << "account" << 7 << "Email|Sending Failed - Unknown Error :-(";
        QTest::newRow("no selection")
            << -1 << "account" << -1 << "Alert|There is no selected item.";
        // Deleting rows keeps the memo chosen, not the row number.
        QTest::newRow("a row above deleted") << 2 << "row 0 deleted" << 2 << "";
        // Row 1 was chosen and then deleted, so nothing is selected and no sheet opens.
        QTest::newRow("the chosen row deleted")
            << 1 << "row 1 deleted" << -1 << "Alert|There is no selected item.";
        QTest::newRow("no way to send")
            << 1 << "no mail" << -1 << "Alert|Your device doesn't support this feature.";
        // The %1 is filled in by the test with the removed file's name before comparing.
        QTest::newRow("file gone") << 1 << "missing file" << -1
                                   << "Alert|The recording %1 is missing or cannot be read, so "
                                      "it cannot be attached.";
    }
    // Each row files three memos, adjusts the library, selects, presses Share and checks either
    // the alert or the sheet. In the sheet case it then feeds the result to the list, as the sheet
    // would.
    void shareCases() {
        QFETCH(int, selection);
        QFETCH(QString, setup);
        QFETCH(int, result);
        QFETCH(QString, alert);
        LibraryFixture f;
        // A desktop without a mailto: handler, so only the account decides whether mail can be
        // offered.
        Desktop desktop(f.home.dataHome(), f.home.configHome());
        Shared library(f);
        VoiceMemoListViewController* list = library.list;
        if (setup != "no mail")
            useAccount(1); // never contacted here
        QString missing;
        if (setup == "missing file") {
            // Removes the memo file of row 1 and puts its file name into the expected alert.
            missing = QString::fromStdString(list->cellInfoList().at(1)->file());
            QVERIFY(QFile::remove(missing));
            alert = alert.arg(QFileInfo(missing).fileName());
        }
        if (selection >= 0)
            selectRow(list, selection);
        // -1 after no click shows that nothing is selected by default.
        QCOMPARE(list->m_nSelectedItem(), selection);
        // The chosen memo's path is taken before any deletion. For example, with selection 2 and
        // row 0 deleted, that memo moves to index 1, and the sheet must still attach this path.
        const std::string chosen =
            selection >= 0 ? list->cellInfoList().at(static_cast<std::size_t>(selection))->file()
                           : std::string();
        if (setup.endsWith(" deleted")) {
            // section(' ', 1, 1) takes the second word of the setup: "row 0 deleted" gives "0".
            list->commitEditingStyle(list->tableView(), TableViewCell::EditingStyle::Delete,
                                     {0, setup.section(' ', 1, 1).toInt()});
            // One of the three memos is gone.
            QCOMPARE(int(list->cellInfoList().size()), 2);
        }

        list->actionShare();
        auto* sheet = qobject_cast<MailComposeViewController*>(f.top());
        // A sheet must appear exactly when the row expects a result.
        QCOMPARE(sheet != nullptr, result != -1);
        if (sheet == nullptr) {
            // Without a sheet, the list stays on top and only the expected alert, if any, is
            // shown.
            QCOMPARE(f.top(), list);
            QCOMPARE(alertTexts(), alert.isEmpty() ? QStringList() : QStringList{alert});
            // Only the "no mail" case offers a way forward. Its second button must open the
            // account form.
            if (setup == "no mail") {
                // The way forward: the alert's second button opens the account form.
                AlertView* offer = AlertView::visibleAlerts().first();
                QCOMPARE(offer->buttonTitleAtIndex(1), QString("E-mail account…"));
                offer->dismissWithClickedButtonIndex(1);
                QVERIFY(qobject_cast<MailAccountViewController*>(f.top()) != nullptr);
            }
            closeAlerts();
            return;
        }
        // Opening the sheet itself raises no alert.
        QVERIFY(alertTexts().isEmpty());
        const std::string& file = chosen;
        // The attachment is the memo chosen before any deletion, sent as audio/x-caf under its own
        // file name with the fixed subject.
        QCOMPARE(sheet->attachmentPath(), QString::fromStdString(file));
        QCOMPARE(sheet->attachmentName(), QFileInfo(QString::fromStdString(file)).fileName());
        QCOMPARE(sheet->attachmentType(), QString("audio/x-caf"));
        QCOMPARE(sheet->findChild<QLineEdit*>("subjectField")->text(), QString("Tavrel"));
        QVERIFY(
            sheet->findChild<QLabel*>("attachmentLabel")->text().contains(sheet->attachmentName()));
        // The list is the sheet's delegate until a test replaces it with a Recorder.
        QCOMPARE(sheet->mailComposeDelegate(), list);

        // Watches the sheet so the test can tell that it was destroyed, not just hidden.
        QPointer<MailComposeViewController> watched(sheet);
        // The result is given straight to the list, with no button press, so every result code,
        // even unknown ones, can be tried.
        list->didFinishWithResult(sheet, static_cast<MailComposeResult>(result), QString());
        // Runs the pending deleteLater so that watched is null if the list closed the sheet.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(f.top(), list);
        QVERIFY(watched.isNull());
        QCOMPARE(alertTexts(), alert.isEmpty() ? QStringList() : QStringList{alert});
        closeAlerts();
    }

    // Send through a real SMTP server: the received mail is the memo, whole, under its name.
    void sendsTheMemoOverSmtp() {
        // The server is started and checked before the fixture, so a failed start reports its log
        // at once.
        QTemporaryDir scratch;
        const QString inbox = scratch.filePath("inbox");
        QDir().mkpath(inbox);
        SmtpSink server(inbox, false);
        QVERIFY2(server.ready(), server.log().c_str());
        LibraryFixture f;
        Shared library(f);
        // The account is set before share(), so the sheet is built with a configured account.
        useAccount(server.port());
        MailComposeViewController* sheet = library.share(f, 2);
        QVERIFY(sheet != nullptr);
        const QString memo = sheet->attachmentPath();
        Recorder recorder(library.list);
        sheet->setMailComposeDelegate(&recorder);

        auto* send = sheet->findChild<QPushButton*>("btnSend");
        // Send stays disabled until the To field parses as at least one address. "not an address"
        // keeps it off.
        QVERIFY(!send->isEnabled()); // no recipient yet
        sheet->findChild<QLineEdit*>("toField")->setText("not an address");
        QVERIFY(!send->isEnabled());
        sheet->findChild<QLineEdit*>("toField")->setText("Friend <friend@example.org>");
        sheet->findChild<QLineEdit*>("ccField")->setText("other@example.org");
        QVERIFY(send->isEnabled());
        // A real click, so the sheet's own send path runs.
        QTest::mouseClick(send, Qt::LeftButton);
        // Sending goes on off the main thread, the sheet showing its progress meanwhile.
        QVERIFY(sheet->isBusy());
        QVERIFY(sheet->findChild<QProgressBar*>("progressBar")->isVisibleTo(sheet));
        QVERIFY(!send->isEnabled());
        // Sending finishes asynchronously, so the main loop must run until the Recorder sees a
        // result.
        QVERIFY(runUntil(f, [&] { return !recorder.results.empty(); }));
        // Exactly one report, and it is 2, the sent result. The list then closed the sheet.
        QCOMPARE(recorder.results, std::vector<int>{2});
        QCOMPARE(f.top(), library.list);

        // The sink numbers the messages it keeps. The first one arrives as 1.eml, with its
        // recipients in 1.rcpt.
        const QJsonObject mail = parseMail(inbox + "/1.eml");
        QCOMPARE(mail["subject"].toString(), QString("Tavrel"));
        QCOMPARE(mail["to"].toString(), QString("Friend <friend@example.org>"));
        QCOMPARE(mail["from"].toString(), QString("me@example.org"));
        QCOMPARE(mail["body"].toString().trimmed(), QString());
        // The parser found nothing malformed in the message.
        QCOMPARE(mail["defects"].toInt(), 0);
        const QJsonArray attachments = mail["attachments"].toArray();
        QCOMPARE(attachments.size(), 1);
        const QJsonObject part = attachments[0].toObject();
        QCOMPARE(part["filename"].toString(), QFileInfo(memo).fileName());
        QCOMPARE(part["type"].toString(), QString("audio/x-caf"));
        // Equal size and equal SHA-256 show the attachment round-trips whole.
        QCOMPARE(part["size"].toInteger(), QFileInfo(memo).size());
        QCOMPARE(part["sha256"].toString(), sha256Of(memo));
        QFile rcpt(inbox + "/1.rcpt");
        QVERIFY(rcpt.open(QIODevice::ReadOnly));
        // The envelope lists the To address without its display name, then the Cc address, one per
        // line.
        QCOMPARE(QString::fromUtf8(rcpt.readAll()).split('\n'),
                 (QStringList{"friend@example.org", "other@example.org"}));
    }

    // A refusal keeps the sheet open with the server's words; closing it then reports a failure.
    void refusedSendKeepsTheSheetWithTheReason() {
        QTemporaryDir scratch;
        const QString inbox = scratch.filePath("inbox");
        QDir().mkpath(inbox);
        // A sink in reject mode refuses every message with 550.
        SmtpSink server(inbox, true);
        QVERIFY2(server.ready(), server.log().c_str());
        LibraryFixture f;
        Shared library(f);
        useAccount(server.port());
        MailComposeViewController* sheet = library.share(f, 0);
        QVERIFY(sheet != nullptr);
        Recorder recorder(library.list);
        sheet->setMailComposeDelegate(&recorder);
        sheet->findChild<QLineEdit*>("toField")->setText("friend@example.org");
        QTest::mouseClick(sheet->findChild<QPushButton*>("btnSend"), Qt::LeftButton);
        // A refusal reports no result, so the loop runs only until the sheet stops being busy.
        QVERIFY(runUntil(f, [&] { return !sheet->isBusy(); }));
        QVERIFY(recorder.results.empty());
        QCOMPARE(f.top(), sheet);
        // The server's own reply text reaches the error text, and the status label shows that same
        // text.
        QVERIFY2(sheet->errorText().contains("550 5.7.1 Relaying denied for this sender"),
                 qPrintable(sheet->errorText()));
        QCOMPARE(sheet->findChild<QLabel*>("statusLabel")->text(), sheet->errorText());
        QVERIFY(sheet->findChild<QPushButton*>("btnSend")->isEnabled()); // can try again
        // The refusing sink stored nothing.
        QVERIFY(QDir(inbox).entryList(QDir::Files).isEmpty());

        // Giving up after the failure is a cancel: the sheet has already said why.
        auto* cancel = sheet->findChild<QPushButton*>("btnCancel");
        // After a failure the button still reads Cancel. Pressing it reports 0 and raises no extra
        // alert.
        QCOMPARE(cancel->text(), QString("Cancel"));
        QTest::mouseClick(cancel, Qt::LeftButton);
        QCOMPARE(recorder.results, std::vector<int>{0});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(f.top(), library.list);
        QVERIFY(alertTexts().isEmpty());
    }

    // Without an SMTP account, the desktop's mail program takes the mail through xdg-email.
    void handsOverToTheMailApp_data() {
        // The mail program's exit code: 0 means it took the mail, anything else means it refused.
        QTest::addColumn<int>("exitCode");
        QTest::newRow("taken") << 0;
        QTest::newRow("refused") << 1;
    }
    // With no SMTP account but a registered mailto: handler, the sheet offers the mail program
    // instead. The test reads the link the handler was given.
    void handsOverToTheMailApp() {
        QFETCH(int, exitCode);
        // Without xdg-email the hand-over cannot run, so the test is skipped instead of failed.
        if (QStandardPaths::findExecutable("xdg-email").isEmpty())
            QSKIP("xdg-email (xdg-utils) is not installed");
        LibraryFixture f;
        const QString received = QString::fromStdString(f.home.filePath("handed-over"));
        Desktop desktop(f.home.dataHome(), f.home.configHome(), received, exitCode);
        // There is no account, yet mail can be sent, which can only come from the installed
        // handler.
        QVERIFY(!MailSettings::hasAccount());
        QVERIFY(MailComposeViewController::canSendMail());
        Shared library(f);
        MailComposeViewController* sheet = library.share(f, 1);
        QVERIFY(sheet != nullptr);
        Recorder recorder(library.list);
        sheet->setMailComposeDelegate(&recorder);
        const QString memo = sheet->attachmentPath();
        auto* mailApp = sheet->findChild<QPushButton*>("btnMailApp");
        // The mail-program button is shown, and Send stays disabled because there is no account.
        QVERIFY(mailApp->isVisibleTo(sheet));
        QVERIFY(!sheet->findChild<QPushButton*>("btnSend")->isEnabled());
        // A recipient starting with '-' must reach the handler inside the mailto: link, not as an
        // argument of its own.
        sheet->findChild<QLineEdit*>("toField")->setText("-friend@example.org");
        QTest::mouseClick(mailApp, Qt::LeftButton);
        QPointer<MailComposeViewController> watched(sheet);
        // On success the result comes first. On refusal no result arrives and the wait ends when
        // the sheet stops being busy.
        QVERIFY(runUntil(f, [&] { return !recorder.results.empty() || !watched->isBusy(); }));

        QFile handed(received);
        QVERIFY(handed.open(QIODevice::ReadOnly));
        const QString link = QString::fromUtf8(handed.readAll()).trimmed();
        // The link begins with the recipient as typed, and the query carries the subject and the
        // memo's path as attach.
        QVERIFY2(link.startsWith("mailto:-friend@example.org?"), qPrintable(link));
        QVERIFY2(link.contains("subject=Tavrel"), qPrintable(link));
        QVERIFY2(link.contains("attach=" + memo), qPrintable(link));
        // Exit 0 counts as sent and closes the sheet. Another exit keeps the sheet open with an
        // error saying the program could not take the mail.
        if (exitCode == 0) {
            QCOMPARE(recorder.results, std::vector<int>{2});
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCOMPARE(f.top(), library.list);
        } else {
            QVERIFY(recorder.results.empty());
            QCOMPARE(f.top(), sheet);
            QVERIFY2(sheet->errorText().contains("could not take"), qPrintable(sheet->errorText()));
        }
    }

    // A server that wants a login: the password comes from the password command (no keyring
    // answers here), a wrong or missing one keeps the sheet open with a reason that never shows
    // the password.
    void logsInWithThePasswordCommand_data() {
        // A shell command whose output gives the password. An empty command, or one that fails,
        // gives no password.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("reason"); // empty: sent
        // Only this output matches the password the sink was started with. The wrong one differs
        // in its last letter.
        QTest::newRow("right password") << "printf 'pa55 word\\n'"
                                        << "";
        QTest::newRow("wrong password") << "printf 'pa55 wort\\n'"
                                        << "535 5.7.8";
        QTest::newRow("no password") << ""
                                     << "No password for memo@127.0.0.1";
        QTest::newRow("failing command") << "exit 3"
                                         << "No password for memo@127.0.0.1";
    }
    void logsInWithThePasswordCommand() {
        QFETCH(QString, command);
        QFETCH(QString, reason);
        QTemporaryDir scratch;
        const QString inbox = scratch.filePath("inbox");
        QDir().mkpath(inbox);
        // smtp_sink.py is run directly with a port, the inbox, a user name and a password, which
        // gives a server that needs a login.
        const int port = cloudtest::freePort();
        cloudtest::ChildProcess server({kPython, (kHere + "/smtp_sink.py").toStdString(),
                                        std::to_string(port), inbox.toStdString(), "memo",
                                        "pa55 word"},
                                       scratch.filePath("smtp.log").toStdString());
        QVERIFY2(cloudtest::waitForPort(port, 15) && server.running(), server.log().c_str());
        LibraryFixture f;
        // The session bus address points at a socket that does not exist in the test home, so no
        // keyring can answer. The guard puts the old value back on every exit, failed checks
        // included.
        const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        const auto restoreBus = qScopeGuard([bus] { qputenv("DBUS_SESSION_BUS_ADDRESS", bus); });
        qputenv("DBUS_SESSION_BUS_ADDRESS",
                QByteArray::fromStdString("unix:path=" + f.home.filePath("no-bus")));
        Shared library(f);
        useAccount(port);
        // The user name must match the sink's. The error rows expect it in the form user@server.
        UserDefaults::standardUserDefaults().setObject("memo", MailSettings::kUserKey);
        UserDefaults::standardUserDefaults().setObject(command, MailSettings::kPasswordCommandKey);
        MailComposeViewController* sheet = library.share(f, 0);
        QVERIFY(sheet != nullptr);
        QPointer<MailComposeViewController> watched(sheet);
        Recorder recorder(library.list);
        sheet->setMailComposeDelegate(&recorder);
        sheet->findChild<QLineEdit*>("toField")->setText("friend@example.org");
        QTest::mouseClick(sheet->findChild<QPushButton*>("btnSend"), Qt::LeftButton);
        // A wrong or missing password reports no result, so the wait also ends when the sheet is
        // no longer busy.
        QVERIFY(runUntil(f, [&] { return !recorder.results.empty() || !watched->isBusy(); }));
        if (reason.isEmpty()) {
            QCOMPARE(recorder.results, std::vector<int>{2});
            QCOMPARE(parseMail(inbox + "/1.eml")["subject"].toString(), QString("Tavrel"));
            return;
        }
        // Both failures leave no result and no stored message, and the error names the reason.
        // Checking for "pa55" covers both the right and the wrong password, so neither may appear
        // in the error text or the status label.
        QVERIFY(recorder.results.empty());
        QVERIFY2(sheet->errorText().contains(reason), qPrintable(sheet->errorText()));
        QVERIFY(!sheet->errorText().contains("pa55"));
        QVERIFY(!sheet->findChild<QLabel*>("statusLabel")->text().contains("pa55"));
        QVERIFY(QDir(inbox).entryList({"*.eml"}, QDir::Files).isEmpty());
    }

    // The file is read only when Send is pressed: a memo deleted meanwhile fails readably and
    // leaves the sheet open.
    void memoGoneBeforeSend() {
        LibraryFixture f;
        Shared library(f);
        useAccount(1);
        MailComposeViewController* sheet = library.share(f, 0);
        QVERIFY(sheet != nullptr);
        // The file is removed after the sheet opened, so the failure can only come from reading at
        // Send time.
        QVERIFY(QFile::remove(sheet->attachmentPath()));
        sheet->findChild<QLineEdit*>("toField")->setText("friend@example.org");
        QTest::mouseClick(sheet->findChild<QPushButton*>("btnSend"), Qt::LeftButton);
        // The sheet stays on top, and the error begins with "Cannot read" followed by the
        // attachment path.
        QVERIFY(runUntil(f, [&] { return !sheet->isBusy(); }));
        QCOMPARE(f.top(), sheet);
        QVERIFY2(sheet->errorText().startsWith("Cannot read " + sheet->attachmentPath()),
                 qPrintable(sheet->errorText()));
        // Cancel still closes the sheet after this failure.
        QTest::mouseClick(sheet->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(f.top(), library.list);
    }

    // Cancel reports 0 and sends nothing; Save writes a draft .eml that reads like the mail.
    void cancelAndSave() {
        LibraryFixture f;
        Shared library(f);
        useAccount(1);
        MailComposeViewController* sheet = library.share(f, 1);
        QVERIFY(sheet != nullptr);
        // The first sheet is cancelled: exactly one 0 is reported and the list is back on top.
        Recorder cancelled(library.list);
        sheet->setMailComposeDelegate(&cancelled);
        QTest::mouseClick(sheet->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
        QCOMPARE(cancelled.results, std::vector<int>{0});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(f.top(), library.list);

        // Sharing again re-selects row 1 and opens a fresh sheet.
        sheet = library.share(f, 1);
        QVERIFY(sheet != nullptr);
        const QString memo = sheet->attachmentPath();
        Recorder saved(library.list);
        sheet->setMailComposeDelegate(&saved);
        sheet->findChild<QLineEdit*>("toField")->setText("friend@example.org");
        QPointer<MailComposeViewController> watched(sheet);
        // Save reports 1, then the sheet is destroyed. The second wait proves it is deleted, not
        // only reported.
        QTest::mouseClick(sheet->findChild<QPushButton*>("btnSave"), Qt::LeftButton);
        QVERIFY(runUntil(f, [&] { return !saved.results.empty(); }));
        QCOMPARE(saved.results, std::vector<int>{1});
        QVERIFY(runUntil(f, [&] { return watched.isNull(); }));
        const QStringList drafts =
            QDir(MailComposeViewController::draftsFolder()).entryList({"*.eml"}, QDir::Files);
        // Exactly one draft was written, in the Drafts folder under the data home.
        QCOMPARE(drafts.size(), 1);
        QCOMPARE(MailComposeViewController::draftsFolder(),
                 QString::fromStdString(Folders::dataHome()) + "/Drafts");
        // The draft parses like a sent mail: same subject, recipient and attachment bytes.
        const QJsonObject mail =
            parseMail(MailComposeViewController::draftsFolder() + "/" + drafts.first());
        QCOMPARE(mail["subject"].toString(), QString("Tavrel"));
        QCOMPARE(mail["to"].toString(), QString("friend@example.org"));
        const QJsonObject part = mail["attachments"].toArray()[0].toObject();
        QCOMPARE(part["filename"].toString(), QFileInfo(memo).fileName());
        QCOMPARE(part["type"].toString(), QString("audio/x-caf"));
        QCOMPARE(part["sha256"].toString(), sha256Of(memo));
        // The list then shows where the draft was saved, naming its full path.
        QCOMPARE(alertTexts(),
                 QStringList{"Email|The mail was saved as a draft: " +
                             MailComposeViewController::draftsFolder() + "/" + drafts.first()});
        closeAlerts();
    }

    // What a user types never reaches a header raw: line breaks cannot add headers, and
    // non-ASCII text is encoded and reads back as typed.
    void headersAreEncoded_data() {
        // A subject and an attachment file name as typed, and how a mail client should show the
        // subject.
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("subjectRead"); // as a mail client shows it
        // The expected reading has two spaces where \r\n was typed, one per character. The "Bcc"
        // text stays in the subject and never becomes a header.
        QTest::newRow("line breaks") << "Hi\r\nBcc: victim@example.org"
                                     << "evil\r\nX-Injected: yes.caf"
                                     << "Hi  Bcc: victim@example.org";
        QTest::newRow("non-ASCII") << "Grüße aus dem Studio 🎙"
                                   << "Sprachmemo Übung №1.caf"
                                   << "Grüße aus dem Studio 🎙";
        // Eight copies of text shaped like an encoded word must read back literally, not decoded.
        // The 80-character non-ASCII file name needs a long encoded header.
        QTest::newRow("long, looks encoded")
            << QString("x =?utf-8?B?SGk=?=").repeated(8) << QString("ä").repeated(80) + ".caf"
            << QString("x =?utf-8?B?SGk=?=").repeated(8);
        QTest::newRow("quotes and backslash") << "a \"b\" \\c"
                                              << "a \"b\" \\c.caf"
                                              << "a \"b\" \\c";
    }
    // Builds a MailMessage by hand, writes it with writeMessageFile and reads it back with the
    // parser, with no sheet and no server involved.
    void headersAreEncoded() {
        QFETCH(QString, subject);
        QFETCH(QString, fileName);
        QFETCH(QString, subjectRead);
        QTemporaryDir scratch;
        const QString audio = scratch.filePath("memo.caf");
        {
            QFile file(audio);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // A 100004-byte attachment, made of one repeated byte followed by "tail". Its hash is
            // compared after decoding.
            file.write(QByteArray(100000, '\x7f') + QByteArray("tail"));
        }
        MailMessage message;
        message.from.address = "me@example.org";
        // A null error pointer is passed. The list has a non-ASCII display name and a quoted name
        // holding a comma, which must not split it into a third address.
        QVERIFY(mailheader::parseAddressList("Jörg Groß <joerg@example.org>, \"Doe, Jane\" "
                                             "<jane@example.org>",
                                             &message.to, nullptr));
        message.subject = subject.toStdString();
        message.body = "Zeile eins\nline two";
        message.attachmentPath = audio.toStdString();
        message.attachmentName = fileName.toStdString();
        message.attachmentType = "audio/x-caf";
        const QString eml = scratch.filePath("out.eml");
        std::string error;
        QVERIFY2(writeMessageFile(message, eml.toStdString(), &error), error.c_str());

        const QJsonObject mail = parseMail(eml);
        // The header block is pure ASCII, every line ends with CRLF, and the parser reports no
        // defects.
        QVERIFY(mail["ascii_head"].toBool());
        QCOMPARE(mail["bare_line_ends"].toInt(), 0);
        QCOMPARE(mail["defects"].toInt(), 0);
        // The names of all headers present. Neither name typed into the text may appear among
        // them.
        const QStringList headers = mail["headers"].toVariant().toStringList();
        QVERIFY2(!headers.contains("Bcc") && !headers.contains("X-Injected"),
                 qPrintable(headers.join(",")));
        QCOMPARE(mail["subject"].toString(), subjectRead);
        QCOMPARE(mail["to"].toString(),
                 QString("Jörg Groß <joerg@example.org>, \"Doe, Jane\" <jane@example.org>"));
        QCOMPARE(mail["body"].toString(), QString("Zeile eins\nline two"));
        const QJsonObject part = mail["attachments"].toArray()[0].toObject();
        QCOMPARE(part["filename"].toString(), fileName);
        QCOMPARE(part["sha256"].toString(), sha256Of(audio));
    }

    // Addresses are checked before Send is enabled; anything else is named in the reason.
    void addressChecks_data() {
        QTest::addColumn<QString>("typed");
        // How many addresses the parser should return, or -1 when it should refuse the input.
        QTest::addColumn<int>("count"); // -1: refused
        QTest::newRow("plain") << "a@example.org" << 1;
        // Both ';' and ',' separate addresses, and the trailing separator adds nothing, so this
        // gives 2.
        QTest::newRow("named list") << "A <a@example.org>; b@example.org," << 2;
        // Only spaces parses as success with 0 addresses.
        QTest::newRow("empty") << "  " << 0;
        QTest::newRow("line break") << "a@example.org\r\nBcc: c@example.org" << -1;
        QTest::newRow("no domain") << "a@" << -1;
        QTest::newRow("space in local part") << "a b@example.org" << -1;
        QTest::newRow("non-ASCII address") << "jörg@example.org" << -1;
        QTest::newRow("bad domain") << "a@-example.org" << -1;
        QTest::newRow("text after bracket") << "A <a@example.org> x" << -1;
    }
    // Calls the address parser directly. A refusal must name the input as not an e-mail address.
    void addressChecks() {
        QFETCH(QString, typed);
        QFETCH(int, count);
        std::vector<MailAddress> out;
        std::string error;
        const bool ok = mailheader::parseAddressList(typed.toStdString(), &out, &error);
        QCOMPARE(ok, count >= 0);
        if (ok)
            QCOMPARE(static_cast<int>(out.size()), count);
        else
            QVERIFY(error.find("is not an e-mail address") != std::string::npos);
    }

    // Encrypted sending: STARTTLS and TLS against a server whose certificate we trust; an
    // untrusted certificate, or a server without STARTTLS, stops the send before any mail goes.
    void encryptedSending_data() {
        // Which kind of aiosmtpd server to start. "plain" offers no encryption at all.
        QTest::addColumn<QString>("server"); // "starttls", "tls" or "plain"
        QTest::addColumn<int>("security");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("reason"); // empty: sent
        QTest::newRow("STARTTLS") << "starttls" << int(MailSecurity::StartTls) << true << "";
        QTest::newRow("TLS") << "tls" << int(MailSecurity::Tls) << true << "";
        QTest::newRow("untrusted certificate")
            << "starttls" << int(MailSecurity::StartTls) << false << "No secure connection";
        // The client asks for STARTTLS from a server that does not offer it. The send must stop,
        // not fall back to plain text.
        QTest::newRow("no STARTTLS offered")
            << "plain" << int(MailSecurity::StartTls) << true << "No secure connection";
    }
    // Sends with SmtpClient straight to aiosmtpd, using a self-signed certificate for the loopback
    // IP made on the spot. Trusting it is decided only by caFile.
    void encryptedSending() {
        QFETCH(QString, server);
        QFETCH(int, security);
        QFETCH(bool, trusted);
        QFETCH(QString, reason);
        QTemporaryDir scratch;
        const std::string cert = scratch.filePath("cert.pem").toStdString();
        const std::string key = scratch.filePath("key.pem").toStdString();
        // openssl must exit with 0. The subjectAltName IP entry is what lets a client that
        // connects by IP match the certificate.
        QCOMPARE(QProcess::execute("openssl",
                                   {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                    QString::fromStdString(key), "-out",
                                    QString::fromStdString(cert), "-days", "1", "-subj",
                                    "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"}),
                 0);
        // --tlscert/--tlskey make aiosmtpd offer STARTTLS, and --smtpscert/--smtpskey make it
        // speak TLS from the start. No options gives the plain server.
        std::vector<std::string> tls;
        if (server == "starttls")
            tls = {"--tlscert", cert, "--tlskey", key};
        else if (server == "tls")
            tls = {"--smtpscert", cert, "--smtpskey", key};
        const QString inbox = scratch.filePath("inbox");
        QDir().mkpath(inbox);
        SmtpSink sink(inbox, false, tls);
        QVERIFY2(sink.ready(), sink.log().c_str());

        MailMessage message;
        message.from.address = "me@example.org";
        message.to.push_back({"", "friend@example.org"});
        message.subject = "Tavrel";
        MessageSource source(message);
        // The message source is opened before sending. A null argument is passed here.
        QVERIFY(source.open(nullptr));
        SmtpAccount account;
        account.server = "127.0.0.1";
        account.port = sink.port();
        account.security = static_cast<MailSecurity>(security);
        account.sender = "me@example.org";
        // An empty caFile gives the client nothing to check the self-signed certificate against,
        // so the connection is refused.
        account.caFile = trusted ? cert : std::string();
        account.connectTimeoutSeconds = 10;
        account.idleTimeoutSeconds = 10;
        std::string error;
        const bool sent = SmtpClient::send(account, "", source, {"friend@example.org"}, {}, &error);
        // Sent exactly when no reason is expected. contains() on an empty string is always true,
        // so the next check only constrains the failing rows.
        QVERIFY2(sent == reason.isEmpty(), error.c_str());
        QVERIFY2(QString::fromStdString(error).contains(reason), error.c_str());
        // A failed send must leave the inbox empty, proving no mail went out.
        QCOMPARE(QDir(inbox).entryList({"*.eml"}, QDir::Files).size(), sent ? 1 : 0);
        if (sent)
            QCOMPARE(parseMail(inbox + "/1.eml")["subject"].toString(), QString("Tavrel"));
    }

    // The account form from the memo list: a bad sender is refused, a good account is kept in
    // the settings and makes the sheet's Send possible.
    void accountForm() {
        // Drives the account form from the list's button, then checks that the saved settings
        // enable Send.
        LibraryFixture f;
        f.fileMemo("None", 1);
        VoiceMemoListViewController* list = f.openList();
        QVERIFY(list->findChild<QPushButton*>("btnMailAccount") != nullptr);
        QVERIFY(list->findChild<QPushButton*>("btnShare") != nullptr);
        QTest::mouseClick(list->findChild<QPushButton*>("btnMailAccount"), Qt::LeftButton);
        auto* form = qobject_cast<MailAccountViewController*>(f.top());
        QVERIFY(form != nullptr);
        form->findChild<QLineEdit*>("serverField")->setText("127.0.0.1");
        form->findChild<QLineEdit*>("portField")->setText("2525");
        auto* security = form->findChild<QComboBox*>("securityField");
        security->setCurrentIndex(security->findData("none"));
        // Without an '@' the sender is refused. The form stays on top with the reason and saves no
        // account.
        form->findChild<QLineEdit*>("senderField")->setText("me at example.org");
        form->findChild<QLineEdit*>("passwordCommandField")->setText("pass show mail");
        QTest::mouseClick(form->findChild<QPushButton*>("btnSave"), Qt::LeftButton);
        QCOMPARE(f.top(), form);
        QVERIFY(form->findChild<QLabel*>("statusLabel")->text().contains("not an e-mail"));
        QVERIFY(!MailSettings::hasAccount());

        // With a valid sender, Save closes the form. The deferred delete is run before checking
        // that the list is back on top.
        form->findChild<QLineEdit*>("senderField")->setText("me@example.org");
        QTest::mouseClick(form->findChild<QPushButton*>("btnSave"), Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(f.top(), list);
        // Every field typed into the form is read back from the settings, the password command
        // included.
        const SmtpAccount account = MailSettings::account();
        QCOMPARE(account.server, std::string("127.0.0.1"));
        QCOMPARE(account.port, 2525);
        QCOMPARE(int(account.security), int(MailSecurity::None));
        QCOMPARE(account.sender, std::string("me@example.org"));
        QCOMPARE(MailSettings::passwordCommand(), QString("pass show mail"));

        // With the saved account, a recipient alone enables Send.
        selectRow(list, 0);
        list->actionShare();
        auto* sheet = qobject_cast<MailComposeViewController*>(f.top());
        QVERIFY(sheet != nullptr);
        sheet->findChild<QLineEdit*>("toField")->setText("friend@example.org");
        QVERIFY(sheet->findChild<QPushButton*>("btnSend")->isEnabled());
        QTest::mouseClick(sheet->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(f.top(), list);
    }

    // What the account form refuses to save, in the sentence it shows: a port out of range (said
    // as it is typed, never cut to fit), and no encryption to a server not on this computer.
    void accountRefusals_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("security");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("refusal"); // empty: saved
        // The same sentence serves for too large, zero and empty ports.
        const QString range = "The port is a number from 1 to 65535.";
        QTest::newRow("port too large") << "127.0.0.1"
                                        << "none"
                                        << "99999" << range;
        QTest::newRow("port 0") << "127.0.0.1"
                                << "none"
                                << "0" << range;
        QTest::newRow("no port") << "127.0.0.1"
                                 << "none"
                                 << "" << range;
        QTest::newRow("highest port") << "127.0.0.1"
                                      << "none"
                                      << "65535"
                                      << "";
        // Security "None" is refused for a name that resolves outside this computer. The sentence
        // names the server.
        QTest::newRow("None to a remote server")
            << "mail.tavrel.test"
            << "none"
            << "25"
            << "Security \"None\" is only for a mail server on this computer; choose STARTTLS "
               "or TLS for mail.tavrel.test.";
        // A name is judged by what it resolves to. This one resolves to loopback, so "None" is
        // accepted.
        QTest::newRow("None to a name of this computer") << "loopback.tavrel.test"
                                                         << "none"
                                                         << "2525"
                                                         << "";
        // The IPv6 loopback literal counts as this computer too.
        QTest::newRow("None to ::1") << "::1"
                                     << "none"
                                     << "2525"
                                     << "";
        QTest::newRow("STARTTLS to a remote server") << "mail.tavrel.test"
                                                     << "starttls"
                                                     << "587"
                                                     << "";
    }
    // Fills in the account form with a resolver of the test's own, then checks whether Save
    // refuses with the expected sentence or stores the account.
    void accountRefusals() {
        QFETCH(QString, server);
        QFETCH(QString, security);
        QFETCH(QString, port);
        QFETCH(QString, refusal);
        // A hosts table of the test's own: nothing is looked up or reached.
        SecureLink::setResolver([](const std::string& host) {
            if (host == "mail.tavrel.test")
                return std::vector<std::string>{"192.0.2.25"};
            if (host == "loopback.tavrel.test")
                return std::vector<std::string>{"127.0.0.1"};
            if (host == "::1" || host == "127.0.0.1")
                return std::vector<std::string>{host};
            return std::vector<std::string>{};
        });
        // Puts back the default resolver on every exit, failed checks included, so later tests
        // resolve normally.
        auto resolver = qScopeGuard([] { SecureLink::setResolver(nullptr); });
        LibraryFixture f;
        VoiceMemoListViewController* list = f.openList();
        QTest::mouseClick(list->findChild<QPushButton*>("btnMailAccount"), Qt::LeftButton);
        auto* form = qobject_cast<MailAccountViewController*>(f.top());
        QVERIFY(form != nullptr);
        auto* status = form->findChild<QLabel*>("statusLabel");
        form->findChild<QLineEdit*>("serverField")->setText(server);
        auto* securityField = form->findChild<QComboBox*>("securityField");
        securityField->setCurrentIndex(securityField->findData(security));
        form->findChild<QLineEdit*>("senderField")->setText("me@example.org");
        auto* portField = form->findChild<QLineEdit*>("portField");
        // The field is cleared and filled by key presses, so the form's checks run as the port is
        // typed.
        portField->selectAll();
        QTest::keyClick(portField, Qt::Key_Backspace);
        QTest::keyClicks(portField, port);
        // The field keeps exactly what was typed. 99999 is neither cut nor refused keystroke by
        // keystroke.
        QCOMPARE(portField->text(), port);
        // A port out of range is reported while typing, before Save is pressed.
        if (refusal.startsWith("The port"))
            QCOMPARE(status->text(), refusal);
        QTest::mouseClick(form->findChild<QPushButton*>("btnSave"), Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A refused save keeps the form on top with the sentence, and no account is stored.
        if (!refusal.isEmpty()) {
            QCOMPARE(f.top(), form);
            QCOMPARE(status->text(), refusal);
            QVERIFY(!MailSettings::hasAccount());
            return;
        }
        QCOMPARE(f.top(), list);
        const SmtpAccount account = MailSettings::account();
        QCOMPARE(QString::fromStdString(account.server), server);
        QCOMPARE(account.port, port.toInt());
        // The chosen security comes back under the same name the combo box was given.
        QCOMPARE(MailSettings::securityName(account.security), security);
    }

    // A server that never answers, or closes before TLS: a readable failure in bounded time.
    void serverFaults_data() {
        // false means the listener never accepts, true means a thread accepts one connection and
        // closes it at once.
        QTest::addColumn<bool>("acceptAndClose");
        QTest::addColumn<int>("security");
        QTest::addColumn<QString>("reason");
        // The kernel completes the connection in the backlog, but no greeting ever comes, so the
        // error must say the server did not answer.
        QTest::newRow("silent server") << false << int(MailSecurity::None) << "did not answer";
        QTest::newRow("TLS dropped") << true << int(MailSecurity::Tls) << "No secure connection";
        // A connection closed before any greeting, with STARTTLS asked for. The error must at
        // least name the server.
        QTest::newRow("closed at once") << true << int(MailSecurity::StartTls) << "127.0.0.1";
    }
    void serverFaults() {
        QFETCH(bool, acceptAndClose);
        QFETCH(int, security);
        QFETCH(QString, reason);
        // A raw listener on loopback. sin_port is 0 from the zeroed struct, so the system picks a
        // free port, and getsockname reads it back.
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        QCOMPARE(listen(listener, 4), 0);
        socklen_t length = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        std::thread closer;
        if (acceptAndClose)
            closer = std::thread([listener] {
                const int client = accept(listener, nullptr, nullptr);
                if (client >= 0)
                    close(client);
            });

        QTemporaryDir scratch;
        MailMessage message;
        message.from.address = "me@example.org";
        message.to.push_back({"", "friend@example.org"});
        MessageSource source(message);
        QVERIFY(source.open(nullptr));
        SmtpAccount account;
        account.server = "127.0.0.1";
        account.port = ntohs(address.sin_port);
        account.security = static_cast<MailSecurity>(security);
        account.sender = "me@example.org";
        // Two-second timeouts. The check below allows up to 15000 ms, so a hang fails the test
        // instead of blocking it.
        account.connectTimeoutSeconds = 2;
        account.idleTimeoutSeconds = 2;
        std::string error;
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!SmtpClient::send(account, "", source, {"friend@example.org"}, {}, &error));
        QVERIFY(timer.elapsed() < 15000);
        // Joins the accepting thread before closing the listener it uses. The silent case never
        // starts one.
        if (closer.joinable())
            closer.join();
        close(listener);
        QVERIFY2(QString::fromStdString(error).contains(reason), error.c_str());
    }
};

// QTEST_MAIN supplies main(), and the .moc include is needed because this Q_OBJECT class is
// declared in the .cpp file.
QTEST_MAIN(MailShareTest)
#include "MailShareTest.moc"

// The Dropbox pieces of the app: the session set-up and its configuration checks, the incoming
// URLs, the network indicator, and the memo list's upload alerts against a scripted service on
// 127.0.0.1.
#include "LibraryFixture.h"
#include "StderrCapture.h"

#include "Classes/AppConfig.h"
#include "WebDavServers.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dropbox/DropboxSession.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace tavrel;
using cloudtest::HttpAnswer;
using cloudtest::HttpRequest;
using cloudtest::ScriptedServer;
using tavrel::testing::LibraryFixture;

namespace {

// The key and secret that the valid rows and linkedSession store; the "- in the key" and "- in the
// secret" rows differ from them by a single hyphen, and initDropBox must refuse that.
constexpr const char kKey[] = "k3yk3yk3yk3yk3y";
constexpr const char kSecret[] = "s3cr3ts3cr3ts3c";

// A resources folder whose Info.plist names `scheme` as the first URL scheme.
void writeInfoPlist(const QString& folder, const QString& scheme) {
    QFile file(folder + "/Info.plist");
    // QVERIFY inside a void helper returns from this helper only; the failure is still recorded
    // against the test that called it.
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A fixed second scheme follows the one under test, so in every row only the first scheme
    // changes the outcome.
    file.write(QString("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n"
                       "<dict>\n<key>CFBundleURLTypes</key>\n<array>\n<dict>\n"
                       "<key>CFBundleURLSchemes</key>\n<array>\n<string>%1</string>\n"
                       "<string>second</string>\n</array>\n</dict>\n</array>\n</dict>\n</plist>\n")
                   .arg(scheme)
                   .toUtf8());
}

// Flattens each visible alert to "title | message | button,button", so a whole alert can be
// compared as one string, such as "Error Configuring Session | <message> | OK".
QStringList shownAlerts() {
    QStringList shown;
    for (AlertView* alert : AlertView::visibleAlerts()) {
        QStringList buttons;
        for (int i = 0; i < alert->numberOfButtons(); ++i)
            buttons << alert->buttonTitleAtIndex(i);
        shown << alert->title() + " | " + alert->message() + " | " + buttons.join(",");
    }
    return shown;
}

// Re-reads the list after every click, so any alert that becomes visible while another is being
// dismissed is dismissed as well.
void dismissAlerts() {
    while (!AlertView::visibleAlerts().isEmpty())
        AlertView::visibleAlerts().first()->dismissWithClickedButtonIndex(0);
}

// An invalid QVariant removes the setting instead of storing it; "the values the app ships" row
// and cleanup rely on this to fall back to AppConfig's built-in key and secret.
void setDropboxSettings(const QVariant& key, const QVariant& secret, const QVariant& root) {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    const std::pair<const char*, QVariant> settings[] = {
        {AppConfig::kDropboxAppKeySetting, key},
        {AppConfig::kDropboxAppSecretSetting, secret},
        {AppConfig::kDropboxRootSetting, root}};
    for (const auto& [name, value] : settings) {
        if (value.isValid())
            defaults.setObject(value, name);
        else
            defaults.removeObjectForKey(name);
    }
}

// Takes everything after "&state=", so the state must be the last item of the link URL; 7 is the
// length of that marker. For "...&state=abc" the result is "abc", and with no marker it is empty.
std::string stateOf(const std::string& linkURL) {
    const std::size_t at = linkURL.find("&state=");
    return at == std::string::npos ? std::string() : linkURL.substr(at + 7);
}

// %1: the memo's path, %2: its file name.
QString filled(QString text, const QString& file, const QString& name) {
    // "%1" is replaced before "%2". For example, "Uploaded File:%2" with the name memo1.caf
    // becomes "Uploaded File:memo1.caf".
    return text.replace("%1", file).replace("%2", name);
}

} // namespace

// Every test runs against a fresh fixture from init. Cleanup restores what the tests change
// globally: alerts, the resources variable, the Dropbox settings, the API URL and the shared
// session.
class DropboxTest : public QObject {
    Q_OBJECT
  private:
    // Built in init and reset in cleanup, so no list, memo or delegate outlives its test function.
    std::unique_ptr<LibraryFixture> app_;

    // Runs the main loop until `done`, for results that come back from the client's threads.
    bool until(const std::function<bool()>& done) {
        // At most 2000 passes of 5 ms, about ten seconds. Each pass runs pending main-loop work,
        // because the client's threads hand their results back through the loop.
        for (int i = 0; i < 2000 && !done(); ++i) {
            app_->loop.runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Checked once more after the loop, so a condition that becomes true on the last pass
        // still counts.
        return done();
    }

    // initDropBox with valid settings whose uploads go to `apiURL`; the session is linked.
    std::shared_ptr<DropboxSession> linkedSession(const QString& apiURL) {
        // Writes the same valid key, secret and root as the "all valid" row, so initDropBox shows
        // no alert here.
        setDropboxSettings(kKey, kSecret, "Tavrel/");
        UserDefaults::standardUserDefaults().setObject(apiURL, AppConfig::kDropboxAPIURLSetting);
        app_->delegate.initDropBox();
        std::shared_ptr<DropboxSession> session = DropboxSession::sharedSession();
        if (session == nullptr)
            return nullptr;
        // The redirect has to echo the state from this session's own link URL;
        // incomingURLsGoToTheSession shows that a URL with any other state is declined.
        const std::string state = stateOf(session->linkURL());
        app_->delegate.handleOpenURL(
            app_->app.get(),
            QUrl(QString("db-%1://2/token#access_token=t0k&token_type=bearer&uid=9&state=%2")
                     .arg(kKey, QString::fromStdString(state))));
        // Returns nullptr when the grant did not link the session, so a caller's QVERIFY catches a
        // failed set-up.
        return session->isLinked() ? session : nullptr;
    }

  private slots:
    void initTestCase() {
        // Resources and screens are set up once for the whole run, not once per test.
        Folders::setResourcesDirectory(TAVREL_BUILD_RESOURCES);
        registerScreens();
    }

    void init() {
        // Cleared before the fixture is built, so nothing created during construction can pick up
        // a session left by an earlier test.
        DropboxSession::setSharedSession(nullptr);
        app_ = std::make_unique<LibraryFixture>();
        // A global count of requests in flight:
        // overlappingUploadsShowTheIndicatorUntilTheLastOneStops expects it to reach 2 while both
        // uploads wait and to be 0 again afterwards.
        gNetworkRequestCount = 0;
    }

    void cleanup() {
        dismissAlerts();
        qunsetenv("TAVREL_RESOURCES");
        setDropboxSettings({}, {}, {});
        UserDefaults::standardUserDefaults().removeObjectForKey(AppConfig::kDropboxAPIURLSetting);
        app_.reset();
        // Cleared last and explicitly: as theSessionIsLeftWithoutADeletedDelegate shows,
        // destroying a delegate leaves the shared session installed.
        DropboxSession::setSharedSession(nullptr);
    }

    void initDropBoxChecksItsConfigurationAndAlwaysInstallsTheSession_data() {
        QTest::addColumn<QVariant>("key"); // invalid: the shipped value
        QTest::addColumn<QVariant>("secret");
        QTest::addColumn<QVariant>("root");
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("message"); // empty: no alert
        const QString scheme = QString("db-") + kKey;
        QTest::newRow("- in the key")
            << QVariant("k3yk3y-3yk3yk3y") << QVariant(kSecret) << QVariant("Tavrel/") << scheme
            << "Make sure you set the app key correctly";
        QTest::newRow("- in the secret")
            << QVariant(kKey) << QVariant("s3cr3t-3cr3ts3c") << QVariant("Tavrel/") << scheme
            << "Make sure you set the app secret correctly";
        // Key, secret, root and scheme are all off, yet only the key's alert appears: the key is
        // checked first and a single alert is shown.
        QTest::newRow("both wrong: the key is named")
            << QVariant("k 3y") << QVariant("s-") << QVariant("") << QString(kKey)
            << "Make sure you set the app key correctly";
        QTest::newRow("empty root") << QVariant(kKey) << QVariant(kSecret) << QVariant("") << scheme
                                    << "Set your root to use either App Folder of full Dropbox";
        // A scheme without the "db-" prefix, here exactly the key, is refused even though key,
        // secret and root pass.
        QTest::newRow("scheme equal to the key")
            << QVariant(kKey) << QVariant(kSecret) << QVariant("Tavrel/") << QString(kKey)
            << "Set your URL scheme correctly in zuravir-Info.plist";
        QTest::newRow("all valid")
            << QVariant(kKey) << QVariant(kSecret) << QVariant("Tavrel/") << scheme << "";
        // Letters from other scripts, a combining accent and a non-Latin digit pass the key check;
        // the hyphen and space rows are the refused cases.
        QTest::newRow("letters and marks of other scripts")
            << QVariant(QString::fromUtf8("clé\u0301ключ٣")) << QVariant(kSecret)
            << QVariant("Tavrel/") << scheme << "";
        // All three settings are removed, and the built-in key fails the key check before the
        // placeholder scheme is looked at.
        QTest::newRow("the values the app ships")
            << QVariant() << QVariant() << QVariant() << "db-APP_KEY"
            << "Make sure you set the app key correctly";
    }

    void initDropBoxChecksItsConfigurationAndAlwaysInstallsTheSession() {
        QFETCH(QVariant, key);
        QFETCH(QVariant, secret);
        QFETCH(QVariant, root);
        QFETCH(QString, scheme);
        QFETCH(QString, message);
        QTemporaryDir resources;
        writeInfoPlist(resources.path(), scheme);
        // Points initDropBox at the temporary Info.plist; cleanup unsets it, and resources must
        // stay alive until initDropBox has read the file.
        qputenv("TAVREL_RESOURCES", resources.path().toUtf8());
        setDropboxSettings(key, secret, root);
        // An earlier session is installed so the test can show that initDropBox replaces it in
        // every row, including rows that show an alert.
        const auto earlier = std::make_shared<DropboxSession>("old", "old", "");
        DropboxSession::setSharedSession(earlier);

        app_->delegate.initDropBox();

        QCOMPARE(shownAlerts(), message.isEmpty() ? QStringList()
                                                  : QStringList{"Error Configuring Session | " +
                                                                message + " | OK"});
        // Made whatever the check found, with the values as they are and the empty root.
        const std::shared_ptr<DropboxSession> session = DropboxSession::sharedSession();
        QVERIFY(session != nullptr);
        QVERIFY(session != earlier);
        // A removed setting means initDropBox used AppConfig's built-in key.
        const QString expectedKey = key.isValid() ? key.toString() : AppConfig::kDropboxAppKey;
        QCOMPARE(QString::fromStdString(session->appKey()), expectedKey);
        QCOMPARE(QString::fromStdString(session->appSecret()),
                 secret.isValid() ? secret.toString() : QString(AppConfig::kDropboxAppSecret));
        QCOMPARE(session->root(), std::string());
        // The default API URL is used because cleanup removes kDropboxAPIURLSetting and this test
        // never sets it.
        QCOMPARE(session->apiURL(), std::string(DropboxSession::kDefaultAPIURL));
        QVERIFY(session->delegate() == &app_->delegate);
        // initDropBox also makes the app delegate the rest client's network-request delegate, and
        // theSessionIsLeftWithoutADeletedDelegate checks that this is cleared again.
        QVERIFY(DropboxRestClient::networkRequestDelegate() == &app_->delegate);
        QVERIFY(!session->isLinked());
    }

    void theSessionIsLeftWithoutADeletedDelegate() {
        {
            // A second delegate apart from app_->delegate, destroyed at the end of this block.
            MemoAppDelegate other;
            other.initDropBox();
            // No settings are stored at this point, so initDropBox shows the key alert for the
            // shipped values; it is dismissed here.
            dismissAlerts();
            QVERIFY(DropboxSession::sharedSession()->delegate() == &other);
        }
        QVERIFY(DropboxSession::sharedSession() != nullptr);
        // After the destruction both delegate pointers read null, so nothing is left pointing at
        // the destroyed object.
        QVERIFY(DropboxSession::sharedSession()->delegate() == nullptr);
        QVERIFY(DropboxRestClient::networkRequestDelegate() == nullptr);
    }

    void incomingURLsGoToTheSession() {
        // Ends in an empty "&state=", so the session's real state can be appended to it later.
        const QUrl grant(QString("db-%1://2/token#access_token=t0k&token_type=bearer&uid=9"
                                 "&state=")
                             .arg(kKey));
        Application* app = app_->app.get();
        MemoAppDelegate& delegate = app_->delegate;

        // No session yet: every URL is declined.
        QVERIFY(!delegate.handleOpenURL(app, grant));
        QVERIFY(!delegate.openURL(app, grant, "org.example.browser", QVariant()));

        setDropboxSettings(kKey, kSecret, "Tavrel/");
        delegate.initDropBox();
        QCOMPARE(shownAlerts(), QStringList());
        const std::shared_ptr<DropboxSession> session = DropboxSession::sharedSession();
        QVERIFY(session != nullptr);
        // Not an answer to a link request of this session.
        QVERIFY(!delegate.handleOpenURL(app, grant));
        QVERIFY(!delegate.handleOpenURL(app, QUrl("file:///tmp/x")));

        // The user refuses: the URL is taken, nothing is linked, nothing logged.
        QString state = QString::fromStdString(stateOf(session->linkURL()));
        {
            // Captures stderr only for this block, so the refusal's output is checked separately
            // from the grant's output.
            StderrCapture log;
            QVERIFY(delegate.openURL(
                app, QUrl(QString("db-%1://2/token#error=access_denied&state=%2").arg(kKey, state)),
                "org.example.browser", QVariant()));
            QVERIFY(!QString::fromStdString(log.text()).contains("Successfully loged"));
        }
        QVERIFY(!session->isLinked());

        // The user allows: linked, and said so.
        state = QString::fromStdString(stateOf(session->linkURL()));
        StderrCapture log;
        QVERIFY(delegate.handleOpenURL(app, QUrl(grant.toString() + state)));
        const QString logged = QString::fromStdString(log.text());
        QVERIFY2(logged.contains("Successfully loged"), qPrintable(logged));
        QVERIFY(!logged.contains("t0k")); // the token is never logged
        QVERIFY(session->isLinked());
        // The same answer again is not taken.
        QVERIFY(!delegate.handleOpenURL(app, QUrl(grant.toString() + state)));
    }

    void restClientIsMadeOnFirstReadOnTheSharedSession() {
        setDropboxSettings(kKey, kSecret, "Tavrel/");
        app_->delegate.initDropBox();
        // openList returns null on failure, which the next line catches.
        VoiceMemoListViewController* list = app_->openList();
        QVERIFY(list != nullptr);
        DropboxRestClient* client = list->restClient();
        QVERIFY(client != nullptr);
        // The client is made on the first call and then kept: a second read returns the same
        // object.
        QVERIFY(list->restClient() == client);
        QVERIFY(client->session() == DropboxSession::sharedSession());
        QVERIFY(client->delegate() != nullptr);
    }

    void overlappingUploadsShowTheIndicatorUntilTheLastOneStops() {
        std::mutex mutex;
        std::condition_variable released;
        bool open = false;
        // Each request blocks here until `open` is set or 20 seconds pass, so both uploads are in
        // flight at the same time.
        ScriptedServer server([&](const HttpRequest&) {
            std::unique_lock<std::mutex> lock(mutex);
            released.wait_for(lock, std::chrono::seconds(20), [&] { return open; });
            return cloudtest::jsonAnswer(200, R"({"name": "memo1.caf", "size": 1})");
        });
        // "2" is appended to the server's URL, which gives request paths starting with /2/ like
        // the scripted paths in uploadResultsAreShownAndLogged.
        QVERIFY(linkedSession(QString::fromStdString(server.url()) + "2") != nullptr);
        const std::string file = app_->fileMemo("None", 0.1)->file();
        VoiceMemoListViewController* list = app_->openList();
        QVERIFY(list != nullptr);
        Application* app = app_->app.get();
        QVERIFY(!app->isNetworkActivityIndicatorVisible());

        list->restClient()->uploadFile("/a.caf", file);
        list->restClient()->uploadFile("/b.caf", file);
        // Waits until both uploads have reached the server and are still held there.
        QVERIFY(until([&] { return gNetworkRequestCount == 2; }));
        QVERIFY(app->isNetworkActivityIndicatorVisible());
        {
            // `open` is set under the mutex before notify_all, so a handler that has not started
            // waiting yet still sees it.
            std::lock_guard<std::mutex> lock(mutex);
            open = true;
        }
        released.notify_all();
        QVERIFY(until([&] { return list->restClient()->uploadsInFlight() == 0; }));
        // Both requests have left the count, and the indicator is hidden only now that none
        // remain.
        QCOMPARE(gNetworkRequestCount, 0);
        QVERIFY(!app->isNetworkActivityIndicatorVisible());
        // One result shown, the other waiting its turn.
        QCOMPARE(shownAlerts().size(), 1);
        // Two uploads give two results: one alert is shown and the other is queued.
        QCOMPARE(AlertView::waitingAlerts().size(), 1);
    }

    void uploadResultsAreShownAndLogged_data() {
        // A chunk size switches the upload to the start, append_v2 and finish requests of an
        // upload session.
        QTest::addColumn<int>("chunkSize");       // 0: one request
        // The body is everything after the second space, so JSON bodies may contain spaces.
        QTest::addColumn<QStringList>("answers"); // "path status body", in order of the calls
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message"); // %1: the memo's path, %2: its file name
        QTest::addColumn<QString>("logged");  // empty: no log line
        QTest::addColumn<bool>("stopsIndicator");

        const QString conflict =
            R"({"error_summary": "path/conflict/file/..", "error": {".tag": "path"}})";
        const QString description = "Dropbox refused the upload (HTTP 409)";
        // The details list destinationPath, error_summary and sourcePath; with filled, %1 becomes
        // the memo's file and %2 its name.
        const QString details =
            "{destinationPath = /Memos/%2; error_summary = path/conflict/file/..; sourcePath = %1}";
        const QString refused = description + ". " + details;
        const QString logged = ", " + description + ", " + details + ".";
        // The only difference from the next row's message is that this one has no space after the
        // colon.
        QTest::newRow("uploaded, with the file's metadata")
            << 0 << QStringList{R"(/2/files/upload 200 {"name": "x.caf", "size": 1})"} << "Success"
            << "Uploaded File:%2"
            << "" << true;
        QTest::newRow("uploaded, without metadata")
            << 0 << QStringList{"/2/files/upload 200 {}"} << "Success"
            << "Uploaded File: %2"
            << "" << true;
        QTest::newRow("upload refused")
            << 0 << QStringList{"/2/files/upload 409 " + conflict} << "Error in Uploading Files"
            << refused << "uploadFileFailedWithError" + logged << true;
        QTest::newRow("a chunk refused")
            << 10000
            << QStringList{R"(/2/files/upload_session/start 200 {"session_id": "s"})",
                           "/2/files/upload_session/append_v2 409 " + conflict}
            << "Error in Uploading Files" << refused << "uploadFileChunkFailedWithError" + logged
            << true;
        QTest::newRow("the commit of the chunks refused")
            << 10000
            << QStringList{R"(/2/files/upload_session/start 200 {"session_id": "s"})",
                           "/2/files/upload_session/append_v2 200 null",
                           "/2/files/upload_session/finish 409 " + conflict}
            << "Error in Uploading Files" << refused << "uploadFromUploadIdFailedWithError" + logged
            << false;
    }

    void uploadResultsAreShownAndLogged() {
        QFETCH(int, chunkSize);
        QFETCH(QStringList, answers);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QString, logged);
        QFETCH(bool, stopsIndicator);
        // The script maps each request path to its answer; any other path gets a 404.
        std::map<std::string, HttpAnswer> script;
        for (const QString& line : answers) {
            const QStringList parts = line.split(' ');
            script[parts[0].toStdString()] =
                cloudtest::jsonAnswer(parts[1].toInt(), line.section(' ', 2).toStdString());
        }
        ScriptedServer server([&](const HttpRequest& request) {
            const auto it = script.find(request.path);
            return it != script.end() ? it->second : cloudtest::jsonAnswer(404, "");
        });
        QVERIFY(linkedSession(QString::fromStdString(server.url()) + "2") != nullptr);
        const QString file = QString::fromStdString(app_->fileMemo("None", 0.2)->file());
        const QString name = file.section('/', -1);
        VoiceMemoListViewController* list = app_->openList();
        QVERIFY(list != nullptr);
        ActivityIndicatorView* indicator = list->activityIndicator();
        QVERIFY(indicator != nullptr);
        // Started by hand so the test can see whether the upload's result stops it.
        indicator->startAnimating();
        if (chunkSize > 0)
            list->restClient()->setChunkSize(static_cast<std::uint64_t>(chunkSize));
        // Clears any alert left by the set-up, so only the upload's own alert is compared.
        dismissAlerts();

        StderrCapture log;
        // "/Memos/<name>" is the destinationPath that the expected details name.
        list->restClient()->uploadFile("/Memos/" + name.toStdString(), file.toStdString());
        QVERIFY(until([&] { return list->restClient()->uploadsInFlight() == 0; }));
        const QString text = QString::fromStdString(log.text());

        QCOMPARE(shownAlerts(), QStringList{title + " | " + filled(message, file, name) + " | OK"});
        if (logged.isEmpty())
            QVERIFY2(!text.contains("WithError"), qPrintable(text));
        else
            QVERIFY2(text.contains(filled(logged, file, name)), qPrintable(text));
        QCOMPARE(indicator->isAnimating(), !stopsIndicator);
        // One request per scripted answer: an upload stops at its first refusal and makes no extra
        // call.
        QCOMPARE(server.requests().size(), static_cast<std::size_t>(answers.size()));
    }
};

QTEST_MAIN(DropboxTest)
#include "DropboxTest.moc"

/*
 * Drives the app's lifecycle. At launch it makes the one data manager, offers back a take an
 * earlier run left unfinished, and lists again memo files that have no row; while another program
 * holds the database it retries on a timer instead. Entering the background starts the backup loop
 * under a background task, which the loop's end hook releases on the main thread, and returning to
 * the foreground tells the loop so and reactivates the audio session. A Wi-Fi reachability monitor
 * sets isSending, which the loop reads through its mayCopy hook, and a cellular connection runs
 * one backup pass at once. The Dropbox session is built from settings with shipped defaults, and
 * the destructor unhooks this delegate from it and from the REST client.
 */
#include "MemoAppDelegate.h"

#include "AppConfig.h"
#include "AppGlobals.h"
#include "RecordViewController.h"
#include "TakeRecovery.h"
#include "backup/BackupLoop.h"

#include "DataManage/GameUtils.h"
#include "DataManage/LibraryCheck.h"
#include "DataManage/MemoLibrary.h"
#include "platform/audioplayer/AudioSessionObject.h"
#include "platform/bundle/Bundle.h"
#include "platform/cloud/CloudContainer.h"
#include "platform/clouddocs/CloudDocuments.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/device/DeviceProfile.h"
#include "platform/dropbox/DropboxSession.h"
#include "platform/files/Folders.h"
#include "platform/files/TemporaryMemos.h"
#include "platform/log/PlatformLog.h"
#include "platform/rating/RatingPrompt.h"
#include "platform/reachability/Reachability.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ApplicationWindow.h"
#include "platform/ui/Storyboard.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMessageBox>
#include <QStringList>

#include <cassert>

namespace tavrel {

namespace {

// The store stops the process when its database cannot be made or opened: say so first, in
// words, where a person can see it.
void tellDatabaseStop(const std::string& path, const std::string& reason) {
    // The message names the database path, the reason given and the documents folder, so the user
    // learns where the recordings still are.
    const QString message =
        QString("Tavrel cannot open its memo list %1 (%2). Nothing was deleted: your recordings "
                "stay in %3. Free some disk space, or move the damaged file aside, and start "
                "Tavrel again.")
            .arg(QString::fromStdString(path), QString::fromStdString(reason),
                 QString::fromStdString(Folders::documentsDirectory()));
    // Logged before any dialog, so the words are kept even where no dialog can be shown.
    platformLog("%s", message.toUtf8().constData());
    // Headless platforms have no one to press the button.
    const QString platform = QGuiApplication::platformName();
    // A message box needs an application object, so a null qApp skips the dialog as well.
    if (qApp != nullptr && platform != "offscreen" && platform != "minimal")
        QMessageBox::critical(nullptr, "Tavrel cannot start", message);
    // The launch ends cleanly (status 1, the instance socket and lock let go), not by abort().
    throw MemoAppDelegate::DatabaseCannotOpen(message.toStdString());
}

} // namespace

// The hooks capture this, so the loop must not outlive the delegate; the destructor resets
// backupLoop_ before the members the hooks read.
MemoAppDelegate::MemoAppDelegate() {
    BackupLoop::Hooks hooks;
    // The loop calls mayCopy from its worker, hence the atomic read; it is true only after a Wi-Fi
    // status set it in configureTextField.
    hooks.mayCopy = [this] { return isSending.load(); };
    // loadMemos refills cellInfoList under its mutex and gives the loop its own copy of every
    // memo.
    hooks.loadMemos = [this] { return getCellListFromDB(MemoLibrary::kEveryMemo); };
    hooks.loopEnded = [this] {
        // The loop ends its background task, on the main thread where the task lives.
        if (RunLoop* loop = RunLoop::main()) {
            // The posted task may run after this delegate is gone, so it holds a QPointer and
            // checks it first.
            QPointer<MemoAppDelegate> self(this);
            loop->post([self] {
                // The task may already have been ended by the expiration handler or by a new stay
                // in the background; then there is nothing to end.
                if (self == nullptr || self->bgTask == Application::kBackgroundTaskInvalid)
                    return;
                if (self->application_ != nullptr)
                    self->application_->endBackgroundTask(self->bgTask);
                self->bgTask = Application::kBackgroundTaskInvalid;
            });
        }
    };
    backupLoop_ = std::make_unique<BackupLoop>(std::move(hooks));
}

MemoAppDelegate::~MemoAppDelegate() {
    // The observer id is 0 when the launch returned before the monitor was set up, and then
    // nothing was registered.
    if (reachabilityObserver_ != 0)
        NotificationCenter::defaultCenter().removeObserver(reachabilityObserver_);
    backupLoop_.reset(); // before the members its worker reads
    forgetDropbox();
}

// The prompt may show to any version of the app after three uses and three events, with no wait in
// days.
void MemoAppDelegate::initialize() {
    RatingPrompt& prompt = RatingPrompt::sharedInstance();
    prompt.applicationBundleID =
        Bundle::mainBundle().objectForInfoDictionaryKey("CFBundleIdentifier").toString();
    prompt.appStoreID = AppConfig::kAppStoreIdentifier;
    prompt.onlyPromptIfLatestVersion = false;
    prompt.daysUntilPrompt = 0;
    prompt.usesUntilPrompt = 3;
    prompt.eventsUntilPrompt = 3;
}

// qobject_cast gives null when the root screen is not a RecordViewController, so every use of
// viewController checks it.
void MemoAppDelegate::connectRecordScreen() {
    viewController = window != nullptr
                         ? qobject_cast<RecordViewController*>(window->rootViewController())
                         : nullptr;
}

// The flags and the cached memo list are reset first, and the stop handler is installed before the
// data manager is made, so it is in place whenever the manager stops on a database it cannot open.
bool MemoAppDelegate::didFinishLaunchingWithOptions(Application* application,
                                                    const QVariantMap& launchOptions) {
    application_ = application;
    window = application->window();
    connectRecordScreen();
    isBackground = false;
    isSending = false;
    {
        // Locked because the backup worker refills the same list through loadMemos.
        std::lock_guard<std::mutex> lock(cellInfoMutex);
        cellInfoList = MemoCellList();
    }
    // The one data manager lives as long as the process.
    GameUtils::setStopHandler(&tellDatabaseStop);
    gDataManager = new GameUtils();
    application->setApplicationIconBadgeNumber(0);

    // The take is offered whether or not the database is free yet; it is filed through the record
    // screen, and without one the filing is empty.
    offerUnfinishedTake();
    // heldElsewhere means another program holds the database: the library check then runs only
    // once finishOpening succeeds in waitForDatabase's timer.
    if (gDataManager->heldElsewhere())
        waitForDatabase();
    else
        checkLibrary();
    // The rating prompt waits while a take is recorded or offered back.
    QPointer<MemoAppDelegate> self(this);
    // busy is true while a recovered take is on offer, or while the record screen's take is paused
    // or recording; once the delegate is gone it is false.
    RatingPrompt::sharedInstance().busy = [self] {
        if (self == nullptr)
            return false;
        const RecordingController* take =
            self->viewController != nullptr ? self->viewController->controller() : nullptr;
        return (self->takeRecovery != nullptr && !self->takeRecovery->offeredFile().isEmpty()) ||
               (take != nullptr && (take->isPause || (take->recorder() != nullptr &&
                                                      take->recorder()->isRecording())));
    };

    const QUrl launchURL = launchOptions.value(kLaunchOptionsURLKey).toUrl();
    // On system versions 3 and lower the launch URL is handled here and the launch returns false,
    // which also leaves the reachability monitor and the storyboard switch below unset for this
    // launch.
    if (!launchURL.isEmpty() && DeviceProfile::current().majorSystemVersion() <= 3) {
        handleOpenURL(application, launchURL);
        return false;
    }

    // Every reachability notice goes to reachabilityChanged; the id is kept so the destructor can
    // remove the observer.
    reachabilityObserver_ = NotificationCenter::defaultCenter().addObserver(
        kReachabilityChangedNotification, nullptr,
        [this](const Notification& note) { reachabilityChanged(note); });
    wifiReach = Reachability::reachabilityForLocalWiFi();
    wifiReach->startNotifier();
    // The current status is applied at once, so isSending is right before the first notice
    // arrives.
    updateInterfaceWithReachability(wifiReach.get());

    const DeviceProfile& device = DeviceProfile::current();
    // Only phones may get the tall storyboard; any other idiom keeps the window's root.
    if (device.idiom != UserInterfaceIdiom::Phone)
        return true;
    // Height in pixels: 568 points at scale 2 give 1136, the only height that switches to the 568h
    // storyboard.
    const double pixels = device.screenHeightPoints * device.scale;
    if (pixels == 1136 && window != nullptr) {
        if (Storyboard* board = Storyboard::storyboardWithName("MainStoryboard_568h")) {
            if (ViewController* root = board->instantiateInitialViewController()) {
                window->setRootViewController(root);
                // viewController still points at the old root, so it is taken again from the new
                // one.
                connectRecordScreen();
            }
        }
    }
    return true;
}

// Leftover temporary memos are removed before the check, so they are not mistaken for takes
// without a row; each file the check reports is mended by TakeRecovery, and a check that could not
// read the rows mends nothing.
bool MemoAppDelegate::checkLibrary() {
    TemporaryMemos::removeLeftovers(Folders::documentsDirectory());
    // Takes moved into Documents whose row was never written are listed again, whole.
    const std::optional<std::vector<std::string>> attached =
        LibraryCheck::run(*gDataManager, Folders::documentsDirectory());
    for (const std::string& file : attached.value_or(std::vector<std::string>{}))
        TakeRecovery::mendTake(QString::fromStdString(file));
    return attached.has_value();
}

void MemoAppDelegate::waitForDatabase() {
    platformLog("The memo database is in use by another program; waiting for it");
    databaseNotice_ =
        new AlertView("Notice",
                      "Waiting for the memo database, which another program is using. You can "
                      "record meanwhile; your memos are safe.",
                      nullptr, "OK");
    databaseNotice_->show();
    // The timer is parented to this delegate, so it goes with it; databaseRetry_ only watches it
    // through a QPointer.
    auto* timer = new QTimer(this);
    databaseRetry_ = timer;
    timer->setInterval(kDatabaseRetryMs);
    // The elapsed timer lives in a shared_ptr so every tick sees the same one; invalidating it
    // makes the later notice show only once.
    auto waited = std::make_shared<QElapsedTimer>();
    waited->start();
    connect(timer, &QTimer::timeout, this, [this, timer, waited] {
        if (gDataManager == nullptr)
            return;
        // On success the timer is stopped and released with deleteLater, not delete, because this
        // runs inside the timer's own timeout signal.
        if (gDataManager->finishOpening()) {
            timer->stop();
            timer->deleteLater();
            // A notice on screen is dismissed as if OK were pressed; one not yet shown is deleted
            // outright.
            if (databaseNotice_ != nullptr && databaseNotice_->isVisibleAlert())
                databaseNotice_->dismissWithClickedButtonIndex(0);
            else if (databaseNotice_ != nullptr)
                delete databaseNotice_.data(); // still waiting its turn: no longer true
            checkLibrary();
            return;
        }
        // With 30000 ms before the second notice and a try every 500 ms, it shows after about the
        // sixtieth failed try.
        if (waited->isValid() && waited->elapsed() >= kDatabaseNoticeAfterMs) {
            waited->invalidate();
            (new AlertView("Notice",
                           QString("The memo database %1 is still in use by another program. "
                                   "Tavrel keeps trying; memos recorded meanwhile wait in %2 "
                                   "and are listed once it is free.")
                               .arg(QString::fromStdString(gDataManager->databasePath()),
                                    QString::fromStdString(Folders::documentsDirectory())),
                           nullptr, "OK"))
                ->show();
        }
    });
    timer->start();
}

void MemoAppDelegate::applicationWillResignActive(Application*) {}

void MemoAppDelegate::applicationDidEnterBackground(Application* application) {
    application_ = application;
    // A take being recorded is stopped before the app goes to the background.
    if (viewController != nullptr)
        viewController->stopRecord();
    isBackground = true;
    // A loop still waiting from the last stay in the background hands over to this one.
    if (bgTask != Application::kBackgroundTaskInvalid)
        application->endBackgroundTask(bgTask);
    // If the system's time runs out first, the handler ends the task itself; the loop's end hook
    // then finds it invalid and does nothing.
    bgTask = application->beginBackgroundTaskWithExpirationHandler([this, application] {
        application->endBackgroundTask(bgTask);
        bgTask = Application::kBackgroundTaskInvalid;
    });
    // A missing, zero, negative or NaN period falls back to 1800 seconds: !(period > 0) is true
    // for NaN as well.
    double period = UserDefaults::standardUserDefaults().doubleForKey(kBackupPeriodKey);
    if (!(period > 0))
        period = kDefaultBackupPeriod;
    backupLoop_->start(period, CloudContainer::openLogged());
}

void MemoAppDelegate::applicationWillEnterForeground(Application*) {
    // Failures leave the session as the system has it.
    AudioSessionObject& session = AudioSessionObject::sharedInstance();
    session.setCategory(AudioSessionObject::kCategoryPlayAndRecord);
    session.setActive(true);
    isBackground = false;
    backupLoop_->stayInForeground();
}

void MemoAppDelegate::applicationWillTerminate(Application*) {
    // A take still open is finished, so its file is whole; it waits in the temporary folder and
    // is offered at the next launch.
    if (viewController != nullptr && viewController->controller() != nullptr)
        viewController->controller()->finishTake();
    // gDataManager is null when the launch never made it, and then there is nothing to write.
    if (gDataManager != nullptr)
        gDataManager->writeEnvironment();
    // Quitting never waits for the backup's period, nor long for a copy under way.
    if (!backupLoop_->stop(1.0))
        platformLog("The backup was still copying at quit; its unfinished copy is not kept");
}

void MemoAppDelegate::showNoticeOnRecordScreen(const std::string& message) {
    if (viewController != nullptr)
        viewController->showNotice(message);
    else
        AlertView::showNotice("Notice", QString::fromStdString(message));
}

void MemoAppDelegate::offerUnfinishedTake() {
    // The recovery is made once; its filing callback reads viewController when it runs, so a root
    // switched during launch is the one used.
    if (takeRecovery == nullptr) {
        takeRecovery = new TakeRecovery(
            [this](const QString& path, const QDateTime& moment) {
                return viewController != nullptr ? viewController->fileTake(moment, path)
                                                 : TakeFiling{};
            },
            this);
    }
    takeRecovery->offer();
}

bool MemoAppDelegate::handleOpenURL(Application*, const QUrl& url) {
    const std::shared_ptr<DropboxSession> session = DropboxSession::sharedSession();
    // Only the shared Dropbox session handles URLs: without a session, or when it does not take
    // the URL, the result is false.
    if (session == nullptr ||
        !session->handleOpenURL(url.toString(QUrl::FullyEncoded).toStdString()))
        return false;
    if (session->isLinked())
        platformLog("Successfully loged");
    return true;
}

bool MemoAppDelegate::openURL(Application* application, const QUrl& url, const QString&,
                              const QVariant&) {
    return handleOpenURL(application, url);
}

void MemoAppDelegate::didReceiveLocalNotification(Application*, const QVariantMap& notification) {
    // Every key and value of the notification goes into one log line, as "key = value" pairs
    // joined by "; ".
    QStringList parts;
    for (auto it = notification.begin(); it != notification.end(); ++it)
        parts << it.key() + " = " + it.value().toString();
    platformLog("Recieved Notification {%s}", parts.join("; ").toUtf8().constData());
}

void MemoAppDelegate::networkRequestStarted() {
    // The indicator turns on with the first request; the count is shared through
    // gNetworkRequestCount.
    if (gNetworkRequestCount == 0) {
        if (Application* app = Application::sharedApplication())
            app->setNetworkActivityIndicatorVisible(true);
    }
    gNetworkRequestCount++;
}

void MemoAppDelegate::networkRequestStopped() {
    // Post-decrement: the test sees the count before it drops, so 1 means this was the last
    // request running and the indicator turns off.
    if (gNetworkRequestCount-- == 1) {
        if (Application* app = Application::sharedApplication())
            app->setNetworkActivityIndicatorVisible(false);
    }
}

void MemoAppDelegate::sessionDidReceiveAuthorizationFailure(DropboxSession*, const std::string&) {}

void MemoAppDelegate::initDropBox() {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // A value stored in the user defaults wins over the shipped constant; an empty string stored
    // there is still a valid value and is used.
    auto setting = [&](const char* key, const char* shipped) {
        const QVariant value = defaults.objectForKey(key);
        return value.isValid() ? value.toString() : QString::fromUtf8(shipped);
    };
    const QString appKey = setting(AppConfig::kDropboxAppKeySetting, AppConfig::kDropboxAppKey);
    const QString appSecret =
        setting(AppConfig::kDropboxAppSecretSetting, AppConfig::kDropboxAppSecret);
    const QString root = setting(AppConfig::kDropboxRootSetting, AppConfig::kDropboxRoot);
    // Letters, marks and digits of any script.
    auto alphanumeric = [](const QString& text) {
        // An empty text passes, since no character fails the test.
        for (char32_t c : text.toUcs4())
            if (!QChar::isLetterOrNumber(c) && !QChar::isMark(c))
                return false;
        return true;
    };
    QString message;
    // Only the first failed check sets the message; the later ones are not run.
    if (!alphanumeric(appKey)) {
        message = "Make sure you set the app key correctly";
    } else if (!alphanumeric(appSecret)) {
        message = "Make sure you set the app secret correctly";
    } else if (root.isEmpty()) {
        message = "Set your root to use either App Folder of full Dropbox";
    } else {
        // The service calls back on "db-" + key: a bare key as the scheme never comes back.
        const QVariantMap info =
            Bundle::readPropertyList(Bundle::mainBundle().pathForResource("Info", "plist")).toMap();
        // Reads the first scheme of the first URL type; a missing entry at any level gives an
        // empty string through the value(0) defaults.
        const QString scheme = info.value("CFBundleURLTypes")
                                   .toList()
                                   .value(0)
                                   .toMap()
                                   .value("CFBundleURLSchemes")
                                   .toList()
                                   .value(0)
                                   .toString();
        if (scheme == appKey)
            message = "Set your URL scheme correctly in zuravir-Info.plist";
    }

    // The session is made even when the check failed: the alert says what to fix.
    auto session =
        std::make_shared<DropboxSession>(appKey.toStdString(), appSecret.toStdString(), "");
    // The API URL follows the same setting-or-default rule as the key, secret and root.
    session->setAPIURL(
        setting(AppConfig::kDropboxAPIURLSetting, DropboxSession::kDefaultAPIURL).toStdString());
    // This delegate takes the session's callbacks and, below, the client's request hooks;
    // forgetDropbox undoes both.
    session->setDelegate(this);
    DropboxSession::setSharedSession(std::move(session));
    DropboxRestClient::setNetworkRequestDelegate(this);

    if (!message.isEmpty())
        AlertView::showNotice("Error Configuring Session", message);
}

void MemoAppDelegate::uploadFile2Dropbox() {
    // Nothing uploads to Dropbox yet: the memo list's client is there for when something does.
}

void MemoAppDelegate::forgetDropbox() {
    // The session outlives this delegate; it must not call back into a deleted one.
    if (const std::shared_ptr<DropboxSession> session = DropboxSession::sharedSession();
        session != nullptr && session->delegate() == this)
        session->setDelegate(nullptr);
    if (DropboxRestClient::networkRequestDelegate() == this)
        DropboxRestClient::setNetworkRequestDelegate(nullptr);
}

// The query runs without the lock; only the assignment into cellInfoList holds it, so a slow query
// does not block other readers of the list.
MemoCellList MemoAppDelegate::getCellListFromDB(const std::string& query) {
    MemoCellList list;
    RecordLists::fillMemoList(list, query);
    std::lock_guard<std::mutex> lock(cellInfoMutex);
    cellInfoList = list;
    return list;
}

void MemoAppDelegate::reachabilityChanged(const Notification& notification) {
    // Only monitors post this name; anything else is a programming error.
    assert(notification.sender != nullptr);
    // The notice's sender is the Reachability that posted it; the const_cast only undoes the
    // notice's const void pointer.
    updateInterfaceWithReachability(
        static_cast<Reachability*>(const_cast<void*>(notification.sender)));
}

void MemoAppDelegate::updateInterfaceWithReachability(Reachability* reachability) {
    // Only the Wi-Fi monitor changes the backup state; a notice from any other monitor is ignored.
    if (reachability != nullptr && reachability == wifiReach.get()) {
        platformLog("wifi connect");
        configureTextField(reachability);
    }
}

void MemoAppDelegate::configureTextField(Reachability* reachability) {
    // No connection and Wi-Fi set isSending, which mayCopy reports to the loop; the cellular case
    // leaves isSending as it was and runs one pass.
    switch (reachability->currentReachabilityStatus()) {
    case NetworkStatus::NotReachable:
        isSending = false;
        break;
    case NetworkStatus::ReachableViaWiFi:
        isSending = true;
        break;
    case NetworkStatus::ReachableViaWWAN:
        // At once, but on the backup worker: copying many memos to a server would hold the
        // screens for minutes.
        backupLoop_->runOnce(CloudContainer::openLogged());
        break;
    }
}

} // namespace tavrel

#include "MemoAppDelegate.h"

#include "AppConfig.h"
#include "AppGlobals.h"
#include "RecordViewController.h"
#include "TakeRecovery.h"

#include "DataManage/GameUtils.h"
#include "DataManage/LibraryCheck.h"
#include "platform/audioplayer/AudioSessionObject.h"
#include "platform/bundle/Bundle.h"
#include "platform/device/DeviceProfile.h"
#include "platform/dropbox/DropboxSession.h"
#include "platform/files/Folders.h"
#include "platform/log/PlatformLog.h"
#include "platform/rating/RatingPrompt.h"
#include "platform/ui/ApplicationWindow.h"
#include "platform/ui/Storyboard.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QMessageBox>
#include <QStringList>

namespace tavrel {

namespace {

// The store stops the process when its database cannot be made or opened: say so first, in
// words, where a person can see it.
void tellDatabaseStop(const std::string& path, const std::string& reason) {
    const QString message =
        QString("Tavrel cannot open its memo list %1 (%2). Nothing was deleted: your recordings "
                "stay in %3. Free some disk space, or move the damaged file aside, and start "
                "Tavrel again.")
            .arg(QString::fromStdString(path), QString::fromStdString(reason),
                 QString::fromStdString(Folders::documentsDirectory()));
    platformLog("%s", message.toUtf8().constData());
    // Headless platforms have no one to press the button.
    const QString platform = QGuiApplication::platformName();
    if (qApp != nullptr && platform != "offscreen" && platform != "minimal")
        QMessageBox::critical(nullptr, "Tavrel cannot start", message);
}

} // namespace

MemoAppDelegate::MemoAppDelegate() = default;

MemoAppDelegate::~MemoAppDelegate() = default;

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

void MemoAppDelegate::connectRecordScreen() {
    viewController = window != nullptr
                         ? qobject_cast<RecordViewController*>(window->rootViewController())
                         : nullptr;
}

bool MemoAppDelegate::didFinishLaunchingWithOptions(Application* application,
                                                    const QVariantMap& launchOptions) {
    window = application->window();
    connectRecordScreen();
    isBackground = false;
    isSending = false;
    cellInfoList = MemoCellList();
    // The one data manager lives as long as the process.
    GameUtils::setStopHandler(&tellDatabaseStop);
    gDataManager = new GameUtils();
    checkLibrary();
    application->setApplicationIconBadgeNumber(0);

    offerUnfinishedTake();

    const QUrl launchURL = launchOptions.value(kLaunchOptionsURLKey).toUrl();
    if (!launchURL.isEmpty() && DeviceProfile::current().majorSystemVersion() <= 3) {
        handleOpenURL(application, launchURL);
        return false;
    }

    // The Wi-Fi reachability monitor and its change handler belong to the backup work; they are
    // registered here, between the URL check and the storyboard choice, when it arrives.

    const DeviceProfile& device = DeviceProfile::current();
    if (device.idiom != UserInterfaceIdiom::Phone)
        return true;
    const double pixels = device.screenHeightPoints * device.scale;
    if (pixels == 1136 && window != nullptr) {
        if (Storyboard* board = Storyboard::storyboardWithName("MainStoryboard_568h")) {
            if (ViewController* root = board->instantiateInitialViewController()) {
                window->setRootViewController(root);
                connectRecordScreen();
            }
        }
    }
    return true;
}

void MemoAppDelegate::checkLibrary() {
    // Takes moved into Documents whose row was never written are listed again, whole.
    for (const std::string& file : LibraryCheck::run(*gDataManager, Folders::documentsDirectory()))
        TakeRecovery::mendTake(QString::fromStdString(file));
}

void MemoAppDelegate::applicationWillResignActive(Application*) {}

void MemoAppDelegate::applicationDidEnterBackground(Application* application) {
    if (viewController != nullptr)
        viewController->stopRecord();
    isBackground = true;
    bgTask = application->beginBackgroundTaskWithExpirationHandler([this, application] {
        application->endBackgroundTask(bgTask);
        bgTask = Application::kBackgroundTaskInvalid;
    });
    // The backup loop that would run in this task arrives with the backup work; with nothing to
    // run, the task ends at once rather than being held open.
    application->endBackgroundTask(bgTask);
    bgTask = Application::kBackgroundTaskInvalid;
}

void MemoAppDelegate::applicationWillEnterForeground(Application*) {
    // Failures leave the session as the system has it.
    AudioSessionObject& session = AudioSessionObject::sharedInstance();
    session.setCategory(AudioSessionObject::kCategoryPlayAndRecord);
    session.setActive(true);
    isBackground = false;
}

void MemoAppDelegate::applicationWillTerminate(Application*) {
    // A take still open is finished, so its file is whole; it waits in the temporary folder and
    // is offered at the next launch.
    if (viewController != nullptr && viewController->controller() != nullptr)
        viewController->controller()->finishTake();
    if (gDataManager != nullptr)
        gDataManager->writeEnvironment();
}

void MemoAppDelegate::offerUnfinishedTake() {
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
    DropboxSession* session = DropboxSession::sharedSession();
    if (session == nullptr || !session->handleOpenURL(url))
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
    QStringList parts;
    for (auto it = notification.begin(); it != notification.end(); ++it)
        parts << it.key() + " = " + it.value().toString();
    platformLog("Recieved Notification {%s}", parts.join("; ").toUtf8().constData());
}

void MemoAppDelegate::networkRequestStarted() {
    if (gNetworkRequestCount == 0) {
        if (Application* app = Application::sharedApplication())
            app->setNetworkActivityIndicatorVisible(true);
    }
    gNetworkRequestCount++;
}

void MemoAppDelegate::networkRequestStopped() {
    if (gNetworkRequestCount-- == 1) {
        if (Application* app = Application::sharedApplication())
            app->setNetworkActivityIndicatorVisible(false);
    }
}

void MemoAppDelegate::sessionDidReceiveAuthorizationFailure(const QString&) {}

void MemoAppDelegate::getCellListFromDB(const std::string& query) {
    RecordLists::fillMemoList(cellInfoList, query);
}

} // namespace tavrel

#pragma once

#include "DataManage/RecordLists.h"
#include "platform/dropbox/DropboxRestClient.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace tavrel {

class ApplicationWindow;
class BackupLoop;
class CloudDocuments;
class Reachability;
class RecordViewController;
class TakeRecovery;

class MemoAppDelegate : public QObject,
                        public ApplicationDelegate,
                        public DropboxSessionDelegate,
                        public DropboxNetworkRequestDelegate {
    Q_OBJECT
  public:
    // Thrown out of the launch when the memo database cannot be made or opened, after the
    // user was told: the program then ends with status 1.
    struct DatabaseCannotOpen : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    MemoAppDelegate();
    ~MemoAppDelegate() override;

    // Once per process, before any delegate exists: configures the rating prompt.
    static void initialize();

    bool didFinishLaunchingWithOptions(Application* application,
                                       const QVariantMap& launchOptions) override;
    void applicationWillResignActive(Application* application) override;
    void applicationDidEnterBackground(Application* application) override;
    void applicationWillEnterForeground(Application* application) override;
    void applicationWillTerminate(Application* application) override;
    bool handleOpenURL(Application* application, const QUrl& url) override;
    bool openURL(Application* application, const QUrl& url, const QString& sourceApplication,
                 const QVariant& annotation) override;
    void didReceiveLocalNotification(Application* application,
                                     const QVariantMap& notification) override;

    // Dropbox: the session made from the settings (a configuration problem is shown, not
    // fatal), the upload hook (nothing uploads yet), and the hooks around each request.
    void initDropBox();
    void uploadFile2Dropbox();
    void networkRequestStarted() override;
    void networkRequestStopped() override;
    void sessionDidReceiveAuthorizationFailure(DropboxSession* session,
                                               const std::string& userId) override;

    // Refills cellInfoList from a memo query (any thread); returns a copy of the new list.
    MemoCellList getCellListFromDB(const std::string& query);

    // Backups: the Wi-Fi monitor's handlers, and the setting of the loop's period.
    void reachabilityChanged(const Notification& notification);
    void updateInterfaceWithReachability(Reachability* reachability);
    void configureTextField(Reachability* reachability);
    static constexpr const char* kBackupPeriodKey = "backupPeriodSeconds";
    static constexpr double kDefaultBackupPeriod = 1800;
    BackupLoop* backupLoop() const { return backupLoop_.get(); }

    // Tells the user `message` on the record screen, as a take's notices are told (an alert).
    void showNoticeOnRecordScreen(const std::string& message);

    // Offers a take left unfinished by an earlier run (at launch).
    void offerUnfinishedTake();
    // At launch: lists again the memo files in Documents that have no row, mended whole. False
    // (nothing changed) when the memo rows cannot be read.
    static bool checkLibrary();
    // At launch, with the memo database held by another program: says so, tries again every
    // half second without holding up the screens, and checks the library once it is free.
    void waitForDatabase();
    static constexpr int kDatabaseRetryMs = 500;
    static constexpr int kDatabaseNoticeAfterMs = 30000; // then: still waiting, told once more

    QPointer<ApplicationWindow> window;
    QPointer<RecordViewController> viewController;
    Application::BackgroundTaskIdentifier bgTask = Application::kBackgroundTaskInvalid;
    std::atomic<bool> isSending{false};
    std::atomic<bool> isBackground{false};
    MemoCellList cellInfoList; // guarded by cellInfoMutex: the backup worker refills it
    std::mutex cellInfoMutex;
    QPointer<TakeRecovery> takeRecovery;
    std::unique_ptr<Reachability> hostReach, internetReach, wifiReach;

  private:
    // Takes the root screen of the window as the record screen.
    void connectRecordScreen();
    // Unhooks this delegate from the Dropbox session and client, which outlive it.
    void forgetDropbox();

    Application* application_ = nullptr;
    NotificationCenter::ObserverId reachabilityObserver_ = 0;
    QPointer<QTimer> databaseRetry_;
    QPointer<AlertView> databaseNotice_;
    std::unique_ptr<BackupLoop> backupLoop_;
};

} // namespace tavrel

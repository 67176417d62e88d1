#pragma once

#include "DataManage/RecordLists.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <string>

namespace tavrel {

class ApplicationWindow;
class RecordViewController;
class TakeRecovery;

class MemoAppDelegate : public QObject, public ApplicationDelegate {
    Q_OBJECT
  public:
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

    // Around each Dropbox network request.
    void networkRequestStarted();
    void networkRequestStopped();
    void sessionDidReceiveAuthorizationFailure(const QString& userId);

    // Refills cellInfoList from a memo query.
    void getCellListFromDB(const std::string& query);

    // Offers a take left unfinished by an earlier run (at launch).
    void offerUnfinishedTake();
    // At launch: lists again the memo files in Documents that have no row, mended whole.
    static void checkLibrary();

    QPointer<ApplicationWindow> window;
    QPointer<RecordViewController> viewController;
    Application::BackgroundTaskIdentifier bgTask = Application::kBackgroundTaskInvalid;
    std::atomic<bool> isSending{false};
    std::atomic<bool> isBackground{false};
    MemoCellList cellInfoList;
    QPointer<TakeRecovery> takeRecovery;

  private:
    // Takes the root screen of the window as the record screen.
    void connectRecordScreen();
};

} // namespace tavrel

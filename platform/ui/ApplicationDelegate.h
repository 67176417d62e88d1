#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

namespace tavrel {

class Application;

// Launch options key holding the URL the app was started with.
inline const QString kLaunchOptionsURLKey = QStringLiteral("UIApplicationLaunchOptionsURLKey");

// What the application tells its delegate. Every call comes on the main thread.
class ApplicationDelegate {
  public:
    virtual ~ApplicationDelegate() = default;

    virtual bool didFinishLaunchingWithOptions(Application* application,
                                               const QVariantMap& launchOptions) = 0;
    virtual void applicationWillResignActive(Application*) {}
    virtual void applicationDidEnterBackground(Application*) {}
    virtual void applicationWillEnterForeground(Application*) {}
    virtual void applicationDidBecomeActive(Application*) {}
    virtual void applicationWillTerminate(Application*) {}
    virtual bool handleOpenURL(Application*, const QUrl&) { return false; }
    virtual bool openURL(Application* application, const QUrl& url,
                         const QString& sourceApplication, const QVariant& annotation) {
        Q_UNUSED(sourceApplication);
        Q_UNUSED(annotation);
        return handleOpenURL(application, url);
    }
    virtual void didReceiveLocalNotification(Application*, const QVariantMap&) {}
};

} // namespace tavrel

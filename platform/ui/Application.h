#pragma once

#include <QObject>
#include <QUrl>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <map>

class QSocketNotifier;

namespace tavrel {

class ApplicationDelegate;
class ApplicationWindow;

// The running app: its window, its delegate and the state a phone platform keeps for it
// (icon badge, network activity indicator, background tasks, foreground/background).
class Application : public QObject {
    Q_OBJECT
  public:
    enum class State { Active, Inactive, Background };
    using BackgroundTaskIdentifier = std::uint32_t;
    static constexpr BackgroundTaskIdentifier kBackgroundTaskInvalid = 0;

    Application(ApplicationDelegate* delegate, ApplicationWindow* window,
                QObject* parent = nullptr);
    ~Application() override;

    static Application* sharedApplication();

    ApplicationDelegate* delegate() const { return delegate_; }
    ApplicationWindow* window() const { return window_; }

    // Runs the delegate's launch and shows the window; returns the delegate's answer. When the
    // answer is yes, a URL in the options is then handed to openURL from the event loop.
    bool launch(const QVariantMap& launchOptions);

    // Shows the window (restored if minimised) and raises it: another launch of the app.
    void bringToFront();

    int applicationIconBadgeNumber() const { return badge_; }
    void setApplicationIconBadgeNumber(int number);

    void setNetworkActivityIndicatorVisible(bool visible);
    bool isNetworkActivityIndicatorVisible() const;

    BackgroundTaskIdentifier
    beginBackgroundTaskWithExpirationHandler(std::function<void()> handler);
    void endBackgroundTask(BackgroundTaskIdentifier identifier);
    std::size_t backgroundTaskCount() const { return tasks_.size(); }

    State applicationState() const { return state_; }

    // Transitions; called when the window is minimised, hidden or shown again, and by tests.
    void enterBackground();
    void enterForeground();

    // An incoming URL (from the command line or a second launch).
    bool openURL(const QUrl& url, const QString& sourceApplication = QString());

    // Quits the event loop; the delegate hears applicationWillTerminate before the loop ends.
    void terminate();

    // SIGINT and SIGTERM quit through terminate().
    void installQuitSignalHandlers();

  signals:
    void didEnterBackground();
    void willEnterForeground();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void windowVisibilityChanged();
    void aboutToQuit();

    ApplicationDelegate* delegate_;
    ApplicationWindow* window_;
    int badge_ = 0;
    State state_ = State::Active;
    std::map<BackgroundTaskIdentifier, std::function<void()>> tasks_;
    BackgroundTaskIdentifier nextTask_ = 1;
    bool terminated_ = false;
    QSocketNotifier* signalNotifier_ = nullptr;
};

} // namespace tavrel

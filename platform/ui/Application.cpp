/*
 * Wraps the app's lifecycle around a delegate. Launch runs the delegate's launch, shows the window
 * and queues any start URL. The window's show, hide and minimise events, filtered here, become
 * background and foreground transitions once the event loop has applied them. Quitting comes from
 * terminate, the core application's aboutToQuit or a signal, and always ends in aboutToQuit. That
 * tells the delegate once and fires every pending background task's expiration handler.
 */
#include "Application.h"

#include "ApplicationDelegate.h"
#include "ApplicationWindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <QWidget>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tavrel {

namespace {
Application* gSharedApplication = nullptr;
int gSignalPipe[2] = {-1, -1};

// The pipe is non-blocking, so a handler that finds it full drops its byte instead of hanging; one
// waiting byte is enough to quit.
void onQuitSignal(int) {
    const char byte = 1;
    // Only async-signal-safe work here; the event loop picks it up from the pipe.
    [[maybe_unused]] ssize_t n = ::write(gSignalPipe[1], &byte, 1);
}
} // namespace

Application::Application(ApplicationDelegate* delegate, ApplicationWindow* window, QObject* parent)
    : QObject(parent), delegate_(delegate), window_(window) {
    gSharedApplication = this;
    if (window_ != nullptr)
        window_->installEventFilter(this);
    if (QCoreApplication* core = QCoreApplication::instance())
        connect(core, &QCoreApplication::aboutToQuit, this, &Application::aboutToQuit);
}

Application::~Application() {
    if (gSharedApplication == this)
        gSharedApplication = nullptr;
    // Once the notifier is gone, nothing reads the pipe, so a signal would only fill it; restoring
    // the default actions lets these signals end the process again.
    if (signalNotifier_ != nullptr) {
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGHUP, SIG_DFL);
    }
}

Application* Application::sharedApplication() {
    return gSharedApplication;
}

bool Application::launch(const QVariantMap& launchOptions) {
    const bool result = delegate_->didFinishLaunchingWithOptions(this, launchOptions);
    if (window_ != nullptr)
        window_->makeKeyAndVisible();
    // Becoming active is reported whatever the delegate answered.
    delegate_->applicationDidBecomeActive(this);
    // A launch the delegate went through with still owes it the URL it was started with: it
    // arrives through the incoming-URL handler once the launch is over.
    const QUrl url = launchOptions.value(kLaunchOptionsURLKey).toUrl();
    if (result && !url.isEmpty())
        QMetaObject::invokeMethod(
            this, [this, url] { openURL(url); }, Qt::QueuedConnection);
    return result;
}

void Application::bringToFront() {
    if (window_ == nullptr || terminated_)
        return;
    if (window_->isMinimized())
        window_->showNormal();
    window_->makeKeyAndVisible();
}

void Application::setApplicationIconBadgeNumber(int number) {
    badge_ = number;
}

void Application::setNetworkActivityIndicatorVisible(bool visible) {
    if (window_ != nullptr)
        window_->setNetworkActivityIndicatorVisible(visible);
}

bool Application::isNetworkActivityIndicatorVisible() const {
    return window_ != nullptr && window_->isNetworkActivityIndicatorVisible();
}

Application::BackgroundTaskIdentifier
Application::beginBackgroundTaskWithExpirationHandler(std::function<void()> handler) {
    // Identifiers count up from 1, so kBackgroundTaskInvalid (0) is not handed out before the
    // counter wraps.
    const BackgroundTaskIdentifier id = nextTask_++;
    tasks_[id] = std::move(handler);
    return id;
}

void Application::endBackgroundTask(BackgroundTaskIdentifier identifier) {
    // Ending an unknown or already ended task does nothing.
    tasks_.erase(identifier);
}

void Application::enterBackground() {
    if (state_ == State::Background || terminated_)
        return;
    delegate_->applicationWillResignActive(this);
    // State goes straight from Active to Background here; Inactive is only passed through on the
    // way back.
    state_ = State::Background;
    delegate_->applicationDidEnterBackground(this);
    emit didEnterBackground();
}

void Application::enterForeground() {
    if (state_ != State::Background || terminated_)
        return;
    // While willEnterForeground runs, applicationState reads Inactive; it becomes Active only just
    // before didBecomeActive.
    state_ = State::Inactive;
    delegate_->applicationWillEnterForeground(this);
    emit willEnterForeground();
    state_ = State::Active;
    delegate_->applicationDidBecomeActive(this);
}

bool Application::openURL(const QUrl& url, const QString& sourceApplication) {
    return delegate_->openURL(this, url, sourceApplication, QVariant());
}

void Application::terminate() {
    // Without a core application no aboutToQuit signal will come, so the delegate is told
    // directly.
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::quit();
    else
        aboutToQuit();
}

void Application::aboutToQuit() {
    // The flag makes this run once, however quitting is reached, and turns later transitions and
    // bringToFront into no-ops.
    if (terminated_)
        return;
    terminated_ = true;
    delegate_->applicationWillTerminate(this);
    // Background work gets its expiration call rather than being waited for.
    auto tasks = std::move(tasks_);
    tasks_.clear();
    for (auto& [id, handler] : tasks) {
        if (handler)
            handler();
    }
}

void Application::installQuitSignalHandlers() {
    if (signalNotifier_ != nullptr)
        return;
    // The pipe is made once per process and kept; if it can't be made, no handler is installed and
    // signals keep their default action.
    if (gSignalPipe[0] < 0 && ::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    signalNotifier_ = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, this);
    connect(signalNotifier_, &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        // Drains every byte, so several signals before the loop wakes lead to one terminate.
        while (::read(gSignalPipe[0], buffer, sizeof buffer) > 0) {
        }
        terminate();
    });
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A closed terminal or an ended session quits as cleanly as SIGTERM.
    sigaction(SIGHUP, &action, nullptr);
}

bool Application::eventFilter(QObject* watched, QEvent* event) {
    // Each show, hide or state change queues one visibility check; the event itself is passed on,
    // never consumed.
    switch (event->type()) {
    case QEvent::WindowStateChange:
    case QEvent::Hide:
    case QEvent::Show:
        // Decide after the window system has applied the change.
        QMetaObject::invokeMethod(this, &Application::windowVisibilityChanged,
                                  Qt::QueuedConnection);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void Application::windowVisibilityChanged() {
    if (window_ == nullptr || terminated_)
        return;
    // Shown and not minimised asks for the foreground, which does nothing unless the state was
    // Background: a restore from minimised goes Background to Active, a first show while Active
    // changes nothing.
    const bool away = window_->isHidden() || window_->isMinimized();
    if (away)
        enterBackground();
    else
        enterForeground();
}

} // namespace tavrel

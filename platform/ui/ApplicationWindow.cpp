#include "ApplicationWindow.h"

#include "ViewController.h"

#include "platform/device/DeviceProfile.h"

#include <QLabel>
#include <QStackedLayout>

namespace tavrel {

ApplicationWindow::ApplicationWindow(QWidget* parent) : QWidget(parent) {
    setObjectName("window");
    setWindowTitle("Tavrel");
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    activityIndicator_ = new QLabel(QStringLiteral("\u25CC"), this);
    activityIndicator_->setObjectName("networkActivityIndicator");
    activityIndicator_->setToolTip("Network activity");
    activityIndicator_->hide();
    applyDeviceProfile();
}

ApplicationWindow::~ApplicationWindow() {
    // Top first, so each screen still has its presenter while it goes.
    while (!screens_.empty()) {
        delete screens_.back().data();
        screens_.pop_back();
    }
}

ApplicationWindow* ApplicationWindow::windowOf(const QWidget* widget) {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (auto* window = qobject_cast<const ApplicationWindow*>(w))
            return const_cast<ApplicationWindow*>(window);
    }
    return nullptr;
}

void ApplicationWindow::applyDeviceProfile() {
    const DeviceProfile& device = DeviceProfile::current();
    setFixedSize(static_cast<int>(device.screenWidthPoints),
                 static_cast<int>(device.screenHeightPoints));
    activityIndicator_->setGeometry(width() - 22, 2, 20, 16);
}

void ApplicationWindow::setRootViewController(ViewController* controller) {
    const bool wasShown = appeared_;
    if (!screens_.empty() && wasShown && screens_.back() != nullptr)
        screens_.back()->viewWillDisappear(false);
    while (!screens_.empty()) {
        delete screens_.back().data();
        screens_.pop_back();
    }
    if (controller == nullptr)
        return;
    // Like a platform window, the root's view loads when the window first shows, so a root
    // replaced during launch never loads at all.
    if (wasShown)
        controller->view();
    stack_->addWidget(controller);
    stack_->setCurrentWidget(controller);
    screens_.emplace_back(controller);
    activityIndicator_->raise();
    if (wasShown) {
        controller->viewWillAppear(false);
        controller->viewDidAppear(false);
    }
}

ViewController* ApplicationWindow::rootViewController() const {
    return screens_.empty() ? nullptr : screens_.front().data();
}

ViewController* ApplicationWindow::topViewController() const {
    return screens_.empty() ? nullptr : screens_.back().data();
}

void ApplicationWindow::makeKeyAndVisible() {
    show();
    raise();
    activateWindow();
}

void ApplicationWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (appeared_)
        return;
    appeared_ = true;
    if (ViewController* top = topViewController()) {
        top->view();
        top->viewWillAppear(false);
        top->viewDidAppear(false);
    }
}

void ApplicationWindow::present(ViewController* presenter, ViewController* controller,
                                bool animated) {
    if (presenter != topViewController())
        return;
    controller->view();
    presenter->viewWillDisappear(animated);
    controller->viewWillAppear(animated);
    presenter->presented_ = controller;
    controller->presenting_ = presenter;
    stack_->addWidget(controller);
    stack_->setCurrentWidget(controller);
    screens_.emplace_back(controller);
    activityIndicator_->raise();
    presenter->viewDidDisappear(animated);
    controller->viewDidAppear(animated);
}

void ApplicationWindow::dismiss(ViewController* controller, bool animated) {
    // Whatever the dismissed screen presented goes with it.
    while (!screens_.empty() && screens_.back() != controller) {
        ViewController* top = screens_.back();
        screens_.pop_back();
        if (top != nullptr) {
            top->viewWillDisappear(animated);
            top->deleteLater();
        }
    }
    if (screens_.empty())
        return;
    ViewController* presenter = controller->presenting_;
    controller->viewWillDisappear(animated);
    if (presenter != nullptr) {
        presenter->view(); // reloads a view released while it was covered
        presenter->viewWillAppear(animated);
    }
    screens_.pop_back();
    stack_->removeWidget(controller);
    controller->hide();
    if (presenter != nullptr) {
        presenter->presented_ = nullptr;
        stack_->setCurrentWidget(presenter);
    }
    controller->presenting_ = nullptr;
    controller->viewDidDisappear(animated);
    if (presenter != nullptr)
        presenter->viewDidAppear(animated);
    controller->deleteLater();
}

void ApplicationWindow::setNetworkActivityIndicatorVisible(bool visible) {
    activityIndicator_->setVisible(visible);
    if (visible)
        activityIndicator_->raise();
}

bool ApplicationWindow::isNetworkActivityIndicatorVisible() const {
    return !activityIndicator_->isHidden();
}

} // namespace tavrel

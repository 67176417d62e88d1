#include "ApplicationWindow.h"

#include "AlertView.h"

#include "FocusRing.h"
#include "ScreenLens.h"
#include "ViewController.h"

#include "platform/device/DeviceProfile.h"

#include <QEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QStackedLayout>

#include <algorithm>
#include <cmath>

namespace tavrel {

ApplicationWindow::ApplicationWindow(QWidget* parent) : QWidget(parent) {
    setObjectName("window");
    setWindowTitle("Tavrel");
    screen_ = new QWidget(this);
    screen_->setObjectName("deviceScreen");
    stack_ = new QStackedLayout(screen_);
    stack_->setContentsMargins(0, 0, 0, 0);
    activityIndicator_ = new QLabel(QStringLiteral("\u25CC"), screen_);
    activityIndicator_->setObjectName("networkActivityIndicator");
    activityIndicator_->setToolTip("Network activity");
    activityIndicator_->hide();
    focusRing_ = new FocusRing(screen_);
    lens_ = new ScreenLens(screen_, this);
    lens_->hide();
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
    const QSize points(static_cast<int>(device.screenWidthPoints),
                       static_cast<int>(device.screenHeightPoints));
    screen_->setFixedSize(points);
    activityIndicator_->setGeometry(points.width() - 22, 2, 20, 16);
    setMinimumSize(minimumSizeHint());
    QSize size = points;
    // A monitor with no room for the whole screen gets it smaller, with room for the title.
    if (const QScreen* monitor = QWidget::screen()) {
        const QSize room = monitor->availableGeometry().size();
        if (size.width() > room.width() || size.height() > room.height())
            size =
                points.scaled(room - QSize(16, 48), Qt::KeepAspectRatio).expandedTo(minimumSize());
    }
    resize(size);
    placeScreen();
}

QSize ApplicationWindow::sizeHint() const {
    return screen_->size();
}

QSize ApplicationWindow::minimumSizeHint() const {
    return screen_->size() / 2;
}

QRect ApplicationWindow::screenArea() const {
    const QSize shown = (QSizeF(screen_->size()) * scale_).toSize();
    return QRect(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
}

void ApplicationWindow::placeScreen() {
    const QSize points = screen_->size();
    if (points.isEmpty())
        return;
    const double fit =
        std::min(double(width()) / points.width(), double(height()) / points.height());
    // A window one screen wide or tall shows the screen as laid out, letterboxed if need be.
    scale_ = std::abs(fit - 1) < 1e-9 ? 1.0 : fit;
    const QRect area = screenArea();
    if (scale_ == 1.0) {
        lens_->hide();
        screen_->move(area.topLeft());
        return;
    }
    // The screen's widgets stay at their size under the lens, which shows them scaled; centred
    // like the picture, so a popup of theirs opens about where it belongs.
    screen_->move((width() - points.width()) / 2, (height() - points.height()) / 2);
    lens_->setGeometry(rect());
    lens_->setPlacement(area, scale_);
    lens_->show();
    lens_->raise();
}

QPixmap ApplicationWindow::grabScreen() const {
    return screen_->grab();
}

void ApplicationWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeScreen();
}

void ApplicationWindow::paintEvent(QPaintEvent* event) {
    // The bars beside a screen shown as laid out look like those round a scaled one.
    QPainter painter(this);
    const QRegion bars = QRegion(rect()) - QRegion(screenArea());
    for (const QRect& bar : bars.intersected(event->region()))
        painter.fillRect(bar, ScreenLens::barColour());
}

bool ApplicationWindow::event(QEvent* event) {
    // Something in the window is to be repainted: under the lens, that may be the screen.
    if (event->type() == QEvent::UpdateRequest && lens_->isVisible())
        lens_->scheduleRefresh();
    return QWidget::event(event);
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
    raiseOverlays();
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
    raiseOverlays();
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
        raiseOverlays();
    }
    controller->presenting_ = nullptr;
    controller->viewDidDisappear(animated);
    if (presenter != nullptr)
        presenter->viewDidAppear(animated);
    controller->deleteLater();
}

void ApplicationWindow::raiseOverlays() {
    // A screen made current is raised over its siblings: what is drawn over every screen goes
    // back on top, an alert (such as a question about a recording) above all.
    activityIndicator_->raise();
    AlertView::raiseVisibleAlerts();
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

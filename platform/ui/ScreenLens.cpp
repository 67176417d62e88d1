#include "ScreenLens.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

#include <cmath>

namespace tavrel {

ScreenLens::ScreenLens(QWidget* screen, QWidget* parent) : QWidget(parent), screen_(screen) {
    setObjectName("screenLens");
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true); // pointer shapes, and widgets that follow the pointer
    refreshSoon_.setSingleShot(true);
    refreshSoon_.setInterval(0);
    connect(&refreshSoon_, &QTimer::timeout, this, [this] { refresh(); });
}

void ScreenLens::setPlacement(const QRect& area, double scale) {
    area_ = area;
    scale_ = scale;
    // Drawn from the event loop: drawing the screen lays it out, which may resize this window
    // while it is being placed.
    refreshSoon_.start();
    update();
}

void ScreenLens::scheduleRefresh() {
    if (isVisible() && !refreshSoon_.isActive())
        refreshSoon_.start();
}

bool ScreenLens::refresh() {
    if (area_.isEmpty() || screen_ == nullptr || refreshing_)
        return false;
    refreshing_ = true;
    const struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{refreshing_};
    // Drawn at the monitor's density through a scaled painter: text and vector artwork are
    // drawn at the shown size, and the toolkit's own artwork (Images::draw, the meter) is
    // rendered for the pixels the painter's transform covers, not stretched from a picture at
    // the screen's own size.
    const qreal density = devicePixelRatioF();
    QImage picture(
        QSize(int(std::ceil(area_.width() * density)), int(std::ceil(area_.height() * density))),
        QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(density);
    picture.fill(palette().color(QPalette::Window));
    {
        QPainter painter(&picture);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                               QPainter::TextAntialiasing);
        painter.scale(double(area_.width()) / screen_->width(),
                      double(area_.height()) / screen_->height());
        screen_->render(&painter, QPoint(), QRegion(),
                        QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    if (picture == picture_)
        return false;
    picture_ = picture;
    update(area_);
    return true;
}

QPointF ScreenLens::toScreen(const QPointF& lensPoint) const {
    return (lensPoint - QPointF(area_.topLeft())) / scale_;
}

QPointF ScreenLens::fromScreen(const QPointF& screenPoint) const {
    return screenPoint * scale_ + QPointF(area_.topLeft());
}

void ScreenLens::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Letterbox bars round the screen, which keeps its aspect.
    const QRegion bars = QRegion(rect()) - QRegion(area_);
    for (const QRect& bar : bars.intersected(event->region()))
        painter.fillRect(bar, barColour());
    // Only ever inside the area: a picture from before a resize is stretched to it until the
    // new one is drawn, never left over the bars.
    if (!picture_.isNull())
        painter.drawImage(QRectF(area_), picture_, QRectF(picture_.rect()));
}

QWidget* ScreenLens::widgetAt(const QPointF& lensPoint, QPointF* local) const {
    const QPointF point = toScreen(lensPoint);
    QWidget* target = screen_->childAt(point.toPoint());
    if (target == nullptr)
        target = screen_;
    *local = target->mapFrom(screen_, point);
    return target;
}

void ScreenLens::forwardMouse(QMouseEvent* event) {
    QPointF local;
    QWidget* target = nullptr;
    const bool press =
        event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
    if (press || pressed_ == nullptr) {
        target = widgetAt(event->position(), &local);
        if (!area_.contains(event->position().toPoint()) && press)
            return; // a press on the bars reaches nothing
    } else {
        target = pressed_;
        local = target->mapFrom(screen_, toScreen(event->position()));
    }
    if (event->type() == QEvent::MouseMove && event->buttons() == Qt::NoButton) {
        // The pointer takes the shape of what it is over (a text beam over a field).
        for (QWidget* w = target; w != nullptr; w = w->parentWidget()) {
            if (w->testAttribute(Qt::WA_SetCursor) || w == screen_) {
                if (cursor().shape() != w->cursor().shape())
                    setCursor(w->cursor());
                break;
            }
        }
        if (!target->hasMouseTracking())
            return;
    }
    if (press) {
        pressed_ = target;
        // As a click on the widget itself would: the nearest that takes focus by click.
        for (QWidget* w = target; w != nullptr && w != screen_->parentWidget();
             w = w->parentWidget()) {
            if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus) {
                if (!w->hasFocus())
                    w->setFocus(Qt::MouseFocusReason);
                break;
            }
        }
    }
    QPointer<QWidget> receiver = target;
    QMouseEvent forwarded(event->type(), local, target->mapTo(target->window(), local),
                          target->mapToGlobal(local), event->button(), event->buttons(),
                          event->modifiers(), event->pointingDevice());
    QCoreApplication::sendEvent(target, &forwarded);
    if (event->type() == QEvent::MouseButtonRelease && event->buttons() == Qt::NoButton)
        pressed_ = nullptr;
    event->setAccepted(true);
    scheduleRefresh();
}

void ScreenLens::forwardWheel(QWheelEvent* event) {
    QPointF local;
    QWidget* target = widgetAt(event->position(), &local);
    QWheelEvent forwarded(local, target->mapToGlobal(local), event->pixelDelta(),
                          event->angleDelta(), event->buttons(), event->modifiers(), event->phase(),
                          event->inverted(), event->source(), event->pointingDevice());
    QCoreApplication::sendEvent(target, &forwarded);
    scheduleRefresh();
}

void ScreenLens::forwardContextMenu(QContextMenuEvent* event) {
    QPointF local;
    QWidget* target = widgetAt(event->pos(), &local);
    QContextMenuEvent forwarded(event->reason(), local.toPoint(), event->globalPos(),
                                event->modifiers());
    QCoreApplication::sendEvent(target, &forwarded);
    scheduleRefresh();
}

bool ScreenLens::showToolTip(QHelpEvent* event) {
    QPointF local;
    for (QWidget* w = widgetAt(event->pos(), &local); w != nullptr && w != this;
         w = w->parentWidget()) {
        if (!w->toolTip().isEmpty()) {
            QToolTip::showText(event->globalPos(), w->toolTip(), this);
            return true;
        }
    }
    QToolTip::hideText();
    return true;
}

bool ScreenLens::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        forwardMouse(static_cast<QMouseEvent*>(event));
        return true;
    case QEvent::Wheel:
        forwardWheel(static_cast<QWheelEvent*>(event));
        return true;
    case QEvent::ContextMenu:
        forwardContextMenu(static_cast<QContextMenuEvent*>(event));
        return true;
    case QEvent::ToolTip:
        return showToolTip(static_cast<QHelpEvent*>(event));
    default:
        return QWidget::event(event);
    }
}

} // namespace tavrel

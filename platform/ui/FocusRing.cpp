/*
 * Draws a two-tone ring round the focused widget inside one scope widget, as a separate child
 * masked to just the band. An application-wide event filter uses focus changes to choose the
 * target. It also follows move, resize, show, hide and reparent events of the target and its
 * ancestors to keep the ring on it. Keyboard focus rings any widget, while focus from the mouse,
 * window activation or a popup rings only widgets that take text. Table views are never ringed.
 */
#include "FocusRing.h"

#include "TableView.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace tavrel {

namespace {
// A combo box counts only when editable; spin boxes count since they take typed values.
bool takesText(const QWidget* widget) {
    if (auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->isEditable();
    return qobject_cast<const QLineEdit*>(widget) != nullptr ||
           qobject_cast<const QTextEdit*>(widget) != nullptr ||
           qobject_cast<const QPlainTextEdit*>(widget) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(widget) != nullptr;
}
} // namespace

FocusRing::FocusRing(QWidget* scope) : QWidget(scope), scope_(scope) {
    setObjectName("focusRing");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoChildEventsForParent);
    setFocusPolicy(Qt::NoFocus);
    hide();
    // Watches every widget in the application; the destructor removes the filter again.
    qApp->installEventFilter(this);
}

FocusRing::~FocusRing() {
    if (qApp != nullptr)
        qApp->removeEventFilter(this);
}

bool FocusRing::inScope(const QWidget* widget) const {
    return widget != nullptr && widget != this && scope_ != nullptr &&
           (widget == scope_ || scope_->isAncestorOf(widget));
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
        // The target or one of its parents moved, or shows or hides: so does the ring.
        if (target_ != nullptr && watched->isWidgetType() && watched != this &&
            (watched == target_ || static_cast<QWidget*>(watched)->isAncestorOf(target_)))
            place();
        // Events always go on to their receiver: the ring only observes.
        return false;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        break;
    default:
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!inScope(widget))
        return false;
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (qobject_cast<TableView*>(widget) != nullptr)
        widget->update(); // its selected row draws or drops the ring
    // Focus lost because the window was deactivated or a popup opened keeps the ring, so it is
    // still there on return; any other loss clears it.
    if (event->type() == QEvent::FocusIn)
        focusEntered(widget, reason);
    else if (widget == target_ && reason != Qt::ActiveWindowFocusReason &&
             reason != Qt::PopupFocusReason)
        setTarget(nullptr);
    return false;
}

void FocusRing::focusEntered(QWidget* widget, Qt::FocusReason reason) {
    if (reason == Qt::ActiveWindowFocusReason && widget == target_)
        return; // back from another window: the ring stays as it was
    // Tabbing onto a button rings it, clicking it doesn't, and clicking into a line edit does.
    const bool byPointer = reason == Qt::MouseFocusReason ||
                           reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
    const bool ringed =
        qobject_cast<TableView*>(widget) == nullptr && (takesText(widget) || !byPointer);
    setTarget(ringed ? widget : nullptr);
}

void FocusRing::setTarget(QWidget* widget) {
    target_ = widget;
    place();
}

void FocusRing::place() {
    // A hidden target hides the ring; a later Show on it or an ancestor places it again through
    // the filter.
    if (target_ == nullptr || scope_ == nullptr || !target_->isVisible()) {
        hide();
        return;
    }
    // The target's rect in scope coordinates, grown by kWidth on every side.
    const QRect around(target_->mapTo(scope_, QPoint(0, 0)), target_->size());
    const QRect outer = around.adjusted(-kWidth, -kWidth, kWidth, kWidth);
    setGeometry(outer);
    // Only the band round the widget: what is inside stays the widget's own.
    setMask(QRegion(rect()) - QRegion(rect().adjusted(kWidth, kWidth, -kWidth, -kWidth)));
    show();
    raise();
    update();
}

QColor FocusRing::lightColour() {
    return Qt::white;
}

QColor FocusRing::edgeColour() {
    return QColor(17, 20, 28);
}

void FocusRing::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    if (target_ == nullptr)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // Pens on pixel centres, so the straight sides stay whole pixels at 1x.
    const QRectF band = QRectF(rect());
    // Each pen is inset by half its width so its stroke lies wholly inside the band: the dark edge
    // outermost, the light line just inside it.
    const qreal edge = kEdgeWidth / 2.0;
    painter.setPen(QPen(edgeColour(), kEdgeWidth));
    painter.drawRoundedRect(band.adjusted(edge, edge, -edge, -edge), 4, 4);
    const qreal light = kEdgeWidth + kLightWidth / 2.0;
    painter.setPen(QPen(lightColour(), kLightWidth));
    painter.drawRoundedRect(band.adjusted(light, light, -light, -light), 3, 3);
}

} // namespace tavrel

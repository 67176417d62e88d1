/*
 * A slider holding one end of the trimmed part in whole milliseconds. setSeconds and seconds
 * convert to and from seconds. Arrow keys map to the single step (100 ms) and the page step (1000
 * ms). Every value change refreshes the accessible description through timeText, and any change
 * repaints. It ignores the mouse, because its owner places it and sets its value. It paints a
 * 2-pixel bar down its middle with a grip at the top and the bottom, on the side its object name
 * marks as start or end.
 */
#include "TrimHandle.h"

#include "platform/ui/ScaledSliderAccessible.h"

#include <QKeyEvent>
#include <QPainter>

#include <cmath>

namespace tavrel {

namespace {

// Colour of both the bar and the grips.
const QColor kBar(0x2b, 0x2e, 0x35);

} // namespace

TrimHandle::TrimHandle(const QString& name, QWidget* parent)
    : QAbstractSlider(parent), name_(name) {
    // Heard in seconds, with the time as its text; set before anything asks a screen reader.
    setProperty(ScaledSliderAccessible::kScaleProperty, 0.001);
    // paintEvent reads this name to pick the grips' side; any name other than "Start" gives the
    // end look.
    setObjectName(name == "Start" ? "startHandle" : "endHandle");
    setOrientation(Qt::Horizontal);
    setFocusPolicy(Qt::StrongFocus);
    setSingleStep(kStepMs);
    setPageStep(kBigStepMs);
    // The owner maps the mouse over the whole strip to times.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(name);
    setToolTip(name + " of the part kept: ← → a tenth of a second, Shift+← → a second");
    setAccessibleDescription(timeText(0));
}

void TrimHandle::setSeconds(double seconds) {
    // Rounds to the nearest millisecond, for example 1.9 s to 1900. QAbstractSlider then clamps
    // the value to the current range.
    setValue(static_cast<int>(std::lround(seconds * 1000.0)));
}

QString TrimHandle::timeText(double seconds) {
    // Negative times show as zero. Example: 65.3 s gives 653 tenths, so 653/600 = 1 minute, (65 %
    // 60) = 05 seconds and 3 tenths: "1:05.3".
    const long tenths = std::lround(std::max(0.0, seconds) * 10.0);
    return QString("%1:%2.%3")
        .arg(tenths / 600)
        .arg((tenths / 10) % 60, 2, 10, QChar('0'))
        .arg(tenths % 10);
}

void TrimHandle::keyPressEvent(QKeyEvent* event) {
    // Left and Down decrease the value, Right and Up increase it. Other keys, Home and End among
    // them, go to the base class; only the keys handled here are accepted.
    const bool shifted = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        triggerAction(shifted ? SliderPageStepSub : SliderSingleStepSub);
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        triggerAction(shifted ? SliderPageStepAdd : SliderSingleStepAdd);
        break;
    default:
        QAbstractSlider::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TrimHandle::sliderChange(SliderChange change) {
    // The description follows value changes only, but any change, range changes included,
    // repaints.
    QAbstractSlider::sliderChange(change);
    if (change == SliderValueChange)
        setAccessibleDescription(timeText(seconds()));
    update();
}

void TrimHandle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double middle = width() / 2.0;
    const QSizeF grip = gripSize(height());
    painter.fillRect(QRectF(middle - 1.0, 0, 2.0, height()), kBar);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kBar);
    // Grips at both ends, pointing into the part kept.
    const bool start = objectName() == "startHandle";
    for (const double top : {0.0, height() - grip.height()}) {
        const QRectF box(QPointF(start ? middle - 1.0 : middle + 1.0 - grip.width(), top), grip);
        painter.drawRoundedRect(box, grip.width() / 3, grip.width() / 3);
    }
}

QSizeF TrimHandle::gripSize(int height) {
    // Example: height 96 gives grips max(8, 12) = 12 wide and max(12, 16) = 16 high, and widthFor
    // gives 12 × 2 + 2 = 26: a grip's room either side of the 2-pixel bar.
    return QSizeF(std::max(8, height / 8), std::max(12, height / 6));
}

int TrimHandle::widthFor(int height) {
    return static_cast<int>(gripSize(height).width()) * 2 + 2;
}

} // namespace tavrel

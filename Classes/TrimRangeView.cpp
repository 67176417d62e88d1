/*
 * A waveform view with two TrimHandle children that mark the part to keep in milliseconds. Every
 * value change of either handle goes through handleMoved. It narrows each handle's range so the
 * start stays at least kShortestMs before the end, tells the waveform the kept span, repositions
 * both handles and emits rangeChanged. A mouse press picks the nearer handle and drags it.
 * showMemo resets both handles to the memo's ends with their signals blocked, then makes a single
 * handleMoved call.
 */
#include "TrimRangeView.h"

#include "TrimHandle.h"
#include "edit/MemoTrimmer.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace tavrel {

namespace {

// The shortest trim, converted from MemoTrimmer's seconds to whole milliseconds.
constexpr int kShortestMs = static_cast<int>(MemoTrimmer::kShortestSeconds * 1000);

} // namespace

TrimRangeView::TrimRangeView(QWidget* parent)
    : WaveformView(parent), start_(new TrimHandle("Start", this)),
      end_(new TrimHandle("End", this)) {
    setObjectName("trimRange");
    setAccessibleName("Part to keep");
    setCursor(Qt::SizeHorCursor);
    for (TrimHandle* handle : {start_, end_})
        connect(handle, &TrimHandle::valueChanged, this, &TrimRangeView::handleMoved);
    // With no memo, both handles get empty ranges at 0, are disabled and are hidden.
    showMemo(std::nullopt);
}

void TrimRangeView::showMemo(std::optional<MemoPeaks> peaks) {
    // Flooring to whole milliseconds keeps the end's maximum within the memo: 2.3456 s gives 2345.
    const int length = peaks ? static_cast<int>(std::floor(peaks->seconds() * 1000.0)) : 0;
    setPeaks(std::move(peaks));
    const QSignalBlocker quietStart(start_);
    const QSignalBlocker quietEnd(end_);
    // Ranges first, so neither value is clamped by the other's old one.
    start_->setRange(0, std::max(0, length - kShortestMs));
    end_->setRange(std::min(kShortestMs, length), length);
    start_->setValue(0);
    end_->setValue(length);
    for (TrimHandle* handle : {start_, end_})
        handle->setEnabled(length >= kShortestMs);
    handleMoved();
}

double TrimRangeView::start() const {
    return start_->seconds();
}

double TrimRangeView::end() const {
    return end_->seconds();
}

void TrimRangeView::setRange(double start, double end) {
    start_->setSeconds(start);
    end_->setSeconds(end);
}

// With signals blocked, narrowing a range that clamps a value does not re-enter here. The start's
// maximum is set first, so the end's minimum is taken from the start value after any clamp. It is
// capped at the end's maximum, so the minimum never passes the maximum. Each call recomputes both
// bounds from the current values, so moving the start left lowers the end's minimum again.
void TrimRangeView::handleMoved() {
    // Each handle's room ends where the other's begins.
    {
        const QSignalBlocker quietStart(start_);
        const QSignalBlocker quietEnd(end_);
        start_->setMaximum(std::max(0, end_->value() - kShortestMs));
        end_->setMinimum(std::min(end_->maximum(), start_->value() + kShortestMs));
    }
    setKept(std::make_pair(start(), end()));
    placeHandles();
    emit rangeChanged(start(), end());
}

// Each handle is centred on the x of its time and is hidden while no memo is shown.
void TrimRangeView::placeHandles() {
    const int wide = TrimHandle::widthFor(height());
    for (TrimHandle* handle : {start_, end_}) {
        const int x = static_cast<int>(std::lround(xAt(handle->seconds())));
        handle->setGeometry(x - wide / 2, 0, wide, height());
        handle->setVisible(peaks().has_value());
    }
}

void TrimRangeView::moveHandleTo(TrimHandle* handle, double x) {
    handle->setSeconds(secondsAt(x));
}

// With no memo, a button other than the left one, or disabled handles, the press goes to the base
// class. Otherwise the nearer handle takes the focus, so the arrows then move it. It is moved to
// the pointer, within its range.
void TrimRangeView::mousePressEvent(QMouseEvent* event) {
    if (!peaks() || event->button() != Qt::LeftButton || !start_->isEnabled()) {
        WaveformView::mousePressEvent(event);
        return;
    }
    const double x = event->position().x();
    const double toStart = std::abs(x - xAt(start()));
    const double toEnd = std::abs(x - xAt(end()));
    // Between equal distances, the side the pointer is on.
    dragged_ = toStart < toEnd || (toStart == toEnd && x < xAt(start())) ? start_ : end_;
    dragged_->setFocus(Qt::MouseFocusReason);
    moveHandleTo(dragged_, x);
    event->accept();
}

// Moves the handle only while a press has picked one.
void TrimRangeView::mouseMoveEvent(QMouseEvent* event) {
    if (dragged_ == nullptr) {
        WaveformView::mouseMoveEvent(event);
        return;
    }
    moveHandleTo(dragged_, event->position().x());
    event->accept();
}

// The release ends the drag for every button.
void TrimRangeView::mouseReleaseEvent(QMouseEvent* event) {
    dragged_ = nullptr;
    WaveformView::mouseReleaseEvent(event);
}

void TrimRangeView::paintEvent(QPaintEvent* event) {
    {
        // A white field under the waveform, as the sheets' other fields.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QColor(0xb8, 0xbc, 0xc6));
        painter.setBrush(Qt::white);
        // The painter is scoped so it ends before the waveform paints over the field. The
        // half-pixel inset keeps the 1-pixel border sharp.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
    WaveformView::paintEvent(event);
}

void TrimRangeView::resizeEvent(QResizeEvent* event) {
    WaveformView::resizeEvent(event);
    // A handle's x and width depend on the view's size, so both are placed again.
    placeHandles();
}

} // namespace tavrel

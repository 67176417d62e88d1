/*
 * Draws a memo's peaks as one vertical bar per pixel column. setPeaks and resizeEvent rebuild
 * columns_ for the current width, and paintEvent reads only columns_, position_ and kept_, so
 * position and kept changes just repaint. xAt and secondsAt convert between seconds and x through
 * the memo's length. describe keeps the accessible description in step with the memo shown.
 */
#include "WaveformView.h"

#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace tavrel {

namespace {

const QColor kPlayed(0x3b, 0x6f, 0xd6);
const QColor kAhead(0xa9, 0xb4, 0xc8);
const QColor kLine(0x2b, 0x2e, 0x35);

} // namespace

WaveformView::WaveformView(QWidget* parent) : QWidget(parent) {
    setObjectName("waveform");
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName("Waveform");
    describe();
}

// Width is floored at 1, so a widget not yet laid out asks for one column; resizeEvent replaces it
// once the width is known.
void WaveformView::setPeaks(std::optional<MemoPeaks> peaks) {
    peaks_ = std::move(peaks);
    columns_ = peaks_ ? peaks_->columns(static_cast<std::size_t>(std::max(1, width())))
                      : std::vector<MemoPeaks::Column>();
    describe();
    update();
}

// Equal values skip the repaint.
void WaveformView::setPosition(double seconds) {
    if (seconds == position_)
        return;
    position_ = seconds;
    update();
}

void WaveformView::setKept(std::optional<std::pair<double, double>> kept) {
    if (kept == kept_)
        return;
    kept_ = kept;
    update();
}

// Example: a 10 s memo on a 200-pixel strip puts 2.5 s at 0.25 × 200 = 50. Times outside the memo
// clamp to the edges. With no peaks or zero length the result is 0.
double WaveformView::xAt(double seconds) const {
    const double length = peaks_ ? peaks_->seconds() : 0;
    return length > 0 ? std::clamp(seconds / length, 0.0, 1.0) * width() : 0;
}

// The inverse of xAt: x = 50 on a 200-pixel strip of a 10 s memo gives 2.5 s; a zero-width widget
// gives 0.
double WaveformView::secondsAt(double x) const {
    const double length = peaks_ ? peaks_->seconds() : 0;
    return width() > 0 ? std::clamp(x / width(), 0.0, 1.0) * length : 0;
}

// Only a width change rebuilds the columns; bar heights come from height() at paint time.
void WaveformView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (peaks_ && event->size().width() != event->oldSize().width())
        columns_ = peaks_->columns(static_cast<std::size_t>(std::max(1, width())));
}

void WaveformView::describe() {
    if (!peaks_) {
        setAccessibleDescription("No memo chosen");
        return;
    }
    // Where speech is, in words: how much of the memo is quiet.
    double quiet = 0;
    // Example: stretches of 8000 and 16000 frames at 16000 Hz sum to 24000 frames, or 1.5 s quiet.
    for (const SilenceMap::Stretch& stretch : peaks_->silences())
        quiet += static_cast<double>(stretch.endFrame - stretch.firstFrame);
    quiet /= peaks_->sampleRate();
    setAccessibleDescription(
        QString("%1 s, %2 s of it quiet").arg(peaks_->seconds(), 0, 'f', 1).arg(quiet, 0, 'f', 1));
}

void WaveformView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int h = height();
    const double middle = h / 2.0;
    painter.setPen(Qt::NoPen);
    // No columns: a 1-pixel grey line across the middle stands in for the strip.
    if (columns_.empty()) {
        painter.fillRect(QRectF(0, middle - 0.5, width(), 1), kAhead);
        return;
    }
    // peaks_ is set here because columns_ is filled only from peaks_ and cleared when there are
    // none.
    const double seconds = peaks_->seconds();
    const double playedTo = xAt(position_);
    const double keptFrom = kept_ ? xAt(kept_->first) : 0;
    const double keptTo = kept_ ? xAt(kept_->second) : 0;
    for (std::size_t x = 0; x < columns_.size(); ++x) {
        const MemoPeaks::Column& c = columns_[x];
        // At least a hairline, so silence still reads as the memo's length.
        const double top = middle - std::max(0.5, c.max * middle);
        const double bottom = middle - std::min(-0.5, c.min * middle);
        const double centre = double(x) + 0.5;
        // With a kept range, a column is blue when its centre lies in [keptFrom, keptTo), whatever
        // has played; otherwise its left edge must lie before the played x.
        const bool blue = kept_ ? centre >= keptFrom && centre < keptTo : double(x) < playedTo;
        painter.fillRect(QRectF(double(x), top, 1.0, bottom - top), blue ? kPlayed : kAhead);
    }
    // The line appears only once playback has moved. It is clamped to width − 1 so it stays
    // visible at the very end.
    if (position_ > 0 && seconds > 0)
        painter.fillRect(QRectF(std::min(playedTo, width() - 1.0), 0, 1.0, h), kLine);
}

} // namespace tavrel

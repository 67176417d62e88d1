#pragma once

#include "WaveformView.h"

namespace tavrel {

class TrimHandle;

// A memo's waveform with the part to keep between two handles. A click or drag moves the nearer
// handle to the pointer; Tab reaches each handle for the keys. The handles stay at least the
// shortest trim apart and within the memo.
class TrimRangeView : public WaveformView {
    Q_OBJECT
  public:
    explicit TrimRangeView(QWidget* parent = nullptr);

    // The memo shown; the handles go to its two ends.
    void showMemo(std::optional<MemoPeaks> peaks);
    double start() const;
    double end() const;
    // Moves the handles (kept apart and within the memo as the user's moves are).
    void setRange(double start, double end);
    TrimHandle* startHandle() const { return start_; }
    TrimHandle* endHandle() const { return end_; }

  signals:
    void rangeChanged(double start, double end);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void handleMoved();
    void placeHandles();
    void moveHandleTo(TrimHandle* handle, double x);

    TrimHandle* start_;
    TrimHandle* end_;
    TrimHandle* dragged_ = nullptr;
};

} // namespace tavrel

#pragma once

#include "edit/MemoPeaks.h"

#include <QWidget>

#include <optional>
#include <utility>

namespace tavrel {

// A memo's waveform over its whole length: one bar per pixel column from its peaks, the part
// already played (or the part to keep) in the app's blue and the rest in grey, and a line where
// playback is. It only shows; the position slider below it is the control.
class WaveformView : public QWidget {
    Q_OBJECT
  public:
    explicit WaveformView(QWidget* parent = nullptr);

    // The memo shown, or none (an empty strip).
    void setPeaks(std::optional<MemoPeaks> peaks);
    const std::optional<MemoPeaks>& peaks() const { return peaks_; }
    // Where playback is, in seconds of the memo.
    void setPosition(double seconds);
    double position() const { return position_; }
    // A part to keep, in seconds: drawn in blue and the rest in grey, whatever has played.
    void setKept(std::optional<std::pair<double, double>> kept);
    const std::optional<std::pair<double, double>>& kept() const { return kept_; }
    // The x of a time on the strip, and the time at an x.
    double xAt(double seconds) const;
    double secondsAt(double x) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void describe();

    std::optional<MemoPeaks> peaks_;
    std::vector<MemoPeaks::Column> columns_; // one per pixel column at the widget's width
    double position_ = 0;
    std::optional<std::pair<double, double>> kept_;
};

} // namespace tavrel

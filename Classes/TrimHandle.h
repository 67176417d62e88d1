#pragma once

#include <QAbstractSlider>

namespace tavrel {

// One end of the part of a memo to keep: a bar over the waveform with grips, moved by its
// owner's mouse handling or by keys when it has the focus: the arrows by a tenth of a second,
// Shift with them by a second, Home and End to its limits. Its value is in milliseconds; screen
// readers hear it as a time ("Start, 0:03.2").
class TrimHandle : public QAbstractSlider {
    Q_OBJECT
  public:
    static constexpr int kStepMs = 100;
    static constexpr int kBigStepMs = 1000;

    TrimHandle(const QString& name, QWidget* parent);

    double seconds() const { return value() / 1000.0; }
    void setSeconds(double seconds);
    // "1:05.3": minutes, seconds and tenths.
    static QString timeText(double seconds);
    // Its width on a strip `height` high: a grip either side of the bar.
    static int widthFor(int height);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void sliderChange(SliderChange change) override;

  private:
    static QSizeF gripSize(int height);

    QString name_;
};

} // namespace tavrel

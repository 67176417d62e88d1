#pragma once

#include <QSlider>

namespace tavrel {

// A horizontal slider over real values. Only the user's own moves report valueChangedByUser;
// values set by code (a playback position, a system volume) stay silent.
//
// The arrow keys move it by the single step and PageUp/PageDown by the page step, both in the
// slider's own units (a hundredth and a tenth of the range unless set). A screen reader reads
// its value in those units and as valueText(): a time ("1:05 of 3:20") or a percentage.
// Layouts may set both: valueFormat "time" or "percent", singleStepValue, pageStepValue.
class Slider : public QSlider {
    Q_OBJECT
    Q_PROPERTY(QString valueFormat READ valueFormatName WRITE setValueFormatName)
    Q_PROPERTY(double singleStepValue READ singleStepValue WRITE setSingleStepValue)
    Q_PROPERTY(double pageStepValue READ pageStepValue WRITE setPageStepValue)
  public:
    enum class ValueFormat { Number, Time, Percent };

    explicit Slider(QWidget* parent = nullptr);

    double value() const;
    void setValue(double value);
    double minimumValue() const { return min_; }
    double maximumValue() const { return max_; }
    void setMinimumValue(double value);
    void setMaximumValue(double value);

    // Track and thumb artwork by image name (empty: none drawn).
    void setMinimumTrackImage(const QString& name);
    void setMaximumTrackImage(const QString& name);
    void setThumbImage(const QString& name);
    QString minimumTrackImage() const { return minTrack_; }
    QString maximumTrackImage() const { return maxTrack_; }
    QString thumbImage() const { return thumb_; }

    // Moves the slider as a user would (tests, keyboard): reports the change.
    void moveByUser(double value);

    ValueFormat valueFormat() const { return format_; }
    void setValueFormat(ValueFormat format);
    QString valueFormatName() const;
    void setValueFormatName(const QString& name);
    // In the slider's units; 0 means the default share of the range.
    double singleStepValue() const;
    void setSingleStepValue(double step);
    double pageStepValue() const;
    void setPageStepValue(double step);

    // The value as read out: "1:05 of 3:20", "40%", or the number.
    QString valueText() const;
    // The value a screen reader works with: seconds for a time, 0 to 100 for a percentage.
    double readableValue(double value) const;
    double fromReadableValue(double readable) const;

  signals:
    void valueChangedByUser(double value);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    static constexpr int kSteps = 100000;
    void applyStyle();
    void applySteps();
    int toSteps(double value) const;
    double fromSteps(int steps) const;

    double min_ = 0;
    double max_ = 1;
    double value_ = 0;
    bool settingByCode_ = false;
    int keyAction_ = SliderNoAction; // the action whose value change comes next
    ValueFormat format_ = ValueFormat::Number;
    double singleStep_ = 0;
    double pageStep_ = 0;
    QString minTrack_;
    QString maxTrack_;
    QString thumb_;
};

} // namespace tavrel

#pragma once

#include <QSlider>

namespace tavrel {

// A horizontal slider over real values. Only the user's own moves report valueChangedByUser;
// values set by code (a playback position, a system volume) stay silent.
class Slider : public QSlider {
    Q_OBJECT
  public:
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

  signals:
    void valueChangedByUser(double value);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    static constexpr int kSteps = 100000;
    void applyStyle();
    int toSteps(double value) const;
    double fromSteps(int steps) const;

    double min_ = 0;
    double max_ = 1;
    double value_ = 0;
    bool settingByCode_ = false;
    QString minTrack_;
    QString maxTrack_;
    QString thumb_;
};

} // namespace tavrel

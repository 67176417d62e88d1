#pragma once

#include <QAccessibleWidget>

namespace tavrel {

// A QAbstractSlider whose whole-number steps stand for another unit (a handle kept in
// milliseconds, heard in seconds): its "readableScale" property multiplies each value a screen
// reader gets, and its accessible description is read as the value's text.
class ScaledSliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    static constexpr const char* kScaleProperty = "readableScale";

    explicit ScaledSliderAccessible(QWidget* slider);
    // Whether `widget` asks for this interface.
    static bool wanted(QWidget* widget);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text t) const override;

    QVariant currentValue() const override;
    void setCurrentValue(const QVariant& value) override;
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override;

  private:
    double scale() const;
};

} // namespace tavrel

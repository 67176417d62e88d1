#pragma once

#include <QAccessibleWidget>

namespace tavrel {

class Slider;

// A Slider as a screen reader sees it: its value in its own units (seconds, percent), its
// single step as the smallest change, and the value read out as a time or a percentage in its
// description.
class SliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    explicit SliderAccessible(QWidget* slider);

    Slider* slider() const;

    void* interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text t) const override;

    QVariant currentValue() const override;
    void setCurrentValue(const QVariant& value) override;
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override;
};

} // namespace tavrel

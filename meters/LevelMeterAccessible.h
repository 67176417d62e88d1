#pragma once

#include <QAccessibleWidget>

namespace tavrel {

class AQLevelMeter;

// The input meter as a screen reader sees it: a bar whose value is the loudest channel's level
// in percent of the meter's scale, read as "43%".
class LevelMeterAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    explicit LevelMeterAccessible(QWidget* meter);

    // Lets meters get this interface; the meter calls it, once is enough.
    static void install();

    AQLevelMeter* meter() const;

    void* interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text t) const override;

    QVariant currentValue() const override;
    void setCurrentValue(const QVariant&) override {} // the microphone sets it
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }
};

} // namespace tavrel

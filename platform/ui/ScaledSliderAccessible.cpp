/*
 * Value interface for sliders that carry the scale property. wanted picks those sliders, and
 * interface_cast exposes the value interface. Each getter multiplies the slider's integer by
 * scale(), and setCurrentValue divides and rounds to go back.
 */
#include "ScaledSliderAccessible.h"

#include <QAbstractSlider>

#include <cmath>

namespace tavrel {

namespace {

QAbstractSlider* sliderOf(QWidget* widget) {
    return qobject_cast<QAbstractSlider*>(widget);
}

} // namespace

ScaledSliderAccessible::ScaledSliderAccessible(QWidget* slider)
    : QAccessibleWidget(slider, QAccessible::Slider) {}

bool ScaledSliderAccessible::wanted(QWidget* widget) {
    // Any valid value of the property counts, even zero or non-numeric, since scale() then falls
    // back to 1.
    return sliderOf(widget) != nullptr && widget->property(kScaleProperty).isValid();
}

double ScaledSliderAccessible::scale() const {
    const double factor = widget()->property(kScaleProperty).toDouble();
    // A non-positive or unreadable factor gives 1, so values pass through unscaled and
    // setCurrentValue never divides by zero.
    return factor > 0 ? factor : 1.0;
}

void* ScaledSliderAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::ValueInterface)
        return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString ScaledSliderAccessible::text(QAccessible::Text t) const {
    // An empty description gives an empty value text.
    if (t == QAccessible::Value)
        return widget()->accessibleDescription();
    return QAccessibleWidget::text(t);
}

QVariant ScaledSliderAccessible::currentValue() const {
    return sliderOf(widget())->value() * scale();
}

void ScaledSliderAccessible::setCurrentValue(const QVariant& value) {
    // As the user would move it: the slider reports the move.
    QAbstractSlider* slider = sliderOf(widget());
    // With a scale of 0.001, a value of 2.5 becomes 2500. A value of 2.5004 becomes 2500.4 and
    // rounds to 2500.
    slider->setSliderPosition(static_cast<int>(std::lround(value.toDouble() / scale())));
}

QVariant ScaledSliderAccessible::maximumValue() const {
    return sliderOf(widget())->maximum() * scale();
}

QVariant ScaledSliderAccessible::minimumValue() const {
    return sliderOf(widget())->minimum() * scale();
}

QVariant ScaledSliderAccessible::minimumStepSize() const {
    return sliderOf(widget())->singleStep() * scale();
}

} // namespace tavrel

/*
 * Presents a Slider to Qt accessibility as a value control, with text and value methods that read
 * through Slider::valueText and readableValue, so a screen reader works in seconds or in 0 to 100
 * percent.
 */
#include "SliderAccessible.h"

#include "Slider.h"

namespace tavrel {

SliderAccessible::SliderAccessible(QWidget* slider)
    : QAccessibleWidget(slider, QAccessible::Slider) {}

Slider* SliderAccessible::slider() const {
    // The widget given to the constructor must be a Slider.
    return static_cast<Slider*>(widget());
}

void* SliderAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::ValueInterface)
        return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString SliderAccessible::text(QAccessible::Text t) const {
    switch (t) {
    case QAccessible::Value:
    case QAccessible::Description: // what the bus carries of it
        return slider()->valueText();
    default:
        return QAccessibleWidget::text(t);
    }
}

QVariant SliderAccessible::currentValue() const {
    return slider()->readableValue(slider()->value());
}

void SliderAccessible::setCurrentValue(const QVariant& value) {
    // A disabled slider ignores the request; an enabled one moves as if by the user and reports
    // valueChangedByUser.
    if (slider()->isEnabled())
        slider()->moveByUser(slider()->fromReadableValue(value.toDouble()));
}

QVariant SliderAccessible::maximumValue() const {
    return slider()->readableValue(slider()->maximumValue());
}

QVariant SliderAccessible::minimumValue() const {
    return slider()->readableValue(slider()->minimumValue());
}

QVariant SliderAccessible::minimumStepSize() const {
    // The readable size of one single step: a step of 2 over 0 to 200 as a percentage is 1.
    const Slider* s = slider();
    return s->readableValue(s->minimumValue() + s->singleStepValue()) -
           s->readableValue(s->minimumValue());
}

} // namespace tavrel

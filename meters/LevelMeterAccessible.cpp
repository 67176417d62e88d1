/*
 * Exposes AQLevelMeter widgets to screen readers as progress bars that also offer a value
 * interface. install registers a factory once per process. The factory only answers for widgets
 * whose class key is the meter's, and returns null for every other object, so Qt falls back to its
 * defaults. The value is the meter's shown level scaled to 0..100 and rounded, and both the Value
 * and Description texts show it as a percent.
 */
#include "LevelMeterAccessible.h"

#include "AQLevelMeter.h"

#include <QAccessible>

#include <cmath>

namespace tavrel {

namespace {

QAccessibleInterface* makeMeterInterface(const QString& key, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget != nullptr && key == QLatin1String("tavrel::AQLevelMeter"))
        return new LevelMeterAccessible(widget);
    return nullptr;
}

} // namespace

LevelMeterAccessible::LevelMeterAccessible(QWidget* meter)
    : QAccessibleWidget(meter, QAccessible::ProgressBar) {}

void LevelMeterAccessible::install() {
    // The function-local static runs the lambda only once, so repeated calls never register the
    // factory twice.
    static const bool installed = [] {
        QAccessible::installFactory(makeMeterInterface);
        return true;
    }();
    (void)installed;
}

AQLevelMeter* LevelMeterAccessible::meter() const {
    // The static_cast holds because the factory builds this interface only for objects keyed as
    // AQLevelMeter.
    return static_cast<AQLevelMeter*>(widget());
}

void* LevelMeterAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::ValueInterface)
        return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QVariant LevelMeterAccessible::currentValue() const {
    // A shown level of 0.434 gives lround(43.4) = 43, which text() reads as "43%".
    return static_cast<int>(std::lround(meter()->shownLevel() * 100));
}

QString LevelMeterAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Value || t == QAccessible::Description)
        return QString("%1%").arg(currentValue().toInt());
    return QAccessibleWidget::text(t);
}

} // namespace tavrel

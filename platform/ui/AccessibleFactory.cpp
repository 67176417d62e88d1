/*
 * Maps a Qt accessibility key and object to this program's interfaces: makeInterface answers only
 * for widgets, matching the key against the table, cell, slider and alert classes, and against
 * labels the announcer marks as live regions. install registers it with QAccessible exactly once.
 */
#include "AccessibleFactory.h"

#include "Announcer.h"
#include "LiveRegionAccessible.h"
#include "ScaledSliderAccessible.h"
#include "SliderAccessible.h"
#include "TableViewAccessible.h"
#include "TableViewCellAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>

namespace tavrel {

namespace {

QAccessibleInterface* makeInterface(const QString& key, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr)
        return nullptr;
    if (key == QLatin1String("tavrel::TableView"))
        return new TableViewAccessible(widget);
    if (key == QLatin1String("tavrel::TableViewCell"))
        return new TableViewCellAccessible(widget);
    if (key == QLatin1String("tavrel::Slider"))
        return new SliderAccessible(widget);
    // Tested on the widget rather than the key, so it can match any class; it comes after the
    // exact-key checks, which take precedence.
    if (ScaledSliderAccessible::wanted(widget))
        return new ScaledSliderAccessible(widget);
    // Named by its title, described by its message.
    if (key == QLatin1String("tavrel::AlertView"))
        return new QAccessibleWidget(widget, QAccessible::Dialog);
    if (key == QLatin1String("QLabel") && Announcer::isLiveRegion(qobject_cast<QLabel*>(widget)))
        return new LiveRegionAccessible(widget);
    // A null result leaves the object to other factories or Qt's default interface.
    return nullptr;
}

} // namespace

void AccessibleFactory::install() {
    // After QApplication's own factory, so these are asked first.
    static const bool installed = [] {
        QAccessible::installFactory(makeInterface);
        return true;
    }();
    (void)installed;
}

} // namespace tavrel

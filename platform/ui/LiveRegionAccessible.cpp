/*
 * Accessible notification for a label: when no accessible name is set, its name falls back to the
 * label's text.
 */
#include "LiveRegionAccessible.h"

#include <QLabel>

namespace tavrel {

LiveRegionAccessible::LiveRegionAccessible(QWidget* label)
    : QAccessibleWidget(label, QAccessible::Notification) {}

QString LiveRegionAccessible::text(QAccessible::Text t) const {
    QString text = QAccessibleWidget::text(t);
    // Only the Name falls back to the label's text. An explicit accessible name always wins.
    if (t == QAccessible::Name && text.isEmpty()) {
        if (const auto* label = qobject_cast<const QLabel*>(object()))
            text = label->text();
    }
    return text;
}

} // namespace tavrel

#include "Announcer.h"

#include "AccessibleFactory.h"

#include <QAccessible>
#include <QLabel>

namespace tavrel {

namespace {
constexpr const char* kLiveRegion = "tavrelLiveRegion";
}

void Announcer::makeLiveRegion(QLabel* label) {
    if (label == nullptr)
        return;
    AccessibleFactory::install();
    label->setProperty(kLiveRegion, true);
}

bool Announcer::isLiveRegion(const QLabel* label) {
    return label != nullptr && label->property(kLiveRegion).toBool();
}

void Announcer::announce(QLabel* label, const QString& text) {
    if (label == nullptr)
        return;
    if (text.isEmpty()) {
        label->hide();
        return;
    }
    const bool wasShown = label->isVisible();
    const bool changed = label->text() != text;
    label->setText(text);
    label->show();
    // Showing tells screen readers already; a label that stays up says its new text by
    // showing anew. The same text again, still up, is not repeated.
    if (wasShown && changed && QAccessible::isActive()) {
        QAccessibleEvent name(label, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&name);
        QAccessibleEvent show(label, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&show);
    }
}

} // namespace tavrel

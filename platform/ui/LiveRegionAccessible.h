#pragma once

#include <QAccessibleWidget>

namespace tavrel {

// A label that Announcer speaks through: a notification named by its text, which screen
// readers read out each time it is shown.
class LiveRegionAccessible : public QAccessibleWidget {
  public:
    explicit LiveRegionAccessible(QWidget* label);

    QString text(QAccessible::Text t) const override;
};

} // namespace tavrel

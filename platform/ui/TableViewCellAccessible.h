#pragma once

#include <QAccessibleWidget>

namespace tavrel {

class TableViewCell;

// A row of a TableView that has its cell on screen: a list item that is selectable, selected
// with the table's selection, focused while the table has the focus and the row is selected,
// checked when its cell says so, and chosen (as a click does) by its Press action.
class TableViewCellAccessible : public QAccessibleWidget {
  public:
    explicit TableViewCellAccessible(QWidget* cell);

    TableViewCell* cell() const;
    // The row's global index in its table, or -1 while the cell shows no row (pooled).
    int globalRow() const;

    QAccessibleInterface* parent() const override;
    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;
};

} // namespace tavrel

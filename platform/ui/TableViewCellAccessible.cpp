/*
 * Gives a TableViewCell on screen its screen-reader face: a list item parented to the table while
 * the cell shows a row, named by its visible labels when it has no name of its own, with state
 * that mirrors selection, focus and check state, and a Press action that goes through the table.
 * The row index is asked of the table on each call, so a reused cell reports its current row.
 */
#include "TableViewCellAccessible.h"

#include "TableView.h"
#include "TableViewCell.h"

#include <QLabel>

namespace tavrel {

TableViewCellAccessible::TableViewCellAccessible(QWidget* cell)
    : QAccessibleWidget(cell, QAccessible::ListItem) {}

TableViewCell* TableViewCellAccessible::cell() const {
    return static_cast<TableViewCell*>(widget());
}

// -1 when the cell has no table, and when the table maps it to no index path.
int TableViewCellAccessible::globalRow() const {
    TableViewCell* row = cell();
    TableView* table = row->table_;
    if (table == nullptr)
        return -1;
    const auto indexPath = table->indexPathForCell(row);
    return indexPath ? table->globalRow(*indexPath) : -1;
}

QAccessibleInterface* TableViewCellAccessible::parent() const {
    TableView* table = cell()->table_;
    if (table != nullptr && globalRow() >= 0)
        return QAccessible::queryAccessibleInterface(table);
    // A cell that shows no row falls back to its widget parent instead of the table.
    return QAccessibleWidget::parent();
}

QString TableViewCellAccessible::text(QAccessible::Text t) const {
    QString text = QAccessibleWidget::text(t);
    if (t != QAccessible::Name || !text.isEmpty())
        return text;
    // Unnamed rows read as their visible text, in reading order.
    QStringList parts;
    // Example: visible labels "Milk" and "2 left" read "Milk, 2 left"; hidden or empty labels are
    // skipped, in the order findChildren returns them.
    const auto labels = cell()->contentView()->findChildren<QLabel*>();
    for (const QLabel* label : labels) {
        if (label->isVisible() && !label->text().isEmpty())
            parts << label->text();
    }
    return parts.join(", ");
}

QAccessible::State TableViewCellAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    TableViewCell* row = cell();
    TableView* table = row->table_;
    state.selectable = true;
    state.selected = row->isSelected();
    state.focusable = table != nullptr && table->focusPolicy() != Qt::NoFocus;
    // Focused only as the selected row of a focused table, the same row paintEvent() rings.
    state.focused = table != nullptr && table->hasFocus() && row->isSelected();
    if (row->accessibleCheckState() != TableViewCell::CheckState::NotCheckable) {
        state.checkable = true;
        state.checked = row->accessibleCheckState() == TableViewCell::CheckState::Checked;
    }
    return state;
}

QStringList TableViewCellAccessible::actionNames() const {
    TableView* table = cell()->table_;
    // A row is chosen outside editing, as a click does; in editing its controls act.
    if (table != nullptr && !table->isEditing() && globalRow() >= 0)
        return {pressAction()};
    return {};
}

void TableViewCellAccessible::doAction(const QString& actionName) {
    TableView* table = cell()->table_;
    const int global = globalRow();
    // Only Press, with a live table and a shown row, passes the row's global index to
    // chooseRowLater().
    if (actionName == pressAction() && table != nullptr && global >= 0)
        table->chooseRowLater(global);
}

QStringList TableViewCellAccessible::keyBindingsForAction(const QString& actionName) const {
    return actionName == pressAction() ? QStringList{"Return"} : QStringList{};
}

} // namespace tavrel

/*
 * Stands for a table row that has no cell: an invisible, offscreen list item holding only a
 * guarded table pointer and a global row index. It names itself by position, reports selection
 * when the table's selected row is its own, and offers Press unless the table is editing.
 */
#include "TableViewRowAccessible.h"

#include "TableView.h"

#include <QWidget>

namespace tavrel {

TableViewRowAccessible::TableViewRowAccessible(TableView* table, int global)
    : table_(table), global_(global) {}

// Invalid once the table is gone, the row is past the end, or the row has a cell.
bool TableViewRowAccessible::isValid() const {
    // Stands for the row only while the row exists and has no cell of its own.
    return table_ != nullptr && global_ < table_->totalRows() &&
           table_->cellForRowAtIndexPath(table_->indexPathOfGlobalRow(global_)) == nullptr;
}

QWindow* TableViewRowAccessible::window() const {
    return table_ != nullptr && table_->window() != nullptr ? table_->window()->windowHandle()
                                                            : nullptr;
}

QAccessibleInterface* TableViewRowAccessible::parent() const {
    return table_ != nullptr ? QAccessible::queryAccessibleInterface(table_.data()) : nullptr;
}

QString TableViewRowAccessible::text(QAccessible::Text t) const {
    if (t != QAccessible::Name || table_ == nullptr)
        return QString();
    // Example: global row 2 in a 12-row table reads "Row 3 of 12".
    return QString("Row %1 of %2").arg(global_ + 1).arg(table_->totalRows());
}

QAccessible::State TableViewRowAccessible::state() const {
    QAccessible::State state;
    state.selectable = true;
    state.invisible = true;
    state.offscreen = true;
    if (table_ != nullptr) {
        const auto selected = table_->indexPathForSelectedRow();
        // The selected path is checked with isValid() before it becomes a global index.
        state.selected =
            selected && table_->isValid(*selected) && table_->globalRow(*selected) == global_;
    }
    return state;
}

void* TableViewRowAccessible::interface_cast(QAccessible::InterfaceType type) {
    // Only the action interface is offered; all other interface types return null.
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                : nullptr;
}

QStringList TableViewRowAccessible::actionNames() const {
    return table_ != nullptr && !table_->isEditing() ? QStringList{pressAction()} : QStringList{};
}

void TableViewRowAccessible::doAction(const QString& actionName) {
    if (actionName == pressAction() && table_ != nullptr)
        table_->chooseRowLater(global_);
}

} // namespace tavrel

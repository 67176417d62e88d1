#include "TableViewAccessible.h"

#include "TableView.h"
#include "TableViewCellAccessible.h"
#include "TableViewRowAccessible.h"

namespace tavrel {

TableViewAccessible::TableViewAccessible(QWidget* table)
    : QAccessibleWidget(table, QAccessible::List) {}

// The rows' interfaces stay with Qt's cache, which deletes them at the end; without the table
// they read as invalid. Deleting them here could reach the cache while it is being destroyed.
TableViewAccessible::~TableViewAccessible() = default;

TableView* TableViewAccessible::table() const {
    return static_cast<TableView*>(widget());
}

QAccessibleInterface* TableViewAccessible::row(int global) const {
    TableView* view = table();
    if (global < 0 || global >= view->totalRows())
        return nullptr;
    if (TableViewCell* cell = view->cellForRowAtIndexPath(view->indexPathOfGlobalRow(global)))
        return QAccessible::queryAccessibleInterface(cell);
    if (auto it = offscreen_.find(global); it != offscreen_.end()) {
        if (QAccessibleInterface* known = QAccessible::accessibleInterface(it->second))
            return known;
    }
    auto* made = new TableViewRowAccessible(view, global);
    offscreen_[global] = QAccessible::registerAccessibleInterface(made);
    return made;
}

QAccessibleInterface* TableViewAccessible::child(int index) const {
    return row(index);
}

int TableViewAccessible::childCount() const {
    return table()->totalRows();
}

int TableViewAccessible::indexOfChild(const QAccessibleInterface* child) const {
    if (child == nullptr)
        return -1;
    int global = -1;
    if (const auto* cell = dynamic_cast<const TableViewCellAccessible*>(child))
        global = cell->globalRow();
    else if (const auto* offscreen = dynamic_cast<const TableViewRowAccessible*>(child))
        global = offscreen->globalRow();
    // Only this table's rows, and only the interface that stands for the row now.
    return global >= 0 && row(global) == child ? global : -1;
}

QAccessibleInterface* TableViewAccessible::childAt(int x, int y) const {
    TableView* view = table();
    const QPoint local = view->mapFromGlobal(QPoint(x, y));
    if (!view->rect().contains(local))
        return nullptr;
    const auto indexPath = view->indexPathForRowAtPoint(local);
    return indexPath ? row(view->globalRow(*indexPath)) : nullptr;
}

QAccessibleInterface* TableViewAccessible::focusChild() const {
    TableView* view = table();
    const auto selected = view->indexPathForSelectedRow();
    if (!view->hasFocus() || !selected || !view->isValid(*selected))
        return nullptr;
    return row(view->globalRow(*selected));
}

} // namespace tavrel

#pragma once

#include <QAccessibleWidget>

#include <map>

namespace tavrel {

class TableView;

// What a screen reader sees of a TableView: a list whose items are all its rows, in row order,
// whether or not a row has a cell built (so the count and "3 of 12" are right). A row on screen
// is its cell's own interface; a row scrolled out of view is a TableViewRowAccessible.
class TableViewAccessible : public QAccessibleWidget {
  public:
    explicit TableViewAccessible(QWidget* table);
    ~TableViewAccessible() override;

    TableView* table() const;

    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    // The interface of one row (global index over all sections); null past the end.
    QAccessibleInterface* row(int global) const;

  private:
    // Interfaces of rows without a cell, made when asked for, by global row.
    mutable std::map<int, QAccessible::Id> offscreen_;
};

} // namespace tavrel

#pragma once

#include <QAccessibleInterface>
#include <QPointer>

namespace tavrel {

class TableView;

// A row of a TableView that has no cell built, as it is scrolled out of view: an item of the
// list that says where it is; Press scrolls it into view and chooses it.
class TableViewRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    TableViewRowAccessible(TableView* table, int global);

    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return QRect(); }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    int globalRow() const { return global_; }

  private:
    QPointer<TableView> table_;
    int global_;
};

} // namespace tavrel

#pragma once

#include "IndexPath.h"
#include "TableView.h"
#include "TableViewCell.h"

#include <optional>

namespace tavrel {

// What a table tells (and optionally asks) the screen that owns it. Every call has a default, so
// a screen overrides only what it needs.
class TableViewDelegate {
  public:
    virtual ~TableViewDelegate() = default;

    // The user clicked the row (outside editing mode). Programmatic selection does not call it.
    virtual void didSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) {
        (void)tableView;
        (void)indexPath;
    }

    // The row's accessory; nothing keeps the accessory the cell was given.
    virtual std::optional<TableViewCell::AccessoryType>
    accessoryTypeForRowWithIndexPath(TableView* tableView, const IndexPath& indexPath) {
        (void)tableView;
        (void)indexPath;
        return std::nullopt;
    }

    // The user clicked the row's detail disclosure button.
    virtual void accessoryButtonTappedForRowWithIndexPath(TableView* tableView,
                                                          const IndexPath& indexPath) {
        (void)tableView;
        (void)indexPath;
    }

    // The row's height in points; by default the table's rowHeight().
    virtual int heightForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) {
        (void)indexPath;
        return tableView->rowHeight();
    }
};

} // namespace tavrel

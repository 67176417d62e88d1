#pragma once

#include "IndexPath.h"
#include "TableViewCell.h"

namespace tavrel {

class TableView;

// What a table asks of the screen that fills it. The table calls these on the main thread and
// asks for cells only for rows that are (or come) on screen.
class TableViewDataSource {
  public:
    virtual ~TableViewDataSource() = default;

    virtual int numberOfSectionsInTableView(TableView* tableView) {
        (void)tableView;
        return 1;
    }
    virtual int numberOfRowsInSection(TableView* tableView, int section) = 0;

    // The cell for a row; take one from dequeueReusableCellWithIdentifier() when there is one.
    // The table takes ownership of the cell.
    virtual TableViewCell* cellForRowAtIndexPath(TableView* tableView,
                                                 const IndexPath& indexPath) = 0;

    // The user confirmed an edit of the row (the "Delete" button in editing mode). To remove the
    // row, change the data first, then call deleteRowsAtIndexPaths (or reloadData).
    virtual void commitEditingStyle(TableView* tableView, TableViewCell::EditingStyle style,
                                    const IndexPath& indexPath) {
        (void)tableView;
        (void)style;
        (void)indexPath;
    }

    // Whether the row shows a delete control in editing mode.
    virtual bool canEditRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) {
        (void)tableView;
        (void)indexPath;
        return true;
    }
};

} // namespace tavrel

#pragma once

#include "IndexPath.h"
#include "TableViewCell.h"

#include <QHash>
#include <QList>
#include <QWidget>

#include <map>
#include <optional>
#include <vector>

class QScrollBar;

namespace tavrel {

class TableViewDataSource;
class TableViewDelegate;

// A vertically scrolling list of rows in one or more sections. Rows are built on demand: the
// data source is asked for the cells of the rows that are on screen, as they come on screen;
// cells that leave go to a reuse pool (by reuse identifier) that the data source draws from.
// All calls on the main thread; animations are instant.
//
// Clicking a row outside editing mode selects it and calls the delegate's
// didSelectRowAtIndexPath. In editing mode each editable row shows a delete control; pressing
// it brings up the row's "Delete" button, which calls the data source's commitEditingStyle.
// TableViewCell.h lists the objectNames of these controls. A cell's frame is its row's: the table
// clears the minimum and maximum sizes a cell layout may carry.
//
// Keys, with the table focused: Up and Down move the selection (scrolled into view, the
// selectionMovedByKey signal tells), Enter presses a shown "Delete" button, else it chooses the
// selected row as a click does.
class TableView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int rowHeight READ rowHeight WRITE setRowHeight)
  public:
    enum class ScrollPosition { None, Top, Middle, Bottom };
    enum class RowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic };

    explicit TableView(QWidget* parent = nullptr);
    ~TableView() override;

    // Neither is owned. The rows are first loaded at reloadData() or when the table is shown.
    void setDataSource(TableViewDataSource* dataSource);
    TableViewDataSource* dataSource() const { return dataSource_; }
    void setDelegate(TableViewDelegate* delegate);
    TableViewDelegate* delegate() const { return delegate_; }

    // Height of every row, in points, unless the delegate's heightForRowAtIndexPath says else.
    int rowHeight() const { return rowHeight_; }
    void setRowHeight(int height);

    // Asks the data source again for everything, rebuilds the rows on screen, keeps the scroll
    // position as far as the new content allows and clears the selection.
    void reloadData();

    // As last loaded.
    int numberOfSections() const { return static_cast<int>(rowCounts_.size()); }
    int numberOfRowsInSection(int section) const;

    // A cell of the pool with that identifier, or null.
    TableViewCell* dequeueReusableCellWithIdentifier(const QString& identifier);

    // The cell shown for the row, or null when the row is not on screen.
    TableViewCell* cellForRowAtIndexPath(const IndexPath& indexPath) const;
    QList<TableViewCell*> visibleCells() const;
    QList<IndexPath> indexPathsForVisibleRows() const;
    std::optional<IndexPath> indexPathForCell(const TableViewCell* cell) const;
    // `point` in the table's own coordinates.
    std::optional<IndexPath> indexPathForRowAtPoint(const QPoint& point) const;
    // In content coordinates (y from the top of the first row); empty for an unknown row.
    QRect rectForRowAtIndexPath(const IndexPath& indexPath) const;

    // Removes rows whose data is already gone: the data source must report the smaller counts.
    // The other rows on screen keep their cells. Counts that do not match end in a full reload.
    void deleteRowsAtIndexPaths(const QList<IndexPath>& indexPaths, RowAnimation animation);

    // Programmatic selection: shows the row selected and scrolls it to `position` (None: no
    // scrolling); the delegate is not told.
    void selectRowAtIndexPath(const IndexPath& indexPath, bool animated, ScrollPosition position);
    void deselectRowAtIndexPath(const IndexPath& indexPath, bool animated);
    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }

    // Scrolls the row to `position`, as far as the content allows (None: just into view).
    void scrollToRowAtIndexPath(const IndexPath& indexPath, ScrollPosition position, bool animated);

    // Brings up the row's "Delete" button and gives it the focus, as the row's delete control
    // does (editing mode only; false otherwise). Enter or the button commits it.
    bool showDeleteConfirmationForRowAtIndexPath(const IndexPath& indexPath);
    std::optional<IndexPath> indexPathForDeleteConfirmation() const { return confirming_; }
    // Puts a shown "Delete" button away; nothing is deleted.
    void cancelDeleteConfirmation();

    void setEditing(bool editing, bool animated = false);
    bool isEditing() const { return editing_; }

    // The scroll position: the content point at the table's top-left. Clamped to the content.
    QPoint contentOffset() const;
    void setContentOffset(const QPoint& offset, bool animated = false);
    QSize contentSize() const;

    QScrollBar* verticalScrollBar() const { return scrollBar_; }

  signals:
    // Up or Down selected this row; the delegate is not told (a choice is Enter or a click).
    void selectionMovedByKey(const tavrel::IndexPath& indexPath);

  protected:
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    friend class TableViewCell;
    friend class TableViewAccessible;
    friend class TableViewCellAccessible;
    friend class TableViewRowAccessible;

    // Called by the cells' controls.
    void deleteControlPressed(TableViewCell* cell);
    void deleteConfirmationPressed(TableViewCell* cell);
    void accessoryButtonPressed(TableViewCell* cell);
    void commitDeletion(IndexPath indexPath);
    void chooseRow(IndexPath indexPath);
    // A screen reader's Press on a row: after the call that asked returns, as the delegate may
    // close the screen.
    void chooseRowLater(int global);
    // Tells screen readers which row is now selected, and focused while the table has the focus.
    void notifySelection(const IndexPath& indexPath);
    void orderTabChain();
    // The list's items changed (a reload, rows deleted, rows built or scrolled away).
    void notifyRowsChanged();
    int totalRows() const { return static_cast<int>(rowTops_.size()) - 1; }

    std::vector<int> loadCounts();
    void loadHeights();
    void updateGeometries();
    void layoutRows();
    void installCell(TableViewCell* cell, const IndexPath& indexPath);
    void configureCell(TableViewCell* cell, const IndexPath& indexPath);
    void enqueueCell(TableViewCell* cell);
    void setConfirmation(const std::optional<IndexPath>& indexPath);
    void setHighlightedRow(const std::optional<IndexPath>& indexPath);

    bool isValid(const IndexPath& indexPath) const;
    int globalRow(const IndexPath& indexPath) const;
    IndexPath indexPathOfGlobalRow(int global) const;
    int rowAtContentY(int y) const;
    int viewportWidth() const;
    int maxOffset() const;
    int offsetFor(int global, ScrollPosition position) const;

    TableViewDataSource* dataSource_ = nullptr;
    TableViewDelegate* delegate_ = nullptr;
    int rowHeight_ = 44;
    bool loaded_ = false;
    bool editing_ = false;

    // The model as last loaded: rows per section, the first global row of each section, and the
    // top of every row plus the content height at the end (so rowTops_.size() == rows + 1).
    std::vector<int> rowCounts_;
    std::vector<int> sectionStarts_;
    std::vector<int> rowTops_;

    QWidget* viewport_;
    QScrollBar* scrollBar_;
    int offset_ = 0;

    std::map<IndexPath, TableViewCell*> visible_;
    QHash<QString, std::vector<TableViewCell*>> pool_;

    std::optional<IndexPath> selected_;
    std::optional<IndexPath> confirming_;
    std::optional<IndexPath> pressed_;

    bool inLayout_ = false;
    bool layoutAgain_ = false;
    bool reloadPending_ = false;
    bool updatingGeometries_ = false;
};

} // namespace tavrel

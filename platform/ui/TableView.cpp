/*
 * Shows rows from a data source, building cells only for the rows in view and recycling them.
 * reloadData asks for section and row counts, loadHeights turns them into running totals
 * (rowTops_, sectionStarts_), updateGeometries sizes the scroll bar and viewport from them, and
 * layoutRows places cells for the rows that reach into [offset_, offset_ + height()). Cells that
 * leave the view go into pool_ by reuse identifier, for dequeueReusableCellWithIdentifier to hand
 * back. Selection, delete confirmation and the pressed row are kept as index paths and applied to
 * each cell as it is installed. A reload or delete asked for during a layout only sets
 * reloadPending_ and runs once the layout ends.
 */
#include "TableView.h"

#include "AccessibleFactory.h"
#include "TableViewAccessible.h"
#include "TableViewDataSource.h"
#include "TableViewDelegate.h"

#include "platform/device/DeviceProfile.h"
#include "platform/log/PlatformLog.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

namespace tavrel {

TableView::TableView(QWidget* parent) : QWidget(parent) {
    AccessibleFactory::install();
    setFocusPolicy(Qt::StrongFocus);                  // Up and Down move the selection
    rowHeight_ = DeviceProfile::current().scaled(44); // a tablet's rows are taller
    viewport_ = new QWidget(this);
    viewport_->setObjectName("tableViewport");
    viewport_->setAutoFillBackground(true);
    QPalette palette = viewport_->palette();
    palette.setColor(QPalette::Window, Qt::white);
    viewport_->setPalette(palette);

    scrollBar_ = new QScrollBar(Qt::Vertical, this);
    scrollBar_->setObjectName("verticalScrollBar");
    scrollBar_->setRange(0, 0);
    // 20 pixels per arrow step, which also sets the pace of wheel scrolling below.
    scrollBar_->setSingleStep(20);
    scrollBar_->hide();
    connect(scrollBar_, &QScrollBar::valueChanged, this, [this](int value) {
        // updatingGeometries_ keeps this table's own setRange and setValue calls from laying out
        // from inside; a drag of the bar moves offset_ and lays the rows out.
        if (updatingGeometries_ || value == offset_)
            return;
        offset_ = value;
        layoutRows();
    });

    // Keeps one entry from the start, so rowTops_.back(), the content height, can be read before
    // any load; maxOffset and viewportWidth rely on it.
    rowTops_.assign(1, 0);
}

TableView::~TableView() {
    // Cells go first, while the table they may call back is still whole.
    visible_.clear();
    pool_.clear();
    // The cells are the viewport's children, so deleting it deletes them while the table's members
    // still exist; the two clears above only dropped pointers.
    delete viewport_;
}

void TableView::setDataSource(TableViewDataSource* dataSource) {
    if (dataSource_ == dataSource)
        return;
    dataSource_ = dataSource;
    // A hidden table does not ask the data source now; showEvent loads it on its first show.
    if (isVisible())
        reloadData();
    else
        loaded_ = false;
}

void TableView::setDelegate(TableViewDelegate* delegate) {
    if (delegate_ == delegate)
        return;
    delegate_ = delegate;
    // Heights and accessories come from the delegate, so a loaded table reloads.
    if (loaded_)
        reloadData();
}

void TableView::setRowHeight(int height) {
    // The default height is used only for rows without a delegate.
    rowHeight_ = std::max(0, height);
    if (!loaded_)
        return;
    loadHeights();
    updateGeometries();
    layoutRows();
}

int TableView::numberOfRowsInSection(int section) const {
    // A section out of range has 0 rows.
    if (section < 0 || section >= numberOfSections())
        return 0;
    return rowCounts_[section];
}

// The model ----------------------------------------------------------------------------------

std::vector<int> TableView::loadCounts() {
    // No data source gives no sections; negative counts are logged and taken as 0.
    std::vector<int> counts;
    if (dataSource_ == nullptr)
        return counts;
    int sections = dataSource_->numberOfSectionsInTableView(this);
    if (sections < 0) {
        platformLog("TableView: the data source reports %d sections; showing none", sections);
        sections = 0;
    }
    counts.reserve(sections);
    for (int section = 0; section < sections; ++section) {
        int rows = dataSource_->numberOfRowsInSection(this, section);
        if (rows < 0) {
            platformLog("TableView: the data source reports %d rows in section %d; showing none",
                        rows, section);
            rows = 0;
        }
        counts.push_back(rows);
    }
    return counts;
}

// Counts {2, 0, 1} at 44 pixels a row give sectionStarts_ {0, 2, 2} and rowTops_ {0, 44, 88, 132}:
// row g spans rowTops_[g] to rowTops_[g + 1], and the last entry is the content height. Negative
// heights count as 0.
void TableView::loadHeights() {
    sectionStarts_.clear();
    int total = 0;
    for (int rows : rowCounts_) {
        sectionStarts_.push_back(total);
        total += rows;
    }
    rowTops_.clear();
    rowTops_.reserve(total + 1);
    int y = 0;
    rowTops_.push_back(y);
    for (int section = 0; section < numberOfSections(); ++section) {
        for (int row = 0; row < rowCounts_[section]; ++row) {
            const int height =
                delegate_ != nullptr
                    ? delegate_->heightForRowAtIndexPath(this, IndexPath{section, row})
                    : rowHeight_;
            y += std::max(0, height);
            rowTops_.push_back(y);
        }
    }
}

bool TableView::isValid(const IndexPath& indexPath) const {
    return indexPath.section >= 0 && indexPath.section < numberOfSections() && indexPath.row >= 0 &&
           indexPath.row < rowCounts_[indexPath.section];
}

int TableView::globalRow(const IndexPath& indexPath) const {
    // No bounds check: callers pass valid index paths.
    return sectionStarts_[indexPath.section] + indexPath.row;
}

IndexPath TableView::indexPathOfGlobalRow(int global) const {
    // The last section starting at or before `global` that has rows.
    auto it = std::upper_bound(sectionStarts_.begin(), sectionStarts_.end(), global);
    int section = static_cast<int>(it - sectionStarts_.begin()) - 1;
    while (section > 0 && rowCounts_[section] == 0)
        --section;
    return IndexPath{section, global - sectionStarts_[section]};
}

// With tops {0, 44, 88, 132}, y 50 gives row 1, and y 132 and beyond or a negative y give -1.
// upper_bound passes equal tops, so a row of height 0 is never returned.
int TableView::rowAtContentY(int y) const {
    const int rows = static_cast<int>(rowTops_.size()) - 1;
    const int global =
        static_cast<int>(std::upper_bound(rowTops_.begin(), rowTops_.end(), y) - rowTops_.begin()) -
        1;
    if (global < 0 || global >= rows)
        return -1;
    return global;
}

// Geometry -----------------------------------------------------------------------------------

int TableView::maxOffset() const {
    return std::max(0, rowTops_.back() - height());
}

int TableView::viewportWidth() const {
    // The bar's width is taken off exactly when the content is taller than the view, the same test
    // that shows the bar in updateGeometries.
    const bool scrolls = rowTops_.back() > height();
    return std::max(0, width() - (scrolls ? scrollBar_->sizeHint().width() : 0));
}

void TableView::updateGeometries() {
    // setRange may clamp the bar's value and emit valueChanged; the flag stops that handler, and
    // callers lay the rows out themselves after this.
    updatingGeometries_ = true;
    const int barWidth = scrollBar_->sizeHint().width();
    scrollBar_->setGeometry(width() - barWidth, 0, barWidth, height());
    scrollBar_->setRange(0, maxOffset());
    scrollBar_->setPageStep(std::max(1, height()));
    // Pulled back in when the content shrank or the view grew.
    offset_ = std::clamp(offset_, 0, maxOffset());
    scrollBar_->setValue(offset_);
    scrollBar_->setVisible(maxOffset() > 0);
    scrollBar_->raise();
    viewport_->setGeometry(0, 0, viewportWidth(), height());
    updatingGeometries_ = false;
}

void TableView::layoutRows() {
    // A cell's creation, geometry or layout may call back into layout; the nested call only asks
    // for another pass of the loop below.
    if (inLayout_) {
        layoutAgain_ = true;
        return;
    }
    inLayout_ = true;
    // The rows shown before, to tell screen readers only when the set changes.
    std::vector<IndexPath> shownBefore;
    shownBefore.reserve(visible_.size());
    for (const auto& entry : visible_)
        shownBefore.push_back(entry.first);
    do {
        layoutAgain_ = false;
        // Rows that reach into [offset_, offset_ + height()).
        int first = 0;
        int last = -1;
        const int rows = static_cast<int>(rowTops_.size()) - 1;
        if (rows > 0 && height() > 0) {
            // first is the first row whose bottom lies below offset_, and last is the last row
            // whose top lies above offset_ + height(). With tops {0, 44, 88, 132}, offset 50 and
            // height 60, first is 1 and last is 2; at height 38 the band ends at 88, and row 2,
            // which starts there, is left out.
            first =
                static_cast<int>(std::upper_bound(rowTops_.begin() + 1, rowTops_.end(), offset_) -
                                 (rowTops_.begin() + 1));
            last = static_cast<int>(
                       std::lower_bound(rowTops_.begin(), rowTops_.end() - 1, offset_ + height()) -
                       rowTops_.begin()) -
                   1;
        }

        // Rows out of view are recycled first, so the data source can dequeue their cells for the
        // new rows below.
        for (auto it = visible_.begin(); it != visible_.end();) {
            const int global = globalRow(it->first);
            if (global < first || global > last) {
                enqueueCell(it->second);
                it = visible_.erase(it);
            } else {
                ++it;
            }
        }

        for (int global = first; global <= last && dataSource_ != nullptr; ++global) {
            const IndexPath indexPath = indexPathOfGlobalRow(global);
            // A row already shown keeps its cell as it is.
            if (visible_.count(indexPath) != 0)
                continue;
            TableViewCell* cell = dataSource_->cellForRowAtIndexPath(this, indexPath);
            if (cell == nullptr) {
                platformLog("TableView: the data source gave no cell for row %d of section %d",
                            indexPath.row, indexPath.section);
                continue;
            }
            // Installed even when the data source asked for a reload meanwhile: the reload
            // takes it back into the pool.
            installCell(cell, indexPath);
            // The data source asked for a reload while making a cell: filling stops, and the
            // reload runs at the end.
            if (reloadPending_)
                break;
        }
        if (reloadPending_)
            break;

        const int width = viewportWidth();
        // Every shown cell is placed again after a scroll; only cells that changed size lay out
        // their contents.
        for (auto& [indexPath, cell] : visible_) {
            const int global = globalRow(indexPath);
            const QRect frame(0, rowTops_[global] - offset_, width,
                              rowTops_[global + 1] - rowTops_[global]);
            const bool resized = cell->size() != frame.size();
            cell->setGeometry(frame);
            if (resized)
                cell->layoutSubviews();
        }
    } while (layoutAgain_);
    inLayout_ = false;
    // Cells come and go in any order, so the Tab chain is rebuilt after every layout.
    orderTabChain();
    // visible_ is a map ordered by index path and shownBefore was copied from it in that order, so
    // comparing them element by element finds any change.
    if (!reloadPending_ &&
        (shownBefore.size() != visible_.size() ||
         !std::equal(shownBefore.begin(), shownBefore.end(), visible_.begin(),
                     [](const IndexPath& a, const auto& b) { return a == b.first; })))
        notifyRowsChanged();

    // Runs after inLayout_ is cleared, so the reload is not deferred again.
    if (reloadPending_) {
        reloadPending_ = false;
        reloadData();
    }
}

void TableView::installCell(TableViewCell* cell, const IndexPath& indexPath) {
    if (cell->parentWidget() != viewport_)
        cell->setParent(viewport_);
    // A pooled cell handed back without being dequeued leaves the pool now.
    auto pooled = pool_.find(cell->reuseIdentifier());
    // A data source may return a pooled cell without dequeuing it; it must not also stay in the
    // pool.
    if (pooled != pool_.end())
        std::erase(*pooled, cell);
    // The table decides the row's frame, whatever size the cell's layout asked for.
    cell->setMinimumSize(0, 0);
    cell->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // table_ and indexPath_ are what indexPathForCell checks to recognise the cell.
    cell->table_ = this;
    cell->indexPath_ = indexPath;
    visible_[indexPath] = cell;
    // A reused cell takes the table's current state: accessory, editability, editing, confirmation
    // and selection, with the highlight cleared.
    configureCell(cell, indexPath);
    const int global = globalRow(indexPath);
    cell->setGeometry(0, rowTops_[global] - offset_, viewportWidth(),
                      rowTops_[global + 1] - rowTops_[global]);
    cell->adoptContent();
    cell->layoutSubviews();
    cell->show();
}

void TableView::configureCell(TableViewCell* cell, const IndexPath& indexPath) {
    if (delegate_ != nullptr) {
        // When the delegate gives no type, the cell keeps the accessory it had.
        if (auto type = delegate_->accessoryTypeForRowWithIndexPath(this, indexPath))
            cell->setAccessoryType(*type);
    }
    const bool editable =
        dataSource_ != nullptr && dataSource_->canEditRowAtIndexPath(this, indexPath);
    cell->setEditingStyle(editable ? TableViewCell::EditingStyle::Delete
                                   : TableViewCell::EditingStyle::None);
    cell->setEditing(editing_);
    cell->setShowingDeleteConfirmation(confirming_ == indexPath);
    cell->setHighlighted(false);
    cell->setSelected(selected_ == indexPath);
}

void TableView::enqueueCell(TableViewCell* cell) {
    // Cells are never deleted here: this may run inside a handler of one of the cell's own
    // controls (the "Delete" button commits, and the data source removes the row).
    cell->hide();
    // Without an index path, indexPathForCell no longer finds the cell, so presses on its buttons
    // are ignored while it waits in the pool.
    cell->indexPath_.reset();
    cell->setShowingDeleteConfirmation(false);
    cell->setHighlighted(false);
    cell->setSelected(false);
    // A cell without a reuse identifier cannot be pooled: it is detached and deleted once control
    // returns to the event loop.
    if (cell->reuseIdentifier().isEmpty()) {
        cell->table_ = nullptr;
        cell->deleteLater();
        return;
    }
    pool_[cell->reuseIdentifier()].push_back(cell);
}

// Loading ------------------------------------------------------------------------------------

void TableView::reloadData() {
    if (inLayout_) {
        // Deferred until the running layout ends.
        reloadPending_ = true;
        return;
    }
    loaded_ = true;
    for (auto& [indexPath, cell] : visible_)
        enqueueCell(cell);
    visible_.clear();
    // Old index paths may now name other rows, so selection, confirmation and the pressed row are
    // dropped.
    selected_.reset();
    confirming_.reset();
    pressed_.reset();
    rowCounts_ = loadCounts();
    loadHeights();
    updateGeometries();
    layoutRows();
}

// Keeps the cells of the surviving rows and moves the selection with them instead of reloading,
// provided the data source's new counts equal the old ones less the distinct deleted rows:
// deleting rows {1, 3, 3} of a 5-row section needs a new count of 3. The animation is ignored.
void TableView::deleteRowsAtIndexPaths(const QList<IndexPath>& indexPaths, RowAnimation animation) {
    Q_UNUSED(animation);
    if (inLayout_) {
        reloadPending_ = true;
        return;
    }
    // A table never loaded just loads.
    if (!loaded_) {
        reloadData();
        return;
    }
    std::vector<std::vector<int>> removed(rowCounts_.size());
    for (const IndexPath& indexPath : indexPaths) {
        // Any index path that does not exist falls back to a full reload.
        if (!isValid(indexPath)) {
            platformLogAt(tavrel::LogLevel::Warning,
                          "TableView: cannot delete row %d of section %d, which does not exist; "
                          "reloading the table",
                          indexPath.row, indexPath.section);
            reloadData();
            return;
        }
        removed[indexPath.section].push_back(indexPath.row);
    }
    for (auto& rows : removed) {
        std::sort(rows.begin(), rows.end());
        // A row named twice counts once.
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    }

    std::vector<int> counts = loadCounts();
    bool consistent = counts.size() == rowCounts_.size();
    for (std::size_t section = 0; consistent && section < counts.size(); ++section)
        consistent =
            counts[section] == rowCounts_[section] - static_cast<int>(removed[section].size());
    if (!consistent) {
        platformLog("TableView: after deleting %d rows the data source's row counts do not "
                    "match; reloading the table",
                    static_cast<int>(indexPaths.size()));
        reloadData();
        return;
    }

    // Where a surviving row ends up; nothing for a deleted one.
    auto moved = [&removed](const IndexPath& indexPath) -> std::optional<IndexPath> {
        const auto& rows = removed[indexPath.section];
        auto it = std::lower_bound(rows.begin(), rows.end(), indexPath.row);
        if (it != rows.end() && *it == indexPath.row)
            return std::nullopt;
        return IndexPath{indexPath.section, indexPath.row - static_cast<int>(it - rows.begin())};
    };

    // The map is rebuilt because its keys change; the cells of deleted rows are recycled.
    std::map<IndexPath, TableViewCell*> kept;
    for (auto& [indexPath, cell] : visible_) {
        if (auto to = moved(indexPath)) {
            cell->indexPath_ = *to;
            kept[*to] = cell;
        } else {
            enqueueCell(cell);
        }
    }
    visible_ = std::move(kept);
    selected_ = selected_ ? moved(*selected_) : std::nullopt;
    confirming_ = confirming_ ? moved(*confirming_) : std::nullopt;
    // The pressed row is dropped rather than moved.
    pressed_.reset();

    rowCounts_ = std::move(counts);
    loadHeights();
    updateGeometries();
    layoutRows();
    notifyRowsChanged(); // the rows after the deleted ones moved up
}

// Cells --------------------------------------------------------------------------------------

TableViewCell* TableView::dequeueReusableCellWithIdentifier(const QString& identifier) {
    // The last cell pooled is the first handed back, after prepareForReuse; with none pooled the
    // data source builds a new cell.
    auto it = pool_.find(identifier);
    if (it == pool_.end() || it->empty())
        return nullptr;
    TableViewCell* cell = it->back();
    it->pop_back();
    cell->prepareForReuse();
    return cell;
}

TableViewCell* TableView::cellForRowAtIndexPath(const IndexPath& indexPath) const {
    auto it = visible_.find(indexPath);
    return it == visible_.end() ? nullptr : it->second;
}

QList<TableViewCell*> TableView::visibleCells() const {
    QList<TableViewCell*> cells;
    cells.reserve(static_cast<qsizetype>(visible_.size()));
    for (const auto& [indexPath, cell] : visible_)
        cells.push_back(cell);
    return cells;
}

QList<IndexPath> TableView::indexPathsForVisibleRows() const {
    QList<IndexPath> paths;
    paths.reserve(static_cast<qsizetype>(visible_.size()));
    for (const auto& [indexPath, cell] : visible_)
        paths.push_back(indexPath);
    return paths;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) const {
    // A pooled cell, or one of another table, gives nothing, and so does a cell whose index path
    // no longer maps back to it.
    if (cell == nullptr || cell->table_ != this || !cell->indexPath_)
        return std::nullopt;
    auto it = visible_.find(*cell->indexPath_);
    if (it == visible_.end() || it->second != cell)
        return std::nullopt;
    return it->first;
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(const QPoint& point) const {
    // The point is in the table's coordinates and is shifted by the offset into content
    // coordinates.
    const int global = rowAtContentY(point.y() + offset_);
    if (global < 0)
        return std::nullopt;
    return indexPathOfGlobalRow(global);
}

QRect TableView::rectForRowAtIndexPath(const IndexPath& indexPath) const {
    if (!isValid(indexPath))
        return QRect();
    const int global = globalRow(indexPath);
    // In content coordinates, so the row's top does not depend on scrolling.
    return QRect(0, rowTops_[global], viewportWidth(), rowTops_[global + 1] - rowTops_[global]);
}

// Selection and scrolling --------------------------------------------------------------------

void TableView::selectRowAtIndexPath(const IndexPath& indexPath, bool animated,
                                     ScrollPosition position) {
    if (!isValid(indexPath)) {
        platformLogAt(tavrel::LogLevel::Warning,
                      "TableView: cannot select row %d of section %d, which does not exist",
                      indexPath.row, indexPath.section);
        return;
    }
    if (selected_ && *selected_ != indexPath) {
        if (TableViewCell* previous = cellForRowAtIndexPath(*selected_))
            previous->setSelected(false, animated);
    }
    // Unlike chooseRow, the delegate is not told; only screen readers are.
    selected_ = indexPath;
    if (TableViewCell* cell = cellForRowAtIndexPath(indexPath))
        cell->setSelected(true, animated);
    if (position != ScrollPosition::None)
        scrollToRowAtIndexPath(indexPath, position, animated);
    notifySelection(indexPath);
}

void TableView::deselectRowAtIndexPath(const IndexPath& indexPath, bool animated) {
    // Only the selected row can be deselected.
    if (selected_ != indexPath)
        return;
    selected_.reset();
    if (TableViewCell* cell = cellForRowAtIndexPath(indexPath))
        cell->setSelected(false, animated);
}

// For row 2 of tops {0, 44, 88, 132} in a 60-pixel view, Top gives 88, Middle 88 + (44 - 60) / 2 =
// 80, and Bottom and None give 72; the clamp to maxOffset, here 72, brings all of them to 72. None
// keeps the offset if the row is already wholly in view.
int TableView::offsetFor(int global, ScrollPosition position) const {
    const int top = rowTops_[global];
    const int bottom = rowTops_[global + 1];
    const int visibleHeight = height();
    int offset = offset_;
    switch (position) {
    case ScrollPosition::Top:
        offset = top;
        break;
    case ScrollPosition::Middle:
        offset = top + (bottom - top - visibleHeight) / 2;
        break;
    case ScrollPosition::Bottom:
        offset = bottom - visibleHeight;
        break;
    case ScrollPosition::None:
        if (top < offset_)
            offset = top;
        else if (bottom > offset_ + visibleHeight)
            offset = bottom - visibleHeight;
        break;
    }
    return std::clamp(offset, 0, maxOffset());
}

void TableView::scrollToRowAtIndexPath(const IndexPath& indexPath, ScrollPosition position,
                                       bool animated) {
    if (!isValid(indexPath)) {
        platformLogAt(tavrel::LogLevel::Warning,
                      "TableView: cannot scroll to row %d of section %d, which does not exist",
                      indexPath.row, indexPath.section);
        return;
    }
    setContentOffset(QPoint(0, offsetFor(globalRow(indexPath), position)), animated);
}

QPoint TableView::contentOffset() const {
    return QPoint(0, offset_);
}

void TableView::setContentOffset(const QPoint& offset, bool animated) {
    // Scrolling is never animated; an unchanged offset does nothing.
    Q_UNUSED(animated);
    const int y = std::clamp(offset.y(), 0, maxOffset());
    if (y == offset_)
        return;
    offset_ = y;
    updatingGeometries_ = true;
    scrollBar_->setValue(y);
    updatingGeometries_ = false;
    layoutRows();
}

QSize TableView::contentSize() const {
    return QSize(viewportWidth(), rowTops_.back());
}

// Editing ------------------------------------------------------------------------------------

void TableView::setEditing(bool editing, bool animated) {
    if (editing_ == editing)
        return;
    editing_ = editing;
    // Toggling editing drops the delete confirmation, the highlight and the pressed row, and asks
    // again which shown rows can be deleted.
    confirming_.reset();
    setHighlightedRow(std::nullopt);
    pressed_.reset();
    for (auto& [indexPath, cell] : visible_) {
        const bool editable =
            dataSource_ != nullptr && dataSource_->canEditRowAtIndexPath(this, indexPath);
        cell->setEditingStyle(editable ? TableViewCell::EditingStyle::Delete
                                       : TableViewCell::EditingStyle::None);
        cell->setEditing(editing, animated);
    }
}

void TableView::setConfirmation(const std::optional<IndexPath>& indexPath) {
    // At most one row shows its "Delete" button: the old one is hidden before the new one shows. A
    // row out of view gets the state from configureCell when its cell is installed.
    if (confirming_) {
        if (TableViewCell* cell = cellForRowAtIndexPath(*confirming_))
            cell->setShowingDeleteConfirmation(false);
    }
    confirming_ = indexPath;
    if (confirming_) {
        if (TableViewCell* cell = cellForRowAtIndexPath(*confirming_))
            cell->setShowingDeleteConfirmation(true);
    }
}

void TableView::deleteControlPressed(TableViewCell* cell) {
    const auto indexPath = indexPathForCell(cell);
    if (!indexPath || !editing_)
        return;
    // Pressing the confirming row's control again hides its button; another row's control moves
    // the button there.
    setConfirmation(confirming_ == indexPath ? std::nullopt : indexPath);
}

void TableView::deleteConfirmationPressed(TableViewCell* cell) {
    if (const auto indexPath = indexPathForCell(cell))
        commitDeletion(*indexPath);
}

void TableView::commitDeletion(IndexPath indexPath) { // a copy: confirming_ is cleared below
    // The button that had the focus goes: the table keeps it, for the next key.
    if (QWidget* focused = QApplication::focusWidget(); focused != nullptr && isAncestorOf(focused))
        setFocus(Qt::OtherFocusReason);
    // The data source's commit may delete or reload rows, which recycles this cell; enqueueCell
    // hides it rather than deleting it.
    setConfirmation(std::nullopt);
    if (dataSource_ != nullptr)
        dataSource_->commitEditingStyle(this, TableViewCell::EditingStyle::Delete, indexPath);
}

bool TableView::showDeleteConfirmationForRowAtIndexPath(const IndexPath& indexPath) {
    if (!editing_ || !isValid(indexPath))
        return false;
    // Scrolled into view first, so the row has a cell to show the button in.
    scrollToRowAtIndexPath(indexPath, ScrollPosition::None, false);
    TableViewCell* cell = cellForRowAtIndexPath(indexPath);
    if (cell == nullptr || cell->editingStyle() != TableViewCell::EditingStyle::Delete)
        return false;
    setConfirmation(indexPath);
    // Focused, so a screen reader says what Enter would do.
    if (cell->showingDeleteConfirmation())
        cell->deleteConfirmationButton_->setFocus(Qt::OtherFocusReason);
    // False when not editing, when the row does not exist or cannot be deleted, or when it has no
    // cell.
    return cell->showingDeleteConfirmation();
}

void TableView::cancelDeleteConfirmation() {
    if (!confirming_)
        return;
    // Focus moves to the table before the button hides, so it is not lost with it.
    if (QWidget* focused = QApplication::focusWidget(); focused != nullptr && isAncestorOf(focused))
        setFocus(Qt::OtherFocusReason);
    setConfirmation(std::nullopt);
}

void TableView::accessoryButtonPressed(TableViewCell* cell) {
    const auto indexPath = indexPathForCell(cell);
    if (indexPath && delegate_ != nullptr)
        delegate_->accessoryButtonTappedForRowWithIndexPath(this, *indexPath);
}

// Events -------------------------------------------------------------------------------------

void TableView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateGeometries();
    // Rows are laid out only after the first load.
    if (loaded_)
        layoutRows();
}

void TableView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The first show with a data source loads; later shows only refresh the layout.
    if (!loaded_ && dataSource_ != nullptr) {
        reloadData();
    } else {
        updateGeometries();
        layoutRows();
    }
}

void TableView::wheelEvent(QWheelEvent* event) {
    int delta = event->pixelDelta().y();
    if (event->pixelDelta().isNull())
        delta = event->angleDelta().y() * QApplication::wheelScrollLines() *
                scrollBar_->singleStep() / 120;
    if (delta == 0 || maxOffset() == 0) {
        // Ignored when nothing scrolls, so a parent can take the wheel.
        event->ignore();
        return;
    }
    // A positive delta, a turn away from the user, scrolls toward the top.
    setContentOffset(QPoint(0, offset_ - delta));
    event->accept();
}

void TableView::setHighlightedRow(const std::optional<IndexPath>& indexPath) {
    for (auto& [path, cell] : visible_)
        cell->setHighlighted(indexPath == path);
}

void TableView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    pressed_.reset();
    // While a "Delete" button shows, the click only dismisses it and presses no row.
    if (confirming_) {
        // A click anywhere else puts the "Delete" button away.
        setConfirmation(std::nullopt);
        return;
    }
    // While editing, rows are not chosen by clicking.
    if (editing_)
        return;
    pressed_ = indexPathForRowAtPoint(event->position().toPoint());
    setHighlightedRow(pressed_);
}

void TableView::keyPressEvent(QKeyEvent* event) {
    const int rows = static_cast<int>(rowTops_.size()) - 1;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End: {
        if (rows <= 0 || confirming_)
            break;
        const int key = event->key();
        const bool down = key == Qt::Key_Down || key == Qt::Key_PageDown || key == Qt::Key_End;
        // A page is as many rows as the view shows, less one kept in sight.
        const int rowHeight = rowTops_.size() > 1 ? std::max(1, rowTops_[1] - rowTops_[0]) : 1;
        // A page is measured by the first row's height: a 300-pixel view with 44-pixel rows holds
        // 6, so a page is 5.
        const int page = std::max(1, height() / rowHeight - 1);
        const int step = key == Qt::Key_Up || key == Qt::Key_Down ? 1 : page;
        int global = down ? 0 : rows - 1; // nothing selected: the first or the last row
        if (key == Qt::Key_Home || key == Qt::Key_End)
            global = key == Qt::Key_Home ? 0 : rows - 1;
        else if (selected_ && isValid(*selected_))
            global = std::clamp(globalRow(*selected_) + (down ? step : -step), 0, rows - 1);
        const IndexPath indexPath = indexPathOfGlobalRow(global);
        // Into view first, so the row a screen reader is told about has its cell.
        scrollToRowAtIndexPath(indexPath, ScrollPosition::None, false);
        selectRowAtIndexPath(indexPath, false, ScrollPosition::None);
        emit selectionMovedByKey(indexPath);
        break;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter confirms a shown deletion before anything else; otherwise it chooses the selected
        // row, but not while editing.
        if (confirming_)
            commitDeletion(*confirming_);
        else if (selected_ && isValid(*selected_) && !editing_)
            chooseRow(*selected_);
        break;
    default:
        // Other keys go to QWidget and are not accepted here.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TableView::chooseRow(IndexPath indexPath) { // a copy: the delegate may clear selected_
    if (selected_ && *selected_ != indexPath) {
        if (TableViewCell* previous = cellForRowAtIndexPath(*selected_))
            previous->setSelected(false);
    }
    selected_ = indexPath;
    if (TableViewCell* cell = cellForRowAtIndexPath(indexPath))
        cell->setSelected(true);
    notifySelection(indexPath);
    // The delegate may reload, or close the screen: nothing of this table is touched after it.
    if (delegate_ != nullptr)
        delegate_->didSelectRowAtIndexPath(this, indexPath);
}

void TableView::mouseReleaseEvent(QMouseEvent* event) {
    // Copied and cleared first, so no return path leaves a row pressed.
    const std::optional<IndexPath> pressed = pressed_;
    pressed_.reset();
    if (event->button() != Qt::LeftButton || !pressed) {
        event->ignore();
        return;
    }
    event->accept();
    setHighlightedRow(std::nullopt);
    // A row is chosen only when released over the row it was pressed on; dragging off cancels it.
    if (indexPathForRowAtPoint(event->position().toPoint()) != pressed || !isValid(*pressed))
        return;
    chooseRow(*pressed);
}

// Screen readers -----------------------------------------------------------------------------

void TableView::chooseRowLater(int global) {
    // Runs after control returns to the event loop, and is dropped if the table is destroyed
    // first; the row and editing state are checked again then, since the rows may have changed
    // meanwhile.
    QTimer::singleShot(0, this, [this, global] {
        if (global < 0 || global >= totalRows() || editing_)
            return;
        const IndexPath indexPath = indexPathOfGlobalRow(global);
        scrollToRowAtIndexPath(indexPath, ScrollPosition::None, false);
        chooseRow(indexPath);
    });
}

void TableView::notifySelection(const IndexPath& indexPath) {
    if (!QAccessible::isActive() || !isValid(indexPath))
        return;
    // The row's interface is looked up by its flat row number; without one nothing is sent.
    auto* list = dynamic_cast<TableViewAccessible*>(QAccessible::queryAccessibleInterface(this));
    QAccessibleInterface* row = list != nullptr ? list->row(globalRow(indexPath)) : nullptr;
    if (row == nullptr)
        return;
    // The row is announced as selected, then as the selection, and as the focus only while the
    // table has the keyboard focus.
    QAccessible::State selected;
    selected.selected = true;
    QAccessibleStateChangeEvent change(row, selected);
    QAccessible::updateAccessibility(&change);
    QAccessibleEvent selection(row, QAccessible::Selection);
    QAccessible::updateAccessibility(&selection);
    if (hasFocus()) {
        QAccessibleEvent focus(row, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}

void TableView::orderTabChain() {
    // Cells are built and reused in any order; Tab goes through their controls (the delete
    // controls while editing) from the top row down, right after the table.
    QWidget* previous = this;
    // visible_ is ordered by index path, so this walks the rows from the top down.
    for (const auto& [indexPath, cell] : visible_) {
        for (QWidget* control : cell->controlsInReadingOrder()) {
            QWidget::setTabOrder(previous, control);
            previous = control;
        }
    }
}

void TableView::notifyRowsChanged() {
    if (!QAccessible::isActive())
        return;
    // ObjectReorder tells screen readers that the table's children changed, so they read the rows
    // again.
    QAccessibleEvent reorder(this, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&reorder);
}

void TableView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The window tells that the list has the focus once this returns; the selected row, which
    // the keys work on, is told after it, so a screen reader reads the row.
    QTimer::singleShot(0, this, [this] {
        if (hasFocus() && selected_)
            notifySelection(*selected_);
    });
}

} // namespace tavrel

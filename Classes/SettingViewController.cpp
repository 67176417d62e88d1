/*
 * Label settings screen: lists the labels from the memo database in one table section, lets the
 * user check one, and lets the user delete any but the first row. Each time the screen appears,
 * cellInfoList is refilled from the database and editing mode is switched off. Rows are rebuilt
 * from a fresh read of the table, so check marks follow the database rather than local state.
 * Picking a row checks that label, sets gCurrentLabel and, when relabelMemoIndex is not -100, also
 * relabels that memo before closing. Cancel restores the check that setCheckedLabelBeforeOpening
 * recorded, if it was called.
 */
#include "SettingViewController.h"

#include "AppGlobals.h"
#include "SettingCustomizeCell.h"

#include "DataManage/GameUtils.h"
#include "DataManage/MemoLibrary.h"
#include "platform/device/DeviceProfile.h"
#include "platform/log/PlatformLog.h"
#include "platform/ui/AlertView.h"

#include <QPushButton>

namespace tavrel {

namespace {}

SettingViewController::SettingViewController(QWidget* parent) : ViewController(parent) {}

// Clears both table hooks so the table keeps no pointer to this controller once it is destroyed;
// the outlet may already be gone, hence the null check.
SettingViewController::~SettingViewController() {
    if (TableView* table = tableView()) {
        table->setDataSource(nullptr);
        table->setDelegate(nullptr);
    }
}

TableView* SettingViewController::tableView() const {
    return outlet<TableView>("tableView");
}
QPushButton* SettingViewController::btnEdit() const {
    return outlet<QPushButton>("btnEdit");
}

void SettingViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    cellInfoList = LabelList();
    tableView()->setDataSource(this);
    tableView()->setDelegate(this);
    describeControl(outlet<QWidget>("btnCancel"), "Cancel", Qt::Key_Escape);
    describeControl(outlet<QWidget>("btnAdd"), "Add a label");
    describeControl(tableView(), "Labels", Qt::Key_Delete);
    addKeyAction(Qt::Key_Escape, [this] { keyBack(); });
    addKeyAction(Qt::Key_Delete, [this] { deleteSelected(); });
}

void SettingViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    tableView()->setFocus(Qt::OtherFocusReason);
}

// The list is re-read on every appearance, so labels added on the Add screen show up, and the
// screen always opens out of editing mode.
void SettingViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    loadLabels();
    if (!cellInfoList.empty())
        tableView()->reloadData();
    isEdit = false;
    tableView()->setEditing(false, false);
    setTextEditButton(false);
}

void SettingViewController::loadLabels() {
    getCellListFromDB(MemoLibrary::kAllLabels);
}

// The list is cleared first, so with no open database the table shows no rows. The default label
// is ensured before the fill; if that fails, only a warning is logged and whatever labels exist
// are still listed.
void SettingViewController::getCellListFromDB(const std::string& query) {
    cellInfoList.clear();
    if (gDataManager == nullptr)
        return;
    if (!MemoLibrary::ensureDefaultLabel(*gDataManager))
        platformLogAt(LogLevel::Warning, "Could not add the default label: %s",
                      gDataManager->lastError().c_str());
    RecordLists::fillLabelList(cellInfoList, query);
}

void SettingViewController::setTextEditButton(bool) {
    if (QPushButton* button = btnEdit()) {
        button->setText("Edit");
        if (isEdit)
            button->setText("Done");
    }
}

int SettingViewController::numberOfSectionsInTableView(TableView*) {
    return 1;
}

int SettingViewController::numberOfRowsInSection(TableView*, int) {
    const int count = static_cast<int>(cellInfoList.size());
    platformLog("===%d====", count);
    return count;
}

// Reuses a "Cell" row when one is free, otherwise loads the tablet or phone layout according to
// the device idiom; if neither yields a SettingCustomizeCell, the table gets null for that row.
TableViewCell* SettingViewController::cellForRowAtIndexPath(TableView* tableView,
                                                            const IndexPath& indexPath) {
    auto* cell =
        qobject_cast<SettingCustomizeCell*>(tableView->dequeueReusableCellWithIdentifier("Cell"));
    if (cell == nullptr) {
        const bool tablet = DeviceProfile::current().idiom == UserInterfaceIdiom::Pad;
        cell = qobject_cast<SettingCustomizeCell*>(TableViewCell::loadFromLayout(
            tablet ? "SettingCustomizeCell-iPad.ui" : "SettingCustomizeCell.ui"));
        if (cell == nullptr)
            return nullptr;
    }
    // Each row shows the label table as it is now, check marks included.
    loadLabels();
    if (indexPath.row < static_cast<int>(cellInfoList.size()))
        cell->info = cellInfoList[static_cast<std::size_t>(indexPath.row)];
    cell->showCell();
    // The check mark is a picture: the row's checked state says which label is checked.
    if (cell->info != nullptr) {
        cell->setAccessibleName(QString::fromStdString(cell->info->label()));
        cell->setAccessibleCheckState(cell->info->check() == 1
                                          ? TableViewCell::CheckState::Checked
                                          : TableViewCell::CheckState::Unchecked);
    }
    return cell;
}

void SettingViewController::commitEditingStyle(TableView* tableView,
                                               TableViewCell::EditingStyle style,
                                               const IndexPath& indexPath) {
    // Row 0 is the default label: any edit on it only shows the notice, before the style is even
    // checked.
    if (indexPath.row == 0) {
        (new AlertView("Notice", "This is Default Label", nullptr, "Ok"))->show();
        return;
    }
    if (style != TableViewCell::EditingStyle::Delete)
        return;
    // A row whose cell is not built removes its label through cellInfoList instead.
    auto* cell = qobject_cast<SettingCustomizeCell*>(tableView->cellForRowAtIndexPath(indexPath));
    const LibraryChange removed =
        cell != nullptr ? cell->removeCell()
                        : SettingCustomizeCell::removeLabel(
                              *cellInfoList.at(static_cast<std::size_t>(indexPath.row)));
    // The list is re-read before the table is touched, so the row count it asks for afterwards
    // already reflects the removal; on failure a plain reload puts the row back.
    loadLabels();
    if (!reportLibraryChange(removed, "The label could not be removed")) {
        tableView->reloadData();
        return;
    }
    tableView->deleteRowsAtIndexPaths({indexPath}, TableView::RowAnimation::Fade);
    tableView->reloadData();
}

void SettingViewController::didSelectRowAtIndexPath(TableView* tableView,
                                                    const IndexPath& indexPath) {
    auto* cell = qobject_cast<SettingCustomizeCell*>(tableView->cellForRowAtIndexPath(indexPath));
    std::shared_ptr<LabelInfo> info =
        cell != nullptr ? cell->info : cellInfoList.at(static_cast<std::size_t>(indexPath.row));
    if (info == nullptr)
        return;
    // The picked label becomes the current group and is checked in the database before the table
    // redraws its check marks.
    gCurrentLabel = info->label();
    if (gDataManager != nullptr)
        (void)reportLibraryChange(MemoLibrary::checkLabel(*gDataManager, *info),
                                  "The label could not be checked");
    tableView->reloadData();
    // In relabel mode the group is reset to "None" and only the one memo takes the picked label.
    if (relabelMemoIndex != -100) {
        gCurrentLabel = "None";
        if (gDataManager != nullptr)
            (void)reportLibraryChange(
                MemoLibrary::relabelMemo(*gDataManager, relabelMemoIndex, info->label()),
                "The memo could not be re-labelled");
    }
    dismissViewControllerAnimated(true);
}

void SettingViewController::actionSettingEdit() {
    isEdit = !isEdit;
    tableView()->setEditing(isEdit, true);
    setTextEditButton(isEdit);
    tableView()->reloadData();
}

// Does nothing with no selection or while a delete confirmation is already showing. Otherwise it
// switches on editing if needed and shows that row's own delete confirmation.
void SettingViewController::deleteSelected() {
    TableView* table = tableView();
    const std::optional<IndexPath> selected =
        table != nullptr ? table->indexPathForSelectedRow() : std::nullopt;
    if (!selected || table->indexPathForDeleteConfirmation())
        return;
    if (selected->row == 0) {
        // The default label stays; say so as its delete control would.
        commitEditingStyle(table, TableViewCell::EditingStyle::Delete, *selected);
        return;
    }
    if (!isEdit)
        actionSettingEdit();
    table->showDeleteConfirmationForRowAtIndexPath(*selected);
}

// Esc undoes the innermost state first: for example, with editing on and a confirmation showing,
// the first press hides the confirmation, the second leaves editing, and the third closes the
// screen.
void SettingViewController::keyBack() {
    TableView* table = tableView();
    if (table != nullptr && table->indexPathForDeleteConfirmation())
        table->cancelDeleteConfirmation();
    else if (isEdit)
        actionSettingEdit();
    else
        actionSettingCancel();
}

// Arms the restore done on cancel; nullopt means no label was checked, so cancel unchecks them
// all.
void SettingViewController::setCheckedLabelBeforeOpening(std::optional<std::string> label) {
    restoreCheckOnCancel_ = true;
    checkedBeforeOpening_ = std::move(label);
}

// Without a prior call to setCheckedLabelBeforeOpening, cancel just closes and leaves the database
// as the user left it.
void SettingViewController::actionSettingCancel() {
    if (restoreCheckOnCancel_ && gDataManager != nullptr) {
        if (checkedBeforeOpening_)
            (void)MemoLibrary::checkLabel(*gDataManager, *checkedBeforeOpening_);
        else
            MemoLibrary::uncheckAllLabels(*gDataManager);
    }
    dismissViewControllerAnimated(true);
}

void SettingViewController::actionSettingAdd() {
    performSegueWithIdentifier("AddView", this);
}

} // namespace tavrel

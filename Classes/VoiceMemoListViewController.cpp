#include "VoiceMemoListViewController.h"

#include "AppGlobals.h"
#include "CustomizeCell.h"
#include "SettingViewController.h"

#include "DataManage/GameUtils.h"
#include "DataManage/MemoLibrary.h"
#include "backup/CloudCopies.h"
#include "platform/cloud/CloudContainer.h"
#include "platform/clouddocs/CloudDocuments.h"
#include "platform/device/DeviceProfile.h"
#include "platform/log/PlatformLog.h"
#include "platform/runloop/BackgroundWork.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Slider.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

namespace tavrel {

namespace {} // namespace

VoiceMemoListViewController::VoiceMemoListViewController(QWidget* parent)
    : ViewController(parent) {}

VoiceMemoListViewController::~VoiceMemoListViewController() {
    endQuery();
    cancelPlaybackTimer();
    if (TableView* table = tableView()) {
        table->setDataSource(nullptr);
        table->setDelegate(nullptr);
    }
}

TableView* VoiceMemoListViewController::tableView() const {
    return outlet<TableView>("tableView");
}
QPushButton* VoiceMemoListViewController::btnEdit() const {
    return outlet<QPushButton>("btnEdit");
}
ActivityIndicatorView* VoiceMemoListViewController::activityIndicator() const {
    return outlet<ActivityIndicatorView>("activityIndicator");
}

void VoiceMemoListViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    startQuery();
    setUpKeys();
    // Cells are taller than a plain row: the layout's cell height decides.
    if (TableView* table = tableView())
        table->setRowHeight(DeviceProfile::current().idiom == UserInterfaceIdiom::Pad ? 90 : 60);
}

void VoiceMemoListViewController::viewDidUnload() {
    endQuery();
    ViewController::viewDidUnload();
}

void VoiceMemoListViewController::viewWillAppear(bool animated) {
    playingCell = nullptr;
    if (ActivityIndicatorView* indicator = activityIndicator()) {
        indicator->setActivityIndicatorViewStyle(ActivityIndicatorView::Style::Gray);
        indicator->stopAnimating();
    }
    TableView* table = tableView();
    table->setDataSource(this);
    table->setDelegate(this);
    setUpSlider();
    // A new list replaces the old one only when it could be read.
    refresh();
    table->reloadData();
    isEdit = false;
    table->setEditing(false, false);
    setTextEditButton(false);
    m_nSelectedItem = -1;
    updateSelectionActions();
    ViewController::viewWillAppear(animated);
}

void VoiceMemoListViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    if (TableView* table = tableView())
        table->setFocus(Qt::OtherFocusReason);
}

void VoiceMemoListViewController::viewWillDisappear(bool animated) {
    stopAudio();
    ViewController::viewWillDisappear(animated);
}

void VoiceMemoListViewController::refresh() {
    if (!gCurrentLabel || *gCurrentLabel == "None")
        getCellListFromDB(MemoLibrary::kMemosNewestFirst);
    else
        getCellListFromDB(MemoLibrary::kMemosOfLabel, {*gCurrentLabel});
    updateSelectionActions();
}

void VoiceMemoListViewController::updateSelectionActions() {
    // Share and Export act on the selected memo: with none, they say so by being unavailable.
    const bool selected = static_cast<unsigned>(m_nSelectedItem) < cellInfoList.size();
    for (const char* name : {"btnShare", "btnExport"})
        if (auto* button = outlet<QWidget>(name))
            button->setEnabled(selected);
}

void VoiceMemoListViewController::getCellListFromDB(const std::string& query,
                                                    const std::vector<std::string>& params) {
    MemoCellList fresh;
    RecordLists::fillMemoList(fresh, query, params);
    const std::string error = gDataManager != nullptr ? gDataManager->lastError() : std::string();
    if (!error.empty()) {
        // A read that failed (the database held by another program) is not an empty library:
        // the list stays as it was, and says why once.
        platformLogAt(tavrel::LogLevel::Warning, "The memo list could not be read: %s",
                      error.c_str());
        if (!listReadFailed_)
            (new AlertView("Notice",
                           QString("The memo list cannot be read just now (%1). It shows the "
                                   "memos as they were; nothing was deleted.")
                               .arg(QString::fromStdString(error)),
                           nullptr, "OK"))
                ->show();
        listReadFailed_ = true;
        return;
    }
    listReadFailed_ = false;
    cellInfoList = std::move(fresh);
    showWhatIsListed();
}

void VoiceMemoListViewController::showWhatIsListed() {
    const bool group = gCurrentLabel && *gCurrentLabel != "None";
    const QString label = group ? QString::fromStdString(*gCurrentLabel) : QString();
    // The title names the group shown, cut to the room the bar's buttons leave around its
    // centre; an empty list says why it is empty.
    if (auto* title = outlet<QLabel>("lblTitle")) {
        const QString text = group ? label : QString("Memos");
        const int centre = title->geometry().center().x();
        int half = title->width() / 2;
        if (QWidget* bar = title->parentWidget()) {
            for (const QPushButton* button :
                 bar->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly)) {
                const QRect r = button->geometry();
                if (r.right() < centre)
                    half = std::min(half, centre - r.right() - 4);
                else if (r.left() > centre)
                    half = std::min(half, r.left() - centre - 4);
            }
        }
        title->setText(
            title->fontMetrics().elidedText(text, Qt::ElideRight, std::max(0, 2 * half)));
        title->setAccessibleName(text);
    }
    TableView* table = tableView();
    if (table == nullptr)
        return;
    if (emptyNote_ == nullptr) {
        emptyNote_ = new QLabel(this);
        emptyNote_->setObjectName("emptyNote");
        emptyNote_->setTextFormat(Qt::PlainText);
        emptyNote_->setAlignment(Qt::AlignCenter);
        emptyNote_->setWordWrap(true);
        const DeviceProfile& device = DeviceProfile::current();
        emptyNote_->setStyleSheet(QString("color: #666; font-size: %1px; padding: %2px;")
                                      .arg(device.scaled(15))
                                      .arg(device.scaled(16)));
    }
    emptyNote_->setText(group ? QString("No memos labelled %1.").arg(label)
                              : QString("No memos yet. Go back to Record to make one."));
    const QRect area = table->geometry();
    emptyNote_->setGeometry(area.x(), area.y() + area.height() / 4, area.width(),
                            area.height() / 3);
    emptyNote_->setVisible(cellInfoList.empty());
    emptyNote_->raise();
}

void VoiceMemoListViewController::setTextEditButton(bool) {
    if (QPushButton* button = btnEdit()) {
        button->setText("Edit");
        if (isEdit)
            button->setText("Done");
    }
}

int VoiceMemoListViewController::numberOfSectionsInTableView(TableView*) {
    return 1;
}

int VoiceMemoListViewController::numberOfRowsInSection(TableView*, int) {
    return static_cast<int>(cellInfoList.size());
}

TableViewCell* VoiceMemoListViewController::cellForRowAtIndexPath(TableView* tableView,
                                                                  const IndexPath& indexPath) {
    auto* cell = qobject_cast<CustomizeCell*>(tableView->dequeueReusableCellWithIdentifier("Cell"));
    if (cell == nullptr) {
        const bool tablet = DeviceProfile::current().idiom == UserInterfaceIdiom::Pad;
        cell = qobject_cast<CustomizeCell*>(
            TableViewCell::loadFromLayout(tablet ? "CustomizeCell-iPad.ui" : "CustomizeCell.ui"));
        if (cell == nullptr)
            return nullptr;
        cell->setAccessoryType(TableViewCell::AccessoryType::DetailDisclosureButton);
    }
    cell->delegate = this;
    std::shared_ptr<MemoCellInfo> info = cellInfoList.at(static_cast<std::size_t>(indexPath.row));
    info->setLength(playTime(QString::fromStdString(info->file())).toStdString());
    info->setSeq(indexPath.row + 1);
    cell->info = info;
    cell->showCell();
    describeRow(cell);
    return cell;
}

void VoiceMemoListViewController::commitEditingStyle(TableView* tableView,
                                                     TableViewCell::EditingStyle style,
                                                     const IndexPath& indexPath) {
    if (style != TableViewCell::EditingStyle::Delete)
        return;
    auto* cell = qobject_cast<CustomizeCell*>(tableView->cellForRowAtIndexPath(indexPath));
    std::shared_ptr<MemoCellInfo> info =
        cell != nullptr ? cell->info : cellInfoList.at(static_cast<std::size_t>(indexPath.row));
    // A memo that plays goes with its row: nothing may keep playing or ticking for it.
    if (audioPlayer_ != nullptr && audioPlayer_->path() == info->file()) {
        stopAudio();
        cancelPlaybackTimer();
        audioPlayer_.reset();
        playingCell = nullptr;
    }
    // What the memo's cloud copy looks like, read while its file is still there.
    const std::optional<CloudCopies::Memo> gone = CloudCopies::describe(*info);
    const LibraryChange deleted =
        cell != nullptr ? cell->removeCell() : CustomizeCell::removeMemo(*info);
    if (!reportLibraryChange(deleted, "The memo could not be deleted")) {
        // The row stays as long as the memo does.
        tableView->cancelDeleteConfirmation();
        refresh();
        tableView->reloadData();
        return;
    }
    refresh();
    tableView->deleteRowsAtIndexPaths({indexPath}, TableView::RowAnimation::Fade);

    // The memo's cloud copy goes too; a server may be slow, so not on this thread. The outcome
    // is not waited for: a missing copy is fine.
    std::shared_ptr<CloudDocuments> container = CloudContainer::openLogged();
    if (container != nullptr && gone) {
        GameUtils* store = gDataManager;
        libraryWork().run([container, store, gone = *gone](const std::atomic<bool>& cancelled) {
            container->setStopFlag(&cancelled);
            std::string why;
            if (!CloudCopies::removeCopyOfDeleted(*container, gone, *store, &why))
                platformLogAt(tavrel::LogLevel::Warning,
                              "Could not delete the cloud copy of %s: %s", gone.localName.c_str(),
                              why.c_str());
            return BackgroundWork::Result();
        });
    }
}

void VoiceMemoListViewController::didSelectRowAtIndexPath(TableView*, const IndexPath& indexPath) {
    m_nSelectedItem = indexPath.row;
    updateSelectionActions();
}

std::optional<TableViewCell::AccessoryType>
VoiceMemoListViewController::accessoryTypeForRowWithIndexPath(TableView*, const IndexPath&) {
    return TableViewCell::AccessoryType::DetailDisclosureButton;
}

void VoiceMemoListViewController::accessoryButtonTappedForRowWithIndexPath(
    TableView* tableView, const IndexPath& indexPath) {
    auto* cell = qobject_cast<CustomizeCell*>(tableView->cellForRowAtIndexPath(indexPath));
    std::shared_ptr<MemoCellInfo> info =
        cell != nullptr ? cell->info : cellInfoList.at(static_cast<std::size_t>(indexPath.row));
    relabelMemoIndex = info->index();
    // The settings table builds its rows as it opens, so the memo's label is checked first.
    openLabelSettings(info->memoLabel());
}

void VoiceMemoListViewController::openLabelSettings(const std::string& checked) {
    std::optional<std::string> before;
    if (gDataManager != nullptr) {
        before = gDataManager->getCheckedLabel();
        if (!MemoLibrary::checkLabel(*gDataManager, checked))
            platformLogAt(LogLevel::Warning, "Could not check the label %s", checked.c_str());
    }
    if (performSegueWithIdentifier("Setting", this)) {
        // Cancelled, the screen leaves the label for new takes as it was before it opened.
        if (auto* settings = qobject_cast<SettingViewController*>(presentedViewController()))
            settings->setCheckedLabelBeforeOpening(before);
    }
}

void VoiceMemoListViewController::setUpKeys() {
    describeControl(outlet<QWidget>("btnBack"), "Back to recording", Qt::Key_Escape);
    describeControl(outlet<QWidget>("btnGroup"), "Group: choose the label shown");
    describeControl(outlet<QWidget>("btnTimeSetting"), "Repeat setting");
    describeControl(tableView(), "Memos");
    describeControl(m_progress(), "Playback position");
    describeControl(activityIndicator(), "Network activity");
    addKeyAction(Qt::Key_Space, [this] { playOrStopSelected(); });
    addKeyAction(Qt::Key_Delete, [this] { deleteSelected(); });
    addKeyAction(Qt::Key_F2, [this] { relabelSelected(); });
    addKeyAction(Qt::Key_Escape, [this] { keyBack(); });
    if (TableView* table = tableView())
        connect(table, &TableView::selectionMovedByKey, this, [this](const IndexPath& indexPath) {
            m_nSelectedItem = indexPath.row;
            updateSelectionActions();
        });
}

void VoiceMemoListViewController::describeRow(TableViewCell* row) const {
    auto* cell = qobject_cast<CustomizeCell*>(row);
    if (cell == nullptr || cell->info == nullptr)
        return;
    const QString memo = QString("memo %1").arg(cell->info->seq());
    cell->setAccessibleName(
        QString("Memo %1: %2, %3, %4")
            .arg(cell->info->seq())
            .arg(cell->lblMeeting->text(), cell->lblTime->text(), cell->lblLength->text()));
    const bool playing = cell->btnCheck->imageName() == "stop.png";
    describeControl(cell->btnCheck, (playing ? "Stop " : "Play ") + memo, Qt::Key_Space);
    describeControl(cell->findChild<QToolButton*>("accessoryButton"), "Label of " + memo,
                    Qt::Key_F2);
    describeControl(cell->findChild<QToolButton*>("deleteControl"), "Delete " + memo,
                    Qt::Key_Delete);
}

void VoiceMemoListViewController::describeRowButtons() const {
    if (TableView* table = tableView()) {
        const auto cells = table->visibleCells();
        for (TableViewCell* cell : cells)
            describeRow(cell);
    }
}

void VoiceMemoListViewController::playOrStopSelected() {
    TableView* table = tableView();
    if (isEdit || table == nullptr)
        return;
    const std::optional<IndexPath> selected = table->indexPathForSelectedRow();
    if (!selected) {
        // Nothing chosen: Space still stops what plays.
        if (playingCell != nullptr && !playingCell->startFlag)
            playingCell->clickBtn(playingCell->btnCheck);
        return;
    }
    table->scrollToRowAtIndexPath(*selected, TableView::ScrollPosition::None, false);
    if (auto* cell = qobject_cast<CustomizeCell*>(table->cellForRowAtIndexPath(*selected)))
        cell->clickBtn(cell->btnCheck); // as the row's play button
}

void VoiceMemoListViewController::deleteSelected() {
    TableView* table = tableView();
    const std::optional<IndexPath> selected =
        table != nullptr ? table->indexPathForSelectedRow() : std::nullopt;
    if (!selected || table->indexPathForDeleteConfirmation())
        return;
    if (!isEdit) {
        // Deleting is for editing mode, which playback keeps closed (the edit button is off).
        if (btnEdit() != nullptr && !btnEdit()->isEnabled())
            return;
        actionEdit();
    }
    // The row's own "Delete" button asks, as after its delete control.
    table->showDeleteConfirmationForRowAtIndexPath(*selected);
}

void VoiceMemoListViewController::relabelSelected() {
    TableView* table = tableView();
    const std::optional<IndexPath> selected =
        table != nullptr ? table->indexPathForSelectedRow() : std::nullopt;
    if (selected && !isEdit)
        accessoryButtonTappedForRowWithIndexPath(table, *selected);
}

void VoiceMemoListViewController::keyBack() {
    // One step back at a time: the "Delete" button, then editing, then the screen.
    TableView* table = tableView();
    if (table != nullptr && table->indexPathForDeleteConfirmation())
        table->cancelDeleteConfirmation();
    else if (isEdit)
        actionEdit();
    else
        actionBack();
}

void VoiceMemoListViewController::actionBack() {
    dismissViewControllerAnimated(true);
}

void VoiceMemoListViewController::actionEdit() {
    isEdit = !isEdit;
    tableView()->setEditing(isEdit, true);
    setTextEditButton(isEdit);
    tableView()->reloadData();
}

void VoiceMemoListViewController::actionbtnGroup() {
    relabelMemoIndex = -100;
    // "None" checked before the settings table builds its rows (see the accessory entry).
    openLabelSettings("None");
}

void VoiceMemoListViewController::actionTimeSetting() {
    relabelMemoIndex = -100;
    performSegueWithIdentifier("TimeSetting", this);
}

} // namespace tavrel

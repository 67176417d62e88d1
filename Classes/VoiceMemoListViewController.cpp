/*
 * Lists the memos, plays them, and hands their sharing, restore and upload work to helper objects.
 * refresh reads rows from the database into cellInfoList_, either all memos newest first or those
 * of the current label, and the table reads that list as this object's data source and delegate.
 * selectedItem_ holds the chosen row, and Share, Export, Trim and the waveform act on it. Playback
 * runs through playback_, while playingCell marks the row that plays. Each tick moves the slider,
 * the read-out and the waveform, and a finished memo may start the next row of a repeat run. Alert
 * dismissals go to sharing_ first and then to restore_.
 */
#include "VoiceMemoListViewController.h"

#include "AppGlobals.h"
#include "CustomizeCell.h"
#include "SettingViewController.h"
#include "TimeSettingViewController.h"
#include "TrimViewController.h"
#include "WaveformView.h"

#include "DataManage/GameUtils.h"
#include "DataManage/MemoLibrary.h"
#include "backup/CloudCopies.h"
#include "platform/cloud/CloudAccountViewController.h"
#include "platform/cloud/CloudContainer.h"
#include "platform/clouddocs/CloudDocuments.h"
#include "platform/defaults/UserDefaults.h"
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
#include <QScopedValueRollback>
#include <QToolButton>

#include <algorithm>

namespace tavrel {

namespace {

// UserDefaults key for the last chosen playback speed. setUpKeys reads it back, clamped to the
// offered range.
constexpr const char* kRateKey = "playbackRate";
// UserDefaults flag that actionSkipSilence flips; applySkips and showPlayerOptions read it.
constexpr const char* kSkipSilenceKey = "skipSilence";

// The offered speed one step faster (+1) or slower (-1) than `rate`, staying within the offer.
double nextRate(double rate, int step) {
    // lower_bound below needs this list sorted from slowest to fastest.
    const std::vector<double>& rates = MemoPlayback::rates();
    // The 1e-9 allowance lets a stored rate a hair under an offered one, from rounding, still find
    // that offer. With offers {0.5, 1, 1.5, 2}, rate 1.0 lands on index 1. A rate between offers,
    // such as 1.2, lands on the next one up (index 2), so +1 gives 2 and -1 gives 1.
    auto at = std::lower_bound(rates.begin(), rates.end(), rate - 1e-9);
    // Clamping holds the result at the ends of the list: from 2 (index 3), +1 gives index 4, which
    // is clamped back to 3, so the speed stays 2.
    const auto index = std::clamp<std::ptrdiff_t>((at - rates.begin()) + step, 0,
                                                  static_cast<std::ptrdiff_t>(rates.size()) - 1);
    return rates[static_cast<std::size_t>(index)];
}

QString rateText(double rate) {
    // Up to three significant digits with trailing zeros dropped: 1.0 shows as "1×", 1.25 as
    // "1.25×" and 0.5 as "0.5×".
    return QString::number(rate, 'g', 3) + "×";
}

} // namespace

// Wires the callbacks through which playback, restore and uploads report back to this screen. None
// of them runs before the view is loaded and shown.
VoiceMemoListViewController::VoiceMemoListViewController(QWidget* parent)
    : ViewController(parent), restore_(new MemoListRestore(this, this)),
      sharing_(new MemoListSharing(this, this, this)) {
    // Each playback tick moves the slider and the time read-out, and through updateTime the
    // waveform's line.
    playback_.onTick = [this] { updateSlider(); };
    restore_->onRestoreStarted = [this] { setActivity(true); };
    // A finished restore stops the spinner, then re-reads the list and redraws the table.
    restore_->onRestoreEnded = [this] {
        setActivity(false);
        // Other memos now: nothing is chosen.
        selectedItem_ = -1;
        refresh();
        if (TableView* table = tableView())
            table->reloadData();
    };
    restore_->onChooseContainer = [this] { actionCloudAccount(); };
    // The area over which the restore shows its progress is the table's frame, or the whole view
    // when the table outlet is missing.
    restore_->progressArea = [this] {
        const QWidget* table = tableView();
        return table != nullptr ? table->geometry() : rect();
    };
    // The activity indicator started for an upload stops when the upload ends, whether it
    // succeeded or failed.
    dropbox_.onUploadEnded = [this] { setActivity(false); };
}

// Ends the cloud query and the tick, and detaches the table so it no longer calls back into this
// object.
VoiceMemoListViewController::~VoiceMemoListViewController() {
    restore_->endQuery();
    playback_.cancelTick();
    if (TableView* table = tableView()) {
        table->setDataSource(nullptr);
        table->setDelegate(nullptr);
    }
}

TableView* VoiceMemoListViewController::tableView() const {
    // Outlets are looked up by object name in the loaded layout and can be null; most callers
    // check for that.
    return outlet<TableView>("tableView");
}
QPushButton* VoiceMemoListViewController::btnEdit() const {
    return outlet<QPushButton>("btnEdit");
}
ActivityIndicatorView* VoiceMemoListViewController::activityIndicator() const {
    return outlet<ActivityIndicatorView>("activityIndicator");
}

// Starts the cloud file query, which viewDidUnload and the destructor end, and binds the keys.
void VoiceMemoListViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    restore_->startQuery();
    setUpKeys();
    // Cells are taller than a plain row: the layout's cell height decides.
    if (TableView* table = tableView())
        table->setRowHeight(DeviceProfile::current().idiom == UserInterfaceIdiom::Pad ? 90 : 60);
}

// Ends the query that viewDidLoad started.
void VoiceMemoListViewController::viewDidUnload() {
    restore_->endQuery();
    ViewController::viewDidUnload();
}

// Runs on each appearance. It forgets the playing row, re-wires and re-reads the table, and leaves
// editing with nothing chosen.
void VoiceMemoListViewController::viewWillAppear(bool animated) {
    playingCell = nullptr;
    if (ActivityIndicatorView* indicator = activityIndicator()) {
        indicator->setActivityIndicatorViewStyle(ActivityIndicatorView::Style::Gray);
        indicator->stopAnimating();
    }
    TableView* table = tableView();
    table->setDataSource(this);
    table->setDelegate(this);
    // Puts the slider back to 0..100 at 0; initAudio later sets its range to the memo's length.
    setUpSlider();
    // A new list replaces the old one only when it could be read.
    refresh();
    table->reloadData();
    // Editing mode is always left on appearance, and the Edit button's text follows isEdit_.
    isEdit_ = false;
    table->setEditing(false, false);
    setTextEditButton(false);
    // No row is chosen, so updateSelectionActions turns Share, Export and Trim off and clears the
    // waveform.
    selectedItem_ = -1;
    updateSelectionActions();
    ViewController::viewWillAppear(animated);
}

// The table takes focus so Space, Delete, F2 and the arrow keys act on rows at once.
void VoiceMemoListViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    if (TableView* table = tableView())
        table->setFocus(Qt::OtherFocusReason);
}

void VoiceMemoListViewController::viewWillDisappear(bool animated) {
    // Playback stops whenever the screen goes, which also turns the Edit button back on.
    stopAudio();
    ViewController::viewWillDisappear(animated);
}

void VoiceMemoListViewController::refresh() {
    // No label, or the label "None", means every memo; any other label lists only its memos.
    if (!gCurrentLabel || *gCurrentLabel == "None")
        getCellListFromDB(MemoLibrary::kMemosNewestFirst);
    else
        getCellListFromDB(MemoLibrary::kMemosOfLabel, {*gCurrentLabel});
    // The re-read list may be shorter than selectedItem_, so the actions are re-checked against
    // it.
    updateSelectionActions();
}

void VoiceMemoListViewController::updateSelectionActions() {
    // Share, Export and Trim act on the selected memo: with none, they say so by being
    // unavailable.
    const bool selected = static_cast<unsigned>(selectedItem_) < cellInfoList_.size();
    for (const char* name : {"btnShare", "btnExport", "btnTrim"})
        if (auto* button = outlet<QWidget>(name))
            button->setEnabled(selected);
    // The waveform follows the chosen row, or the playing memo when no row is chosen.
    showWaveform();
}

void VoiceMemoListViewController::getCellListFromDB(const std::string& query,
                                                    const std::vector<std::string>& params) {
    // The rows are filled into a fresh list, so a failed read leaves cellInfoList_ exactly as it
    // was.
    MemoCellList fresh;
    RecordLists::fillMemoList(fresh, query, params);
    // A failed read shows only as the data manager's lastError after the fill; without a data
    // manager it counts as success.
    const std::string error = gDataManager != nullptr ? gDataManager->lastError() : std::string();
    if (!error.empty()) {
        // A read that failed (the database held by another program) is not an empty library:
        // the list stays as it was, and says why once.
        platformLogAt(tavrel::LogLevel::Warning, "The memo list could not be read: %s",
                      error.c_str());
        // listReadFailed_ lets the alert appear only on the first failure of a run; the next good
        // read clears it.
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
    // A good read replaces the list, and then the title and the empty note are brought up to date.
    cellInfoList_ = std::move(fresh);
    showWhatIsListed();
}

void VoiceMemoListViewController::showWhatIsListed() {
    const bool group = gCurrentLabel && *gCurrentLabel != "None";
    const QString label = group ? QString::fromStdString(*gCurrentLabel) : QString();
    // The title names the group shown, cut to the room the bar's buttons leave around its
    // centre; an empty list says why it is empty.
    if (auto* title = outlet<QLabel>("lblTitle")) {
        const QString text = group ? label : QString("Memos");
        // half starts as half the title's width. Each direct child button of the title's parent
        // then caps it at the gap between that button and the centre, less a 4 px margin.
        const int centre = title->geometry().center().x();
        int half = title->width() / 2;
        if (QWidget* bar = title->parentWidget()) {
            for (const QPushButton* button :
                 bar->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly)) {
                const QRect r = button->geometry();
                // Example: centre 160, a button ending at x 100 caps half at 56, and a button
                // starting at x 230 caps it at 66. The text then gets 112 px. A button that spans
                // the centre caps nothing.
                if (r.right() < centre)
                    half = std::min(half, centre - r.right() - 4);
                else if (r.left() > centre)
                    half = std::min(half, r.left() - centre - 4);
            }
        }
        title->setText(
            title->fontMetrics().elidedText(text, Qt::ElideRight, std::max(0, 2 * half)));
        // The accessible name keeps the whole text even when the shown text is cut short.
        title->setAccessibleName(text);
    }
    TableView* table = tableView();
    if (table == nullptr)
        return;
    // The note is made once, as a child of this view above the table, and is repositioned on every
    // call.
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
    // The note covers the middle of the table: it starts a quarter of the way down and is a third
    // as tall. A table at y 50 that is 400 high puts the note at y 150, 133 high.
    const QRect area = table->geometry();
    emptyNote_->setGeometry(area.x(), area.y() + area.height() / 4, area.width(),
                            area.height() / 3);
    // The note shows only when the list is empty, and raise keeps it above the table.
    emptyNote_->setVisible(cellInfoList_.empty());
    emptyNote_->raise();
}

// The argument is ignored; the text follows isEdit_ alone.
void VoiceMemoListViewController::setTextEditButton(bool) {
    if (QPushButton* button = btnEdit()) {
        button->setText("Edit");
        if (isEdit_)
            button->setText("Done");
    }
}

int VoiceMemoListViewController::numberOfSectionsInTableView(TableView*) {
    return 1;
}

int VoiceMemoListViewController::numberOfRowsInSection(TableView*, int) {
    return static_cast<int>(cellInfoList_.size());
}

TableViewCell* VoiceMemoListViewController::cellForRowAtIndexPath(TableView* tableView,
                                                                  const IndexPath& indexPath) {
    // Rows are reused under the identifier "Cell". A new one is loaded from the tablet or phone
    // layout and gets the detail button.
    auto* cell = qobject_cast<CustomizeCell*>(tableView->dequeueReusableCellWithIdentifier("Cell"));
    if (cell == nullptr) {
        const bool tablet = DeviceProfile::current().idiom == UserInterfaceIdiom::Pad;
        cell = qobject_cast<CustomizeCell*>(
            TableViewCell::loadFromLayout(tablet ? "CustomizeCell-iPad.ui" : "CustomizeCell.ui"));
        // A layout that does not yield a CustomizeCell leaves the row without a cell.
        if (cell == nullptr)
            return nullptr;
        cell->setAccessoryType(TableViewCell::AccessoryType::DetailDisclosureButton);
    }
    // The row's button presses come back to this object as the cell's delegate.
    cell->delegate = this;
    std::shared_ptr<MemoCellInfo> info = cellInfoList_.at(static_cast<std::size_t>(indexPath.row));
    // The length is read from the file each time the row is shown, so a trimmed memo shows its new
    // length after reloadData.
    info->setLength(playTime(QString::fromStdString(info->file())).toStdString());
    // seq is the row number counted from 1. playAudio and the repeat run turn it back into a row
    // with seq − 1.
    info->setSeq(indexPath.row + 1);
    cell->info = info;
    cell->showCell();
    // describeRow comes after showCell because it reads the labels and the play button's image
    // that showCell has just set.
    describeRow(cell);
    return cell;
}

void VoiceMemoListViewController::commitEditingStyle(TableView* tableView,
                                                     TableViewCell::EditingStyle style,
                                                     const IndexPath& indexPath) {
    // Only deletion is acted on; any other editing style is ignored.
    if (style != TableViewCell::EditingStyle::Delete)
        return;
    auto* cell = qobject_cast<CustomizeCell*>(tableView->cellForRowAtIndexPath(indexPath));
    // The memo is taken from the visible cell when there is one, and otherwise from the list at
    // that row.
    std::shared_ptr<MemoCellInfo> info =
        cell != nullptr ? cell->info : cellInfoList_.at(static_cast<std::size_t>(indexPath.row));
    // A memo that plays goes with its row: nothing may keep playing or ticking for it.
    if (playback_.isPlayingFile(info->file())) {
        stopAudio();
        playback_.release();
        playingCell = nullptr;
    }
    // What the memo's cloud copy looks like, read while its file is still there.
    const std::optional<CloudCopies::Memo> gone = CloudCopies::describe(*info);
    const LibraryChange deleted =
        cell != nullptr ? cell->removeCell() : CustomizeCell::removeMemo(*info);
    // When the removal fails, the open Delete button is withdrawn and the table is re-read from
    // the database, so the row matches what is stored.
    if (!reportLibraryChange(deleted, "The memo could not be deleted")) {
        // The row stays as long as the memo does.
        tableView->cancelDeleteConfirmation();
        refresh();
        tableView->reloadData();
        return;
    }
    // The memo chosen last stays chosen as the rows below the deleted one move up.
    if (indexPath.row == selectedItem_)
        selectedItem_ = -1;
    else if (indexPath.row < selectedItem_)
        --selectedItem_;
    // The list is re-read before the row is removed, so the data source already has one row fewer
    // when the table asks for its count.
    refresh();
    tableView->deleteRowsAtIndexPaths({indexPath}, TableView::RowAnimation::Fade);

    // The memo's cloud copy goes too; a server may be slow, so not on this thread. The outcome
    // is not waited for: a missing copy is fine.
    std::shared_ptr<CloudDocuments> container = CloudContainer::openLogged();
    if (container != nullptr && gone) {
        GameUtils* store = gDataManager;
        // The job captures only the container, the store and a copy of the description, never this
        // screen. The cancel flag is handed to the container so stopping the work can stop its
        // server calls.
        libraryWork().run([container, store, gone = *gone](const std::atomic<bool>& cancelled) {
            container->setStopFlag(&cancelled);
            const Outcome<> removed = CloudCopies::removeCopyOfDeleted(*container, gone, *store);
            if (!removed)
                platformLogAt(tavrel::LogLevel::Warning,
                              "Could not delete the cloud copy of %s: %s", gone.localName.c_str(),
                              removed.error().c_str());
            // The empty Result means the job sends nothing back to this thread.
            return BackgroundWork::Result();
        });
    }
}

void VoiceMemoListViewController::didSelectRowAtIndexPath(TableView*, const IndexPath& indexPath) {
    // A click only records the row; playing is the row's own button.
    selectedItem_ = indexPath.row;
    updateSelectionActions();
}

std::optional<TableViewCell::AccessoryType>
VoiceMemoListViewController::accessoryTypeForRowWithIndexPath(TableView*, const IndexPath&) {
    // Every row shows the detail button, which opens the label settings for that memo.
    return TableViewCell::AccessoryType::DetailDisclosureButton;
}

void VoiceMemoListViewController::accessoryButtonTappedForRowWithIndexPath(
    TableView* tableView, const IndexPath& indexPath) {
    auto* cell = qobject_cast<CustomizeCell*>(tableView->cellForRowAtIndexPath(indexPath));
    std::shared_ptr<MemoCellInfo> info =
        cell != nullptr ? cell->info : cellInfoList_.at(static_cast<std::size_t>(indexPath.row));
    // relabelMemoIndex names the memo the settings screen relabels. The group and time-setting
    // buttons set it to −100 instead.
    relabelMemoIndex = info->index();
    // The settings table builds its rows as it opens, so the memo's label is checked first.
    openLabelSettings(info->memoLabel());
}

// Saves the label checked now, checks `checked`, and then opens the settings screen. A failed
// check is only logged, and without a data manager nothing is saved or checked.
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
    // Escape is also bound to keyBack below, which takes one step back at a time instead of always
    // leaving the screen.
    describeControl(outlet<QWidget>("btnBack"), "Back to recording", Qt::Key_Escape);
    describeControl(outlet<QWidget>("btnGroup"), "Group: choose the label shown");
    describeControl(outlet<QWidget>("btnTimeSetting"), "Repeat setting");
    describeControl(tableView(), "Memos");
    describeControl(m_progress(), "Playback position");
    describeControl(activityIndicator(), "Network activity");
    // Keys mirror the row buttons. Each action checks editing mode and the selection itself, so a
    // key never acts where the button could not.
    addKeyAction(Qt::Key_Space, [this] { playOrStopSelected(); });
    addKeyAction(Qt::Key_Delete, [this] { deleteSelected(); });
    addKeyAction(Qt::Key_F2, [this] { relabelSelected(); });
    addKeyAction(Qt::Key_BracketRight, [this] { setRate(nextRate(playback_.rate(), +1)); });
    addKeyAction(Qt::Key_BracketLeft, [this] { setRate(nextRate(playback_.rate(), -1)); });
    addKeyAction(Qt::Key_S, [this] { actionSkipSilence(); });
    addKeyAction(Qt::Key_T, [this] { actionTrim(); });
    // Normal speed until another is chosen.
    const UserDefaults& settings = UserDefaults::standardUserDefaults();
    // A stored speed is clamped to the offered range; with a top offer of 2, a stored 4 plays at
    // 2. Without a stored speed, playback is at 1.0.
    playback_.setRate(settings.objectForKey(kRateKey).isValid()
                          ? std::clamp(settings.doubleForKey(kRateKey),
                                       MemoPlayback::rates().front(), MemoPlayback::rates().back())
                          : 1.0);
    // The speed button's text is set only after the rate it shows is known.
    showPlayerOptions();
    addKeyAction(Qt::Key_Escape, [this] { keyBack(); });
    if (TableView* table = tableView())
        connect(table, &TableView::selectionMovedByKey, this, [this](const IndexPath& indexPath) {
            selectedItem_ = indexPath.row;
            updateSelectionActions();
        });
}

void VoiceMemoListViewController::describeRow(TableViewCell* row) const {
    // Rows that are not memo cells, or have no memo yet, are left undescribed.
    auto* cell = qobject_cast<CustomizeCell*>(row);
    if (cell == nullptr || cell->info == nullptr)
        return;
    const QString memo = QString("memo %1").arg(cell->info->seq());
    cell->setAccessibleName(
        QString("Memo %1: %2, %3, %4")
            .arg(cell->info->seq())
            .arg(cell->lblMeeting->text(), cell->lblTime->text(), cell->lblLength->text()));
    // Whether the row plays is read from its button's image, so the spoken name follows what the
    // button shows.
    const bool playing = cell->btnCheck->imageName() == "stop.png";
    describeControl(cell->btnCheck, (playing ? "Stop " : "Play ") + memo, Qt::Key_Space);
    describeControl(cell->findChild<QToolButton*>("accessoryButton"), "Label of " + memo,
                    Qt::Key_F2);
    describeControl(cell->findChild<QToolButton*>("deleteControl"), "Delete " + memo,
                    Qt::Key_Delete);
}

void VoiceMemoListViewController::describeRowButtons() const {
    // Called after playback starts or stops, because only the visible rows' Play/Stop names can
    // change.
    if (TableView* table = tableView()) {
        const auto cells = table->visibleCells();
        for (TableViewCell* cell : cells)
            describeRow(cell);
    }
}

void VoiceMemoListViewController::playOrStopSelected() {
    TableView* table = tableView();
    // Space does nothing in editing mode, where rows show delete controls.
    if (isEdit_ || table == nullptr)
        return;
    const std::optional<IndexPath> selected = table->indexPathForSelectedRow();
    if (!selected) {
        // Nothing chosen: Space still stops what plays.
        if (playingCell != nullptr && !playingCell->startFlag)
            playingCell->clickBtn(playingCell->btnCheck);
        return;
    }
    // The row is brought into view first, so the table has a cell to press.
    table->scrollToRowAtIndexPath(*selected, TableView::ScrollPosition::None, false);
    if (auto* cell = qobject_cast<CustomizeCell*>(table->cellForRowAtIndexPath(*selected)))
        cell->clickBtn(cell->btnCheck); // as the row's play button
}

void VoiceMemoListViewController::deleteSelected() {
    TableView* table = tableView();
    const std::optional<IndexPath> selected =
        table != nullptr ? table->indexPathForSelectedRow() : std::nullopt;
    // Nothing happens without a chosen row, or when a Delete button is already showing.
    if (!selected || table->indexPathForDeleteConfirmation())
        return;
    if (!isEdit_) {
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
    // Relabelling by F2 works only outside editing mode.
    if (selected && !isEdit_)
        accessoryButtonTappedForRowWithIndexPath(table, *selected);
}

void VoiceMemoListViewController::keyBack() {
    // One step back at a time: the "Delete" button, then editing, then the screen.
    TableView* table = tableView();
    if (table != nullptr && table->indexPathForDeleteConfirmation())
        table->cancelDeleteConfirmation();
    else if (isEdit_)
        actionEdit();
    else
        actionBack();
}

void VoiceMemoListViewController::actionBack() {
    dismissViewControllerAnimated(true);
}

void VoiceMemoListViewController::actionEdit() {
    // The table is reloaded so every cell redraws with or without its editing controls.
    isEdit_ = !isEdit_;
    tableView()->setEditing(isEdit_, true);
    setTextEditButton(isEdit_);
    tableView()->reloadData();
}

void VoiceMemoListViewController::actionbtnGroup() {
    // −100 means no memo is being relabelled: the settings screen picks the label shown.
    relabelMemoIndex = -100;
    // "None" checked before the settings table builds its rows (see the accessory entry).
    openLabelSettings("None");
}

void VoiceMemoListViewController::actionTimeSetting() {
    // −100 again, so no memo is relabelled.
    relabelMemoIndex = -100;
    performSegueWithIdentifier("TimeSetting", this);
}

void VoiceMemoListViewController::setActivity(bool busy) {
    if (ActivityIndicatorView* indicator = activityIndicator()) {
        if (busy)
            indicator->startAnimating();
        else
            indicator->stopAnimating();
    }
}

std::optional<std::string> VoiceMemoListViewController::selectedFile() const {
    // Returns nothing when no row is chosen or the choice is past the end of the list.
    if (static_cast<unsigned>(selectedItem_) >= cellInfoList_.size())
        return std::nullopt;
    return cellInfoList_.at(static_cast<std::size_t>(selectedItem_))->file();
}

// Playback: the part plays; the screen moves the rows, the slider and the read-out.

Slider* VoiceMemoListViewController::m_progress() const {
    return outlet<Slider>("m_progress");
}
QLabel* VoiceMemoListViewController::timerLabel() const {
    return outlet<QLabel>("timerLabel");
}
WaveformView* VoiceMemoListViewController::waveform() const {
    return outlet<WaveformView>("waveform");
}

// Shows the peaks of the chosen memo, or of the one playing when no row is chosen, loading them
// off the main thread.
void VoiceMemoListViewController::showWaveform() {
    WaveformView* view = waveform();
    if (view == nullptr)
        return;
    std::string file = selectedFile().value_or(std::string());
    // With no row chosen, the memo playing (a repeat run moves the choice with it).
    if (file.empty() && playback_.isPlaying())
        file = playback_.player()->path();
    // The same file as shown already means no reload; onDone in actionTrim clears waveformFile_ to
    // force one.
    if (file == waveformFile_)
        return;
    waveformFile_ = file;
    // The earlier load is cancelled and the view cleared before the new load starts, so the old
    // memo's peaks never show under the new one.
    waveformWork_.cancel();
    view->setPeaks(std::nullopt);
    view->setPosition(0);
    if (file.empty())
        return;
    // Peaks are read once per version of the file and cached; the list never waits for them.
    QPointer<VoiceMemoListViewController> self(this);
    // The job reads the peaks away from the main thread. The closure it returns runs back on the
    // main thread.
    waveformWork_.run([self, file](const std::atomic<bool>& cancelled) -> BackgroundWork::Result {
        Outcome<MemoPeaks> peaks = MemoPeaks::load(file, &cancelled);
        return [self, file, peaks = std::move(peaks)]() mutable {
            // A result that arrives after the screen is gone, or after another file was chosen, is
            // dropped.
            if (self == nullptr || self->waveformFile_ != file)
                return;
            if (!peaks) {
                platformLogAt(LogLevel::Warning, "No waveform for %s: %s", file.c_str(),
                              peaks.error().c_str());
                return;
            }
            if (WaveformView* view = self->waveform()) {
                view->setPeaks(std::move(peaks.value()));
                // The line and the skips are set only when this file is the one playing, since
                // both follow playback.
                if (self->playback_.isPlayingFile(file)) {
                    view->setPosition(self->playback_.currentTime());
                    self->applySkips(); // the silence map came with the peaks
                }
            }
        };
    });
}

void VoiceMemoListViewController::setUpSlider() {
    Slider* slider = m_progress();
    if (slider == nullptr)
        return;
    // viewWillAppear calls this on every appearance; the flag keeps the slider connected once, so
    // one drag seeks only once.
    if (!sliderConnected_) {
        sliderConnected_ = true;
        connect(slider, &Slider::valueChangedByUser, this,
                [this, slider] { sliderChanged(slider); });
    }
    slider->setMaximumTrackImage("sld_time_back.png");
    slider->setMinimumTrackImage("sld_time_back1.png");
    slider->setThumbImage("sld_time_thumb.png");
    slider->setMinimumValue(0);
    slider->setMaximumValue(100);
    slider->setValue(0);
}

QString VoiceMemoListViewController::playTime(const QString& path) {
    return MemoPlayback::playTime(path);
}

void VoiceMemoListViewController::initAudio(const QString& path) {
    // After prepare, the skips are set for the new player, and the slider's range becomes the
    // length, so its value is in seconds like currentTime.
    playback_.prepare(path, this);
    applySkips();
    if (Slider* slider = m_progress())
        slider->setMaximumValue(playback_.duration());
}

void VoiceMemoListViewController::playAudio() {
    // The Edit button stays off while a memo plays; stopAudio turns it back on, and deleteSelected
    // checks it.
    if (QPushButton* button = btnEdit())
        button->setEnabled(false);
    // The repeat run brings each next row to the middle; a row the user just pressed stays
    // where it is, under the pointer.
    if (playingCell != nullptr && playingCell->info != nullptr) {
        // repeatStep_ is true only while audioPlayerDidFinishPlaying starts the next row, so only
        // the repeat run scrolls to the middle.
        tableView()->selectRowAtIndexPath(IndexPath{0, playingCell->info->seq() - 1}, true,
                                          repeatStep_ ? TableView::ScrollPosition::Middle
                                                      : TableView::ScrollPosition::None);
        // The row shown selected is the one Share and Export act on.
        selectedItem_ = playingCell->info->seq() - 1;
        updateSelectionActions();
    }
    // With no player and no reason given, nothing plays and no notice shows.
    if (playback_.player() != nullptr)
        playback_.play();
    else if (!playback_.unplayable().isEmpty())
        cannotPlay();
    describeRowButtons();
}

void VoiceMemoListViewController::cannotPlay() {
    // Nothing will play or end: the row goes back to idle at once and the user hears why.
    playback_.cancelTick();
    if (Slider* slider = m_progress())
        slider->setValue(0);
    updateTime();
    if (playingCell != nullptr)
        playingCell->stopAudio();
    else
        stopAudio();
    AlertView::showNotice("Notice", playback_.unplayable());
}

bool VoiceMemoListViewController::isPlaying() const {
    // Forwards playback_'s state; the tick, slider and Edit button play no part in it.
    return playback_.isPlaying();
}

void VoiceMemoListViewController::stopAudio() {
    if (QPushButton* button = btnEdit())
        button->setEnabled(true);
    // The tick and the player stop in playback_, and the Edit button comes back on for deleting.
    playback_.stop();
    describeRowButtons();
}

void VoiceMemoListViewController::updateSlider() {
    // The slider's value is the time in seconds, because initAudio set its range to the length.
    if (Slider* slider = m_progress())
        slider->setValue(playback_.currentTime());
    updateTime();
}

void VoiceMemoListViewController::actionSpeed() {
    const double rate = playback_.rate();
    // Cycles through the speeds: the top speed wraps to the lowest. With offers up to 2, 2 goes to
    // 0.5 and 1 goes to 1.5.
    setRate(rate >= MemoPlayback::rates().back() - 1e-9 ? MemoPlayback::rates().front()
                                                        : nextRate(rate, +1));
}

void VoiceMemoListViewController::setRate(double rate) {
    playback_.setRate(rate);
    // Stored, so the next launch starts at this speed.
    UserDefaults::standardUserDefaults().setObject(rate, kRateKey);
    showPlayerOptions();
}

void VoiceMemoListViewController::actionSkipSilence() {
    UserDefaults& settings = UserDefaults::standardUserDefaults();
    // Flips the stored flag, then applies it at once to any memo that plays.
    settings.setBool(!settings.boolForKey(kSkipSilenceKey), kSkipSilenceKey);
    applySkips();
    showPlayerOptions();
}

void VoiceMemoListViewController::applySkips() {
    // The silence map comes with the waveform's peaks; until they are there the memo plays whole.
    const WaveformView* view = waveform();
    // Skips apply only when the flag is on, the peaks are loaded and the memo playing is the one
    // the waveform shows, since the skips belong to that file. Otherwise the skip list is emptied
    // and the memo plays whole.
    const bool skipping = UserDefaults::standardUserDefaults().boolForKey(kSkipSilenceKey) &&
                          view != nullptr && view->peaks() &&
                          playback_.isPlayingFile(waveformFile_);
    playback_.setSkips(skipping ? view->peaks()->silenceSkips() : std::vector<SkipRange>());
}

void VoiceMemoListViewController::showPlayerOptions() {
    if (auto* speed = outlet<QPushButton>("btnSpeed")) {
        // The button shows the speed as rateText writes it, and its accessible name says the same
        // with its key.
        speed->setText(rateText(playback_.rate()));
        describeControl(speed, "Playback speed " + rateText(playback_.rate()),
                        QKeySequence(Qt::Key_BracketRight));
        speed->setToolTip("Faster (]) or slower ([); the pitch is kept");
    }
    if (auto* skip = outlet<QPushButton>("btnSkipSilence")) {
        // The skip button's checked state mirrors the stored flag, so it stays right after a
        // toggle by key.
        const bool on = UserDefaults::standardUserDefaults().boolForKey(kSkipSilenceKey);
        skip->setChecked(on);
        describeControl(skip, "Skip silence", Qt::Key_S);
        skip->setToolTip("Skip silence (S): quiet stretches longer than 0.6 s play as 0.2 s");
    }
    if (auto* trim = outlet<QPushButton>("btnTrim")) {
        describeControl(trim, "Trim…", Qt::Key_T);
        trim->setToolTip("Trim… (T): keep only a part of the selected memo");
    }
}

void VoiceMemoListViewController::actionTrim() {
    const std::optional<std::string> file = selectedFile();
    // Trimming needs a chosen memo and works only outside editing mode.
    if (!file || isEdit_)
        return;
    const MemoCellInfo& memo = *cellInfoList_.at(static_cast<std::size_t>(selectedItem_));
    // The sheet plays the selection itself, and the file is about to be replaced: the list's
    // player lets it go.
    if (playback_.player() != nullptr && playback_.player()->path() == *file) {
        if (playingCell != nullptr)
            playingCell->stopAudio();
        else
            stopAudio();
        // The player is released after the stop, and the row mark, slider and read-out go back to
        // idle.
        playback_.release();
        playingCell = nullptr;
        if (Slider* slider = m_progress())
            slider->setValue(0);
        updateTime();
    }
    // As its row names it: the label, if any, then the date and time.
    QString name = QString::fromStdString(memo.date()) + " " + QString::fromStdString(memo.time());
    // The label "None" means the memo has no label, so the name starts with the date.
    if (memo.memoLabel() != "None")
        name = QString::fromStdString(memo.memoLabel()) + ", " + name;
    auto* sheet = new TrimViewController(*file, name);
    QPointer<VoiceMemoListViewController> self(this);
    const std::string trimmed = *file;
    // The QPointer drops the callback's work if the list was closed first. An unchanged file needs
    // nothing redrawn.
    sheet->onDone = [self, trimmed](bool changed) {
        if (self == nullptr || !changed)
            return;
        // The row's length and the waveform are of the file as it is now.
        if (TableView* table = self->tableView())
            table->reloadData();
        // Clearing the name makes showWaveform reload the peaks instead of skipping the file as
        // already shown.
        if (self->waveformFile_ == trimmed) {
            self->waveformFile_.clear();
            self->showWaveform();
        }
    };
    presentViewController(sheet, true);
}

void VoiceMemoListViewController::updateTime() {
    // The waveform's line moves only while the file it shows is the one playing.
    if (WaveformView* view = waveform(); view != nullptr && playback_.isPlayingFile(waveformFile_))
        view->setPosition(playback_.currentTime());
    if (QLabel* label = timerLabel()) {
        QString text = MemoPlayback::minutesAndSeconds(playback_.currentTime()) + " / " +
                       MemoPlayback::minutesAndSeconds(playback_.duration());
        // In memo time; what speed and skips saved so far, once there is a second of it.
        if (const double saved = playback_.timeSaved(); saved >= 1.0)
            text += " (−" + MemoPlayback::minutesAndSeconds(saved) + ")";
        label->setText(text);
    }
}

void VoiceMemoListViewController::sliderChanged(QObject* sender) {
    // The value is in seconds, so it is passed to seek as is.
    if (auto* slider = qobject_cast<Slider*>(sender))
        playback_.seek(slider->value());
    updateTime();
}

bool VoiceMemoListViewController::getRepeat() {
    // The repeat setting is kept by the time-setting screen and read from there each time.
    return TimeSettingViewController::getRepeat();
}

void VoiceMemoListViewController::audioPlayerDidFinishPlaying(AudioPlayer*, bool) {
    // A finish with no playing row, for example after a delete or a trim released it, is ignored.
    if (playingCell == nullptr)
        return;
    playingCell->stopAudio();
    if (!getRepeat())
        return;
    // The finished row's seq, or 0 without a memo, together with the row count and playStartSeq,
    // decides the next row of the run.
    const int finished = playingCell->info != nullptr ? playingCell->info->seq() : 0;
    const std::optional<int> next = MemoPlayback::nextInRepeatRun(
        finished, tableView()->numberOfRowsInSection(0), playStartSeq);
    playingCell =
        next ? qobject_cast<CustomizeCell*>(tableView()->cellForRowAtIndexPath(IndexPath{0, *next}))
             : nullptr;
    // With no next row, or no cell for it, the run ends and playingCell stays null.
    if (playingCell == nullptr)
        return;
    // The rollback sets repeatStep_ only for this startAudio call, so playAudio scrolls the next
    // row to the middle; it is cleared when the call returns.
    const QScopedValueRollback<bool> following(repeatStep_, true);
    playingCell->startAudio();
}

// The cloud copies.

void VoiceMemoListViewController::fileListReceived() {
    // Handed on to restore_, which keeps the cloud listing.
    restore_->fileListReceived();
}

void VoiceMemoListViewController::actionCloudAccount() {
    auto* sheet = new CloudAccountViewController;
    // A container set or changed here is listed at once, for Restore.
    QPointer<MemoListRestore> restore(restore_);
    // Ending and restarting the query lists the container chosen on the sheet.
    sheet->onDone = [restore] {
        if (restore != nullptr) {
            restore->endQuery();
            restore->startQuery();
        }
    };
    presentViewController(sheet, true);
    // Bound after presenting, so Escape cancels this sheet rather than leaving the list.
    sheet->addKeyAction(Qt::Key_Escape, [sheet] { sheet->cancel(); });
}

void VoiceMemoListViewController::actionSetting() {
    // The settings action offers a restore from the cloud copies.
    restore_->offerRestore();
}

void VoiceMemoListViewController::clickedButtonAtIndex(AlertView* alertView, int buttonIndex) {
    // Pressing a button dismisses the alert.
    didDismissWithButtonIndex(alertView, buttonIndex);
}

void VoiceMemoListViewController::didDismissWithButtonIndex(AlertView* alertView, int buttonIndex) {
    // Sharing gets the alert first; only when it returns false does restore get it.
    if (!sharing_->didDismissWithButtonIndex(alertView, buttonIndex))
        restore_->didDismissWithButtonIndex(alertView, buttonIndex);
}

// Sharing.

void VoiceMemoListViewController::actionShare() {
    // The alert shows only for −1. saveToEmail still runs, and without a chosen file it does
    // nothing.
    if (selectedItem_ == -1)
        AlertView::showNotice("Alert", "There is no selected item.");
    saveToEmail();
}

void VoiceMemoListViewController::saveToEmail() {
    // Mail goes out only when a chosen file exists.
    if (const std::optional<std::string> file = selectedFile())
        sharing_->mail(*file);
}

void VoiceMemoListViewController::didFinishWithResult(MailComposeViewController* controller,
                                                      MailComposeResult result, const QString&) {
    // The mail sheet's result goes to sharing_, which opened it.
    sharing_->finished(controller, result);
}

void VoiceMemoListViewController::actionMailAccount() {
    // Opening the mail account settings is left to sharing_.
    sharing_->openMailAccount();
}

void VoiceMemoListViewController::actionExport() {
    const std::optional<std::string> file = selectedFile();
    // Unlike Share, Export stops when nothing is chosen.
    if (!file) {
        AlertView::showNotice("Alert", "There is no selected item.");
        return;
    }
    sharing_->exportMemo(*file);
}

// Dropbox.

DropboxRestClient* VoiceMemoListViewController::restClient() {
    // Every upload callback below is handed to dropbox_, whose onUploadEnded stops the spinner.
    return dropbox_.restClient();
}

void VoiceMemoListViewController::uploadedFile(DropboxRestClient* client,
                                               const std::string& destPath) {
    // Forwarded as is; this screen keeps no upload state of its own.
    dropbox_.uploadedFile(client, destPath);
}

void VoiceMemoListViewController::uploadedFile(DropboxRestClient* client,
                                               const std::string& destPath,
                                               const std::string& srcPath,
                                               const DropboxMetadata& metadata) {
    // Forwarded with its paths and metadata; this screen reads none of them.
    dropbox_.uploadedFile(client, destPath, srcPath, metadata);
}

void VoiceMemoListViewController::uploadFileFailedWithError(DropboxRestClient* client,
                                                            const DropboxError& error) {
    // Failures are passed on too, so dropbox_ sees the end of every upload.
    dropbox_.uploadFileFailedWithError(client, error);
}

void VoiceMemoListViewController::uploadFileChunkFailedWithError(DropboxRestClient* client,
                                                                 const DropboxError& error) {
    // A failed chunk is handed on just like a failed upload.
    dropbox_.uploadFileChunkFailedWithError(client, error);
}

void VoiceMemoListViewController::uploadFromUploadIdFailedWithError(DropboxRestClient* client,
                                                                    const DropboxError& error) {
    // The last failure case; dropbox_ handles it like the other two.
    dropbox_.uploadFromUploadIdFailedWithError(client, error);
}

} // namespace tavrel

/*
 * The trim sheet for one memo file. loadView builds the controls and starts loadPeaks, which reads
 * the waveform as background work and passes it to the range view. Each handle move then refreshes
 * the read-out and which buttons are enabled. Play selection plays from the start handle while a
 * chain of timers moves the position line until the end handle's time. Trim and Undo claim the
 * file against the backup, run MemoTrimmer as background work, and reload the peaks when they
 * succeed. busy_ disables every button during a trim or an undo. done reports whether a trim
 * succeeded to onDone after dismissing. Each background result checks a QPointer first and does
 * nothing once the sheet is gone.
 */
#include "TrimViewController.h"

#include "MemoPlayback.h"
#include "TrimHandle.h"
#include "TrimRangeView.h"

#include "edit/MemoFile.h"
#include "edit/MemoPeaks.h"
#include "platform/device/DeviceProfile.h"
#include "platform/log/PlatformLog.h"
#include "platform/ui/Announcer.h"
#include "platform/ui/SheetLook.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace tavrel {

namespace {

// How often the line moves while the selection plays; the last wait ends at its end.
constexpr double kFollowSeconds = 0.04;

// One decimal: 12.345 gives "12.3 s".
QString seconds(double value) {
    return QString::number(value, 'f', 1) + " s";
}

} // namespace

TrimViewController::TrimViewController(std::string path, QString memoName, QWidget* parent)
    : ViewController(parent), path_(std::move(path)), memoName_(std::move(memoName)) {
    setObjectName("TrimViewController");
}

// The timer is cancelled and the delegate cleared before stopping, so neither the follow timer nor
// the player calls back into a sheet being destroyed.
TrimViewController::~TrimViewController() {
    cancelFollow();
    if (player_ != nullptr) {
        player_->setDelegate(nullptr);
        player_->stop();
    }
}

void TrimViewController::loadView() {
    const DeviceProfile& device = DeviceProfile::current();
    QVBoxLayout* root = sheetlook::prepareSheet(
        this, device,
        QString(" #readOut { color: #222; font-size: %1px; }").arg(device.scaled(15)));

    done_ = new QPushButton("Done", this);
    done_->setObjectName("btnDone");
    trim_ = new QPushButton("Trim", this);
    trim_->setObjectName("btnTrim");
    trim_->setDefault(true);
    root->addWidget(sheetlook::navigationBar(this, done_, "Trim", trim_, device));

    const auto [scroll, content, column] =
        sheetlook::scrollingColumn(this, "Scroll the trim sheet", device);
    column->setSpacing(device.scaled(6));
    // Tab goes from control to control; the focused one is scrolled to.
    scroll->setFocusPolicy(Qt::NoFocus);

    range_ = new TrimRangeView(content);
    range_->setMinimumHeight(device.scaled(96));
    column->addWidget(sheetlook::caption(memoName_, range_, content));
    range_->setAccessibleName("Part to keep of " + memoName_);
    column->addWidget(range_);
    readOut_ = new QLabel(content);
    readOut_->setObjectName("readOut");
    readOut_->setAlignment(Qt::AlignCenter);
    column->addWidget(readOut_);

    play_ = sheetlook::actionButton("Play selection", "btnPlaySelection", content);
    undo_ = sheetlook::actionButton("Undo", "btnUndo", content);
    auto* actions = new QHBoxLayout;
    actions->addWidget(play_);
    actions->addStretch(1);
    actions->addWidget(undo_);
    column->addLayout(actions);

    auto* note = new QLabel("Trim keeps only the part between the handles. The original goes to "
                            "the Trash, and Undo puts it back until this sheet closes.",
                            content);
    note->setObjectName("note");
    note->setWordWrap(true);
    column->addWidget(note);
    status_ = new QLabel(content);
    status_->setObjectName("statusLabel");
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    // The status label is a live region, so each result is also announced to screen readers.
    Announcer::makeLiveRegion(status_);
    column->addWidget(status_);
    column->addStretch(1);
    scroll->setWidget(content);
    root->addWidget(scroll, 1);

    describeControl(done_, "Done: close the trim sheet", Qt::Key_Escape);
    describeControl(trim_, "Trim: keep only the part between the handles",
                    QKeySequence(Qt::CTRL | Qt::Key_Return));
    describeControl(play_, "Play selection", Qt::Key_Space);
    describeControl(undo_, "Undo the trim", QKeySequence(Qt::CTRL | Qt::Key_Z));
    addKeyAction(Qt::Key_Escape, [this] { done(); });
    addKeyAction(QKeySequence(Qt::CTRL | Qt::Key_Return), [this] { trim(); });
    addKeyAction(Qt::Key_Space, [this] { playSelection(); });
    addKeyAction(QKeySequence(Qt::CTRL | Qt::Key_Z), [this] { undo(); });

    connect(done_, &QPushButton::clicked, this, &TrimViewController::done);
    connect(trim_, &QPushButton::clicked, this, &TrimViewController::trim);
    connect(play_, &QPushButton::clicked, this, &TrimViewController::playSelection);
    connect(undo_, &QPushButton::clicked, this, &TrimViewController::undo);
    // While the selection plays, moving the end handle changes where followSelection stops.
    connect(range_, &TrimRangeView::rangeChanged, this, [this] {
        // A handle moved while the selection plays: it plays on to the new end.
        playEnd_ = range_->end();
        showRange();
    });
    loadPeaks();
}

// first is true only when no waveform has been loaded yet, so only the first load shows the
// reading message and moves the focus. Clearing loaded_ disables Play and Trim until the new peaks
// arrive. The path and the QPointer are copied for the work, not this.
void TrimViewController::loadPeaks() {
    // A reload after a trim or an undo keeps the old waveform (and the focus on its handle)
    // until the new one is there.
    const bool first = !loaded_ && !range_->peaks();
    if (first)
        readOut_->setText("Reading the memo…");
    loaded_ = false;
    updateActions();
    // Peaks come from the cache when this version of the file was read before.
    QPointer<TrimViewController> self(this);
    const std::string path = path_;
    work_.run([self, path, first](const std::atomic<bool>& cancelled) -> BackgroundWork::Result {
        Outcome<MemoPeaks> peaks = MemoPeaks::load(path, &cancelled);
        return [self, first, peaks = std::move(peaks)]() mutable {
            if (self == nullptr)
                return;
            // On failure loaded_ stays false, so Play and Trim remain disabled and only the error
            // is shown.
            if (!peaks) {
                self->readOut_->clear();
                self->showStatus(
                    "This memo cannot be trimmed: " + QString::fromStdString(peaks.error()), true);
                self->updateActions();
                return;
            }
            self->loaded_ = true;
            // showMemo puts the handles back at the ends, so after a trim or an undo the whole new
            // file is selected.
            self->range_->showMemo(std::move(peaks.value()));
            self->showRange();
            // The keys move the start at once.
            if (first)
                self->range_->startHandle()->setFocus(Qt::OtherFocusReason);
        };
    });
}

// Example: a 10 s memo with the handles at 3.2 s and 8 s reads "Keeps 0:03.2 to 0:08.0: 4.8 s of
// 10.0 s". A memo under twice MemoTrimmer::kShortestSeconds only gets the too-short line.
void TrimViewController::showRange() {
    if (!loaded_ || range_ == nullptr || !range_->peaks())
        return;
    const double length = range_->peaks()->seconds();
    if (length < MemoTrimmer::kShortestSeconds * 2) {
        readOut_->setText(QString("This memo is %1 long: too short to trim.").arg(seconds(length)));
    } else {
        readOut_->setText(QString("Keeps %1 to %2: %3 of %4")
                              .arg(TrimHandle::timeText(range_->start()),
                                   TrimHandle::timeText(range_->end()),
                                   seconds(range_->end() - range_->start()), seconds(length)));
    }
    updateActions();
}

void TrimViewController::updateActions() {
    // whole holds while nothing is loaded or the handles span the memo (start at 0, end at its
    // maximum). Trim then has nothing to cut, and it is disabled for a memo that is too short as
    // well.
    const bool whole =
        !loaded_ || range_ == nullptr || !range_->peaks() ||
        (range_->start() <= 0 && range_->endHandle()->value() >= range_->endHandle()->maximum());
    const bool shortMemo = loaded_ && range_ != nullptr && range_->peaks() &&
                           range_->peaks()->seconds() < MemoTrimmer::kShortestSeconds * 2;
    if (trim_ != nullptr)
        trim_->setEnabled(!busy_ && !whole && !shortMemo);
    if (play_ != nullptr)
        play_->setEnabled(!busy_ && loaded_);
    if (undo_ != nullptr)
        undo_->setEnabled(!busy_ && trimmed_.has_value());
    if (done_ != nullptr)
        done_->setEnabled(!busy_);
}

void TrimViewController::setBusy(bool busy) {
    busy_ = busy;
    updateActions();
}

void TrimViewController::showStatus(const QString& text, bool failure) {
    if (status_ == nullptr)
        return;
    status_->setStyleSheet(failure ? "color: #b00020;" : "color: #1b5e20;");
    // Red for a failure, green otherwise; the text goes out through Announcer on the live region.
    Announcer::announce(status_, text);
}

bool TrimViewController::isPlayingSelection() const {
    return player_ != nullptr && player_->isPlaying();
}

// A second press stops the playback. A new player is opened from the file for each play. The start
// and end are taken now, and playEnd_ follows later moves of the end handle. If play fails, the
// player is dropped and the button keeps its label.
void TrimViewController::playSelection() {
    if (busy_ || !loaded_)
        return;
    if (isPlayingSelection()) {
        stopSelection();
        return;
    }
    std::string error;
    OSStatus status = 0;
    player_ = AudioPlayer::initWithContentsOfURL(path_, &error, &status);
    if (player_ == nullptr) {
        platformLogAt(LogLevel::Error, "Error in audioPlayer: %s", error.c_str());
        showStatus(MemoPlayback::whyUnplayable(QString::fromStdString(path_), status), true);
        return;
    }
    player_->setDelegate(this);
    player_->setCurrentTime(range_->start());
    playEnd_ = range_->end();
    if (!player_->play()) {
        player_.reset();
        showStatus("The selection could not be played: no sound output is available.", true);
        return;
    }
    play_->setText("Stop");
    play_->setAccessibleName("Stop playing the selection");
    followSelection();
}

void TrimViewController::followSelection() {
    if (!isPlayingSelection()) {
        stopSelection();
        return;
    }
    const double at = player_->currentTime();
    range_->setPosition(at);
    // Each wait is min(0.04 s, time left), so the last one ends at the end. Example: at 7.97 s
    // with the end at 8.0 s, the wait is 0.03 s. Within 2 ms of the end, or once the player has
    // stopped, playback stops.
    const double left = playEnd_ - at;
    if (left <= 0.002) {
        stopSelection();
        return;
    }
    // Cancelling first leaves at most one timer pending. The callback clears follow_ before going
    // on, so a timer that has already fired is not cancelled again.
    cancelFollow();
    if (RunLoop* loop = RunLoop::main())
        follow_ = loop->addTimer(std::min(kFollowSeconds, left), false, [this] {
            follow_ = 0;
            followSelection();
        });
}

// An id of 0 means no timer is pending.
void TrimViewController::cancelFollow() {
    if (follow_ != 0 && RunLoop::main() != nullptr)
        RunLoop::main()->cancelTimer(follow_);
    follow_ = 0;
}

// It is also called when nothing is playing, since each step checks first. The position line goes
// back to 0.
void TrimViewController::stopSelection() {
    cancelFollow();
    if (player_ != nullptr) {
        player_->setDelegate(nullptr);
        player_->stop();
        player_.reset();
    }
    if (range_ != nullptr)
        range_->setPosition(0);
    if (play_ != nullptr) {
        play_->setText("Play selection");
        play_->setAccessibleName("Play selection");
    }
}

// stopSelection is deferred to the event loop, so the player is not reset while it is still
// calling out to this delegate.
void TrimViewController::audioPlayerDidFinishPlaying(AudioPlayer*, bool) {
    // The selection ran to the memo's end: the player is done with it.
    QMetaObject::invokeMethod(
        this, [this] { stopSelection(); }, Qt::QueuedConnection);
}

// Playback is stopped before the file is claimed. A failed claim shows the message with the action
// to retry and returns null. The claim is held in a shared_ptr so the work closure and its result
// closure both keep it until the last copy goes.
std::shared_ptr<MemoFileClaims::Claim> TrimViewController::claimFile(const QString& again) {
    stopSelection();
    // Only the backup can hold it: this sheet is the only writer while it is open.
    std::optional<MemoFileClaims::Claim> claim =
        MemoFileClaims::claim(path_, MemoFileClaims::Use::Trim);
    if (!claim) {
        showStatus("The backup is copying this memo now. " + again +
                       " again in a moment, when the copy is done.",
                   true);
        return nullptr;
    }
    return std::make_shared<MemoFileClaims::Claim>(std::move(*claim));
}

// Ignored while busy or when the Trim button is disabled.
void TrimViewController::trim() {
    if (busy_ || trim_ == nullptr || !trim_->isEnabled())
        return;
    std::shared_ptr<MemoFileClaims::Claim> held = claimFile("Trim it");
    if (held == nullptr)
        return;
    // The end handle at the memo's end keeps its last frame, whatever the rounding.
    const bool toEnd = range_->endHandle()->value() >= range_->endHandle()->maximum();
    const double start = range_->start();
    const double end = range_->end();
    setBusy(true);
    showStatus("Trimming…", false);
    QPointer<TrimViewController> self(this);
    const std::string path = path_;
    work_.run([self, path, start, end, toEnd,
               held](const std::atomic<bool>& cancelled) -> BackgroundWork::Result {
        Outcome<MemoTrim> done = [&]() -> Outcome<MemoTrim> {
            std::int64_t first = 0, last = 0;
            {
                const Outcome<MemoFile> file = MemoFile::open(path);
                if (!file)
                    return Outcome<MemoTrim>::failed("cannot trim: " + file.error());
                // Example: a start of 3.2 s at 44100 Hz gives frame 141120. The file is opened in
                // its own scope, so it is closed before trimFrames works on the same path.
                first = std::llround(start * file->sampleRate());
                last = toEnd ? file->frames() : std::llround(end * file->sampleRate());
            }
            return MemoTrimmer::trimFrames(path, first, last, &cancelled);
        }();
        return [self, held, done = std::move(done)]() mutable {
            if (self == nullptr)
                return;
            self->setBusy(false);
            if (!done) {
                platformLogAt(LogLevel::Warning, "%s", done.error().c_str());
                self->showStatus(
                    "The memo was not trimmed: " + QString::fromStdString(done.error()), true);
                return;
            }
            // The MemoTrim is kept for Undo. changed_ is not cleared again by undo.
            self->trimmed_ = std::move(done.value());
            self->changed_ = true;
            // The new length is the frame count over the sample rate.
            self->showStatus(QString("Trimmed to %1. The original is in the Trash; Undo puts "
                                     "it back.")
                                 .arg(seconds(static_cast<double>(self->trimmed_->frames()) /
                                              self->trimmed_->sampleRate)),
                             false);
            self->loadPeaks();
        };
    });
}

void TrimViewController::undo() {
    if (busy_ || !trimmed_)
        return;
    std::shared_ptr<MemoFileClaims::Claim> held = claimFile("Undo the trim");
    if (held == nullptr)
        return;
    setBusy(true);
    QPointer<TrimViewController> self(this);
    // The trim record is copied before the work starts, so the work never reads the member. The
    // cancellation flag is not consulted.
    const MemoTrim trimmed = *trimmed_;
    work_.run([self, trimmed, held](const std::atomic<bool>&) -> BackgroundWork::Result {
        Outcome<> undone = MemoTrimmer::undo(trimmed);
        return [self, held, undone = std::move(undone)] {
            if (self == nullptr)
                return;
            self->setBusy(false);
            if (!undone) {
                platformLogAt(LogLevel::Warning, "%s", undone.error().c_str());
                self->showStatus(QString::fromStdString(undone.error()), true);
                return;
            }
            // Clearing the trim disables Undo until the next trim.
            self->trimmed_.reset();
            self->showStatus("The memo is whole again.", false);
            self->loadPeaks();
        };
    });
}

// Ignored while busy. onDone is moved out before dismissing, so it is called at most once, with
// the changed_ value read before the dismissal.
void TrimViewController::done() {
    if (busy_)
        return;
    stopSelection();
    const bool changed = changed_;
    std::function<void(bool)> finished = std::move(onDone);
    dismissViewControllerAnimated(true);
    if (finished)
        finished(changed);
}

} // namespace tavrel

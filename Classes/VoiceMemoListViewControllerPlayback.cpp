// Playback of the memo list: the player, the position slider, the read-out and the repeat run.
#include "AppGlobals.h"
#include "CustomizeCell.h"
#include "TimeSettingViewController.h"
#include "VoiceMemoListViewController.h"

#include "platform/audio/AudioFile.h"
#include "platform/audioplayer/AudioSessionObject.h"
#include "platform/log/PlatformLog.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Slider.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QScopedValueRollback>

#include <cmath>
#include <cstdio>

namespace tavrel {

// Looked up by outlet name each time and may be null, so every caller checks before use.
Slider* VoiceMemoListViewController::m_progress() const {
    return outlet<Slider>("m_progress");
}
QLabel* VoiceMemoListViewController::timerLabel() const {
    return outlet<QLabel>("timerLabel");
}

// Safe to call repeatedly: sliderConnected_ keeps the drag handler to one connection, so
// sliderChanged runs once per drag and does not restart playback twice. The 0–100 range holds only
// until initAudio sets the maximum to the memo's duration.
void VoiceMemoListViewController::setUpSlider() {
    Slider* slider = m_progress();
    if (slider == nullptr)
        return;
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

// Example: t = 125.4 gives m = floor(2.09) = 2 and s = 125.4 − 120 = 5.4, printed "2:5". Seconds
// are not zero-padded, so 65 s reads "1:5".
QString VoiceMemoListViewController::minutesAndSeconds(double t) {
    const float m = static_cast<float>(std::floor(t / 60.0));
    const float s = static_cast<float>(t - 60.0 * static_cast<double>(m));
    // The C library's "%0.0f" rounds halves to even (2.5 s reads 0:2); Qt's own rounds them up.
    char text[64];
    std::snprintf(text, sizeof text, "%0.0f:%0.0f", static_cast<double>(m), static_cast<double>(s));
    return QString::fromLatin1(text);
}

// A throwaway player is opened only to read the duration; a file that cannot be opened reads
// "0:0".
QString VoiceMemoListViewController::playTime(const QString& path) {
    std::string error;
    std::unique_ptr<AudioPlayer> probe =
        AudioPlayer::initWithContentsOfURL(path.toStdString(), &error);
    return minutesAndSeconds(probe != nullptr ? probe->duration() : 0.0);
}

// Zero means no timer. The id is cleared even when there is no main loop, so a later call never
// cancels a stale id.
void VoiceMemoListViewController::cancelPlaybackTimer() {
    if (playbackTimer_ != 0 && RunLoop::main() != nullptr)
        RunLoop::main()->cancelTimer(playbackTimer_);
    playbackTimer_ = 0;
}

// Replaces the player for the new path. A failure leaves audioPlayer_ null and fills unplayable_
// with the reason; success leaves unplayable_ empty, which playAudio uses to decide whether to
// alert.
void VoiceMemoListViewController::initAudio(const QString& path) {
    std::string error;
    OSStatus status = 0;
    audioPlayer_ = AudioPlayer::initWithContentsOfURL(path.toStdString(), &error, &status);
    unplayable_ = audioPlayer_ == nullptr ? whyUnplayable(path, status) : QString();
    AudioSessionObject& session = AudioSessionObject::sharedInstance();
    session.setCategory(AudioSessionObject::kCategoryPlayAndRecord);
    session.setActive(true);
    if (audioPlayer_ == nullptr) {
        platformLogAt(tavrel::LogLevel::Error, "Error in audioPlayer: %s", error.c_str());
    } else {
        audioPlayer_->setDelegate(this);
        audioPlayer_->prepareToPlay();
    }
    // At most one playback timer.
    cancelPlaybackTimer();
    // The timer drives updateSlider, so the slider and read-out advance while the player runs.
    if (RunLoop* loop = RunLoop::main())
        playbackTimer_ = loop->addTimer(1.0, true, [this] { updateSlider(); });
    // The maximum becomes the duration in seconds, so slider values are seconds, which
    // sliderChanged hands to setCurrentTime unchanged.
    if (Slider* slider = m_progress())
        slider->setMaximumValue(audioPlayer_ != nullptr ? audioPlayer_->duration() : 0.0);
}

// Edit is disabled for as long as playback runs; stopAudio enables it again.
void VoiceMemoListViewController::playAudio() {
    if (QPushButton* button = btnEdit())
        button->setEnabled(false);
    // The repeat run brings each next row to the middle; a row the user just pressed stays
    // where it is, under the pointer.
    if (playingCell != nullptr && playingCell->info != nullptr) {
        // seq is 1-based, so the memo with seq 3 selects row 2.
        tableView()->selectRowAtIndexPath(IndexPath{0, playingCell->info->seq() - 1}, true,
                                          repeatStep_ ? TableView::ScrollPosition::Middle
                                                      : TableView::ScrollPosition::None);
        // The row shown selected is the one Share and Export act on.
        m_nSelectedItem = playingCell->info->seq() - 1;
        updateSelectionActions();
    }
    if (audioPlayer_ != nullptr)
        audioPlayer_->play();
    else if (!unplayable_.isEmpty())
        cannotPlay();
    // Runs after either playback or the unplayable path, so the row buttons match the outcome.
    describeRowButtons();
}

// With no player, updateTime reads 0 for both values and shows "0:0 / 0:0". Stopping through the
// cell lets the cell reset its own state as well as the screen's.
void VoiceMemoListViewController::cannotPlay() {
    // Nothing will play or end: the row goes back to idle at once and the user hears why.
    cancelPlaybackTimer();
    if (Slider* slider = m_progress())
        slider->setValue(0);
    updateTime();
    if (playingCell != nullptr)
        playingCell->stopAudio();
    else
        stopAudio();
    (new AlertView("Notice", unplayable_, nullptr, "OK"))->show();
}

// Existence is checked first because a missing file also reads as unreadable and would otherwise
// be reported as a permission problem. The last line covers anything the checks above do not
// match.
QString VoiceMemoListViewController::whyUnplayable(const QString& path, OSStatus status) {
    const QFileInfo file(path);
    if (!file.exists())
        return "This memo's recording is missing.";
    if (status == kAudioFileUnsupportedDataFormatError)
        return "This memo's audio format cannot be played.";
    if (!file.isReadable())
        return "This memo's recording cannot be read (no permission).";
    if (file.size() == 0)
        return "This memo's recording is empty.";
    return "This memo's recording is not an audio file.";
}

bool VoiceMemoListViewController::isPlaying() const {
    return audioPlayer_ != nullptr && audioPlayer_->isPlaying();
}

// The timer is cancelled only together with a playing player.
void VoiceMemoListViewController::stopAudio() {
    if (QPushButton* button = btnEdit())
        button->setEnabled(true);
    if (isPlaying()) {
        cancelPlaybackTimer();
        audioPlayer_->stop();
    }
    describeRowButtons();
}

// Called by the repeating timer; the value is in seconds, matching the maximum set in initAudio.
void VoiceMemoListViewController::updateSlider() {
    if (Slider* slider = m_progress())
        slider->setValue(audioPlayer_ != nullptr ? audioPlayer_->currentTime() : 0.0);
    updateTime();
}

void VoiceMemoListViewController::updateTime() {
    const double position = audioPlayer_ != nullptr ? audioPlayer_->currentTime() : 0.0;
    const double duration = audioPlayer_ != nullptr ? audioPlayer_->duration() : 0.0;
    if (QLabel* label = timerLabel())
        label->setText(minutesAndSeconds(position) + " / " + minutesAndSeconds(duration));
}

// Stop, seek, prepare, then play: any drag with a loaded player resumes playback from the new
// position.
void VoiceMemoListViewController::sliderChanged(QObject* sender) {
    auto* slider = qobject_cast<Slider*>(sender);
    if (audioPlayer_ != nullptr && slider != nullptr) {
        audioPlayer_->stop();
        audioPlayer_->setCurrentTime(slider->value());
        audioPlayer_->prepareToPlay();
        audioPlayer_->play();
    }
    updateTime();
}

bool VoiceMemoListViewController::getRepeat() {
    return TimeSettingViewController::getRepeat();
}

// In a repeat run, each finished row starts the next one until the run wraps back to the row it
// started from.
void VoiceMemoListViewController::audioPlayerDidFinishPlaying(AudioPlayer*, bool) {
    if (playingCell == nullptr)
        return;
    playingCell->stopAudio();
    if (!getRepeat())
        return;
    // seq is 1-based, so the finished memo's seq is the 0-based index of the next row. Example
    // with 5 rows: finishing seq 2 picks row 2 (seq 3); finishing seq 5 gives 5, which equals the
    // row count and wraps to 0.
    int next = playingCell->info != nullptr ? playingCell->info->seq() : 0;
    if (next == tableView()->numberOfRowsInSection(0))
        next = 0;
    playingCell =
        qobject_cast<CustomizeCell*>(tableView()->cellForRowAtIndexPath(IndexPath{0, next}));
    // If the table has no cell for that row, the run ends.
    if (playingCell == nullptr)
        return;
    // Back at the row the run began on: one full pass is done, so the run stops with no playing
    // cell.
    if (playingCell->info != nullptr && playingCell->info->seq() == playStartSeq) {
        playingCell = nullptr;
        return;
    }
    // repeatStep_ is true only while startAudio runs, so playAudio scrolls this row to the middle;
    // the flag is restored on return.
    const QScopedValueRollback<bool> following(repeatStep_, true);
    playingCell->startAudio();
}

} // namespace tavrel

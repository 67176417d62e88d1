/*
 * Wraps one AudioPlayer at a time: prepare() builds and primes it, applies the stored rate and
 * starts a repeating one-second main-loop timer that calls onTick. The other members pass through
 * to that player or answer neutrally when there is none. cancelTick() is the one place tick_ is
 * cleared, and stop, release, prepare and the destructor all end the timer through it. The static
 * helpers format times, probe durations and word why a file failed to open.
 */
#include "MemoPlayback.h"

#include "platform/audio/AudioFile.h"
#include "platform/audioplayer/AudioSessionObject.h"
#include "platform/log/PlatformLog.h"

#include <QFileInfo>

#include <cmath>
#include <cstdio>

namespace tavrel {

MemoPlayback::~MemoPlayback() {
    cancelTick();
}

bool MemoPlayback::prepare(const QString& path, AudioPlayerDelegate* delegate) {
    std::string error;
    OSStatus status = 0;
    player_ = AudioPlayer::initWithContentsOfURL(path.toStdString(), &error, &status);
    // The reason is worked out only when no player came back and is cleared otherwise, so
    // unplayable() describes the latest prepare.
    unplayable_ = player_ == nullptr ? whyUnplayable(path, status) : QString();
    AudioSessionObject& session = AudioSessionObject::sharedInstance();
    session.setCategory(AudioSessionObject::kCategoryPlayAndRecord);
    session.setActive(true);
    if (player_ == nullptr) {
        platformLogAt(LogLevel::Error, "Error in audioPlayer: %s", error.c_str());
    } else {
        player_->setDelegate(delegate);
        // rate_ outlives each player, so a speed chosen on one memo carries over to the next memo
        // prepared.
        player_->setRate(rate_);
        player_->prepareToPlay();
    }
    // At most one tick.
    cancelTick();
    // The timer starts whether or not a player was made; without a main loop no timer is set and
    // tick_ stays 0.
    if (RunLoop* loop = RunLoop::main())
        tick_ = loop->addTimer(1.0, true, [this] {
            if (onTick)
                onTick();
        });
    return player_ != nullptr;
}

bool MemoPlayback::play() {
    return player_ != nullptr && player_->play();
}

void MemoPlayback::stop() {
    // The tick is ended only when something is playing; a stopped or missing player leaves it
    // running, which release() covers by cancelling again.
    if (isPlaying()) {
        cancelTick();
        player_->stop();
    }
}

void MemoPlayback::release() {
    stop();
    cancelTick();
    player_.reset();
}

void MemoPlayback::cancelTick() {
    // tick_ is zeroed even when there is no main loop to cancel on, so 0 always means no tick is
    // recorded.
    if (tick_ != 0 && RunLoop::main() != nullptr)
        RunLoop::main()->cancelTimer(tick_);
    tick_ = 0;
}

void MemoPlayback::seek(double seconds) {
    if (player_ == nullptr)
        return;
    // Stopping, then priming again after setCurrentTime and then playing, means a seek always
    // leaves the memo playing, even from a pause.
    player_->stop();
    player_->setCurrentTime(seconds);
    player_->prepareToPlay();
    player_->play();
}

void MemoPlayback::setRate(double rate) {
    rate_ = rate;
    if (player_ != nullptr)
        player_->setRate(rate);
}

void MemoPlayback::setSkips(const std::vector<SkipRange>& ranges) {
    if (player_ != nullptr)
        player_->setSkips(ranges);
}

double MemoPlayback::timeSaved() const {
    return player_ != nullptr ? player_->timeSaved() : 0.0;
}

const std::vector<double>& MemoPlayback::rates() {
    static const std::vector<double> offered{0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0};
    return offered;
}

bool MemoPlayback::isPlaying() const {
    return player_ != nullptr && player_->isPlaying();
}

bool MemoPlayback::isPlayingFile(const std::string& path) const {
    return player_ != nullptr && player_->path() == path;
}

double MemoPlayback::currentTime() const {
    return player_ != nullptr ? player_->currentTime() : 0.0;
}

double MemoPlayback::duration() const {
    return player_ != nullptr ? player_->duration() : 0.0;
}

QString MemoPlayback::minutesAndSeconds(double t) {
    // Example: t = 125.4 gives m = 2 and s = 5.4, printed as 2:5; the seconds are not zero-padded.
    const float m = static_cast<float>(std::floor(t / 60.0));
    const float s = static_cast<float>(t - 60.0 * static_cast<double>(m));
    // The C library's "%0.0f" rounds halves to even (2.5 s reads 0:2); Qt's own rounds them up.
    char text[64];
    std::snprintf(text, sizeof text, "%0.0f:%0.0f", static_cast<double>(m), static_cast<double>(s));
    return QString::fromLatin1(text);
}

QString MemoPlayback::playTime(const QString& path) {
    std::string error;
    std::unique_ptr<AudioPlayer> probe =
        AudioPlayer::initWithContentsOfURL(path.toStdString(), &error);
    // A file that gives no player reads 0:0.
    return minutesAndSeconds(probe != nullptr ? probe->duration() : 0.0);
}

QString MemoPlayback::whyUnplayable(const QString& path, OSStatus status) {
    const QFileInfo file(path);
    // The checks run in this order, so a missing file is reported before any format status, and an
    // empty but readable file before the generic case.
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

std::optional<int> MemoPlayback::nextInRepeatRun(int finishedSeq, int rows, int startSeq) {
    // Example with rows = 5: finishedSeq 2 gives row 2, the third; finishedSeq 5 wraps to row 0,
    // and with startSeq 1 that row is where the run began, so none is returned.
    int next = finishedSeq; // the row after the finished one, 0-based
    if (next == rows)
        next = 0;
    if (next < 0 || next >= rows) // the list shrank under the run
        return std::nullopt;
    if (next + 1 == startSeq)
        return std::nullopt;
    return next;
}

} // namespace tavrel

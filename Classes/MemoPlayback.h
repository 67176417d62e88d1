#pragma once

#include "platform/audio/AudioTypes.h"
#include "platform/audioplayer/AudioPlayer.h"
#include "platform/runloop/RunLoop.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavrel {

// The memo list's player: one memo at a time, a one-second tick while a player is prepared, and
// why a memo cannot be played in the user's words. It knows nothing of the table; the screen
// moves its rows, slider and read-out from what this reports.
class MemoPlayback {
  public:
    MemoPlayback() = default;
    ~MemoPlayback();
    MemoPlayback(const MemoPlayback&) = delete;
    MemoPlayback& operator=(const MemoPlayback&) = delete;

    // Called on the main loop every second from prepare() until the player goes.
    std::function<void()> onTick;

    // Replaces the player with one for `path`, primed, whose end `delegate` hears. False when
    // the file cannot be played; unplayable() then says why.
    bool prepare(const QString& path, AudioPlayerDelegate* delegate);
    bool play();
    // Stops and keeps the position (and the tick, as a stopped player may go on).
    void stop();
    // Stops, ends the tick and lets the player go: the memo it played is gone.
    void release();
    void cancelTick();
    // Moves to `seconds` and plays from there.
    void seek(double seconds);
    // How fast memos play, the pitch kept (0.5 to 3); kept for every memo prepared after.
    void setRate(double rate);
    double rate() const { return rate_; }
    // The stretches of the prepared memo that play short; none plays the memo whole.
    void setSkips(const std::vector<SkipRange>& ranges);
    // Listening time saved so far on the prepared memo, by speed and skips.
    double timeSaved() const;

    bool isPlaying() const;
    bool isPlayingFile(const std::string& path) const;
    double currentTime() const;
    double duration() const;
    AudioPlayer* player() const { return player_.get(); }
    RunLoop::TimerId tick() const { return tick_; }
    const QString& unplayable() const { return unplayable_; }

    // "m:s" as the read-outs print them.
    static QString minutesAndSeconds(double t);
    // The duration text of a memo's row.
    static QString playTime(const QString& path);
    // Why the file at `path` gave no player, for the user.
    static QString whyUnplayable(const QString& path, OSStatus status);
    // The speeds offered, slowest first.
    static const std::vector<double>& rates();
    // The repeat run: the row (0-based) to play after the row numbered `finishedSeq` (1-based)
    // ended, in a list of `rows`, wrapping to the top; none when that row is where the run
    // began (`startSeq`).
    static std::optional<int> nextInRepeatRun(int finishedSeq, int rows, int startSeq);

  private:
    std::unique_ptr<AudioPlayer> player_;
    RunLoop::TimerId tick_ = 0;
    QString unplayable_;
    double rate_ = 1.0;
};

} // namespace tavrel

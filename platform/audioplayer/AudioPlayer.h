#pragma once

#include "platform/audio/AudioTypes.h"
#include "platform/audioplayer/SkipRange.h"

#include <memory>
#include <string>
#include <vector>

namespace tavrel {

class AudioPlayer;

// Told about a player's events, always on the main thread.
class AudioPlayerDelegate {
  public:
    virtual ~AudioPlayerDelegate() = default;
    // Playback reached the end of the file by itself (not after stop()).
    virtual void audioPlayerDidFinishPlaying(AudioPlayer* player, bool successfully) = 0;
    virtual void audioPlayerDecodeErrorDidOccur(AudioPlayer*, const std::string&) {}
    virtual void audioPlayerBeginInterruption(AudioPlayer*) {}
    virtual void audioPlayerEndInterruption(AudioPlayer*) {}
};

// Plays one audio file through an output audio queue of the audio layer. Its calls are made on
// the main thread; the queue's buffers are filled (and stretched) on the queue's own callback
// thread.
//
// - initWithContentsOfURL opens and checks the file; a file that cannot be opened or decoded
//   gives no player, a readable *error and the failing *status
//   (kAudioFileUnsupportedDataFormatError: a file whose audio format cannot be played).
// - prepareToPlay makes the queue and primes its buffers; play() does it when needed.
// - stop() stops playback and keeps the position; play() goes on from there.
// - At the natural end: isPlaying() turns false, currentTime() returns to 0 and the delegate
//   hears audioPlayerDidFinishPlaying.
// - play() with nothing left to play (the position at the end) is that end at once: isPlaying()
//   is false when play() returns and the delegate hears of it from the main run loop.
// - setCurrentTime moves the position (clamped to 0..duration), also while playing.
// - setRate plays faster or slower with the pitch kept (0.5 to 3; 1 plays the file's samples
//   untouched), also while playing. currentTime and setCurrentTime stay in the file's seconds.
// - setSkips: each stretch plays as its first and last 0.1 s, crossfaded; set while playing, it
//   takes effect from the current position on. timeSaved() is the listening time saved so far by
//   the skips and the speed: the memo time heard less the time it took (negative below 1x).
class AudioPlayer {
  public:
    static std::unique_ptr<AudioPlayer>
    initWithContentsOfURL(const std::string& path, std::string* error, OSStatus* status = nullptr);
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    bool prepareToPlay();
    bool play();
    void stop();
    bool isPlaying() const;

    double currentTime() const;
    void setCurrentTime(double seconds);
    double duration() const;

    void setRate(double rate);
    double rate() const;
    void setSkips(const std::vector<SkipRange>& ranges);
    double timeSaved() const;

    void setDelegate(AudioPlayerDelegate* delegate);
    AudioPlayerDelegate* delegate() const;
    const std::string& path() const;

    class Impl;

  private:
    explicit AudioPlayer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace tavrel

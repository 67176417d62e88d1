#pragma once

#include "platform/audio/AudioTypes.h"

#include <memory>
#include <string>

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

// Plays one audio file through an output audio queue of the audio layer. Main thread only.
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

    void setDelegate(AudioPlayerDelegate* delegate);
    AudioPlayerDelegate* delegate() const;
    const std::string& path() const;

    class Impl;

  private:
    explicit AudioPlayer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace tavrel

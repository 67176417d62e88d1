#pragma once

#include "platform/audio/AudioTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace RubberBand {
class RubberBandStretcher;
}

namespace tavrel {

class PlaybackSource;

// Plays a PlaybackSource faster or slower with its pitch kept, through Rubber Band's real-time
// mode. Made before playback (it allocates everything then); begin, setRate and render run on
// one thread, the one that fills the output queue, and allocate nothing.
class TimeStretcher {
  public:
    static constexpr double kMinRate = 0.5;
    static constexpr double kMaxRate = 3.0;

    // Frames in the source's format; render() makes at most `maxOutputFrames` at once.
    TimeStretcher(const AudioStreamBasicDescription& format, UInt32 maxOutputFrames);
    ~TimeStretcher();
    TimeStretcher(const TimeStretcher&) = delete;
    TimeStretcher& operator=(const TimeStretcher&) = delete;

    // Starts over at the source's reading position, primed with the audio just before it so
    // the first frames come at full level and on time.
    void begin(PlaybackSource& source, double rate);
    // A new speed from the next frames on (memo seconds per second heard).
    void setRate(double rate);
    double rate() const { return rate_; }
    // Makes up to `frames` frames into `out` (the source's format); fewer only at its end.
    UInt32 render(PlaybackSource& source, void* out, UInt32 frames);
    // The source frame (as PlaybackSource::index counts) the next rendered frame comes from.
    double sourceIndex() const { return sourceIndex_; }

  private:
    void feed(PlaybackSource& source, const std::uint8_t* raw, UInt32 frames, bool final);
    void toFrames(float* const* planar, UInt32 frames, std::uint8_t* out) const;

    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher_;
    AudioStreamBasicDescription format_{};
    UInt32 channels_ = 1;
    UInt32 block_ = 1024;
    double rate_ = 1;
    double sourceIndex_ = 0;
    std::size_t discard_ = 0;
    bool finalSent_ = false;
    std::vector<std::uint8_t> raw_;
    std::vector<float> in_;
    std::vector<float> out_;
    std::vector<float*> inPlanes_;
    std::vector<float*> outPlanes_;
    std::vector<float*> atPlanes_; // outPlanes_ moved on to where a retrieve writes
};

} // namespace tavrel

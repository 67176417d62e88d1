#pragma once

#include "platform/audio/AudioFile.h"
#include "platform/audio/AudioTypes.h"
#include "platform/audioplayer/SkipRange.h"

#include <array>
#include <cstdint>
#include <vector>

namespace tavrel {

// Reads a linear PCM memo frame by frame in the file's own format, from a position in memo time,
// leaving out the middle of each skipped stretch: a stretch plays as its first and last tenth of
// a second, joined by a short crossfade.
//
// Set up (open, setSkips, seek) while nothing reads; read() and peek() then run on one thread
// and never allocate.
class PlaybackSource {
  public:
    static constexpr double kSkipEdgeSeconds = 0.1;
    static constexpr double kCrossfadeSeconds = 0.005;

    // `file` stays open while this reads; reads take at most `maxFrames` frames.
    void open(AudioFileID file, const AudioStreamBasicDescription& format, SInt64 frameCount,
              UInt32 maxFrames);
    // Replaces the skipped stretches (any order, overlaps merged); takes effect at the next seek.
    void setSkips(const std::vector<SkipRange>& ranges);
    bool hasSkips() const { return !cuts_.empty(); }

    // The next read starts at `memoFrame` (past the cut part of a stretch it falls in).
    void seek(SInt64 memoFrame);
    // Reads up to `frames` frames into `out`; fewer only at the end of the memo.
    UInt32 read(void* out, UInt32 frames);
    // The file's frames from `from` on, skips not applied; silence outside the file.
    void peek(SInt64 from, UInt32 frames, void* out);

    // Frames read since the last seek.
    std::uint64_t index() const { return index_; }
    // The memo frame the `index`-th frame read since the last seek came from.
    SInt64 memoFrameAt(double index) const;
    // Where reading stands in memo time.
    SInt64 memoFrame() const { return memoFrameAt(static_cast<double>(index_)); }
    SInt64 frameCount() const { return frameCount_; }
    const AudioStreamBasicDescription& format() const { return format_; }

    // The file's frames, with silence past its end.
    void readFile(SInt64 from, UInt32 frames, std::uint8_t* out);
    // out = from * (1 - w) + out * w over `frames` frames, w rising from 0 to 1.
    void crossfade(const std::uint8_t* from, std::uint8_t* out, UInt32 frames) const;

  private:
    struct Cut {
        SInt64 from; // the first frame left out
        SInt64 to;   // the first frame played after it
    };
    struct Mark {
        double index;
        SInt64 memoFrame;
    };
    void startCrossfade();
    void mark(SInt64 memoFrame);

    AudioFileID file_ = nullptr;
    AudioStreamBasicDescription format_{};
    UInt32 bytesPerFrame_ = 1;
    SInt64 frameCount_ = 0;
    std::vector<Cut> cuts_;
    std::size_t nextCut_ = 0;
    SInt64 position_ = 0; // the next frame to read from the file
    std::uint64_t index_ = 0;
    UInt32 crossfadeFrames_ = 1;
    std::vector<std::uint8_t> pending_; // a crossfade being read out
    UInt32 pendingAt_ = 0;
    UInt32 pendingFrames_ = 0;
    std::vector<std::uint8_t> scratch_;
    // Where the memo jumped, newest last; a ring, as only the last second is asked about.
    static constexpr std::size_t kMarks = 64;
    std::array<Mark, kMarks> marks_{};
    std::size_t markCount_ = 0;
};

} // namespace tavrel

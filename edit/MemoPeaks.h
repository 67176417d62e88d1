#pragma once

#include "edit/SilenceMap.h"
#include "platform/audioplayer/SkipRange.h"
#include "platform/log/Outcome.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavrel {

class MemoFile;

// A memo's waveform at a fine fixed resolution (the lowest and highest sample of every 10 ms
// block, over all channels) and its silence map, from one pass over the file. Any number of
// columns for a view is derived from the blocks without reading the file again.
class MemoPeaks {
  public:
    static constexpr double kBlockSeconds = 0.01;

    // Samples on the 16-bit scale, whatever the file's sample format.
    struct Block {
        std::int16_t min = 0;
        std::int16_t max = 0;
        bool operator==(const Block&) const = default;
    };
    // A column of a view, -1..1.
    struct Column {
        float min = 0;
        float max = 0;
    };

    // The peaks of the file as it is now: from the cache ($XDG_CACHE_HOME/tavrel/peaks) when it
    // holds this version of the file (same size, modification time and inode), else read from
    // the file and cached. Blocking: call it on a worker. Fails, caching nothing, when the file
    // is missing or not audio, when `cancel` turns true, or when the file is deleted or replaced
    // while it is read.
    static Outcome<MemoPeaks> load(const std::string& path,
                                   const std::atomic<bool>* cancel = nullptr);
    // Reads the file, neither looking in the cache nor storing there.
    static Outcome<MemoPeaks> read(const std::string& path,
                                   const std::atomic<bool>* cancel = nullptr);
    static Outcome<MemoPeaks> read(const MemoFile& file, const std::atomic<bool>* cancel);

    double sampleRate() const { return sampleRate_; }
    std::uint32_t channels() const { return channels_; }
    std::int64_t frames() const { return frames_; }
    double seconds() const { return static_cast<double>(frames_) / sampleRate_; }
    // Block i covers frames [i * framesPerBlock, (i + 1) * framesPerBlock).
    std::uint32_t framesPerBlock() const { return framesPerBlock_; }
    const std::vector<Block>& blocks() const { return blocks_; }
    const std::vector<SilenceMap::Stretch>& silences() const { return silences_; }
    // The same stretches in seconds, as the player takes them to play short.
    std::vector<SkipRange> silenceSkips() const;
    float silenceThresholdDb() const { return silenceThresholdDb_; }
    // Whether these came from the cache rather than from the file.
    bool fromCache() const { return fromCache_; }

    // `count` columns across the whole memo, or across frames [firstFrame, endFrame): each
    // spans the blocks its frames touch.
    std::vector<Column> columns(std::size_t count) const;
    std::vector<Column> columns(std::size_t count, std::int64_t firstFrame,
                                std::int64_t endFrame) const;

  private:
    friend class PeaksCache;

    double sampleRate_ = 0;
    std::uint32_t channels_ = 0;
    std::int64_t frames_ = 0;
    std::uint32_t framesPerBlock_ = 0;
    std::vector<Block> blocks_;
    std::vector<SilenceMap::Stretch> silences_;
    float silenceThresholdDb_ = 0;
    bool fromCache_ = false;
};

} // namespace tavrel

/*
 * Builds a memo's waveform summary and silence map. load first only stats the path and asks
 * PeaksCache for a match on that Version; on a miss it opens the file, reads it and stores the
 * result under the opened file's Version. read walks the audio in chunks of 2048 blocks, measuring
 * each block's lowest and highest sample and mean square over all channels, then gives the
 * per-block dB levels to SilenceMap for a threshold and silent stretches. columns later folds
 * blocks into any number of view columns, and silenceSkips turns the stretches into seconds.
 */
#include "MemoPeaks.h"

#include "edit/MemoFile.h"
#include "edit/PeaksCache.h"
#include "platform/audio/LinearPCM.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace tavrel {

namespace {

// Blocks read at once: about 20 s of mono audio, so a cancel is seen within a few milliseconds.
constexpr std::size_t kBlocksPerRead = 2048;
// Reads between checks that the file is still the one opened.
constexpr int kReadsPerPresenceCheck = 16;

// peak goes into blocks_ and meanSquare into the level list that SilenceMap judges.
struct BlockMeasure {
    MemoPeaks::Block peak;
    double meanSquare = 0; // full scale = 1
};

// The hot loop for memos as recorded: native 16-bit samples. Kept simple so the compiler
// vectorises it.
BlockMeasure measureInt16(const std::int16_t* samples, std::size_t count) {
    // The bounds start at opposite extremes so the first sample sets both.
    int low = 32767, high = -32768;
    std::int64_t squares = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int v = samples[i];
        low = std::min(low, v);
        high = std::max(high, v);
        // v * v is at most 32768 squared, 2^30, which fits an int; the running sum is 64-bit.
        squares += v * v;
    }
    BlockMeasure m;
    m.peak = {static_cast<std::int16_t>(low), static_cast<std::int16_t>(high)};
    // Normalised so a block held at -32768 gives 1; the caller never passes zero samples, since a
    // block has at least one frame and the file at least one channel.
    m.meanSquare = static_cast<double>(squares) / (static_cast<double>(count) * 32768.0 * 32768.0);
    return m;
}

// Any other linear PCM layout, sample by sample.
BlockMeasure measureAny(const unsigned char* bytes, std::size_t count,
                        const AudioStreamBasicDescription& format) {
    // Interleaved samples are read one by one, so all channels are pooled into one block's
    // measure.
    const UInt32 step = LinearPCM::sampleBytes(format);
    double low = 1, high = -1, squares = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double v = LinearPCM::read(bytes + i * step, format);
        low = std::min(low, v);
        high = std::max(high, v);
        squares += v * v;
    }
    auto scaled = [](double v) {
        // The -1..1 value is mapped onto the 16-bit scale: 0.5 becomes 16384, and 1.0 becomes
        // 32768, clamped to 32767.
        return static_cast<std::int16_t>(std::clamp(std::lround(v * 32768.0), -32768L, 32767L));
    };
    BlockMeasure m;
    m.peak = {scaled(low), scaled(high)};
    m.meanSquare = squares / static_cast<double>(count);
    return m;
}

} // namespace

Outcome<MemoPeaks> MemoPeaks::load(const std::string& path, const std::atomic<bool>* cancel) {
    const PeaksCache cache;
    // Only the file's status is looked at before the cache answers: no audio is read.
    if (const std::optional<MemoFile::Version> version = MemoFile::Version::at(path)) {
        // On a hit the file is never opened.
        if (std::optional<MemoPeaks> cached = cache.find(path, *version))
            return std::move(*cached);
    }
    Outcome<MemoFile> file = MemoFile::open(path);
    if (!file)
        return Outcome<MemoPeaks>::failed(file.error());
    Outcome<MemoPeaks> peaks = read(file.value(), cancel);
    // Stored under the Version taken when the file was opened, which may differ from the earlier
    // stat if the file changed between the two.
    if (peaks)
        cache.store(path, file->version(), peaks.value());
    return peaks;
}

Outcome<MemoPeaks> MemoPeaks::read(const std::string& path, const std::atomic<bool>* cancel) {
    Outcome<MemoFile> file = MemoFile::open(path);
    if (!file)
        return Outcome<MemoPeaks>::failed(file.error());
    return read(file.value(), cancel);
}

Outcome<MemoPeaks> MemoPeaks::read(const MemoFile& file, const std::atomic<bool>* cancel) {
    MemoPeaks peaks;
    peaks.sampleRate_ = file.sampleRate();
    peaks.channels_ = file.channels();
    peaks.frames_ = file.frames();
    // 10 ms of frames, at least 1: 44100 Hz gives 441 and 48000 Hz gives 480; rates below 50 Hz
    // would round to 0 without the max.
    peaks.framesPerBlock_ =
        static_cast<std::uint32_t>(std::max(1L, std::lround(file.sampleRate() * kBlockSeconds)));
    // Rounds up, so a final partial block counts: 1000 frames at 441 per block give 3 blocks, the
    // last covering 118 frames.
    const std::int64_t blockCount =
        (peaks.frames_ + peaks.framesPerBlock_ - 1) / peaks.framesPerBlock_;
    peaks.blocks_.reserve(static_cast<std::size_t>(blockCount));
    std::vector<float> levels;
    levels.reserve(static_cast<std::size_t>(blockCount));

    const AudioStreamBasicDescription& format = file.format();
    const bool native16 = LinearPCM::isNativeInt16(format);
    // A read spans a whole number of blocks, so no block straddles two reads; only the file's last
    // block can be short.
    const std::size_t framesPerRead = kBlocksPerRead * peaks.framesPerBlock_;
    std::vector<unsigned char> buffer(framesPerRead * file.bytesPerFrame());
    ::posix_fadvise(file.fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
    int reads = 0;
    for (std::int64_t at = 0; at < peaks.frames_; at += static_cast<std::int64_t>(framesPerRead)) {
        // A relaxed load suffices: only the flag's own value is read, and nothing else depends on
        // it.
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed))
            return Outcome<MemoPeaks>::failed("the peaks of " + file.path() + " were cancelled");
        // The file is statted on every 16th read only; a break here ends the loop, and the check
        // after it then reports the file as gone.
        if (++reads % kReadsPerPresenceCheck == 0 && !file.stillInPlace())
            break;
        const auto frames = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(framesPerRead), peaks.frames_ - at));
        if (!file.readFrames(at, frames, buffer.data())) {
            const int error = errno;
            return Outcome<MemoPeaks>::failed(
                "cannot read " + file.path() + ": " +
                (error != 0 ? std::strerror(error) : "the file ended early"));
        }
        for (std::size_t first = 0; first < frames; first += peaks.framesPerBlock_) {
            // count is in samples: a full 441-frame block of stereo gives 882.
            const std::size_t count =
                std::min<std::size_t>(peaks.framesPerBlock_, frames - first) * peaks.channels_;
            const unsigned char* bytes = buffer.data() + first * file.bytesPerFrame();
            BlockMeasure m;
            if (native16)
                m = measureInt16(reinterpret_cast<const std::int16_t*>(bytes), count);
            else
                m = measureAny(bytes, count, format);
            peaks.blocks_.push_back(m.peak);
            // Each block yields exactly one peak and one level, keeping the two lists
            // index-aligned.
            levels.push_back(SilenceMap::levelDb(m.meanSquare));
        }
    }
    // A memo deleted (or trimmed) meanwhile: its peaks describe a file no one will open again.
    if (!file.stillInPlace())
        return Outcome<MemoPeaks>::failed(file.path() +
                                          " was deleted or replaced while its peaks were read");
    // The threshold is derived from every block's level before the silent stretches are looked
    // for.
    peaks.silenceThresholdDb_ = SilenceMap::threshold(levels);
    peaks.silences_ = SilenceMap::find(levels, peaks.silenceThresholdDb_, peaks.framesPerBlock_,
                                       peaks.frames_, peaks.sampleRate_);
    return peaks;
}

std::vector<MemoPeaks::Column> MemoPeaks::columns(std::size_t count) const {
    return columns(count, 0, frames_);
}

std::vector<MemoPeaks::Column> MemoPeaks::columns(std::size_t count, std::int64_t firstFrame,
                                                  std::int64_t endFrame) const {
    std::vector<Column> out;
    firstFrame = std::clamp<std::int64_t>(firstFrame, 0, frames_);
    // Clamping the end to at least the start keeps the span non-negative.
    endFrame = std::clamp<std::int64_t>(endFrame, firstFrame, frames_);
    // No columns for a zero count, an empty memo or an empty range.
    if (count == 0 || blocks_.empty() || endFrame == firstFrame)
        return out;
    out.reserve(count);
    const std::int64_t span = endFrame - firstFrame;
    const auto columns = static_cast<std::int64_t>(count);
    const auto lastBlock = static_cast<std::int64_t>(blocks_.size());
    for (std::int64_t c = 0; c < columns; ++c) {
        // Integer division splits the span without gaps or overlaps: 1000 frames in 3 columns give
        // 0-333, 333-666 and 666-1000.
        const std::int64_t from = firstFrame + span * c / columns;
        const std::int64_t to = firstFrame + span * (c + 1) / columns;
        // The block holding the column's first frame, capped at the last block so the index stays
        // in range when from equals frames_.
        const std::int64_t b0 = std::min(from / framesPerBlock_, lastBlock - 1);
        // Rounds the end up and takes at least one block, so when zoomed in several columns can
        // share a block: frames 333-666 at 441 per block read blocks 0 and 1.
        const std::int64_t b1 = std::clamp<std::int64_t>(
            (to + framesPerBlock_ - 1) / framesPerBlock_, b0 + 1, lastBlock);
        int low = 32767, high = -32768;
        for (std::int64_t b = b0; b < b1; ++b) {
            low = std::min<int>(low, blocks_[static_cast<std::size_t>(b)].min);
            high = std::max<int>(high, blocks_[static_cast<std::size_t>(b)].max);
        }
        // Dividing by 32768 maps -32768 to exactly -1 and 32767 to just under 1.
        out.push_back({static_cast<float>(low) / 32768.0f, static_cast<float>(high) / 32768.0f});
    }
    return out;
}

std::vector<SkipRange> MemoPeaks::silenceSkips() const {
    std::vector<SkipRange> skips;
    skips.reserve(silences_.size());
    for (const SilenceMap::Stretch& stretch : silences_)
        skips.push_back({static_cast<double>(stretch.firstFrame) / sampleRate_,
                         static_cast<double>(stretch.endFrame) / sampleRate_});
    return skips;
}

} // namespace tavrel

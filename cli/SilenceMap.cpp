/*
 * Finds the quiet stretches of a linear PCM file. of() opens it through AudioToolbox and reads 100
 * blocks at a time. For each block it takes the mean power over all samples and channels, in dB.
 * fromLevels() then sets a threshold from the percentiles of those levels and turns runs of quiet
 * blocks into second-based SkipRanges.
 */
#include "SilenceMap.h"

#include "platform/audio/AudioFile.h"
#include "platform/audio/FileURL.h"
#include "platform/audio/LinearPCM.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tavrel::cli {

namespace {
// Level given to a block with zero power, and the lowest any block can report.
constexpr float kSilentDB = -120;
// Quieter than the floor by less than this is still the floor (room noise moves a little).
constexpr float kFloorMarginDB = 6;
// A silence is at least this far under the loud part, so a memo of steady sound has none.
constexpr float kContrastDB = 20;

float percentile(std::vector<float> values, double p) {
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at),
                     values.end());
    return values[at];
}
} // namespace

std::vector<SkipRange> SilenceMap::fromLevels(const std::vector<float>& blockDB) {
    std::vector<SkipRange> ranges;
    if (blockDB.empty())
        return ranges;
    const float floor = percentile(blockDB, 0.10);
    const float loud = percentile(blockDB, 0.95);
    // The lower limit wins. A floor of -60 and loud parts at -20 give min(-54, -40) = -54. A
    // steady memo with floor -22 and loud -20 gives -40, under nearly every block.
    const float threshold = std::min(floor + kFloorMarginDB, loud - kContrastDB);
    const auto minBlocks = static_cast<std::size_t>(std::ceil(kMinSeconds / kBlockSeconds));
    std::size_t runStart = 0;
    // Goes one step past the end, so a quiet run that reaches the last block is still closed and
    // recorded.
    for (std::size_t i = 0; i <= blockDB.size(); ++i) {
        const bool quiet = i < blockDB.size() && blockDB[i] < threshold;
        if (quiet)
            continue;
        // i - runStart is the run's length in blocks, and it must exceed minBlocks. For example,
        // quiet blocks 5..69 followed by a loud block 70 make 65 blocks, recorded as 0.05 s to
        // 0.70 s.
        if (i - runStart > minBlocks)
            ranges.push_back({static_cast<double>(runStart) * kBlockSeconds,
                              static_cast<double>(i) * kBlockSeconds});
        runStart = i + 1;
    }
    return ranges;
}

std::optional<std::vector<SkipRange>> SilenceMap::of(const std::string& path, std::string* error) {
    AudioFileID file = nullptr;
    CFURLRef url = CFURLCreateWithFileSystemPath(path, kCFURLPOSIXPathStyle, false);
    OSStatus status = AudioFileOpenURL(url, kAudioFileReadPermission, 0, &file);
    CFRelease(url);
    if (status != 0) {
        *error = "the file could not be opened";
        return std::nullopt;
    }
    AudioStreamBasicDescription format{};
    UInt32 size = sizeof format;
    UInt64 packets = 0;
    UInt32 countSize = sizeof packets;
    status = AudioFileGetProperty(file, kAudioFilePropertyDataFormat, &size, &format);
    if (status == 0)
        status = AudioFileGetProperty(file, kAudioFilePropertyAudioDataPacketCount, &countSize,
                                      &packets);
    // Only uncompressed PCM with one frame per packet gets through. Packet counts are then frame
    // counts, and every frame sits at a fixed offset in the chunk.
    if (status != 0 || format.mFormatID != kAudioFormatLinearPCM || format.mFramesPerPacket != 1 ||
        format.mBytesPerFrame == 0 || !LinearPCM::isSupported(format)) {
        AudioFileClose(file);
        *error = "the file's audio format cannot be read";
        return std::nullopt;
    }
    // At 44100 Hz a block is 441 frames. It is never less than 1, so the loops below always
    // advance.
    const auto blockFrames =
        std::max<UInt32>(1, static_cast<UInt32>(std::lround(format.mSampleRate * kBlockSeconds)));
    const UInt32 channels = format.mChannelsPerFrame;
    const UInt32 sample = LinearPCM::sampleBytes(format);
    // A second's blocks at a time.
    const UInt32 chunkBlocks = 100;
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(blockFrames) * chunkBlocks *
                                    format.mBytesPerFrame);
    std::vector<float> levels;
    levels.reserve(static_cast<std::size_t>(packets / blockFrames + 1));
    for (SInt64 at = 0; at < static_cast<SInt64>(packets);) {
        UInt32 frames = blockFrames * chunkBlocks;
        UInt32 bytes = 0;
        // frames comes back as the number read. An error or zero frames ends reading early, and
        // the levels gathered so far are still used.
        if (AudioFileReadPackets(file, false, &bytes, nullptr, at, &frames, chunk.data()) != 0 ||
            frames == 0)
            break;
        for (UInt32 first = 0; first < frames; first += blockFrames) {
            // The last block of a short chunk may hold fewer frames, so its mean uses its own
            // count.
            const UInt32 last = std::min(frames, first + blockFrames);
            double sum = 0;
            for (UInt32 f = first; f < last; ++f)
                for (UInt32 c = 0; c < channels; ++c) {
                    const double v = LinearPCM::read(
                        chunk.data() + (static_cast<std::size_t>(f) * channels + c) * sample,
                        format);
                    sum += v * v;
                }
            const double power = sum / (static_cast<double>(last - first) * channels);
            // Power 0.01 gives 10*log10 = -20 dB. Zero or very small powers become kSilentDB.
            levels.push_back(power > 0
                                 ? std::max(kSilentDB, static_cast<float>(10 * std::log10(power)))
                                 : kSilentDB);
        }
        at += frames;
    }
    AudioFileClose(file);
    return fromLevels(levels);
}

} // namespace tavrel::cli

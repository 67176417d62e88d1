/*
 * Builds memo files and sample data for the editing tests. writeTake and writeCaf turn samples
 * into raw bytes and hand them to writeBytes, which writes them through the app's CAF writer.
 * Failures there are recorded as test failures and reported as false. ramp, slice and namesIn make
 * and check expected content.
 */
#include "EditTestFiles.h"

#include "platform/audio/CafWriter.h"
#include "platform/audio/LinearPCM.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace edittest {

AudioStreamBasicDescription int16Format(double rate, UInt32 channels) {
    return tavrel::LinearPCM::describe(rate, channels, 16, false, false);
}

namespace {

bool writeBytes(const std::string& path, const AudioStreamBasicDescription& format,
                const std::vector<unsigned char>& bytes) {
    std::unique_ptr<tavrel::CafWriter> writer;
    // EXPECT rather than ASSERT, since this function returns a value; a null writer then ends with
    // false.
    EXPECT_EQ(tavrel::CafWriter::create(path, format, true, &writer), 0) << path;
    if (writer == nullptr)
        return false;
    // A trailing partial frame is dropped; written goes in as the request and comes back as the
    // count written.
    const auto frames = static_cast<UInt32>(bytes.size() / format.mBytesPerFrame);
    UInt32 written = frames;
    EXPECT_EQ(writer->writePackets(0, &written, static_cast<UInt32>(bytes.size()), bytes.data()),
              0);
    EXPECT_EQ(written, frames);
    EXPECT_EQ(writer->close(), 0);
    return written == frames;
}

} // namespace

bool writeTake(const std::string& path, double rate, UInt32 channels,
               const std::vector<std::int16_t>& samples) {
    // Samples are copied in host byte order, two bytes each.
    std::vector<unsigned char> bytes(samples.size() * 2);
    std::copy_n(reinterpret_cast<const unsigned char*>(samples.data()), bytes.size(),
                bytes.begin());
    return writeBytes(path, int16Format(rate, channels), bytes);
}

bool writeCaf(const std::string& path, const AudioStreamBasicDescription& format,
              const std::vector<double>& samples) {
    // One step per interleaved sample, so a stereo frame takes two steps.
    const UInt32 step = tavrel::LinearPCM::sampleBytes(format);
    std::vector<unsigned char> bytes(samples.size() * step);
    for (std::size_t i = 0; i < samples.size(); ++i)
        tavrel::LinearPCM::write(bytes.data() + i * step, format, samples[i]);
    return writeBytes(path, format, bytes);
}

std::vector<std::int16_t> ramp(std::int64_t frames, UInt32 channels) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(frames) * channels);
    for (std::int64_t f = 0; f < frames; ++f)
        for (UInt32 c = 0; c < channels; ++c) {
            // The index wraps at 16 bits, so frame 65536 repeats frame 0; for frame 3, channel 0
            // holds 3 and channel 1 holds ~3, which is -4.
            const auto index = static_cast<std::uint16_t>(f);
            samples[static_cast<std::size_t>(f) * channels + c] =
                static_cast<std::int16_t>(c % 2 == 0 ? index : static_cast<std::uint16_t>(~index));
        }
    return samples;
}

std::vector<std::int16_t> slice(const std::vector<std::int16_t>& samples, UInt32 channels,
                                std::int64_t first, std::int64_t end) {
    // Frame bounds are scaled by channels: with 2 channels, frames [1, 3) are elements 2 to 5.
    return {samples.begin() + first * channels, samples.begin() + end * channels};
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error_code overload, a missing folder gives no entries instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace edittest

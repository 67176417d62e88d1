// libFuzzer target: the CAF (and WAV) reader on arbitrary bytes. Beyond not crashing, a file it
// accepts must describe audio that lies inside the input, and its samples must decode.
#include "platform/audio/ByteSource.h"
#include "platform/audio/CafReader.h"
#include "platform/audio/LinearPCM.h"
#include "platform/audio/WavReader.h"

#include <cstddef>
#include <cstdint>

using namespace tavrel;

namespace {
// Traps instead of returning, so libFuzzer records any broken rule as a crash together with the
// input that caused it.
void require(bool ok) {
    if (!ok)
        __builtin_trap();
}

void check(const ParsedAudioFile& f, std::size_t size, const std::uint8_t* data) {
    // The offset is bounded first, so size - audioOffset cannot wrap and the range check cannot
    // overflow.
    require(f.audioOffset <= size && f.audioBytes <= size - f.audioOffset);
    require(f.format.mChannelsPerFrame > 0 && f.format.mSampleRate > 0);
    // Variable-size packets must lie back to back from 0 and add up to audioBytes. For example,
    // sizes 3 and 5 need offsets 0 and 3 and a total of 8.
    if (f.variablePackets()) {
        require(f.packetOffsets.size() == f.packetCount && f.packetSizes.size() == f.packetCount);
        std::uint64_t at = 0;
        for (std::size_t i = 0; i < f.packetCount; ++i) {
            require(f.packetOffsets[i] == at && f.packetSizes[i] <= f.maxPacketSize);
            at += f.packetSizes[i];
        }
        require(at == f.audioBytes);
        return;
    }
    // Fixed-size packets: the packet count times the bytes per packet must cover exactly the audio
    // bytes.
    require(f.format.mBytesPerPacket == f.maxPacketSize);
    require(f.packetCount * f.format.mBytesPerPacket == f.audioBytes);
    if (f.format.mFormatID == kAudioFormatLinearPCM) {
        require(LinearPCM::isSupported(f.format));
        const UInt32 sample = LinearPCM::sampleBytes(f.format);
        double sum = 0;
        // Decodes at most 4096 bytes, and each sample must lie wholly inside the audio. The sum
        // exists only so the reads are made.
        for (std::uint64_t i = 0; i + sample <= f.audioBytes && i < 4096; i += sample)
            sum += LinearPCM::read(data + f.audioOffset + i, f.format);
        (void)sum;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteSource src = ByteSource::fromMemory(data, size);
    ParsedAudioFile parsed;
    // The readers parse the same source into the same struct, and each result they accept is
    // checked.
    if (CafReader::parse(src, &parsed) == 0)
        check(parsed, size, data);
    if (WavReader::parse(src, &parsed) == 0)
        check(parsed, size, data);
    return 0;
}

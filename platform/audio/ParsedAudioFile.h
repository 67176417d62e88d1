#pragma once

#include "platform/audio/AudioTypes.h"

#include <cstdint>
#include <vector>

namespace tavrel {

// What a reader learned about a file: the in-memory format, where the audio lies, and the
// packets in it.
struct ParsedAudioFile {
    UInt32 fileType = 0;
    AudioStreamBasicDescription format{};
    std::uint64_t audioOffset = 0;
    std::uint64_t audioBytes = 0; // whole packets only
    std::uint64_t packetCount = 0;
    UInt32 maxPacketSize = 0;
    std::int64_t validFrames = 0;
    std::vector<std::uint8_t> cookie;
    std::vector<std::uint8_t> channelLayout; // an AudioChannelLayout record, if the file has one
    bool dataSizeUnknown = false;            // the data size field said -1 or overran the file
    // Variable packets only: start offset (relative to audioOffset), size and frames of each.
    std::vector<std::uint64_t> packetOffsets;
    std::vector<UInt32> packetSizes;
    std::vector<UInt32> packetFrames;

    bool variablePackets() const {
        return format.mBytesPerPacket == 0 || format.mFramesPerPacket == 0;
    }
};

} // namespace tavrel

#pragma once

#include "platform/audio/AudioTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavrel {

// Writes a CAF file of constant-size packets: linear PCM (any layout LinearPCM supports) or a
// compressed format with fixed bytes and frames per packet.
//
// Layout: 'caff' header, desc (the seven big-endian fields; linear PCM flags translated to the
// file's float/little-endian bits), then chan and kuki when given, then data (edit count 0 and
// the packets). The data chunk's size field is rewritten after every packet write, so the file
// is complete up to the last write whenever the process stops. It is never left at -1.
class CafWriter {
  public:
    // `erase`: replace an existing file (a new file takes its name; readers of the old keep it).
    static OSStatus create(const std::string& path, const AudioStreamBasicDescription& format,
                           bool erase, std::unique_ptr<CafWriter>* out);
    ~CafWriter();

    // Mends a take whose data size field was not rewritten after its last packet write (the
    // write failed, or the process died in between): when the data chunk ends the file, its size
    // is set to the whole packets there and a part-written packet is cut off. Files of varying
    // packet size, and those whose data chunk is not last, are left alone. On success `packets`
    // holds the packets the file now counts; `changed` says whether anything was written.
    static OSStatus repairDataSize(const std::string& path, std::uint64_t* packets,
                                   bool* changed = nullptr);
    CafWriter(const CafWriter&) = delete;
    CafWriter& operator=(const CafWriter&) = delete;

    // Writes min(*ioNumPackets, numBytes / packet size) packets at `startPacket` (at most the
    // current packet count). On return *ioNumPackets holds the packets written.
    OSStatus writePackets(std::int64_t startPacket, UInt32* ioNumPackets, UInt32 numBytes,
                          const void* data);
    OSStatus setCookie(const void* data, UInt32 size);
    OSStatus setChannelLayout(const void* layout, UInt32 size); // an AudioChannelLayout record
    OSStatus close();

    const AudioStreamBasicDescription& format() const { return format_; }
    std::uint64_t packetCount() const { return packets_; }
    std::uint64_t audioOffset() const { return audioOffset_; }
    const std::vector<std::uint8_t>& cookie() const { return cookie_; }
    const std::vector<std::uint8_t>& channelLayout() const { return layout_; }
    int fd() const { return fd_; }

  private:
    CafWriter() = default;
    std::vector<std::uint8_t> preamble() const;
    OSStatus rewritePreamble();
    OSStatus writeDataSize();

    int fd_ = -1;
    AudioStreamBasicDescription format_{};
    std::uint64_t packets_ = 0;
    std::uint64_t audioOffset_ = 0;
    std::uint64_t dataSizeOffset_ = 0;
    std::vector<std::uint8_t> cookie_;
    std::vector<std::uint8_t> layout_; // in-memory (host order) record
};

} // namespace tavrel

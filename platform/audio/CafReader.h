#pragma once

#include "platform/audio/ByteSource.h"
#include "platform/audio/ParsedAudioFile.h"

namespace tavrel {

// Reads the structure of a CAF file. Linear PCM of 8/16/24/32-bit integers or 32/64-bit
// floats, either byte order; other formats are described from desc, kuki and pakt.
// Memory use is bounded by the file's size (and by fixed caps on cookie and layout).
class CafReader {
  public:
    // 0, or a status: kAudioFileInvalidFileError / kAudioFileInvalidChunkError for a
    // malformed file, kAudioFileUnsupportedFileTypeError for something not CAF,
    // kAudioFileUnsupportedDataFormatError for linear PCM we cannot take.
    static OSStatus parse(const ByteSource& source, ParsedAudioFile* out);

    // In-memory flags for a desc chunk's linear PCM flags, and back.
    static AudioFormatFlags memoryFlagsFromFile(UInt32 fileFlags, UInt32 bitsPerChannel);
    static UInt32 fileFlagsFromMemory(AudioFormatFlags memoryFlags);

    static constexpr std::uint64_t kMaxCookieBytes = 1u << 20;
    static constexpr std::uint64_t kMaxLayoutBytes = 1u << 16;
};

} // namespace tavrel

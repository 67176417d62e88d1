#pragma once

#include "platform/audio/ByteSource.h"
#include "platform/audio/ParsedAudioFile.h"

namespace tavrel {

// Reads the structure of a RIFF/WAVE file of integer (8-bit unsigned, 16/24/32-bit signed) or
// float (32/64-bit) PCM, including the extensible form. Used as input of the virtual device.
class WavReader {
  public:
    static OSStatus parse(const ByteSource& source, ParsedAudioFile* out);
};

} // namespace tavrel

#pragma once

#include "platform/audio/AudioTypes.h"

#include <cstddef>

namespace tavrel {

// Reading and writing single samples of any packed interleaved linear PCM layout the layer
// handles: signed integers of 8, 16, 24 and 32 bits (unsigned 8-bit when the signed flag is
// clear, as in WAV), floats of 32 and 64 bits, either byte order.
class LinearPCM {
  public:
    // True for a format this class can read and write.
    static bool isSupported(const AudioStreamBasicDescription& format);
    // Bytes of one sample of one channel (0 if unsupported).
    static UInt32 sampleBytes(const AudioStreamBasicDescription& format);
    // The canonical in-memory description of packed interleaved PCM.
    static AudioStreamBasicDescription describe(double sampleRate, UInt32 channels, UInt32 bits,
                                                bool isFloat, bool bigEndian);
    // Well-formed (rate, channel count, sizes agree); says nothing about support.
    static bool isWellFormed(const AudioStreamBasicDescription& format);

    // A sample as -1..1 (integers scaled by 2^(bits-1)).
    static double read(const void* sample, const AudioStreamBasicDescription& format);
    // Writes `value` (clipped to -1..1 for integers, rounded to nearest).
    static void write(void* sample, const AudioStreamBasicDescription& format, double value);

    // Both formats store a sample in the same bytes: copying them is converting them.
    static bool sameSampleLayout(const AudioStreamBasicDescription& a,
                                 const AudioStreamBasicDescription& b);

    // Native 16-bit and 32-bit float layouts (the fast paths).
    static bool isNativeInt16(const AudioStreamBasicDescription& format);
    static bool isNativeFloat32(const AudioStreamBasicDescription& format);
};

} // namespace tavrel

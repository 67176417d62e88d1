/*
 * Describes, checks and converts single samples of packed linear PCM. isWellFormed tests that
 * rate, channels and sizes agree. isSupported narrows this to the widths that read and write
 * handle. read and write map raw bytes in either byte order to and from a double, with loadBytes
 * and storeBytes doing the byte assembly. sameSampleLayout and the two native checks let callers
 * copy bytes instead of converting them.
 */
#include "LinearPCM.h"

#include <cmath>
#include <cstring>

namespace tavrel {

namespace {
bool flag(const AudioStreamBasicDescription& f, AudioFormatFlags bit) {
    return (f.mFormatFlags & bit) != 0;
}

// Builds the value most significant byte first; for little-endian the bytes are walked from the
// end. For example, little-endian {0x34, 0x12} with n = 2 gives 0x1234.
std::uint64_t loadBytes(const unsigned char* p, UInt32 n, bool bigEndian) {
    std::uint64_t v = 0;
    for (UInt32 i = 0; i < n; ++i) {
        unsigned char b = bigEndian ? p[i] : p[n - 1 - i];
        v = (v << 8) | b;
    }
    return v;
}

// 2^(bits-1), exactly: the full scale of a signed sample of n bytes.
double fullScale(UInt32 n) {
    // For example, n = 2 gives 32768 and n = 3 gives 8388608.
    return static_cast<double>(std::uint64_t{1} << (8 * n - 1));
}

// The inverse of loadBytes: it keeps only the low n bytes of v. A negative sample cast to uint64
// therefore stores as its two's-complement bytes, e.g. -1 in 16 bits becomes 0xFF 0xFF.
void storeBytes(unsigned char* p, UInt32 n, bool bigEndian, std::uint64_t v) {
    for (UInt32 i = 0; i < n; ++i) {
        unsigned char b = static_cast<unsigned char>(v >> (8 * (n - 1 - i)));
        if (bigEndian)
            p[i] = b;
        else
            p[n - 1 - i] = b;
    }
}
} // namespace

bool LinearPCM::isWellFormed(const AudioStreamBasicDescription& f) {
    // !(rate > 0) also rejects NaN. A format other than PCM needs only a valid rate and channel
    // count to pass.
    if (!(f.mSampleRate > 0) || !std::isfinite(f.mSampleRate) || f.mChannelsPerFrame == 0)
        return false;
    if (f.mFormatID != kAudioFormatLinearPCM)
        return true;
    // PCM needs whole-byte samples and one frame per packet, and both byte sizes must equal sample
    // bytes times channels. For example, 16-bit stereo needs 4 and 4.
    if (f.mBitsPerChannel == 0 || f.mBitsPerChannel % 8 != 0 || f.mFramesPerPacket != 1)
        return false;
    UInt32 frame = f.mBitsPerChannel / 8 * f.mChannelsPerFrame;
    return f.mBytesPerFrame == frame && f.mBytesPerPacket == frame;
}

bool LinearPCM::isSupported(const AudioStreamBasicDescription& f) {
    if (f.mFormatID != kAudioFormatLinearPCM || !isWellFormed(f))
        return false;
    // A non-interleaved flag is accepted only for mono, where the bytes are laid out the same as
    // interleaved.
    if (flag(f, kLinearPCMFormatFlagIsNonInterleaved) && f.mChannelsPerFrame > 1)
        return false;
    if (flag(f, kLinearPCMFormatFlagIsFloat))
        return f.mBitsPerChannel == 32 || f.mBitsPerChannel == 64;
    return f.mBitsPerChannel == 8 || f.mBitsPerChannel == 16 || f.mBitsPerChannel == 24 ||
           f.mBitsPerChannel == 32;
}

UInt32 LinearPCM::sampleBytes(const AudioStreamBasicDescription& f) {
    return isSupported(f) ? f.mBitsPerChannel / 8 : 0;
}

AudioStreamBasicDescription LinearPCM::describe(double sampleRate, UInt32 channels, UInt32 bits,
                                                bool isFloat, bool bigEndian) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = sampleRate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kLinearPCMFormatFlagIsPacked |
                     (isFloat ? kLinearPCMFormatFlagIsFloat : kLinearPCMFormatFlagIsSignedInteger) |
                     (bigEndian ? kLinearPCMFormatFlagIsBigEndian : 0);
    f.mBytesPerPacket = bits / 8 * channels;
    f.mFramesPerPacket = 1;
    f.mBytesPerFrame = bits / 8 * channels;
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = bits;
    return f;
}

double LinearPCM::read(const void* sample, const AudioStreamBasicDescription& f) {
    auto* p = static_cast<const unsigned char*>(sample);
    UInt32 n = f.mBitsPerChannel / 8;
    bool big = flag(f, kLinearPCMFormatFlagIsBigEndian);
    std::uint64_t raw = loadBytes(p, n, big);
    if (flag(f, kLinearPCMFormatFlagIsFloat)) {
        if (n == 4) {
            auto bits = static_cast<std::uint32_t>(raw);
            float v;
            std::memcpy(&v, &bits, 4);
            return v;
        }
        double v;
        std::memcpy(&v, &raw, 8);
        return v;
    }
    const double scale = fullScale(n);
    // Unsigned 8-bit is centred at 128: 0 reads as -1, 128 as 0 and 255 as 127/128.
    if (n == 1 && !flag(f, kLinearPCMFormatFlagIsSignedInteger))
        return (static_cast<double>(raw) - 128.0) / 128.0;
    // Sign-extend from the sample width.
    std::int64_t value = static_cast<std::int64_t>(raw << (64 - 8 * n)) >> (64 - 8 * n);
    return static_cast<double>(value) / scale;
}

void LinearPCM::write(void* sample, const AudioStreamBasicDescription& f, double value) {
    auto* p = static_cast<unsigned char*>(sample);
    UInt32 n = f.mBitsPerChannel / 8;
    bool big = flag(f, kLinearPCMFormatFlagIsBigEndian);
    if (flag(f, kLinearPCMFormatFlagIsFloat)) {
        std::uint64_t raw;
        if (n == 4) {
            float v = static_cast<float>(value);
            std::uint32_t bits;
            std::memcpy(&bits, &v, 4);
            raw = bits;
        } else {
            std::memcpy(&raw, &value, 8);
        }
        storeBytes(p, n, big, raw);
        return;
    }
    const double scale = fullScale(n);
    double maxValue = scale - 1;
    // NaN writes as zero. Rounding then clips to [-scale, scale-1], so in 16 bits 1.0 becomes
    // 32767 and -1.0 becomes -32768.
    double scaled = std::nearbyint((std::isnan(value) ? 0.0 : value) * scale);
    if (scaled > maxValue)
        scaled = maxValue;
    if (scaled < -scale)
        scaled = -scale;
    auto v = static_cast<std::int64_t>(scaled);
    if (n == 1 && !flag(f, kLinearPCMFormatFlagIsSignedInteger))
        v += 128;
    storeBytes(p, n, big, static_cast<std::uint64_t>(v));
}

bool LinearPCM::sameSampleLayout(const AudioStreamBasicDescription& a,
                                 const AudioStreamBasicDescription& b) {
    if (!isSupported(a) || !isSupported(b) || a.mBitsPerChannel != b.mBitsPerChannel)
        return false;
    // Float-ness and byte order must match. Other flags, such as packed, are not compared.
    const AudioFormatFlags kind = kLinearPCMFormatFlagIsFloat | kLinearPCMFormatFlagIsBigEndian;
    if ((a.mFormatFlags & kind) != (b.mFormatFlags & kind))
        return false;
    // Only 8-bit integers read differently signed and unsigned.
    return a.mBitsPerChannel != 8 || flag(a, kLinearPCMFormatFlagIsSignedInteger) ==
                                         flag(b, kLinearPCMFormatFlagIsSignedInteger);
}

// Native here means the big-endian flag is clear.
bool LinearPCM::isNativeInt16(const AudioStreamBasicDescription& f) {
    return isSupported(f) && f.mBitsPerChannel == 16 && !flag(f, kLinearPCMFormatFlagIsFloat) &&
           !flag(f, kLinearPCMFormatFlagIsBigEndian);
}

bool LinearPCM::isNativeFloat32(const AudioStreamBasicDescription& f) {
    return isSupported(f) && f.mBitsPerChannel == 32 && flag(f, kLinearPCMFormatFlagIsFloat) &&
           !flag(f, kLinearPCMFormatFlagIsBigEndian);
}

} // namespace tavrel

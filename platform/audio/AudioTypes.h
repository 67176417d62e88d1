#pragma once

// Basic types shared by the audio session, audio queue and audio file calls.
// Every call returns an OSStatus: 0 is success, named errors are four-character codes
// (printable with formatStatus) or small negative numbers.

#include <cstdint>

using OSStatus = std::int32_t;
using UInt8 = std::uint8_t;
using SInt8 = std::int8_t;
using UInt16 = std::uint16_t;
using SInt16 = std::int16_t;
using UInt32 = std::uint32_t;
using SInt32 = std::int32_t;
using UInt64 = std::uint64_t;
using SInt64 = std::int64_t;
using Float32 = float;
using Float64 = double;
using Boolean = std::uint8_t;
using AudioFormatID = UInt32;
using AudioFormatFlags = UInt32;

// Four-character code as a big-endian 32-bit value: fourCC("lpcm") == 'lpcm'.
constexpr UInt32 fourCC(const char (&code)[5]) {
    return (UInt32(UInt8(code[0])) << 24) | (UInt32(UInt8(code[1])) << 16) |
           (UInt32(UInt8(code[2])) << 8) | UInt32(UInt8(code[3]));
}

// The 40-byte in-memory stream format record.
struct AudioStreamBasicDescription {
    Float64 mSampleRate;
    AudioFormatID mFormatID;
    AudioFormatFlags mFormatFlags;
    UInt32 mBytesPerPacket;
    UInt32 mFramesPerPacket;
    UInt32 mBytesPerFrame;
    UInt32 mChannelsPerFrame;
    UInt32 mBitsPerChannel;
    UInt32 mReserved;
};
static_assert(sizeof(AudioStreamBasicDescription) == 40);

// One packet of a buffer whose packets vary in size or length.
struct AudioStreamPacketDescription {
    SInt64 mStartOffset;
    UInt32 mVariableFramesInPacket;
    UInt32 mDataByteSize;
};
static_assert(sizeof(AudioStreamPacketDescription) == 16);

struct AudioTimeStamp {
    Float64 mSampleTime; // frames since the queue first started
    UInt64 mHostTime;    // steady-clock nanoseconds (0 on the virtual stepped clock)
    UInt32 mFlags;       // kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid
    UInt32 mReserved;
};
constexpr UInt32 kAudioTimeStampSampleTimeValid = 1u << 0;
constexpr UInt32 kAudioTimeStampHostTimeValid = 1u << 1;

// Channel layouts, as stored in a CAF 'chan' chunk (20 bytes per description).
struct AudioChannelDescription {
    UInt32 mChannelLabel;
    UInt32 mChannelFlags;
    Float32 mCoordinates[3];
};
static_assert(sizeof(AudioChannelDescription) == 20);

struct AudioChannelLayout {
    UInt32 mChannelLayoutTag;
    UInt32 mChannelBitmap;
    UInt32 mNumberChannelDescriptions;
    AudioChannelDescription mChannelDescriptions[1]; // really mNumberChannelDescriptions
};
constexpr UInt32 kAudioChannelLayoutTag_UseChannelDescriptions = 0;
constexpr UInt32 kAudioChannelLayoutTag_Mono = (100u << 16) | 1;
constexpr UInt32 kAudioChannelLayoutTag_Stereo = (101u << 16) | 2;
// Byte size of a layout record holding `descriptions` channel descriptions.
constexpr UInt32 audioChannelLayoutSize(UInt32 descriptions) {
    return 12 + 20 * descriptions;
}

// Format identifiers.
constexpr AudioFormatID kAudioFormatLinearPCM = fourCC("lpcm");
constexpr AudioFormatID kAudioFormatIMA4 = fourCC("ima4");
constexpr AudioFormatID kAudioFormatALAC = fourCC("alac");
constexpr AudioFormatID kAudioFormatMPEG4AAC = fourCC("aac ");
constexpr AudioFormatID kAudioFormatOpus = fourCC("opus");

// In-memory linear PCM flags (not the flags of a CAF file's desc chunk).
constexpr AudioFormatFlags kLinearPCMFormatFlagIsFloat = 1u << 0;
constexpr AudioFormatFlags kLinearPCMFormatFlagIsBigEndian = 1u << 1;
constexpr AudioFormatFlags kLinearPCMFormatFlagIsSignedInteger = 1u << 2;
constexpr AudioFormatFlags kLinearPCMFormatFlagIsPacked = 1u << 3;
constexpr AudioFormatFlags kLinearPCMFormatFlagIsNonInterleaved = 1u << 5;

// Statuses shared by all audio calls.
constexpr OSStatus kAudio_NoError = 0;
constexpr OSStatus kAudio_ParamError = -50;
constexpr OSStatus kAudio_MemFullError = -108;
constexpr OSStatus kAudio_FileNotFoundError = -43;
constexpr OSStatus kAudio_UnimplementedError = -4;

#pragma once

// Audio files: CAF read and write (our own reader and writer), WAV read.
//
// The CAF writer keeps the data chunk's size current after every packet write, so a file cut
// short by a crash is complete up to its last write for every tool. The reader accepts an
// "unknown" (-1) data size, chunks in any order after desc, and drops a trailing partial frame;
// a malformed file gives kAudioFileInvalidFileError (or another status), never a crash.
// Compressed formats are opened and described faithfully, and their packets can be read raw.

#include "platform/audio/AudioTypes.h"
#include "platform/audio/FileURL.h"

struct OpaqueAudioFileID;
using AudioFileID = OpaqueAudioFileID*;
using AudioFileTypeID = UInt32;
using AudioFilePropertyID = UInt32;

constexpr AudioFileTypeID kAudioFileCAFType = fourCC("caff");
constexpr AudioFileTypeID kAudioFileWAVEType = fourCC("WAVE");

// AudioFileCreateWithURL flags.
constexpr UInt32 kAudioFileFlags_EraseFile = 1;

// AudioFileOpenURL permissions.
constexpr SInt8 kAudioFileReadPermission = 1;
constexpr SInt8 kAudioFileWritePermission = 2;
constexpr SInt8 kAudioFileReadWritePermission = 3;

// Properties.
constexpr AudioFilePropertyID kAudioFilePropertyFileFormat = fourCC("ffmt");      // AudioFileTypeID
constexpr AudioFilePropertyID kAudioFilePropertyDataFormat = fourCC("dfmt");      // 40 bytes
constexpr AudioFilePropertyID kAudioFilePropertyMagicCookieData = fourCC("mgic"); // bytes
constexpr AudioFilePropertyID kAudioFilePropertyChannelLayout = fourCC("cmap");   // layout
constexpr AudioFilePropertyID kAudioFilePropertyAudioDataByteCount = fourCC("bcnt");   // UInt64
constexpr AudioFilePropertyID kAudioFilePropertyAudioDataPacketCount = fourCC("pcnt"); // UInt64
constexpr AudioFilePropertyID kAudioFilePropertyMaximumPacketSize = fourCC("psze");    // UInt32
constexpr AudioFilePropertyID kAudioFilePropertyPacketSizeUpperBound = fourCC("pkub"); // UInt32
constexpr AudioFilePropertyID kAudioFilePropertyDataOffset = fourCC("doff");           // SInt64
constexpr AudioFilePropertyID kAudioFilePropertyEstimatedDuration = fourCC("edur");    // Float64
// Frames the file holds (the packet table's valid frames when it has one). SInt64.
constexpr AudioFilePropertyID kAudioFilePropertyValidFrameCount = fourCC("vfrm");

// Named statuses.
constexpr OSStatus kAudioFileUnspecifiedError = fourCC("wht?");
constexpr OSStatus kAudioFileUnsupportedFileTypeError = fourCC("typ?");
constexpr OSStatus kAudioFileUnsupportedDataFormatError = fourCC("fmt?");
constexpr OSStatus kAudioFileUnsupportedPropertyError = fourCC("pty?");
constexpr OSStatus kAudioFileBadPropertySizeError = fourCC("!siz");
constexpr OSStatus kAudioFilePermissionsError = fourCC("prm?");
constexpr OSStatus kAudioFileInvalidChunkError = fourCC("chk?");
constexpr OSStatus kAudioFileInvalidPacketOffsetError = fourCC("pck?");
constexpr OSStatus kAudioFileInvalidFileError = fourCC("dta?");
constexpr OSStatus kAudioFileOperationNotSupportedError = fourCC("op??");
constexpr OSStatus kAudioFileNotOpenError = -38;
constexpr OSStatus kAudioFileEndOfFileError = -39;
constexpr OSStatus kAudioFilePositionError = -40;
constexpr OSStatus kAudioFileFileNotFoundError = -43;

// Creates a CAF file for writing packets of `inFormat` (linear PCM of any width and byte
// order, or a compressed format with constant packets). Without kAudioFileFlags_EraseFile an
// existing file is an error.
OSStatus AudioFileCreateWithURL(CFURLRef inFileRef, AudioFileTypeID inFileType,
                                const AudioStreamBasicDescription* inFormat, UInt32 inFlags,
                                AudioFileID* outAudioFile);
// Opens a CAF or WAV file. `inFileTypeHint` 0 means: tell by the content.
OSStatus AudioFileOpenURL(CFURLRef inFileRef, SInt8 inPermissions, AudioFileTypeID inFileTypeHint,
                          AudioFileID* outAudioFile);
OSStatus AudioFileClose(AudioFileID inAudioFile);

OSStatus AudioFileGetPropertyInfo(AudioFileID inAudioFile, AudioFilePropertyID inPropertyID,
                                  UInt32* outDataSize, UInt32* isWritable);
OSStatus AudioFileGetProperty(AudioFileID inAudioFile, AudioFilePropertyID inPropertyID,
                              UInt32* ioDataSize, void* outPropertyData);
OSStatus AudioFileSetProperty(AudioFileID inAudioFile, AudioFilePropertyID inPropertyID,
                              UInt32 inDataSize, const void* inPropertyData);

// Reads up to *ioNumPackets packets from inStartingPacket. On return *ioNumPackets and
// *outNumBytes say what was delivered; reading at or past the end delivers 0 packets and
// returns 0. Packet descriptions are filled when given (required when packets vary).
OSStatus AudioFileReadPackets(AudioFileID inAudioFile, Boolean inUseCache, UInt32* outNumBytes,
                              AudioStreamPacketDescription* outPacketDescriptions,
                              SInt64 inStartingPacket, UInt32* ioNumPackets, void* outBuffer);
// Writes packets at inStartingPacket (at most the current packet count: no holes).
OSStatus AudioFileWritePackets(AudioFileID inAudioFile, Boolean inUseCache, UInt32 inNumBytes,
                               const AudioStreamPacketDescription* inPacketDescriptions,
                               SInt64 inStartingPacket, UInt32* ioNumPackets, const void* inBuffer);

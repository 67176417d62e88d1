#pragma once

#include "platform/audio/AudioFile.h"
#include "platform/audio/CafWriter.h"
#include "platform/audio/ParsedAudioFile.h"

#include <memory>
#include <string>

namespace tavrel {

// An open audio file behind an AudioFileID: read from a parsed CAF/WAV, or written through
// the CAF writer (and readable back).
class AudioFileObject {
  public:
    static OSStatus open(const std::string& path, AudioFileID* out);
    static OSStatus create(const std::string& path, const AudioStreamBasicDescription& format,
                           bool erase, AudioFileID* out);
    static AudioFileObject* from(AudioFileID id) { return reinterpret_cast<AudioFileObject*>(id); }
    AudioFileID id() { return reinterpret_cast<AudioFileID>(this); }

    ~AudioFileObject();
    OSStatus close();

    OSStatus propertyInfo(AudioFilePropertyID prop, UInt32* size, UInt32* writable);
    OSStatus getProperty(AudioFilePropertyID prop, UInt32* ioSize, void* out);
    OSStatus setProperty(AudioFilePropertyID prop, UInt32 size, const void* data);
    OSStatus readPackets(UInt32* outNumBytes, AudioStreamPacketDescription* descs, SInt64 start,
                         UInt32* ioNumPackets, void* buffer);
    OSStatus writePackets(UInt32 numBytes, const AudioStreamPacketDescription* descs, SInt64 start,
                          UInt32* ioNumPackets, const void* buffer);

  private:
    AudioFileObject() = default;
    // The structure as seen now (a written file's grows with every write).
    const ParsedAudioFile& layout();

    int fd_ = -1;
    ParsedAudioFile parsed_;
    std::unique_ptr<CafWriter> writer_;
};

} // namespace tavrel

// The audio file calls, over AudioFileObject.
#include "platform/audio/AudioFile.h"

#include "platform/audio/AudioFileObject.h"

using tavrel::AudioFileObject;

// Only CAF can be created; any other type is refused before the path is looked at, and the erase
// flag becomes a bool telling the writer whether an existing file may be replaced.
OSStatus AudioFileCreateWithURL(CFURLRef inFileRef, AudioFileTypeID inFileType,
                                const AudioStreamBasicDescription* inFormat, UInt32 inFlags,
                                AudioFileID* outAudioFile) {
    if (!inFileRef || !inFormat || !outAudioFile)
        return kAudio_ParamError;
    if (inFileType != kAudioFileCAFType)
        return kAudioFileUnsupportedFileTypeError;
    return AudioFileObject::create(CFURLGetPath(inFileRef), *inFormat,
                                   (inFlags & kAudioFileFlags_EraseFile) != 0, outAudioFile);
}

OSStatus AudioFileOpenURL(CFURLRef inFileRef, SInt8 inPermissions, AudioFileTypeID inFileTypeHint,
                          AudioFileID* outAudioFile) {
    (void)inFileTypeHint; // the content decides
    if (!inFileRef || !outAudioFile)
        return kAudio_ParamError;
    // Only read permission is accepted, so an existing file can never be opened for writing;
    // writing goes through AudioFileCreateWithURL alone.
    if (inPermissions != kAudioFileReadPermission)
        return kAudioFileOperationNotSupportedError;
    return AudioFileObject::open(CFURLGetPath(inFileRef), outAudioFile);
}

// The object is deleted whatever close returns, so the ID is dead after this call even on a
// failing status, which for a created file comes from the writer's close.
OSStatus AudioFileClose(AudioFileID inAudioFile) {
    if (!inAudioFile)
        return kAudio_ParamError;
    AudioFileObject* f = AudioFileObject::from(inAudioFile);
    OSStatus status = f->close();
    delete f;
    return status;
}

// The ID is turned back into the object pointer without further checks; only null is caught here,
// and the same holds for the property, read and write calls below.
OSStatus AudioFileGetPropertyInfo(AudioFileID inAudioFile, AudioFilePropertyID inPropertyID,
                                  UInt32* outDataSize, UInt32* isWritable) {
    if (!inAudioFile)
        return kAudio_ParamError;
    return AudioFileObject::from(inAudioFile)->propertyInfo(inPropertyID, outDataSize, isWritable);
}

OSStatus AudioFileGetProperty(AudioFileID inAudioFile, AudioFilePropertyID inPropertyID,
                              UInt32* ioDataSize, void* outPropertyData) {
    if (!inAudioFile)
        return kAudio_ParamError;
    return AudioFileObject::from(inAudioFile)
        ->getProperty(inPropertyID, ioDataSize, outPropertyData);
}

OSStatus AudioFileSetProperty(AudioFileID inAudioFile, AudioFilePropertyID inPropertyID,
                              UInt32 inDataSize, const void* inPropertyData) {
    if (!inAudioFile)
        return kAudio_ParamError;
    return AudioFileObject::from(inAudioFile)
        ->setProperty(inPropertyID, inDataSize, inPropertyData);
}

// Packet reads go straight to the object, which clamps the count at the end of the data and fills
// the byte count and any descriptions.
OSStatus AudioFileReadPackets(AudioFileID inAudioFile, Boolean inUseCache, UInt32* outNumBytes,
                              AudioStreamPacketDescription* outPacketDescriptions,
                              SInt64 inStartingPacket, UInt32* ioNumPackets, void* outBuffer) {
    (void)inUseCache;
    if (!inAudioFile)
        return kAudio_ParamError;
    return AudioFileObject::from(inAudioFile)
        ->readPackets(outNumBytes, outPacketDescriptions, inStartingPacket, ioNumPackets,
                      outBuffer);
}

// Writes to a file that was opened rather than created fail in the object with
// kAudioFilePermissionsError.
OSStatus AudioFileWritePackets(AudioFileID inAudioFile, Boolean inUseCache, UInt32 inNumBytes,
                               const AudioStreamPacketDescription* inPacketDescriptions,
                               SInt64 inStartingPacket, UInt32* ioNumPackets,
                               const void* inBuffer) {
    (void)inUseCache;
    if (!inAudioFile)
        return kAudio_ParamError;
    return AudioFileObject::from(inAudioFile)
        ->writePackets(inNumBytes, inPacketDescriptions, inStartingPacket, ioNumPackets, inBuffer);
}

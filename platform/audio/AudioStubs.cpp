// Placeholder definitions so code written against the audio layer links; replaced by the
// backends.
#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioFile.h"
#include "platform/audio/AudioQueue.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/VirtualAudioDevice.h"

namespace {
// Every OSStatus-returning audio queue, audio session and audio file call below returns this
// status, and `openStream` also writes it through its status pointer.
constexpr OSStatus kNotYet = kAudio_UnimplementedError;
}

// The parameters are unnamed and never read, so the out `AudioQueueRef` is not written; a caller
// must check the status before it touches the queue reference.
OSStatus AudioQueueNewInput(const AudioStreamBasicDescription*, AudioQueueInputCallback, void*,
                            tavrel::RunLoop*, const char*, UInt32, AudioQueueRef*) {
    return kNotYet;
}
OSStatus AudioQueueNewOutput(const AudioStreamBasicDescription*, AudioQueueOutputCallback, void*,
                             tavrel::RunLoop*, const char*, UInt32, AudioQueueRef*) {
    return kNotYet;
}
OSStatus AudioQueueAllocateBuffer(AudioQueueRef, UInt32, AudioQueueBufferRef*) {
    return kNotYet;
}
OSStatus AudioQueueAllocateBufferWithPacketDescriptions(AudioQueueRef, UInt32, UInt32,
                                                        AudioQueueBufferRef*) {
    return kNotYet;
}
OSStatus AudioQueueFreeBuffer(AudioQueueRef, AudioQueueBufferRef) {
    return kNotYet;
}
OSStatus AudioQueueEnqueueBuffer(AudioQueueRef, AudioQueueBufferRef, UInt32,
                                 const AudioStreamPacketDescription*) {
    return kNotYet;
}
OSStatus AudioQueueStart(AudioQueueRef, const AudioTimeStamp*) {
    return kNotYet;
}
OSStatus AudioQueuePause(AudioQueueRef) {
    return kNotYet;
}
OSStatus AudioQueueStop(AudioQueueRef, Boolean) {
    return kNotYet;
}
OSStatus AudioQueueDispose(AudioQueueRef, Boolean) {
    return kNotYet;
}
OSStatus AudioQueueGetProperty(AudioQueueRef, AudioQueuePropertyID, void*, UInt32*) {
    return kNotYet;
}
OSStatus AudioQueueSetProperty(AudioQueueRef, AudioQueuePropertyID, const void*, UInt32) {
    return kNotYet;
}
OSStatus AudioQueueGetPropertySize(AudioQueueRef, AudioQueuePropertyID, UInt32*) {
    return kNotYet;
}
OSStatus AudioQueueAddPropertyListener(AudioQueueRef, AudioQueuePropertyID,
                                       AudioQueuePropertyListenerProc, void*) {
    return kNotYet;
}
OSStatus AudioQueueRemovePropertyListener(AudioQueueRef, AudioQueuePropertyID,
                                          AudioQueuePropertyListenerProc, void*) {
    return kNotYet;
}
OSStatus AudioQueueSetParameter(AudioQueueRef, AudioQueueParameterID, AudioQueueParameterValue) {
    return kNotYet;
}
OSStatus AudioQueueGetParameter(AudioQueueRef, AudioQueueParameterID, AudioQueueParameterValue*) {
    return kNotYet;
}

// Looks up `key` in `numbers`; on a miss it returns false and leaves `*out` as it was, so a caller
// that ignores the result reads whatever `*out` held before.
bool AudioSessionRouteChangeDictionary::number(const std::string& key, SInt32* out) const {
    auto it = numbers.find(key);
    if (it == numbers.end())
        return false;
    *out = it->second;
    return true;
}
OSStatus AudioSessionInitialize(tavrel::RunLoop*, const char*, AudioSessionInterruptionListener,
                                void*) {
    return kNotYet;
}
OSStatus AudioSessionSetActive(Boolean) {
    return kNotYet;
}
OSStatus AudioSessionGetProperty(AudioSessionPropertyID, UInt32*, void*) {
    return kNotYet;
}
OSStatus AudioSessionGetPropertySize(AudioSessionPropertyID, UInt32*) {
    return kNotYet;
}
OSStatus AudioSessionSetProperty(AudioSessionPropertyID, UInt32, const void*) {
    return kNotYet;
}
OSStatus AudioSessionAddPropertyListener(AudioSessionPropertyID, AudioSessionPropertyListener,
                                         void*) {
    return kNotYet;
}
OSStatus AudioSessionRemovePropertyListenerWithUserData(AudioSessionPropertyID,
                                                        AudioSessionPropertyListener, void*) {
    return kNotYet;
}

// Both overloads return a null URL for any path, and `CFRelease` below does nothing, so a create
// and release pair needs no null check here.
CFURLRef CFURLCreateWithFileSystemPath(const char*, CFURLPathStyle, bool) {
    return nullptr;
}
CFURLRef CFURLCreateWithFileSystemPath(const std::string&, CFURLPathStyle, bool) {
    return nullptr;
}
void CFRelease(CFURLRef) {}
// Any URL, including the null one the creators return, yields an empty path.
std::string CFURLGetPath(CFURLRef) {
    return {};
}

OSStatus AudioFileCreateWithURL(CFURLRef, AudioFileTypeID, const AudioStreamBasicDescription*,
                                UInt32, AudioFileID*) {
    return kNotYet;
}
OSStatus AudioFileOpenURL(CFURLRef, SInt8, AudioFileTypeID, AudioFileID*) {
    return kNotYet;
}
OSStatus AudioFileClose(AudioFileID) {
    return kNotYet;
}
OSStatus AudioFileGetPropertyInfo(AudioFileID, AudioFilePropertyID, UInt32*, UInt32*) {
    return kNotYet;
}
OSStatus AudioFileGetProperty(AudioFileID, AudioFilePropertyID, UInt32*, void*) {
    return kNotYet;
}
OSStatus AudioFileSetProperty(AudioFileID, AudioFilePropertyID, UInt32, const void*) {
    return kNotYet;
}
OSStatus AudioFileReadPackets(AudioFileID, Boolean, UInt32*, AudioStreamPacketDescription*, SInt64,
                              UInt32*, void*) {
    return kNotYet;
}
OSStatus AudioFileWritePackets(AudioFileID, Boolean, UInt32, const AudioStreamPacketDescription*,
                               SInt64, UInt32*, const void*) {
    return kNotYet;
}

namespace tavrel {
// The out-of-line defaulted destructors give the two base classes a home for their vtables in this
// file.
AudioStream::~AudioStream() = default;
AudioDevice::~AudioDevice() = default;
// The volume is stored and returned as given, with no clamping: after `setOutputVolume(2.0f)`,
// `outputVolume()` returns 2.0f.
float AudioDevice::outputVolume() {
    return volume_;
}
void AudioDevice::setOutputVolume(float volume) {
    volume_ = volume;
}

// The implementation holds only the configuration, which the hardware queries below read back.
class VirtualAudioDevice::Impl {
  public:
    VirtualAudioConfig config;
};
// The config is copied into `impl_` at construction, so later changes to the caller's copy are not
// seen.
VirtualAudioDevice::VirtualAudioDevice(const VirtualAudioConfig& config)
    : impl_(std::make_unique<Impl>()) {
    impl_->config = config;
}
VirtualAudioDevice::~VirtualAudioDevice() = default;
const VirtualAudioConfig& VirtualAudioDevice::config() const {
    return impl_->config;
}
// The stepped clock does not move: `framesElapsed()` returns 0 however many frames or seconds are
// advanced.
void VirtualAudioDevice::advanceFrames(std::uint64_t) {}
void VirtualAudioDevice::advanceSeconds(double) {}
std::uint64_t VirtualAudioDevice::framesElapsed() const {
    return 0;
}
// These event injections do nothing, so no interruption, route change or input change is ever
// raised from the device.
void VirtualAudioDevice::beginInterruption() {}
void VirtualAudioDevice::endInterruption() {}
void VirtualAudioDevice::changeRoute(SInt32) {}
void VirtualAudioDevice::setInputAvailable(bool) {}
void VirtualAudioDevice::setHardware(double, UInt32) {}
// No audio is produced: `takeOutput` returns an empty vector, and `outputFormat` returns a
// value-initialized record with every field zero.
std::vector<std::uint8_t> VirtualAudioDevice::takeOutput() {
    return {};
}
AudioStreamBasicDescription VirtualAudioDevice::outputFormat() const {
    return {};
}
std::uint64_t VirtualAudioDevice::inputOverrunFrames() const {
    return 0;
}
std::uint64_t VirtualAudioDevice::outputUnderrunFrames() const {
    return 0;
}
// Both tone generators return silence for every frame and channel.
SInt16 VirtualAudioDevice::toneSample(const VirtualAudioConfig&, std::uint64_t, UInt32) {
    return 0;
}
Float32 VirtualAudioDevice::toneSampleFloat(const VirtualAudioConfig&, std::uint64_t, UInt32) {
    return 0;
}
// These queries echo the config passed at construction, so the hardware rate is exactly
// `config.sampleRate`.
double VirtualAudioDevice::hardwareSampleRate() {
    return impl_->config.sampleRate;
}
UInt32 VirtualAudioDevice::hardwareInputChannels() {
    return impl_->config.inputChannels;
}
UInt32 VirtualAudioDevice::hardwareOutputChannels() {
    return impl_->config.outputChannels;
}
bool VirtualAudioDevice::inputAvailable() {
    return impl_->config.inputAvailable;
}
// `status` is written unconditionally before the null return, so it must point at valid storage.
std::unique_ptr<AudioStream> VirtualAudioDevice::openStream(AudioQueueCore&, OSStatus* status) {
    *status = kNotYet;
    return nullptr;
}

namespace {
// This is the only owner of the virtual device; each `installVirtual` call replaces it and
// destroys the previous device, which leaves references from earlier calls pointing at a destroyed
// object.
std::unique_ptr<VirtualAudioDevice> gVirtual;
}
// Every spec is rejected, and the message is written only when `error` is non-null.
bool AudioBackend::configure(const std::string&, std::string* error) {
    if (error)
        *error = "not available yet";
    return false;
}
// Succeeds without installing anything, so `currentName` stays empty unless `installVirtual` has
// run.
bool AudioBackend::configureFromEnvironment(std::string*) {
    return true;
}
// Always fails and leaves the output config untouched.
bool AudioBackend::parseVirtual(const std::string&, VirtualAudioConfig*, std::string*) {
    return false;
}
void AudioBackend::installAlsa(const AlsaConfig&) {}
VirtualAudioDevice& AudioBackend::installVirtual(const VirtualAudioConfig& config) {
    gVirtual = std::make_unique<VirtualAudioDevice>(config);
    return *gVirtual;
}
VirtualAudioDevice* AudioBackend::virtualDevice() {
    return gVirtual.get();
}
// Returns "virtual" once `installVirtual` has run, and an empty string before that.
std::string AudioBackend::currentName() {
    return gVirtual ? "virtual" : "";
}
} // namespace tavrel

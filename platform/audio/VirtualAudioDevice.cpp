/*
 * Simulates an audio device driven by a clock. The clock is either a thread that runs one period
 * every periodFrames/sampleRate seconds, or a stepped clock that callers drive through
 * advanceFrames. Each started queue places a VirtualStream on the device's active list. In each
 * period, processPeriod has every input stream generate silence, a tone or file frames and capture
 * them into its queue, and has every output stream pull frames that writeOutput keeps for
 * takeOutput or appends to a CAF file. The device mutex orders periods against start, stop and the
 * setters. An optional failure count unplugs input after a set number of captured frames.
 */
#include "VirtualAudioDevice.h"

#include "platform/audio/AudioFile.h"
#include "platform/audio/AudioQueueCore.h"
#include "platform/audio/AudioSessionCore.h"
#include "platform/audio/ByteSource.h"
#include "platform/audio/CafReader.h"
#include "platform/audio/CafWriter.h"
#include "platform/audio/LinearPCM.h"
#include "platform/audio/WavReader.h"
#include "platform/log/PlatformLog.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tavrel {

namespace {
constexpr double kTwoPi = 6.283185307179586476925286766559;
}

class VirtualStream;

// The state the device shares with its streams; each VirtualStream keeps a reference to it.
class VirtualAudioDevice::Impl {
  public:
    VirtualAudioConfig config;
    std::mutex mutex;                // the device clock: held while a period is processed
    std::condition_variable started; // a stream started, or the device is going
    // The started streams, in start order. processPeriod runs them in this order, and the
    // real-time clock sleeps while the list is empty.
    std::vector<VirtualStream*> active;
    // Device time in frames, including the time the real-time clock slept idle. It is atomic, so
    // framesElapsed() reads it without taking the mutex.
    std::atomic<std::uint64_t> framesElapsed{0};
    std::thread clock;
    std::atomic<bool> quit{false};

    // Input file, when the input is a file.
    int inputFd = -1;
    // The parsed layout of the input file; used only while inputFd >= 0.
    ParsedAudioFile inputFile;

    // Output.
    std::vector<std::uint8_t> output;
    // The format of the last output written. When a different format arrives, the collected bytes
    // and the file writer are dropped.
    AudioStreamBasicDescription outputFormat{};
    std::unique_ptr<CafWriter> outputWriter;

    // Running totals, built from the change in each queue's own counter during each period.
    std::atomic<std::uint64_t> overrun{0};
    std::atomic<std::uint64_t> underrun{0};

    // Frames captured so far (for failAfterPeriods), and the queues the unplugging stopped
    // that a stepped advance has still to wait for.
    std::uint64_t inputFrames = 0;
    std::vector<AudioQueueCore*> failed;

    void processPeriod(UInt32 frames);
    void unplugInput();
    void clockLoop();
    void writeOutput(const AudioStreamBasicDescription& format, const std::uint8_t* data,
                     std::size_t bytes);
};

// Links one AudioQueueCore to the device. start adds it to the active list, and stop, pause and
// the destructor remove it. Each period, process moves frames between the queue and scratch_.
class VirtualStream : public AudioStream {
  public:
    VirtualStream(VirtualAudioDevice::Impl& device, AudioQueueCore& core)
        : device_(device), core_(core) {
        const auto& f = core.format();
        // An output queue at another rate is played in the device's time, as a device that
        // converts rates would: a second of the queue's audio takes a second.
        if (!core.isInput() && f.mSampleRate > 0 && device.config.sampleRate > 0)
            rateRatio_ = f.mSampleRate / device.config.sampleRate;
        // Room for one period at the faster of the two rates, plus one spare frame. For example, a
        // period of 1024 at ratio 48000/44100 gives ceil(1114.56) + 1 = 1116 frames.
        const auto scratchFrames = static_cast<std::size_t>(std::ceil(device.config.periodFrames *
                                                                      std::max(1.0, rateRatio_))) +
                                   1;
        scratch_.resize(scratchFrames * f.mBytesPerFrame);
        // One period of file frames, in the file's own bytes per frame, read before conversion
        // into scratch_.
        if (device.inputFd >= 0)
            fileScratch_.resize(static_cast<std::size_t>(device.config.periodFrames) *
                                device.inputFile.format.mBytesPerFrame);
    }
    // Stopping first takes the stream off the active list before its memory goes, so a period
    // never runs a destroyed stream.
    ~VirtualStream() override { stop(); }

    OSStatus start() override {
        std::lock_guard<std::mutex> lock(device_.mutex);
        if (core_.isInput() && !device_.config.inputAvailable)
            return kAudioQueueErr_InvalidDevice; // the microphone has gone since the queue was made
        // Starting a stream that is already running does not add it a second time.
        if (std::find(device_.active.begin(), device_.active.end(), this) == device_.active.end())
            device_.active.push_back(this);
        // Wakes the real-time clock if it is waiting for a stream.
        device_.started.notify_all();
        return 0;
    }
    // Pausing only leaves the active list. position_ and filePosition_ are kept, so a tone or file
    // resumes where it stopped.
    void pause() override { stop(); }
    void stop() override {
        std::lock_guard<std::mutex> lock(device_.mutex);
        device_.active.erase(std::remove(device_.active.begin(), device_.active.end(), this),
                             device_.active.end());
    }

    AudioQueueCore& core() { return core_; }

    // Under the device mutex.
    void process(UInt32 frames) {
        const auto& f = core_.format();
        if (core_.isInput()) {
            generate(frames);
            // The device total grows by this call's change in the queue's counter, so streams made
            // later add to the same total.
            std::uint64_t before = core_.overrunFrames();
            core_.captureFrames(scratch_.data(), frames);
            device_.overrun += core_.overrunFrames() - before;
        } else {
            // A fractional queue frame carries into the next period. At ratio 0.5 with 1023-frame
            // periods, the first period wants 511.5, pulls 511 and carries 0.5, so the next pulls
            // 512.
            const double wanted = frames * rateRatio_ + rateCarry_;
            const auto queueFrames = static_cast<UInt32>(wanted);
            rateCarry_ = wanted - queueFrames;
            std::uint64_t before = core_.underrunFrames();
            std::size_t got = core_.playFrames(scratch_.data(), queueFrames);
            device_.underrun += core_.underrunFrames() - before;
            if (got > 0)
                device_.writeOutput(f, scratch_.data(), got);
        }
    }

  private:
    double rateRatio_ = 1.0;
    double rateCarry_ = 0.0;

    void generate(UInt32 frames) {
        const auto& f = core_.format();
        const VirtualAudioConfig& cfg = device_.config;
        const UInt32 channels = f.mChannelsPerFrame;
        // A tone is written as float32 when the queue is native float32, and as 16-bit integers
        // otherwise.
        const bool isFloat = LinearPCM::isNativeFloat32(f);
        auto* i16 = reinterpret_cast<std::int16_t*>(scratch_.data());
        auto* f32 = reinterpret_cast<float*>(scratch_.data());
        if (cfg.input == VirtualAudioConfig::Input::Silence) {
            std::memset(scratch_.data(), 0, static_cast<std::size_t>(frames) * f.mBytesPerFrame);
        } else if (cfg.input == VirtualAudioConfig::Input::Tone) {
            for (UInt32 n = 0; n < frames; ++n)
                for (UInt32 c = 0; c < channels; ++c) {
                    // The index into interleaved samples: frame n, channel c.
                    std::size_t at = static_cast<std::size_t>(n) * channels + c;
                    if (isFloat)
                        f32[at] = VirtualAudioDevice::toneSampleFloat(cfg, position_ + n, c);
                    else
                        i16[at] = VirtualAudioDevice::toneSample(cfg, position_ + n, c);
                }
        } else {
            readFile(frames);
        }
        // position_ advances for every kind of input, so the tone's phase counts all the frames
        // this stream has generated.
        position_ += frames;
    }

    void readFile(UInt32 frames) {
        const auto& f = core_.format();
        const ParsedAudioFile& in = device_.inputFile;
        const UInt32 inBpf = in.format.mBytesPerFrame;
        const UInt32 inChannels = in.format.mChannelsPerFrame;
        const UInt32 inSample = in.format.mBitsPerChannel / 8;
        const UInt32 outSample = f.mBitsPerChannel / 8;
        // A file already in the queue's sample layout is copied, not converted sample by sample.
        const bool sameLayout = LinearPCM::sameSampleLayout(in.format, f);
        // The source is given the end of the audio data as its size.
        ByteSource src = ByteSource::fromFd(device_.inputFd, in.audioOffset + in.audioBytes);
        UInt32 done = 0;
        while (done < frames) {
            std::uint64_t at = filePosition_;
            // At the end the file restarts only when looping is on. An empty file never restarts,
            // since the loop would otherwise make no progress.
            if (at >= in.packetCount) {
                if (!device_.config.loopInputFile || in.packetCount == 0)
                    break;
                filePosition_ = at = 0;
            }
            // Reads as far as the period or the file end allows, whichever is nearer. Positions
            // count packets, which for supported PCM are single frames.
            std::uint64_t n = std::min<std::uint64_t>(frames - done, in.packetCount - at);
            if (!src.readAt(in.audioOffset + at * inBpf, fileScratch_.data(),
                            static_cast<std::size_t>(n * inBpf)))
                break;
            std::uint8_t* out = scratch_.data() + static_cast<std::size_t>(done) * f.mBytesPerFrame;
            const std::uint8_t* file = fileScratch_.data();
            // Same layout and same channel count: whole frames are copied in one step.
            if (sameLayout && inChannels == f.mChannelsPerFrame) {
                std::memcpy(out, file, static_cast<std::size_t>(n * inBpf));
            } else {
                for (std::uint64_t i = 0; i < n; ++i)
                    for (UInt32 c = 0; c < f.mChannelsPerFrame; ++c) {
                        // Queue channels beyond the file's reuse its last channel. A mono file
                        // feeds both channels of a stereo queue; a stereo file into a mono queue
                        // gives only its first channel.
                        const std::uint8_t* sample =
                            file + i * inBpf + std::min(c, inChannels - 1) * inSample;
                        std::uint8_t* to = out + (i * f.mChannelsPerFrame + c) * outSample;
                        // With the same layout but a different channel count, each sample is
                        // copied as bytes rather than converted.
                        if (sameLayout)
                            std::memcpy(to, sample, outSample);
                        else
                            LinearPCM::write(to, f, LinearPCM::read(sample, in.format));
                    }
            }
            done += static_cast<UInt32>(n);
            filePosition_ += n;
        }
        // After an unlooped end or a failed read, the rest of the period is filled with zero
        // bytes.
        if (done < frames)
            std::memset(scratch_.data() + static_cast<std::size_t>(done) * f.mBytesPerFrame, 0,
                        static_cast<std::size_t>(frames - done) * f.mBytesPerFrame);
    }

    VirtualAudioDevice::Impl& device_;
    AudioQueueCore& core_;
    std::vector<std::uint8_t> scratch_;
    std::vector<std::uint8_t> fileScratch_;
    // Frames generated since the stream was made; it is the tone's frame index.
    std::uint64_t position_ = 0;
    // The next file packet to read. It is kept per stream, so each input queue reads the file from
    // its own place.
    std::uint64_t filePosition_ = 0;
};

void VirtualAudioDevice::Impl::processPeriod(UInt32 frames) {
    const bool capturing = std::any_of(active.begin(), active.end(),
                                       [](VirtualStream* s) { return s->core().isInput(); });
    if (capturing && config.failAfterPeriods > 0) {
        // The microphone goes after exactly that many frames of capture, whatever the steps.
        const std::uint64_t left = config.failAfterPeriods * config.periodFrames - inputFrames;
        if (left <= frames) {
            const auto before = static_cast<UInt32>(left);
            // Once the limit has been reached, left stays 0, so a later capture is unplugged
            // before it processes any frame.
            if (before > 0)
                for (VirtualStream* s : active)
                    s->process(before);
            framesElapsed += before;
            inputFrames += before;
            // unplugInput removes the input streams from active, so the loop below runs only
            // output streams for the rest of the period.
            unplugInput();
            frames -= before;
        } else {
            inputFrames += frames;
        }
    }
    for (VirtualStream* s : active)
        s->process(frames);
    // Together with the addition above, framesElapsed grows by the full period length.
    framesElapsed += frames;
}

// As a USB microphone pulled out: every input queue loses its device, and input is gone.
void VirtualAudioDevice::Impl::unplugInput() {
    config.inputAvailable = false;
    for (VirtualStream* s : active)
        if (s->core().isInput()) {
            s->core().deviceFailed();
            // The queue is recorded here so a stepped advance can still wait for its callbacks
            // after the stream has left the active list.
            failed.push_back(&s->core());
        }
    active.erase(std::remove_if(active.begin(), active.end(),
                                [](VirtualStream* s) { return s->core().isInput(); }),
                 active.end());
    // Runs with the device mutex held, because processPeriod is its only caller.
    AudioSessionCore::shared().inputAvailabilityChanged(false);
}

void VirtualAudioDevice::Impl::writeOutput(const AudioStreamBasicDescription& format,
                                           const std::uint8_t* data, std::size_t bytes) {
    // The formats are compared byte by byte, so a change in any field restarts the output. This
    // includes output from another queue with a different format.
    if (std::memcmp(&format, &outputFormat, sizeof format) != 0) {
        outputFormat = format;
        output.clear();
        outputWriter.reset();
    }
    // Only the stepped clock keeps output in memory. In real time, output goes to the file or is
    // dropped.
    if (config.clock == VirtualAudioConfig::Clock::Stepped)
        output.insert(output.end(), data, data + bytes);
    if (config.outputFile.empty())
        return;
    if (!outputWriter) {
        OSStatus status = CafWriter::create(config.outputFile, format, true, &outputWriter);
        if (status != 0) {
            platformLog("virtual audio: cannot write %s (%d)", config.outputFile.c_str(),
                        static_cast<int>(status));
            // Clearing the path stops further attempts, so the failure is logged only once.
            config.outputFile.clear();
            return;
        }
    }
    // For example, 4096 bytes at 4 bytes per packet are 1024 packets. They are appended after the
    // writer's current packet count.
    auto packets = static_cast<UInt32>(bytes / format.mBytesPerPacket);
    outputWriter->writePackets(static_cast<std::int64_t>(outputWriter->packetCount()), &packets,
                               static_cast<UInt32>(bytes), data);
}

void VirtualAudioDevice::Impl::clockLoop() {
    using clock_t = std::chrono::steady_clock;
    // For example, 1024 frames at 44100 Hz give a period of about 23.2 ms.
    const auto period = std::chrono::duration_cast<clock_t::duration>(
        std::chrono::duration<double>(config.periodFrames / config.sampleRate));
    auto next = clock_t::now() + period;
    while (!quit.load()) {
        {
            // With no stream running there is nothing to process: the clock sleeps rather than
            // waking the process every period, and counts the time it slept on waking.
            std::unique_lock<std::mutex> lock(mutex);
            if (active.empty()) {
                const auto idleFrom = clock_t::now();
                // The predicate guards against spurious wakeups and also lets the destructor end
                // the wait.
                started.wait(lock, [this] { return !active.empty() || quit.load(); });
                const std::chrono::duration<double> idle = clock_t::now() - idleFrom;
                // For example, 2 seconds idle at 44100 Hz adds 88200 frames.
                framesElapsed += static_cast<std::uint64_t>(idle.count() * config.sampleRate);
                // The schedule restarts from now, so the clock does not run a burst of periods to
                // catch up on the idle time.
                next = clock_t::now() + period;
                continue;
            }
        }
        // The wait happens without the mutex held, so start, stop and the setters are not blocked
        // during it.
        std::this_thread::sleep_until(next);
        // The deadline advances by a fixed step from the previous one, so the time spent
        // processing a period does not add up as drift.
        next += period;
        std::lock_guard<std::mutex> lock(mutex);
        processPeriod(config.periodFrames);
        failed.clear(); // nothing waits in real time
    }
}

VirtualAudioDevice::VirtualAudioDevice(const VirtualAudioConfig& config)
    : impl_(std::make_unique<Impl>()) {
    impl_->config = config;
    // A zero period would make advanceFrames loop forever and the real-time clock run without
    // pause.
    if (impl_->config.periodFrames == 0)
        impl_->config.periodFrames = 1024;
    if (config.input == VirtualAudioConfig::Input::File) {
        int fd = ::open(config.inputFile.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        OSStatus status = kAudioFileFileNotFoundError;
        if (fd >= 0 && ::fstat(fd, &st) == 0) {
            ByteSource src = ByteSource::fromFd(fd, static_cast<std::uint64_t>(st.st_size));
            // A file starting with RIFF is parsed as WAV and any other file as CAF. A file shorter
            // than 4 bytes leaves magic zeroed and is parsed as CAF.
            unsigned char magic[4] = {};
            src.readAt(0, magic, 4);
            status = std::memcmp(magic, "RIFF", 4) == 0 ? WavReader::parse(src, &impl_->inputFile)
                                                        : CafReader::parse(src, &impl_->inputFile);
            // The file parsed, but its layout is not one LinearPCM can read.
            if (status == 0 && !LinearPCM::isSupported(impl_->inputFile.format))
                status = kAudioFileUnsupportedDataFormatError;
        }
        if (status == 0) {
            impl_->inputFd = fd;
        } else {
            if (fd >= 0)
                ::close(fd);
            platformLog("virtual audio: cannot read input file %s (%d); using silence",
                        config.inputFile.c_str(), static_cast<int>(status));
            // inputFd stays -1, so a later setInput(File) is refused.
            impl_->config.input = VirtualAudioConfig::Input::Silence;
        }
    }
    // The clock thread starts last, once the config and input file are final.
    if (impl_->config.clock == VirtualAudioConfig::Clock::RealTime)
        impl_->clock = std::thread([this] { impl_->clockLoop(); });
}

VirtualAudioDevice::~VirtualAudioDevice() {
    {
        // quit is set under the mutex, so the clock cannot test the predicate, miss the flag and
        // then wait forever.
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->quit.store(true);
    }
    impl_->started.notify_all();
    if (impl_->clock.joinable())
        impl_->clock.join();
    if (impl_->inputFd >= 0)
        ::close(impl_->inputFd);
}

const VirtualAudioConfig& VirtualAudioDevice::config() const {
    return impl_->config;
}

void VirtualAudioDevice::advanceFrames(std::uint64_t frames) {
    // Does nothing under the real-time clock, which advances on its own.
    if (impl_->config.clock != VirtualAudioConfig::Clock::Stepped)
        return;
    while (frames > 0) {
        // Works in chunks of at most one period. For example, 2500 frames with a period of 1024
        // run as 1024, 1024 and 452.
        auto n = static_cast<UInt32>(std::min<std::uint64_t>(frames, impl_->config.periodFrames));
        std::vector<AudioQueueCore*> cores;
        {
            std::lock_guard<std::mutex> lock(impl_->mutex);
            impl_->processPeriod(n);
            // The queues are gathered under the mutex but waited on after it is released, so the
            // device is not locked while callbacks run.
            for (VirtualStream* s : impl_->active)
                cores.push_back(&s->core());
            cores.insert(cores.end(), impl_->failed.begin(), impl_->failed.end());
            impl_->failed.clear();
        }
        // Let the callbacks run before the next period, as a device's buffering would.
        for (AudioQueueCore* core : cores)
            core->waitIdle();
        frames -= n;
    }
}

void VirtualAudioDevice::advanceSeconds(double seconds) {
    // Rounded to the nearest frame: 0.5 s at 44100 Hz is 22050 frames. Zero and negative times are
    // ignored.
    if (seconds > 0)
        advanceFrames(static_cast<std::uint64_t>(std::llround(seconds * impl_->config.sampleRate)));
}

std::uint64_t VirtualAudioDevice::framesElapsed() const {
    return impl_->framesElapsed.load();
}

void VirtualAudioDevice::beginInterruption() {
    AudioSessionCore::shared().interruption(kAudioSessionBeginInterruption);
}

void VirtualAudioDevice::endInterruption() {
    AudioSessionCore::shared().interruption(kAudioSessionEndInterruption);
}

void VirtualAudioDevice::changeRoute(SInt32 reason) {
    // Each route change reports the same route name, "Speaker".
    AudioSessionCore::shared().routeChanged(reason, "Speaker");
}

void VirtualAudioDevice::setInputAvailable(bool available) {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        // Only the flag changes. Unlike unplugInput, running input queues keep running; start and
        // openStream check the flag later.
        impl_->config.inputAvailable = available;
    }
    AudioSessionCore::shared().inputAvailabilityChanged(available);
}

void VirtualAudioDevice::setInput(VirtualAudioConfig::Input input) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // File input is refused unless an input file was opened when the device was made.
    if (input == VirtualAudioConfig::Input::File && impl_->inputFd < 0)
        return;
    impl_->config.input = input;
}

void VirtualAudioDevice::handBackEmptyInputBuffers() {
    std::vector<AudioQueueCore*> cores;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        for (VirtualStream* s : impl_->active)
            if (s->core().isInput() && s->core().handBackEmpty())
                cores.push_back(&s->core());
    }
    if (impl_->config.clock == VirtualAudioConfig::Clock::Stepped)
        for (AudioQueueCore* core : cores)
            core->waitIdle();
}

void VirtualAudioDevice::setHardware(double sampleRate, UInt32 inputChannels) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Existing streams keep the rate ratio they computed when made, and a running real-time clock
    // keeps its period. The tone reads the new rate on the next period.
    impl_->config.sampleRate = sampleRate;
    impl_->config.inputChannels = inputChannels;
}

std::vector<std::uint8_t> VirtualAudioDevice::takeOutput() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    std::vector<std::uint8_t> out;
    // Swapping leaves the buffer empty, so each call returns only the output since the previous
    // call.
    out.swap(impl_->output);
    return out;
}

AudioStreamBasicDescription VirtualAudioDevice::outputFormat() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->outputFormat;
}

std::uint64_t VirtualAudioDevice::inputOverrunFrames() const {
    return impl_->overrun.load();
}
std::uint64_t VirtualAudioDevice::outputUnderrunFrames() const {
    return impl_->underrun.load();
}

Float32 VirtualAudioDevice::toneSampleFloat(const VirtualAudioConfig& config, std::uint64_t frame,
                                            UInt32 channel) {
    // Channel c plays (c + 1) times the base frequency: 440, 880, 1320 Hz and so on.
    double frequency = config.toneFrequency * (channel + 1);
    // The phase is taken modulo one period in integer steps so long takes stay exact.
    double cycles = std::fmod(static_cast<double>(frame) * frequency / config.sampleRate, 1.0);
    return static_cast<Float32>(config.toneAmplitude * std::sin(kTwoPi * cycles));
}

SInt16 VirtualAudioDevice::toneSample(const VirtualAudioConfig& config, std::uint64_t frame,
                                      UInt32 channel) {
    // The clamp keeps a full-scale peak from overflowing: 1.0 × 32768 becomes 32767. At amplitude
    // 0.25 the peak is about 8192.
    double v = std::nearbyint(toneSampleFloat(config, frame, channel) * 32768.0);
    return static_cast<SInt16>(std::clamp(v, -32768.0, 32767.0));
}

double VirtualAudioDevice::hardwareSampleRate() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->config.sampleRate;
}
UInt32 VirtualAudioDevice::hardwareInputChannels() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->config.inputChannels;
}
UInt32 VirtualAudioDevice::hardwareOutputChannels() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->config.outputChannels;
}
bool VirtualAudioDevice::inputAvailable() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->config.inputAvailable;
}

std::unique_ptr<AudioStream> VirtualAudioDevice::openStream(AudioQueueCore& queue,
                                                            OSStatus* status) {
    // A queue of an unavailable input is refused here, before any stream is made.
    if (queue.isInput() && !inputAvailable()) {
        *status = kAudioQueueErr_InvalidDevice;
        return nullptr;
    }
    *status = 0;
    return std::make_unique<VirtualStream>(*impl_, queue);
}

} // namespace tavrel

// The audio session over the virtual device, and choosing a backend from text.
#include "VirtualAudioFixture.h"

#include "platform/audio/AlsaAudioDevice.h"
#include "platform/audio/AudioQueue.h"
#include "platform/audio/AudioSession.h"

#include <cstring>
#include <vector>

namespace {
// Collects each callback's argument in arrival order, so the test can compare whole sequences
// after the main loop has delivered them.
struct Heard {
    std::vector<UInt32> interruptions;
    std::vector<SInt32> routeReasons;
    std::vector<UInt32> availability;
};

// Interruption listener; `user` is the `Heard` passed to `AudioSessionInitialize`, and each call
// appends its state.
void onInterruption(void* user, UInt32 state) {
    static_cast<Heard*>(user)->interruptions.push_back(state);
}

// One listener serves both registered properties; the id picks how `data` is read, and other ids
// are ignored.
void onProperty(void* user, AudioSessionPropertyID id, UInt32 size, const void* data) {
    auto* h = static_cast<Heard*>(user);
    if (id == kAudioSessionProperty_AudioRouteChange) {
        // The payload size is checked before the cast. A failed ASSERT here leaves only this
        // callback, not the test.
        ASSERT_EQ(size, sizeof(AudioSessionRouteChangeDictionary));
        SInt32 reason = -1;
        // `reason` starts at -1, so a missing reason key would both fail the assertion and be
        // recognisable.
        ASSERT_TRUE(static_cast<const AudioSessionRouteChangeDictionary*>(data)->number(
            "OutputDeviceDidChange_Reason", &reason));
        h->routeReasons.push_back(reason);
    } else if (id == kAudioSessionProperty_AudioInputAvailable) {
        // Input availability arrives as a 4-byte `UInt32`.
        ASSERT_EQ(size, 4u);
        h->availability.push_back(*static_cast<const UInt32*>(data));
    }
}

// Reads a fixed-size property into a value-initialised `T`. EXPECT rather than ASSERT means a
// failed read still returns the zero value and the test continues.
template <typename T> T sessionValue(AudioSessionPropertyID id) {
    T v{};
    UInt32 size = sizeof v;
    EXPECT_EQ(AudioSessionGetProperty(id, &size, &v), 0);
    return v;
}
} // namespace

// The fixture supplies `installDevice`, the `device` it creates and the manual `loop` that
// delivers session callbacks.
class AudioSessionTest : public VirtualAudioFixture {};

TEST_F(AudioSessionTest, ReportsTheHardwareAndDeliversChangesOnTheMainLoop) {
    // A virtual device at 48000 Hz with two input channels, which the reads below report back.
    installDevice(48000, 2);
    Float64 rate = 0;
    UInt32 size = sizeof rate;
    // Before `AudioSessionInitialize`, property reads are refused with
    // `kAudioSessionNotInitialized`.
    EXPECT_EQ(
        AudioSessionGetProperty(kAudioSessionProperty_CurrentHardwareSampleRate, &size, &rate),
        kAudioSessionNotInitialized);
    Heard heard;
    ASSERT_EQ(AudioSessionInitialize(nullptr, nullptr, onInterruption, &heard), 0);
    // A second initialise is refused, and the first registration stays in effect.
    EXPECT_EQ(AudioSessionInitialize(nullptr, nullptr, onInterruption, &heard),
              kAudioSessionAlreadyInitialized);
    EXPECT_EQ(sessionValue<Float64>(kAudioSessionProperty_CurrentHardwareSampleRate), 48000.0);
    EXPECT_EQ(sessionValue<UInt32>(kAudioSessionProperty_CurrentHardwareInputNumberChannels), 2u);
    EXPECT_EQ(sessionValue<UInt32>(kAudioSessionProperty_AudioInputAvailable), 1u);
    // Four bytes is too small for a `Float64`, so the read fails with a size error instead of
    // truncating.
    size = 4;
    EXPECT_EQ(
        AudioSessionGetProperty(kAudioSessionProperty_CurrentHardwareSampleRate, &size, &rate),
        kAudioSessionBadPropertySizeError);

    UInt32 speaker = kAudioSessionOverrideAudioRoute_Speaker;
    // The speaker override is refused under the category in force at start, and accepted once
    // PlayAndRecord is set below.
    EXPECT_EQ(AudioSessionSetProperty(kAudioSessionProperty_OverrideAudioRoute, 4, &speaker),
              kAudioSessionIncompatibleCategory);
    // Listeners are registered before the category change, so the route change that the change
    // causes is queued too.
    ASSERT_EQ(
        AudioSessionAddPropertyListener(kAudioSessionProperty_AudioRouteChange, onProperty, &heard),
        0);
    ASSERT_EQ(AudioSessionAddPropertyListener(kAudioSessionProperty_AudioInputAvailable, onProperty,
                                              &heard),
              0);
    UInt32 category = kAudioSessionCategory_PlayAndRecord;
    ASSERT_EQ(AudioSessionSetProperty(kAudioSessionProperty_AudioCategory, 4, &category), 0);
    EXPECT_EQ(AudioSessionSetProperty(kAudioSessionProperty_OverrideAudioRoute, 4, &speaker), 0);
    EXPECT_EQ(sessionValue<UInt32>(kAudioSessionProperty_AudioCategory), category);
    ASSERT_EQ(AudioSessionSetActive(true), 0);

    // Device events are only queued here; listeners run when the main loop runs, as the check
    // before `runPending` shows.
    device->changeRoute(kAudioSessionRouteChangeReason_OldDeviceUnavailable);
    device->beginInterruption();
    device->endInterruption();
    device->setInputAvailable(false);
    EXPECT_TRUE(heard.routeReasons.empty()) << "nothing before the loop runs";
    loop.runPending();
    // The first reason comes from the category change at 76, the second from `changeRoute`.
    EXPECT_EQ(heard.routeReasons, (std::vector<SInt32>{3, 2})); // the category change came first
    // Begin then end, in the order the device raised them.
    EXPECT_EQ(heard.interruptions, (std::vector<UInt32>{1, 0}));
    EXPECT_EQ(heard.availability, (std::vector<UInt32>{0}));

    // Without input: no channels, and no input queue.
    EXPECT_EQ(sessionValue<UInt32>(kAudioSessionProperty_AudioInputAvailable), 0u);
    // Losing input also drops the reported input channel count to zero.
    EXPECT_EQ(sessionValue<UInt32>(kAudioSessionProperty_CurrentHardwareInputNumberChannels), 0u);
    // A consistent 16-bit stereo format (4 bytes per frame, 4 per packet), so the refusal below
    // can only come from the missing input.
    AudioStreamBasicDescription f{48000, kAudioFormatLinearPCM, 12, 4, 1, 4, 2, 16, 0};
    AudioQueueRef q = nullptr;
    EXPECT_EQ(AudioQueueNewInput(
                  &f,
                  [](void*, AudioQueueRef, AudioQueueBufferRef, const AudioTimeStamp*, UInt32,
                     const AudioStreamPacketDescription*) {},
                  nullptr, nullptr, nullptr, 0, &q),
              kAudioQueueErr_InvalidDevice);

    // A new backend is a new session.
    installDevice(44100, 1);
    // Installing a backend discards the old session: the old interruption listener hears nothing
    // new (the count stays 2), and activation reports not initialised.
    device->beginInterruption();
    loop.runPending();
    EXPECT_EQ(heard.interruptions.size(), 2u);
    EXPECT_EQ(AudioSessionSetActive(true), kAudioSessionNotInitialized);
}

// Each text is split at its first ':' into a backend kind and its options. The cases include file
// paths and ALSA names that contain commas.
TEST(AudioBackend, ParsesTheAudioOption) {
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"virtual", true},
        {"virtual:rate=48000,channels=2,input=tone:440", true},
        {"virtual:input=file:/tmp/a,b.wav,loop=1", true},
        {"virtual:output=file:/tmp/out.caf,clock=stepped,period=256", true},
        {"virtual:input=silence,available=0,amplitude=0.5", true},
        {"virtual:failafter=100", true},
        {"alsa", true},
        {"alsa:device=null", true},
        {"alsa:capture=hw:1,playback=default,rate=44100,channels=1", true},
        {"pulse", false},
        {"virtual:rate=abc", false},
        {"virtual:rate=0", false},
        {"virtual:channels=0", false},
        {"virtual:channels=1.5", false},
        {"virtual:input=noise", false},
        {"virtual:input=tone:-3", false},
        {"virtual:amplitude=2", false},
        {"virtual:clock=fast", false},
        {"virtual:failafter=-1", false},
        {"virtual:failafter=2.5", false},
        {"virtual:bogus=1", false},
        {"virtual:rate", false},
        {"alsa:device=", false},
        {"alsa:speed=2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text, error;
        // With no ':' the options are empty, so bare "virtual" and "alsa" parse with defaults.
        std::string kind = text.substr(0, text.find(':'));
        std::string options =
            text.find(':') == std::string::npos ? "" : text.substr(text.find(':') + 1);
        bool ok;
        if (kind == "virtual") {
            tavrel::VirtualAudioConfig v;
            ok = tavrel::AudioBackend::parseVirtual(options, &v, &error);
        } else if (kind == "alsa") {
            tavrel::AlsaConfig a;
            ok = tavrel::AudioBackend::parseAlsa(options, &a, &error);
        } else {
            ok = tavrel::AudioBackend::configure(text, &error); // fails before installing
        }
        EXPECT_EQ(ok, c.ok) << error;
        // The error text must be filled exactly when parsing fails, and left empty on success.
        EXPECT_EQ(error.empty(), c.ok);
    }
    tavrel::VirtualAudioConfig v;
    // A comma followed by text that is not another key=value stays in the previous value, as the
    // file path here shows.
    ASSERT_TRUE(tavrel::AudioBackend::parseVirtual(
        "rate=48000,channels=2,input=file:/x/y,z.wav,output=file:/o.caf", &v, nullptr));
    EXPECT_EQ(v.sampleRate, 48000);
    EXPECT_EQ(v.inputChannels, 2u);
    EXPECT_EQ(v.inputFile, "/x/y,z.wav");
    EXPECT_EQ(v.outputFile, "/o.caf");
    tavrel::AlsaConfig a;
    ASSERT_TRUE(tavrel::AudioBackend::parseAlsa("capture=hw:1,0,playback=null", &a, nullptr));
    EXPECT_EQ(a.captureDevice, "hw:1,0");
    EXPECT_EQ(a.playbackDevice, "null");

    std::string error;
    // The variable is cleared straight after the call, so later tests never see it.
    setenv("TAVREL_AUDIO", "virtual:rate=22050,channels=2,clock=stepped", 1);
    EXPECT_TRUE(tavrel::AudioBackend::configureFromEnvironment(&error)) << error;
    unsetenv("TAVREL_AUDIO");
    ASSERT_NE(tavrel::AudioBackend::virtualDevice(), nullptr);
    EXPECT_EQ(tavrel::AudioBackend::virtualDevice()->hardwareSampleRate(), 22050);
    // A rejected configuration reports failure. The ALSA configuration that follows then replaces
    // the virtual backend, after which `virtualDevice` is null.
    EXPECT_FALSE(tavrel::AudioBackend::configure("virtual:rate=oops", &error));
    EXPECT_TRUE(tavrel::AudioBackend::configure("alsa:device=null", &error)) << error;
    EXPECT_EQ(tavrel::AudioBackend::currentName(), "alsa");
    EXPECT_EQ(tavrel::AudioBackend::virtualDevice(), nullptr);
}

TEST(AlsaBackend, RecordsFromTheNullDevice) {
    // ALSA's null capture device delivers zeros: a real PCM, present on every system.
    tavrel::AudioBackend::installAlsa({"null", "null", 0, 0});
    ASSERT_EQ(AudioSessionInitialize(nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(sessionValue<UInt32>(kAudioSessionProperty_AudioInputAvailable), 1u);
    Float64 rate = sessionValue<Float64>(kAudioSessionProperty_CurrentHardwareSampleRate);
    UInt32 channels =
        sessionValue<UInt32>(kAudioSessionProperty_CurrentHardwareInputNumberChannels);
    EXPECT_GT(rate, 0);
    EXPECT_GT(channels, 0u);
    // The format follows the hardware: 2 bytes per sample, so 2 channels give 4 bytes per frame
    // and per packet.
    AudioStreamBasicDescription f{
        rate, kAudioFormatLinearPCM, 12, 2 * channels, 1, 2 * channels, channels, 16, 0};
    struct Count {
        // Atomic because the input callback adds while the test thread polls; the test thread only
        // sleeps between checks.
        std::atomic<UInt32> packets{0};
    } count;
    AudioQueueRef q = nullptr;
    ASSERT_EQ(AudioQueueNewInput(
                  &f,
                  [](void* user, AudioQueueRef q, AudioQueueBufferRef b, const AudioTimeStamp*,
                     UInt32 n, const AudioStreamPacketDescription*) {
                      // With one frame per packet, `n` counts frames.
                      static_cast<Count*>(user)->packets += n;
                      // A slow writer: the null device does not pace, so it must wait for it.
                      std::this_thread::sleep_for(std::chrono::milliseconds(3));
                      // Re-enqueueing keeps the three buffers circulating; without it capture
                      // would stop once they were all filled.
                      AudioQueueEnqueueBuffer(q, b, 0, nullptr);
                  },
                  &count, nullptr, nullptr, 0, &q),
              0);
    for (int i = 0; i < 3; ++i) {
        AudioQueueBufferRef b;
        // Three buffers of 4096 frames each.
        ASSERT_EQ(AudioQueueAllocateBuffer(q, 4096 * f.mBytesPerFrame, &b), 0);
        ASSERT_EQ(AudioQueueEnqueueBuffer(q, b, 0, nullptr), 0);
    }
    ASSERT_EQ(AudioQueueStart(q, nullptr), 0);
    // Waits up to 500 × 10 ms = 5 s for 40960 packets, which is ten buffers' worth.
    for (int i = 0; i < 500 && count.packets < 40960; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Nothing was read only to be thrown away while the take ran.
    auto* alsa = dynamic_cast<tavrel::AlsaAudioDevice*>(tavrel::AudioDevice::current());
    ASSERT_NE(alsa, nullptr);
    // The 3 ms callback makes buffers late, and the device must hold captured audio rather than
    // discard it.
    EXPECT_EQ(alsa->framesDropped(), 0u);
    ASSERT_EQ(AudioQueueStop(q, true), 0);
    EXPECT_GE(count.packets.load(), 40960u);
    AudioQueueDispose(q, true);

    // Playback to the null device: each buffer comes back on the main loop.
    tavrel::ManualRunLoop loop;
    // Output completions are delivered on the main loop, so a manual loop is installed and driven
    // by `runUntil`.
    tavrel::RunLoop::setMain(&loop);
    int returned = 0;
    ASSERT_EQ(
        AudioQueueNewOutput(
            &f, [](void* user, AudioQueueRef, AudioQueueBufferRef) { ++*static_cast<int*>(user); },
            &returned, nullptr, nullptr, 0, &q),
        0);
    for (int i = 0; i < 3; ++i) {
        AudioQueueBufferRef b;
        ASSERT_EQ(AudioQueueAllocateBuffer(q, 2048 * f.mBytesPerFrame, &b), 0);
        // Each buffer is filled to capacity with silence, so every byte allocated is played.
        b->mAudioDataByteSize = b->mAudioDataBytesCapacity;
        std::memset(b->mAudioData, 0, b->mAudioDataByteSize);
        ASSERT_EQ(AudioQueueEnqueueBuffer(q, b, 0, nullptr), 0);
    }
    ASSERT_EQ(AudioQueueStart(q, nullptr), 0);
    // Gives up after 10 s; it succeeds once all three buffers have come back.
    EXPECT_TRUE(loop.runUntil([&] { return returned == 3; }, 10.0));
    EXPECT_EQ(AudioQueueDispose(q, true), 0);
    // Cleared before `loop` goes out of scope, so the main-loop pointer does not outlive it.
    tavrel::RunLoop::setMain(nullptr);
}

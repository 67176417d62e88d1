// The choice of microphone: ALSA's capture devices, resolving a stored choice, and switching the
// ALSA backend's capture PCM between takes.
#include "platform/audio/CaptureDevices.h"
#include "platform/audio/AlsaAudioDevice.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioSession.h"

#include <gtest/gtest.h>

#include <set>

using tavrel::CaptureDevices;

TEST(CaptureDevices, ListsDefaultFirstAndNoDeviceTwice) {
    const std::vector<tavrel::CaptureDevice> devices = CaptureDevices::list();
    ASSERT_FALSE(devices.empty());
    EXPECT_EQ(devices.front().name, "default");
    std::set<std::string> names;
    for (const tavrel::CaptureDevice& d : devices) {
        EXPECT_TRUE(names.insert(d.name).second) << d.name << " listed twice";
        EXPECT_NE(d.name, "null"); // it opens for capture, but records nothing
        EXPECT_FALSE(d.description.empty()) << d.name;
        EXPECT_EQ(d.description.find('\n'), std::string::npos) << d.name;
    }
}

TEST(CaptureDevices, ResolvesAChoiceToADeviceThatCanRecord) {
    struct Case {
        std::string chosen;
        std::string expected;
        bool notice;
    };
    const Case cases[] = {
        {"", "default", false},
        {"default", "default", false},
        // Not among the hints, but it opens for capture.
        {"null", "null", false},
        {"tavrel_absent_microphone", "default", true},
        {"hw:CARD=TavrelNoSuchCard,DEV=0", "default", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        std::string notice = "left over";
        EXPECT_EQ(CaptureDevices::resolve(c.chosen, &notice), c.expected);
        if (c.notice) {
            EXPECT_NE(notice.find("\"" + c.chosen + "\""), std::string::npos) << notice;
            EXPECT_NE(notice.find("default input"), std::string::npos) << notice;
        } else {
            EXPECT_EQ(notice, "");
        }
    }
    EXPECT_EQ(CaptureDevices::resolve("tavrel_absent_microphone", nullptr), "default");
}

TEST(CaptureDevices, TheAlsaBackendSwitchesItsInputBetweenTakes) {
    tavrel::AudioBackend::installAlsa({"tavrel_absent_microphone", "null", 0, 0});
    ASSERT_EQ(AudioSessionInitialize(nullptr, nullptr, nullptr, nullptr), 0);
    UInt32 available = 1, size = sizeof available;
    ASSERT_EQ(AudioSessionGetProperty(kAudioSessionProperty_AudioInputAvailable, &size, &available),
              0);
    EXPECT_EQ(available, 0u);

    EXPECT_TRUE(tavrel::AudioBackend::setCaptureDevice("null"));
    EXPECT_EQ(tavrel::AudioBackend::captureDevice(), "null");
    ASSERT_EQ(AudioSessionGetProperty(kAudioSessionProperty_AudioInputAvailable, &size, &available),
              0);
    EXPECT_EQ(available, 1u);
    UInt32 channels = 0;
    size = sizeof channels;
    ASSERT_EQ(AudioSessionGetProperty(kAudioSessionProperty_CurrentHardwareInputNumberChannels,
                                      &size, &channels),
              0);
    EXPECT_GT(channels, 0u);
    // The session was kept (its listeners with it).
    EXPECT_EQ(AudioSessionInitialize(nullptr, nullptr, nullptr, nullptr),
              kAudioSessionAlreadyInitialized);

    tavrel::AudioBackend::installVirtual({});
    EXPECT_FALSE(tavrel::AudioBackend::setCaptureDevice("null"));
    EXPECT_EQ(tavrel::AudioBackend::captureDevice(), "");
}

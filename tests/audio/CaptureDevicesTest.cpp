// The choice of microphone: what the list offers from a fixed ALSA configuration and from a sound
// server of the test's own, resolving a stored choice, and switching the ALSA backend's capture
// PCM between takes.
#include "ChildProcess.h"
#include "TestSupport.h"

#include "platform/audio/AlsaAudioDevice.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/CaptureDevices.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <set>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using tavrel::CaptureDevice;
using tavrel::CaptureDevices;
using Clock = std::chrono::steady_clock;

namespace {

void writeText(const std::string& path, const std::string& text) {
    audiotest::writeFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Sets environment variables for one test and puts them back after; ALSA reads its
// configuration again, as a new process would.
class Environment {
  public:
    void set(const char* name, const std::string& value) {
        if (saved_.emplace_back(name, std::nullopt); const char* old = std::getenv(name))
            saved_.back().second = old;
        ::setenv(name, value.c_str(), 1);
        snd_config_update_free_global();
    }
    ~Environment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
        snd_config_update_free_global();
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::vector<std::string> names(const std::vector<CaptureDevice>& devices) {
    std::vector<std::string> out;
    for (const CaptureDevice& d : devices)
        out.push_back(d.name);
    return out;
}

bool listed(const std::vector<CaptureDevice>& devices, const std::string& name) {
    for (const CaptureDevice& d : devices)
        if (d.name == name)
            return true;
    return false;
}

// A home whose ALSA configuration adds a capture device of its own (the null PCM standing in for
// a card, which this machine may not have) and a PCM that only plays; the plug-ins are the ones
// ALSA's packages ship (the pulse PCM among them). No sound server answers.
struct AlsaHome {
    AlsaHome() : dir(audiotest::makeTempDir()) {
        writeText(dir + "/.asoundrc",
                  "pcm.tavrel_desk {\n"
                  "    type null\n"
                  "    hint { show on description \"Tavrel Test Card, Desk Microphone\" }\n"
                  "}\n"
                  "pcm.tavrel_speakers {\n"
                  "    type dmix\n"
                  "    ipc_key 51417\n"
                  "    slave.pcm \"hw:CARD=TavrelNoSuchCard\"\n"
                  "}\n");
        env.set("HOME", dir);
        env.set("XDG_CONFIG_HOME", dir + "/config");
        env.set("PULSE_SERVER", "unix:" + dir + "/no-server");
    }
    std::string dir;
    Environment env;
};

} // namespace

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

TEST(CaptureDevices, MicrophonesFirstAndPlugInsOnlyAmongAllAlsaDevices) {
    AlsaHome home;
    const std::vector<CaptureDevice> microphones = CaptureDevices::list();
    const std::vector<CaptureDevice> all = CaptureDevices::list(true);

    // A machine with sound cards lists them after "default"; this test's device comes after.
    std::vector<std::string> shown;
    for (const std::string& name : names(microphones))
        if (name.rfind("plughw:CARD=", 0) != 0)
            shown.push_back(name);
    EXPECT_EQ(shown, (std::vector<std::string>{"default", "tavrel_desk"}));
    EXPECT_EQ(microphones.front().description, "Default input");
    for (const CaptureDevice& d : microphones)
        if (d.name == "tavrel_desk") {
            EXPECT_EQ(d.description, "Tavrel Test Card, Desk Microphone");
        }

    struct Case {
        const char* name;
        bool microphone;
        bool inAll;
    };
    const Case cases[] = {
        {"default", true, true},          {"tavrel_desk", true, true},
        {"pulse", false, true},           // a plug-in ALSA's packages ship
        {"tavrel_speakers", false, true}, // plays only; ALSA names it without a direction
        {"null", false, false},           // records nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(listed(microphones, c.name), c.microphone);
        EXPECT_EQ(listed(all, c.name), c.inAll);
    }
    // Every microphone is among all devices, in the same order at the front.
    ASSERT_GE(all.size(), microphones.size());
    for (std::size_t i = 0; i < microphones.size(); ++i)
        EXPECT_EQ(all[i].name, microphones[i].name);
    std::set<std::string> unique;
    for (const CaptureDevice& d : all)
        EXPECT_TRUE(unique.insert(d.name).second) << d.name << " listed twice";

    // A plug-in chosen among all devices is what recording uses.
    std::string notice;
    EXPECT_EQ(CaptureDevices::resolve("pulse", &notice), "pulse");
    EXPECT_EQ(notice, "");
}

using Child = audiotest::ChildProcess;

// A PulseAudio server of the test's own (private runtime folder, never autospawned) with a
// microphone-like source and an output whose monitor is no microphone.
TEST(CaptureDevices, ListsTheSoundServersSourcesAndRecordsFromOne) {
    const std::string dir = audiotest::makeTempDir();
    const std::string run = dir + "/run";
    ::mkdir(run.c_str(), 0700);
    writeText(dir + "/client.conf", "autospawn = no\n");
    writeText(dir + "/server.pa",
              "load-module module-native-protocol-unix\n"
              "load-module module-null-sink sink_name=tavrel_out\n"
              "load-module module-null-source source_name=tavrel.desk-mic rate=48000 channels=1\n"
              "update-source-proplist tavrel.desk-mic device.description=\"Desk Microphone\"\n");
    Environment env;
    env.set("HOME", dir);
    env.set("XDG_CONFIG_HOME", dir + "/config");
    env.set("XDG_RUNTIME_DIR", run);
    env.set("PULSE_RUNTIME_PATH", run + "/pulse");
    env.set("PULSE_SERVER", "unix:" + run + "/pulse/native");
    env.set("PULSE_CLIENTCONFIG", dir + "/client.conf");
    Child server({"pulseaudio", "-n", "--daemonize=no", "--system=no", "--use-pid-file=no",
                  "--exit-idle-time=-1", "--log-target=stderr", "-F", dir + "/server.pa"},
                 dir + "/server.log");
    const std::string source = CaptureDevices::serverSourceName("tavrel.desk-mic");
    std::vector<CaptureDevice> devices;
    for (const auto until = Clock::now() + std::chrono::seconds(10);
         Clock::now() < until && server.running() && !listed(devices, source);)
        devices = CaptureDevices::list();
    ASSERT_TRUE(listed(devices, source)) << audiotest::run("cat " + dir + "/server.log").output;

    EXPECT_EQ(devices.front().name, "default");
    for (const CaptureDevice& d : devices) {
        EXPECT_EQ(d.name.find("tavrel_out"), std::string::npos) << d.name; // the monitor
        if (d.name == source) {
            EXPECT_EQ(d.description, "Desk Microphone");
        }
    }
    std::string notice;
    ASSERT_EQ(CaptureDevices::resolve(source, &notice), source);
    EXPECT_EQ(notice, "");

    // The listed name reaches the source through ALSA, as the recorder opens it.
    snd_pcm_t* pcm = nullptr;
    ASSERT_EQ(snd_pcm_open(&pcm, source.c_str(), SND_PCM_STREAM_CAPTURE, 0), 0);
    ASSERT_EQ(snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                                 48000, 1, 200000),
              0);
    std::vector<std::int16_t> frames(4800);
    EXPECT_EQ(snd_pcm_readi(pcm, frames.data(), frames.size()),
              static_cast<snd_pcm_sframes_t>(frames.size()));
    snd_pcm_close(pcm);

    // Without the server the list comes quickly, without its sources.
    server.kill();
    const auto start = Clock::now();
    devices = CaptureDevices::list();
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 1.5);
    EXPECT_FALSE(listed(devices, source));
    EXPECT_EQ(devices.front().name, "default");
}

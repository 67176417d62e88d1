// The ALSA backend against a real, paced sound server: a PulseAudio server of the test's own
// (private runtime folder, a null sink whose monitor is the default source) behind ALSA's
// "default" PCM, a 441 Hz sine played into the sink, recorded through the recording
// controller as the record screen drives it. A second reader of the monitor asks for 5 ms
// blocks, so the source delivers as a microphone does (alone, a null sink renders a player's
// sound in blocks of seconds).
#include "ChildProcess.h"
#include "TestHome.h"
#include "TestSupport.h"

#include "audio/RecordingController.h"
#include "audio/RecordingControls.h"
#include "platform/audio/AudioBackend.h"
#include "platform/files/Folders.h"
#include "platform/runloop/ManualRunLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace audiotest;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRate = 48000;
constexpr double kTone = 441;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

using Child = audiotest::ChildProcess;

// A PulseAudio server of our own; ALSA's default PCM goes to it.
class PulseServer {
  public:
    PulseServer() : dir_(makeTempDir()) {
        const std::string run = dir_ + "/run", home = dir_ + "/home";
        ::mkdir(run.c_str(), 0700);
        ::mkdir(home.c_str(), 0700);
        writeText(home + "/.asoundrc",
                  "pcm.!default { type pulse }\nctl.!default { type pulse }\n");
        // Never a server of anyone else's, nor one started behind our back.
        writeText(dir_ + "/client.conf", "autospawn = no\n");
        writeText(dir_ + "/server.pa", "load-module module-native-protocol-unix\n"
                                       "load-module module-null-sink sink_name=tavrel_test "
                                       "rate=44100 channels=2\n"
                                       "set-default-sink tavrel_test\n"
                                       "set-default-source tavrel_test.monitor\n");
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
        ::setenv("PULSE_RUNTIME_PATH", (run + "/pulse").c_str(), 1);
        ::setenv("PULSE_SERVER", ("unix:" + run + "/pulse/native").c_str(), 1);
        ::setenv("PULSE_CLIENTCONFIG", (dir_ + "/client.conf").c_str(), 1);
        // As root the server wants to be told it is meant to run per user.
        server_ = std::make_unique<Child>(
            std::vector<std::string>{"pulseaudio", "-n", "--daemonize=no", "--system=no",
                                     "--use-pid-file=no", "--exit-idle-time=-1",
                                     "--log-target=stderr", "-F", dir_ + "/server.pa"},
            log());
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < until && server_->running() && run_("pactl info").exitCode != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    bool up() { return server_->running() && run_("pactl info").exitCode == 0; }
    // The server's capture streams that this process opened.
    int ourSourceOutputs() {
        const CommandResult r = audiotest::run("pactl list source-outputs 2>/dev/null");
        const std::string ours = "application.process.id = \"" + std::to_string(::getpid()) + "\"";
        int n = 0;
        for (std::size_t at = r.output.find(ours); at != std::string::npos;
             at = r.output.find(ours, at + 1))
            ++n;
        return r.exitCode == 0 ? n : -1;
    }
    void kill() { server_->kill(); }
    std::string log() const { return dir_ + "/server.log"; }
    const std::string& dir() const { return dir_; }

  private:
    static void writeText(const std::string& path, const std::string& text) {
        writeFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    static CommandResult run_(const std::string& command) {
        return audiotest::run(command + " >/dev/null 2>&1");
    }

    std::string dir_;
    std::unique_ptr<Child> server_;
};

// A 16-bit mono WAV of the test tone.
std::string writeSine(const std::string& dir, double length) {
    const auto frames = static_cast<std::uint32_t>(length * kRate);
    std::vector<std::uint8_t> wav;
    auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            wav.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto tag = [&](const char* t) { wav.insert(wav.end(), t, t + 4); };
    tag("RIFF");
    put(36 + frames * 2, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(kRate, 4);
    put(kRate * 2, 4);
    put(2, 2);
    put(16, 2);
    tag("data");
    put(frames * 2, 4);
    for (std::uint32_t n = 0; n < frames; ++n) {
        double v = 0.5 * std::sin(2 * M_PI * kTone * n / kRate);
        put(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32767))), 2);
    }
    const std::string path = dir + "/sine.wav";
    writeFile(path, wav);
    return path;
}

// The record screen's controls, as the controller sets them.
class Controls : public RecordingControls {
  public:
    void setRecordButtonImage(const std::string& name) override { image = name; }
    void setRecordButtonEnabled(bool on) override { enabled = on; }
    void setPassedTimeText(const std::string&) override {}
    void setFileDescriptionText(const std::string&) override {}
    void setLevelMeterQueue(AudioQueueRef) override {}
    void setLevelMeterColors(float, float, float, float) override {}
    void setUpVolumeSlider(double, double, double, const std::string&) override {}
    void setVolumeSliderValue(double) override {}
    void setVolumeBarWidth(double) override {}
    void showNotice(const std::string& message) override { notices.push_back(message); }
    void setInputWarning(const std::string& message) override { warning = message; }

    std::string image;
    std::string warning;
    bool enabled = false;
    std::vector<std::string> notices;
};

// Upward zero crossings of the first channel, in fractional frames.
std::vector<double> upwardCrossings(const std::vector<std::int16_t>& s, int channels,
                                    std::size_t endFrame) {
    std::vector<double> at;
    for (std::size_t n = 1; n < endFrame; ++n) {
        double a = s[(n - 1) * channels], b = s[n * channels];
        if (a < 0 && b >= 0)
            at.push_back(static_cast<double>(n - 1) + a / (a - b));
    }
    return at;
}

class PulseCaptureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(haveTool("pulseaudio") && haveTool("paplay") && haveTool("pactl"))
            << "needs pulseaudio and pulseaudio-utils (scripts/deps)";
        ASSERT_TRUE(server.up()) << readText(server.log());
        tavrel::RunLoop::setMain(&loop);
        tavrel::AudioBackend::installAlsa({});
        // The reader first: a player that comes after it is rendered in small blocks at once.
        reader = std::make_unique<Child>(
            std::vector<std::string>{"sh", "-c", "exec parec --latency-msec=5 >/dev/null"},
            server.log());
        const auto until = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < until &&
               audiotest::run("pactl list short source-outputs 2>/dev/null").output.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        player = std::make_unique<Child>(
            std::vector<std::string>{"paplay", writeSine(server.dir(), 60)}, server.log());
        controller = std::make_unique<RecordingController>(&controls);
        controller->_init(); // the record screen is shown
        ASSERT_TRUE(controls.enabled) << "no input through ALSA's default PCM";
        // The user looks at the screen before pressing; meanwhile the server settles into small
        // blocks (a second or so after a player starts, it delivers late).
        pump(2.0);
    }

    void TearDown() override {
        controller.reset();
        tavrel::AudioBackend::installVirtual({});
        tavrel::RunLoop::setMain(nullptr);
    }

    // Runs the main loop in real time for `s` seconds, or until `done` holds.
    void pump(double s, const std::function<bool()>& done = nullptr) {
        const auto until = Clock::now() + std::chrono::duration<double>(s);
        while (Clock::now() < until && !(done && done())) {
            loop.runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        loop.runPending();
    }
    void pumpUntil(Clock::time_point t) { pump(seconds(t - Clock::now())); }

    static std::string readText(const std::string& path) {
        std::vector<std::uint8_t> b = readFile(path);
        return std::string(b.begin(), b.end());
    }
    std::string takePath() const {
        return tavrel::Folders::temporaryDirectory() + "recordedFile.caf";
    }

    tavrel::testing::TestHome home;
    PulseServer server;
    tavrel::ManualRunLoop loop;
    std::unique_ptr<Child> player;
    std::unique_ptr<Child> reader;
    Controls controls;
    std::unique_ptr<RecordingController> controller;
};

} // namespace

// The microphone is open only while a take has it, and the take holds what was heard from the
// press to the stop.
TEST_F(PulseCaptureTest, TheMicrophoneIsOpenFromThePressToTheStop) {
    EXPECT_EQ(server.ourSourceOutputs(), 0) << "the record screen at rest captures";
    const auto press = Clock::now();
    controller->record();
    ASSERT_TRUE(controller->recorder()->isRecording());
    pumpUntil(press + std::chrono::milliseconds(1000));
    EXPECT_EQ(server.ourSourceOutputs(), 1);
    // The sine stops at a known moment: its player goes.
    pumpUntil(press + std::chrono::milliseconds(3000));
    const auto silenced = Clock::now();
    player->kill();
    pumpUntil(press + std::chrono::milliseconds(4000));
    const auto stop = Clock::now();
    controller->stopRecord();
    EXPECT_EQ(server.ourSourceOutputs(), 0) << "the microphone stays open after the take";

    PeerView ff = ffprobe(takePath());
    ASSERT_TRUE(ff.ok);
    ASSERT_EQ(ff.rate, kRate);
    EXPECT_EQ(sndfileInfo(takePath()).frames, ff.frames);
    const std::vector<std::int16_t> s = ffmpegSamples(takePath());
    const int ch = ff.channels;
    const auto frames = static_cast<std::size_t>(s.size() / ch);

    // The marker: the last frame of the tone before a silence.
    std::size_t last = 0;
    for (std::size_t n = 0; n < frames; ++n)
        if (std::abs(s[n * ch]) > 1600)
            last = n;
    const double markerError = static_cast<double>(last + 1) / kRate - seconds(silenced - press);
    const double lengthError = static_cast<double>(frames) / kRate - seconds(stop - press);
    std::printf("take %.3f s, press to stop %.3f s: length error %+.1f ms, marker error %+.1f ms\n",
                static_cast<double>(frames) / kRate, seconds(stop - press), lengthError * 1000,
                markerError * 1000);
    EXPECT_LT(std::fabs(lengthError), 0.050);
    EXPECT_LT(std::fabs(markerError), 0.050);

    // Continuous: the tone's upward zero crossings come every 48000 / 441 frames, each one.
    const std::vector<double> at = upwardCrossings(s, ch, last > 2400 ? last - 2400 : 0);
    ASSERT_GT(at.size(), 2.5 * kTone);
    EXPECT_LT(at.front(), 2.0 * kRate / kTone) << "the tone is there from the first frame";
    const double period = kRate / kTone;
    int irregular = 0;
    for (std::size_t i = 1; i < at.size(); ++i)
        if (std::fabs(at[i] - at[i - 1] - period) > 1.0) {
            if (irregular++ < 5)
                ADD_FAILURE() << "crossing interval " << at[i] - at[i - 1] << " at frame " << at[i];
        }
    EXPECT_EQ(irregular, 0);
}

TEST_F(PulseCaptureTest, AServerThatGoesAwayEndsTheTakeAndTheUserIsTold) {
    const auto press = Clock::now();
    controller->record();
    ASSERT_TRUE(controller->recorder()->isRecording());
    pumpUntil(press + std::chrono::milliseconds(2000));
    server.kill();
    pump(5.0, [&] { return !controls.notices.empty(); });

    ASSERT_EQ(controls.notices.size(), 1u);
    EXPECT_EQ(controls.notices[0],
              "Recording stopped: the microphone was disconnected. The take so far is kept.");
    EXPECT_FALSE(controller->recorder()->isRecording());
    EXPECT_FALSE(controller->recorder()->hasTake());
    EXPECT_EQ(controls.image, "record_btn.png");
    PeerView ff = ffprobe(takePath());
    PeerView sf = sndfileInfo(takePath());
    ASSERT_TRUE(ff.ok);
    ASSERT_TRUE(sf.ok);
    EXPECT_EQ(sf.frames, ff.frames);
    // What came before the server went is kept.
    EXPECT_GT(ff.frames, static_cast<std::int64_t>(1.5 * kRate));
}

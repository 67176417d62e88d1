/*
 * Runs the record, play and devices commands of the command line. Record and play each install a
 * steady run loop as the main loop for as long as the command runs, prepare audio through
 * AudioSetup, then spin that loop with a repeating status timer until a stop condition holds.
 * Record captures into the take file and then files the take into the library as a memo. Play
 * drives an AudioPlayer, optionally skipping the memo's silences. Devices lists the capture
 * devices and marks the one in use.
 */
#include "AudioCommands.h"

#include "AudioSetup.h"
#include "ExitStatus.h"
#include "Library.h"
#include "Terminal.h"

#include "DataManage/TakeFiler.h"
#include "audio/AQRecorder.h"
#include "audio/RecordingController.h"
#include "edit/MemoPeaks.h"
#include "platform/audio/AudioQueue.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/CaptureDevices.h"
#include "platform/audioplayer/AudioPlayer.h"
#include "platform/files/Folders.h"
#include "platform/runloop/SteadyRunLoop.h"
#include "platform/settingsfile/SettingsFile.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

namespace tavrel::cli {

namespace {

// The loudest channel's average power, in dB.
float inputLevel(AudioQueueRef queue, UInt32 channels) {
    // Room for up to 8 channels, and at least one entry even when channels is 0. On return, size
    // holds the bytes actually filled, which bounds the loop below.
    AudioQueueLevelMeterState levels[8] = {};
    UInt32 size = static_cast<UInt32>(sizeof(AudioQueueLevelMeterState) *
                                      std::min<UInt32>(channels == 0 ? 1 : channels, 8));
    // An error reads as -120 dB, the same floor used when no channel is louder.
    if (AudioQueueGetProperty(queue, kAudioQueueProperty_CurrentLevelMeterDB, levels, &size) != 0)
        return -120;
    float loudest = -120;
    for (UInt32 i = 0; i < size / sizeof(AudioQueueLevelMeterState); ++i)
        loudest = std::max(loudest, levels[i].mAveragePower);
    return loudest;
}

// The run loop of one command, installed as the main loop while it lives.
struct MainLoop {
    SteadyRunLoop loop;
    MainLoop() { RunLoop::setMain(&loop); }
    // The destructor runs before the member loop is destroyed, so the main loop is cleared while
    // it still exists.
    ~MainLoop() { RunLoop::setMain(nullptr); }
};

class PlaybackEnd : public AudioPlayerDelegate {
  public:
    bool finished = false;
    // This only sets a flag, which play's run predicate polls.
    void audioPlayerDidFinishPlaying(AudioPlayer*, bool) override { finished = true; }
};

} // namespace

int AudioCommands::record(const CommandLine& line) {
    std::optional<double> limit;
    if (const auto seconds = line.value("--seconds")) {
        char* end = nullptr;
        const double value = std::strtod(seconds->c_str(), &end);
        // The whole text must parse. "10s" stops at 's', "" is caught by empty(), and "inf" or
        // "nan" fail isfinite.
        if (seconds->empty() || *end != '\0' || !std::isfinite(value) || value <= 0) {
            complain("--seconds takes a number of seconds above 0, not \"" + *seconds + "\"");
            return kUsage;
        }
        limit = value;
    }
    const std::optional<std::string> label = line.value("--label");
    std::unique_ptr<Library> library = Library::openWithLabel(label);
    if (library == nullptr)
        return kFailed;

    // Declared before any early return, so every return below also clears the main loop.
    MainLoop main;
    if (const int status = AudioSetup::prepare(line, AudioSetup::Use::Record); status != kOk)
        return status;
    UInt32 inputAvailable = 0;
    UInt32 size = sizeof inputAvailable;
    // A failed query is treated the same as having no input.
    if (AudioSessionGetProperty(kAudioSessionProperty_AudioInputAvailable, &size,
                                &inputAvailable) != 0 ||
        inputAvailable == 0) {
        complain(RecordingController::noticeFor(AQRecorder::Failure::NoInput));
        return kFailed;
    }
    // A take left by a crash would be written over: the app offers it at its next start.
    Folders::ensureDirectory(Folders::temporaryDirectory());
    if (Folders::fileExists(TakeFiler::takeFilePath())) {
        const std::string aside = TakeFiler::setAside(TakeFiler::takeFilePath());
        std::fprintf(stderr,
                     "An unfinished recording was kept as %s; Tavrel offers it at its "
                     "next start.\n",
                     aside.c_str());
    }

    AQRecorder recorder;
    std::optional<AQRecorder::Failure> stoppedBy;
    // Setting stoppedBy ends the run loop through the predicate further down.
    recorder.setStopHandler([&stoppedBy](AQRecorder::Failure why) { stoppedBy = why; });
    Terminal::catchInterrupts();
    recorder.beginRecording(TakeFiler::kTakeFileName);
    // A failed start may still leave a partial take, which is closed before the notice is shown.
    if (recorder.failure() != AQRecorder::Failure::None) {
        const AQRecorder::Failure failure = recorder.failure();
        if (recorder.hasTake())
            recorder.endRecording();
        complain(RecordingController::noticeFor(failure));
        return kFailed;
    }
    const UInt32 channels = recorder.recordingFormat().mChannelsPerFrame;
    const UInt32 on = 1;
    // Level metering must be on for inputLevel's property read to report levels.
    AudioQueueSetProperty(recorder.audioQueue(), kAudioQueueProperty_EnableLevelMetering, &on,
                          sizeof on);

    const double start = main.loop.now();
    const bool interactive = Terminal::isInteractive();
    long lastLine = -1;
    // The status refreshes ten times a second on a terminal and once a second otherwise. It goes
    // quiet once the recorder has stopped.
    main.loop.addTimer(interactive ? 0.1 : 1.0, true, [&] {
        if (!recorder.isRecording())
            return;
        const double elapsed = main.loop.now() - start;
        const float level = inputLevel(recorder.audioQueue(), channels);
        char db[16];
        // Levels below -99 dB show as -99.
        std::snprintf(db, sizeof db, "%4.0f dB", std::max(level, -99.0f));
        const std::string silent =
            recorder.silentSeconds() >= RecordingController::kSilenceWarningSeconds
                ? std::string("  ") + RecordingController::kSilenceWarning
                : std::string();
        if (interactive) {
            Terminal::status("Recording " + Terminal::clock(elapsed) + " " +
                             Terminal::meterBar(level, 30) + " " + db +
                             (silent.empty() ? "  (Ctrl-C ends)" : silent));
        } else if (static_cast<long>(elapsed) != lastLine) {
            lastLine = static_cast<long>(elapsed);
            Terminal::status("recording " + Terminal::clock(elapsed) + " " + db + silent);
        }
    });
    // Recording stops on an interrupt, on a stop from the recorder, or once the optional limit has
    // passed, whichever comes first.
    main.loop.run([&] {
        return Terminal::interrupted().load() || stoppedBy.has_value() ||
               (limit && main.loop.now() - start >= *limit);
    });
    if (recorder.hasTake())
        recorder.endRecording();
    Terminal::endStatus();

    const std::time_t now = std::time(nullptr);
    // The take is filed even after an interrupt or failure, so a partial recording still becomes a
    // memo.
    const FiledTake filed =
        TakeFiler::file(&library->store(), TakeFiler::memoDate(now), TakeFiler::memoTime(now), {},
                        label, label.value_or("None"));
    if (stoppedBy)
        complain(RecordingController::noticeFor(*stoppedBy));
    switch (filed.outcome) {
    case FiledTake::Outcome::Listed:
        std::printf("Memo %d: %s\n", filed.memoId, filed.path.c_str());
        // A memo that was filed after a failure still exits with kFailed.
        return stoppedBy ? kFailed : kOk;
    case FiledTake::Outcome::NoTake:
        complain("nothing was recorded");
        return kFailed;
    case FiledTake::Outcome::NotListed:
    // Both outcomes fall through and report the filer's message.
    case FiledTake::Outcome::NotMoved:
        break;
    }
    complain(filed.message);
    return kFailed;
}

int AudioCommands::play(const CommandLine& line) {
    double speed = 1;
    if (const auto text = line.value("--speed")) {
        char* end = nullptr;
        speed = std::strtod(text->c_str(), &end);
        // The accepted range is 0.5 to 3 inclusive, so "0.4" and "3.5" are usage errors.
        if (text->empty() || *end != '\0' || !std::isfinite(speed) || speed < 0.5 || speed > 3) {
            complain("--speed takes a number from 0.5 to 3, not \"" + *text + "\"");
            return kUsage;
        }
    }
    std::shared_ptr<MemoCellInfo> memo;
    std::unique_ptr<Library> library =
        Library::openWithMemo(Library::Access::Read, line.operand(0), &memo);
    if (library == nullptr)
        return kFailed;
    MainLoop main;
    if (const int status = AudioSetup::prepare(line, AudioSetup::Use::Play); status != kOk)
        return status;
    std::string error;
    std::unique_ptr<AudioPlayer> player = AudioPlayer::initWithContentsOfURL(memo->file(), &error);
    if (player == nullptr) {
        complain("cannot play " + memo->file() + ": " + error);
        return kFailed;
    }
    player->setRate(speed);
    // If the silence map cannot be loaded, the command fails before playback starts.
    if (line.has("--skip-silence")) {
        // The memo's silence map, as the app's waveform has it (and from the same cache).
        const Outcome<MemoPeaks> peaks = MemoPeaks::load(memo->file());
        if (!peaks) {
            complain("cannot find the silences of " + memo->file() + ": " + peaks.error());
            return kFailed;
        }
        player->setSkips(peaks->silenceSkips());
    }
    PlaybackEnd end;
    player->setDelegate(&end);
    Terminal::catchInterrupts();
    if (!player->play()) {
        complain("cannot play " + memo->file() + ": the sound output did not start");
        return kFailed;
    }
    const double duration = player->duration();
    const bool interactive = Terminal::isInteractive();
    // Without a terminal, playback prints nothing until the summary.
    if (interactive)
        main.loop.addTimer(0.2, true, [&] {
            Terminal::status(
                "Playing " + Terminal::clock(player->currentTime()) + " / " +
                Terminal::clock(duration) + " " +
                Terminal::bar(duration > 0 ? player->currentTime() / duration : 0, 30) +
                (player->timeSaved() >= 1 ? " saved " + Terminal::clock(player->timeSaved()) : ""));
        });
    // The loop ends when playback finishes or on an interrupt. The player is stopped in either
    // case.
    main.loop.run([&] { return end.finished || Terminal::interrupted().load(); });
    player->stop();
    Terminal::endStatus();
    // Time saved is reported only when it reaches at least one second.
    if (player->timeSaved() >= 1)
        std::printf("Saved %s of listening\n", Terminal::clock(player->timeSaved()).c_str());
    return kOk;
}

int AudioCommands::devices(const CommandLine&) {
    const std::string chosen = SettingsFile::load().string(CaptureDevices::kSettingKey, "");
    // An empty setting means the default device is in use.
    const std::string used = chosen.empty() ? CaptureDevices::kDefaultName : chosen;
    bool listed = false;
    for (const CaptureDevice& device : CaptureDevices::list()) {
        const bool mark = device.name == used;
        // listed records whether the device in use is among the connected ones.
        listed = listed || mark;
        std::printf("%s %s%s%s\n", mark ? "*" : " ", device.name.c_str(),
                    device.description.empty() ? "" : "  ", device.description.c_str());
    }
    // A chosen device that is not connected is still shown and marked, with a note that recordings
    // fall back to the default.
    if (!listed)
        std::printf("* %s  (chosen in the settings, not connected: recordings use default)\n",
                    used.c_str());
    return kOk;
}

} // namespace tavrel::cli

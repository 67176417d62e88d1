/*
 * Drives one AQRecorder and one AQPlayer from the record screen's buttons and slider, and keeps
 * those controls in step with what the audio actually does. The constructor registers the
 * controller in a process-wide set, and _init then builds the engine, sets up the audio session
 * with this controller as the listeners' user data, and subscribes to the volume notice and to
 * four queue notices that the controller posts to itself. Because the session listeners are
 * static, each checks that set before touching the controller, and the destructor removes itself
 * from the set, the listeners, the observers and the timer. While a take runs, a repeating
 * one-second run-loop timer counts the shared minute and second read-out and checks the recorder
 * for sustained silence.
 */
#include "audio/RecordingController.h"

#include "audio/RecordingControls.h"

#include "platform/audio/AudioSession.h"
#include "platform/device/DeviceProfile.h"
#include "platform/files/Folders.h"
#include "platform/log/PlatformLog.h"
#include "platform/volume/SystemVolume.h"

#include <cmath>
#include <cstdio>
#include <set>

using tavrel::Notification;
using tavrel::NotificationCenter;
using tavrel::RunLoop;

// Process-wide, so each controller shares one read-out; stopPassedTime zeroes both and every timer
// tick adds one second.
int gPassedMinutes = 0;
int gPassedSeconds = 0;

namespace {

// The take's name in the temporary folder; stopRecord joins it onto temporaryDirectory() so the
// player opens the file the recorder just closed.
const char* kRecordedFileName = "recordedFile.caf";
// Posted by the controller to itself through post(); _init maps each name to its handler, so
// button image, record enabling and level meter change in one place.
const char* kPlaybackQueueStopped = "playbackQueueStopped";
const char* kPlaybackQueueResumed = "playbackQueueResumed";
const char* kRecordingQueueStopped = "recordingQueueStopped";
const char* kRecordingQueueResumed = "recordingQueueResumed";

// The session keeps calling its listeners for the life of the process; a controller that has
// gone must not be reached through them.
std::set<const RecordingController*>& liveControllers() {
    // Built on first use; the constructor inserts and the destructor erases, so both session
    // listeners can check membership before dereferencing their user data.
    static std::set<const RecordingController*> live;
    return live;
}

bool isTablet() {
    return tavrel::DeviceProfile::current().idiom == tavrel::UserInterfaceIdiom::Pad;
}

} // namespace

RecordingController::RecordingController(RecordingControls* controls) : controls_(controls) {
    liveControllers().insert(this);
}

RecordingController::~RecordingController() {
    liveControllers().erase(this);
    // The two listeners _init added with this same user data; the erase above already turns away
    // any call that still comes in.
    AudioSessionRemovePropertyListenerWithUserData(kAudioSessionProperty_AudioRouteChange,
                                                   propertyListener, this);
    AudioSessionRemovePropertyListenerWithUserData(kAudioSessionProperty_AudioInputAvailable,
                                                   propertyListener, this);
    // Each observer's block captures this, so it must be removed before the controller goes.
    for (auto id : observers_)
        NotificationCenter::defaultCenter().removeObserver(id);
    // The timer's block also captures this.
    if (controlVisibilityTimer != 0 && RunLoop::main() != nullptr)
        RunLoop::main()->cancelTimer(controlVisibilityTimer);
    // The meter is detached here because recorder_ and player_, which own the queues, are
    // destroyed only after this body runs.
    if (controls_ != nullptr)
        controls_->setLevelMeterQueue(nullptr);
}

double RecordingController::volumeBarFullWidth() {
    return isTablet() ? 80 : 53;
}

void RecordingController::_init() {
    // A non-null recorder_ means _init has already run once.
    if (recorder_ != nullptr) {
        // Set up already; the screen's view was let go under memory pressure and loaded again.
        // The session, the engine and the observers carry on: only the new controls need state.
        controls_->setUpVolumeSlider(0, 100, nVolume, "sld_set_thumb");
        setVolumeBarWidth(volumeBarWidth_);
        showInputAvailability();
        setUpLevelMeter();
        return;
    }
    isPause = false;
    // Created before any session listener is added: both listeners return early while recorder_ is
    // null.
    recorder_ = std::make_unique<AQRecorder>();
    // The handler captures this; the recorder is owned by this controller and goes with it.
    recorder_->setStopHandler([this](AQRecorder::Failure failure) { takeStopped(failure); });
    player_ = std::make_unique<AQPlayer>();
    // Until the session says there is input, whatever the layout made of the button.
    controls_->setRecordButtonEnabled(false);

    // Starts at 100, matching the nVolume set below.
    controls_->setUpVolumeSlider(0, 100, 100, "sld_set_thumb");
    // 52 here, 53 once the slider moves: the bar starts one point short of full.
    setVolumeBarWidth(isTablet() ? 80 : 52);

    NotificationCenter& center = NotificationCenter::defaultCenter();
    observers_.push_back(
        center.addObserver(tavrel::SystemVolume::kDidChangeNotification, nullptr,
                           [this](const Notification& note) { volumeChanged(note); }));
    tavrel::SystemVolume::shared().startWatching();
    nVolume = 100;

    // The interruption listener receives this controller as its client data.
    OSStatus error = AudioSessionInitialize(nullptr, nullptr, interruptionListener, this);
    if (error != 0) {
        tavrel::platformLog("ERROR INITIALIZING AUDIO SESSION! %ld", static_cast<long>(error));
    } else {
        UInt32 category = kAudioSessionCategory_PlayAndRecord;
        error = AudioSessionSetProperty(kAudioSessionProperty_AudioCategory, sizeof(category),
                                        &category);
        if (error != 0)
            tavrel::platformLog("couldn't set audio category!");
        UInt32 route = kAudioSessionOverrideAudioRoute_Speaker;
        AudioSessionSetProperty(kAudioSessionProperty_OverrideAudioRoute, sizeof(route), &route);
        error = AudioSessionAddPropertyListener(kAudioSessionProperty_AudioRouteChange,
                                                propertyListener, this);
        if (error != 0)
            tavrel::platformLog("ERROR ADDING AUDIO SESSION PROP LISTENER! %ld",
                                static_cast<long>(error));
        // Reads input availability once now; the listener added next keeps the record button
        // current afterwards.
        error = showInputAvailability();
        if (error != 0)
            tavrel::platformLog("ERROR GETTING INPUT AVAILABILITY! %ld", static_cast<long>(error));
        error = AudioSessionAddPropertyListener(kAudioSessionProperty_AudioInputAvailable,
                                                propertyListener, this);
        if (error != 0)
            tavrel::platformLog("ERROR ADDING AUDIO SESSION PROP LISTENER! %ld",
                                static_cast<long>(error));
        error = AudioSessionSetActive(true);
        if (error != 0)
            tavrel::platformLog("AudioSessionSetActive (true) failed");
    }

    using Handler = void (RecordingController::*)(const Notification&);
    // Each notice name paired with the member to run; every observer captures this and the member
    // pointer.
    const std::pair<const char*, Handler> queueNotes[] = {
        {kPlaybackQueueStopped, &RecordingController::playbackQueueStopped},
        {kPlaybackQueueResumed, &RecordingController::playbackQueueResumed},
        {kRecordingQueueStopped, &RecordingController::recordingQueueStopped},
        {kRecordingQueueResumed, &RecordingController::recordingQueueResumed},
    };
    for (const auto& [name, handler] : queueNotes) {
        observers_.push_back(center.addObserver(
            name, nullptr, [this, handler](const Notification& note) { (this->*handler)(note); }));
    }

    setUpLevelMeter();
    playbackWasInterrupted = false;
    playbackWasPaused = false;
}

OSStatus RecordingController::showInputAvailability() {
    UInt32 inputAvailable = 0;
    UInt32 size = sizeof(inputAvailable);
    const OSStatus error =
        AudioSessionGetProperty(kAudioSessionProperty_AudioInputAvailable, &size, &inputAvailable);
    controls_->setRecordButtonEnabled(inputAvailable != 0);
    return error;
}

void RecordingController::setUpLevelMeter() {
    controls_->setLevelMeterColors(0.39f, 0.44f, 0.57f, 0.0f);
}

void RecordingController::post(const char* name) {
    NotificationCenter::defaultCenter().postNotification(name, this);
}

void RecordingController::record(void*) {
    // Three states: recording pauses, paused resumes, anything else starts a new take.
    if (recorder_->isRecording()) {
        controls_->setRecordButtonImage("record_btn.png");
        // The read-out stops first, so the shown time holds at the moment of the pause.
        pausePassedTime();
        recorder_->pauseRecording();
        isPause = true;
    } else if (isPause) {
        // On failure resumeTake has already reset the button, timer and notice through
        // takeStopped.
        if (!resumeTake())
            return;
        controls_->setRecordButtonImage("pause_btn.png");
        startPassedTime();
    } else {
        // The moment of the press: the take's first sample is what the microphone heard then.
        tavrel::platformLog("Starting a take");
        recorder_->beginRecording(kRecordedFileName);
        // beginRecording reports trouble only through failure(), not a return value.
        if (recorder_->failure() != AQRecorder::Failure::None) {
            // Nothing records: the button keeps its record image, the read-out stays still.
            const AQRecorder::Failure failure = recorder_->failure();
            // A partial set-up may still hold the queue or file; endRecording lets both go.
            if (recorder_->hasTake())
                recorder_->endRecording(); // let go of the device and file set up so far
            controls_->showNotice(noticeFor(failure));
            return;
        }
        controls_->setRecordButtonImage("pause_btn.png");
        // The name argument is not used by setFileDescriptionForFormat.
        setFileDescriptionForFormat(recorder_->recordingFormat(), "Recorded File");
        // The meter follows the recorder's queue until the take ends.
        controls_->setLevelMeterQueue(recorder_->audioQueue());
        startPassedTime();
    }
}

// Resumes a paused or interrupted take; one that cannot go on is finished as it stands.
bool RecordingController::resumeTake() {
    // A status of 0 means the queue started again.
    if (recorder_->resumeRecording() == 0)
        return true;
    // Closing the file keeps what was captured before the pause; takeStopped then resets the
    // screen and shows the notice for failure().
    recorder_->endRecording();
    takeStopped(recorder_->failure());
    return false;
}

// The take ended without the user: it is finished and kept; the screen shows no take.
void RecordingController::takeStopped(AQRecorder::Failure failure) {
    // Reached from the recorder's stop handler and from a failed resume.
    controls_->setLevelMeterQueue(nullptr);
    controls_->setRecordButtonImage("record_btn.png");
    isPause = false;
    recordingWasInterrupted = false;
    stopPassedTime();
    controls_->showNotice(noticeFor(failure));
}

// NoInput, None and any value not listed all fall through to the no-microphone text.
std::string RecordingController::noticeFor(AQRecorder::Failure failure) {
    switch (failure) {
    case AQRecorder::Failure::WriteFailed:
        return "Recording stopped: the disk is full. The take so far is kept.";
    case AQRecorder::Failure::InputLost:
        return "Recording stopped: the microphone was disconnected. The take so far is kept.";
    case AQRecorder::Failure::CannotCreateFile:
        return "Recording could not start: the recordings folder cannot be written.";
    case AQRecorder::Failure::NoInput:
    case AQRecorder::Failure::None:
        break;
    }
    return "Recording could not start: no microphone is available.";
}

// Only a running take is ended and loaded for playback; a paused take keeps its queue and file,
// while isPause and the read-out are reset either way.
void RecordingController::stopRecord() {
    if (recorder_ != nullptr && recorder_->isRecording()) {
        controls_->setLevelMeterQueue(nullptr);
        recorder_->endRecording();
        // The player's old queue is released before loadFile opens the new take.
        player_->releaseQueue(true);
        recordFilePath = tavrel::Folders::temporaryDirectory() + kRecordedFileName;
        player_->loadFile(recordFilePath);
        controls_->setRecordButtonImage("record_btn.png");
    }
    isPause = false;
    stopPassedTime();
}

void RecordingController::finishTake() {
    if (recorder_ == nullptr)
        return;
    // hasTake also covers a paused take, which stopRecord would leave held.
    if (recorder_->hasTake()) {
        controls_->setLevelMeterQueue(nullptr);
        recorder_->endRecording();
        controls_->setRecordButtonImage("record_btn.png");
    }
    isPause = false;
    recordingWasInterrupted = false;
    stopPassedTime();
}

// Playing and not paused stops; playing but paused resumes with startPlayback(true); not playing
// starts with startPlayback(false).
void RecordingController::play(void*) {
    OSStatus result;
    if (player_->isPlaying()) {
        if (!playbackWasPaused) {
            stopPlayQueue();
            return;
        }
        result = player_->startPlayback(true);
    } else {
        result = player_->startPlayback(false);
    }
    // Only a successful start posts the resumed notice, which disables recording and attaches the
    // meter to the player.
    if (result == 0)
        post(kPlaybackQueueResumed);
}

void RecordingController::stopPlayQueue() {
    player_->stopPlayback();
    controls_->setLevelMeterQueue(nullptr);
    // With playback stopped, recording is offered again.
    controls_->setRecordButtonEnabled(true);
}

void RecordingController::pausePlayQueue() {
    player_->pausePlayback();
    playbackWasPaused = true;
}

void RecordingController::updateVolume(double sliderValue) {
    // A slider value of 57.9 gives n = 57: nVolume 57, system volume 0.57 and bar width 53 * 57 /
    // 100 = 30.21 points on a phone.
    const int n = static_cast<int>(sliderValue); // toward zero
    nVolume = static_cast<float>(n);
    setVolumeValue();
    setVolumeBarWidth(volumeBarFullWidth() * n / 100);
}

void RecordingController::setVolumeBarWidth(double width) {
    volumeBarWidth_ = width;
    controls_->setVolumeBarWidth(width);
}

void RecordingController::setVolumeValue() {
    // The int cast drops any fraction of nVolume before scaling to the 0..1 range.
    tavrel::SystemVolume::shared().setVolume(static_cast<float>(static_cast<int>(nVolume)) /
                                             100.0f);
}

void RecordingController::volumeChanged(const Notification& notification) {
    // A notice without the volume entry, or with a non-float value, is ignored.
    auto it = notification.userInfo.find(tavrel::SystemVolume::kVolumeParameter);
    if (it == notification.userInfo.end())
        return;
    const float* value = std::any_cast<float>(&it->second);
    if (value == nullptr)
        return;
    const float v = *value;
    tavrel::platformLog("volume = %g, nVolume = %g", static_cast<double>(v),
                        static_cast<double>(nVolume));
    // Our own change comes back as the same value: nothing to do.
    if (nVolume == v * 100)
        return;
    // A change made elsewhere to 0.4 moves the slider to 40, sets the bar to 0.4 * 53 = 21.2
    // points on a phone, and stores 40.
    controls_->setVolumeSliderValue(v * 100);
    setVolumeBarWidth(v * volumeBarFullWidth());
    nVolume = v * 100;
}

void RecordingController::startPassedTime() {
    RunLoop* loop = RunLoop::main();
    // Without a main run loop no timer runs and the read-out stays still.
    if (loop == nullptr)
        return;
    // One read-out timer at a time.
    if (controlVisibilityTimer != 0)
        loop->cancelTimer(controlVisibilityTimer);
    // Repeats every second; the first tick comes one second after the start, so the read-out first
    // shows 00:01.
    controlVisibilityTimer = loop->addTimer(1.0, true, [this] { setDispalyPassedTime(); });
}

void RecordingController::pausePassedTime() {
    if (controlVisibilityTimer != 0 && RunLoop::main() != nullptr)
        RunLoop::main()->cancelTimer(controlVisibilityTimer);
    // Cleared even when nothing was cancelled, so startPassedTime and the destructor see no timer.
    controlVisibilityTimer = 0;
    // Paused or stopped, nothing is being captured: nothing to warn about.
    showSilenceWarning(false);
}

void RecordingController::showSilenceWarning(bool shown) {
    // The controls are touched only when the warning actually changes.
    if (shown == silenceWarningShown_)
        return;
    silenceWarningShown_ = shown;
    controls_->setInputWarning(shown ? kSilenceWarning : "");
}

void RecordingController::stopPassedTime() {
    gPassedMinutes = 0;
    gPassedSeconds = 0;
    // Zeroes first, then stops the timer and clears the warning through pausePassedTime.
    pausePassedTime();
}

void RecordingController::setDispalyPassedTime() {
    gPassedSeconds++;
    // From 00:59 the next tick makes seconds 60, which rolls over to 01:00; minutes have no cap,
    // so 99:59 becomes 100:00.
    if (gPassedSeconds == 60) {
        gPassedMinutes++;
        gPassedSeconds = 0;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d", gPassedMinutes, gPassedSeconds);
    controls_->setPassedTimeText(text);
    // Checked on every tick, but only while recording; silentSeconds restarts at each start or
    // resume, so the warning appears on the first tick at or past 3 seconds.
    showSilenceWarning(recorder_ != nullptr && recorder_->isRecording() &&
                       recorder_->silentSeconds() >= kSilenceWarningSeconds);
}

std::string RecordingController::formatIdentifierText(UInt32 formatID) {
    std::string text;
    // Bytes are taken from the most significant down, giving the identifier in reading order.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned byte = (formatID >> shift) & 0xff;
        // The backslash is escaped as well, so an escape in the output always means a byte that
        // was not printable.
        if (byte >= 0x20 && byte <= 0x7e && byte != '\\') {
            text += static_cast<char>(byte);
        } else {
            char escaped[5];
            // The byte 0x01 becomes the four characters \x01, which with the terminator fills
            // escaped exactly.
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            text += escaped;
        }
    }
    return text;
}

void RecordingController::setFileDescriptionForFormat(const CAStreamBasicDescription& format,
                                                      const std::string&) {
    char text[128];
    // A one-channel lpcm take at 44100 Hz reads "(1 ch. lpcm @ 44100 Hz)".
    std::snprintf(text, sizeof text, "(%d ch. %s @ %g Hz)",
                  static_cast<int>(format.mChannelsPerFrame),
                  formatIdentifierText(format.mFormatID).c_str(), format.mSampleRate);
    controls_->setFileDescriptionText(text);
}

void RecordingController::playbackQueueStopped(const Notification&) {
    tavrel::platformLog("playbackkQueueStopped");
    controls_->setLevelMeterQueue(nullptr);
    // With playback stopped, recording is offered again.
    controls_->setRecordButtonEnabled(true);
}

void RecordingController::playbackQueueResumed(const Notification&) {
    tavrel::platformLog("playbackQueueResumed");
    // Recording is blocked while the player has the meter.
    controls_->setRecordButtonEnabled(false);
    controls_->setLevelMeterQueue(player_->audioQueue());
}

void RecordingController::recordingQueueStopped(const Notification&) {
    tavrel::platformLog("recordingQueueStopped");
    controls_->setRecordButtonImage("record_btn.png");
    controls_->setLevelMeterQueue(nullptr);
}

void RecordingController::recordingQueueResumed(const Notification&) {
    controls_->setRecordButtonImage("pause_btn.png");
    tavrel::platformLog("recordingQueueResumed");
    controls_->setLevelMeterQueue(recorder_->audioQueue());
}

void RecordingController::interruptionListener(void* inClientData, UInt32 inInterruptionState) {
    auto* self = static_cast<RecordingController*>(inClientData);
    // The listener stays registered for the process, so a destroyed or not yet set-up controller
    // is turned away here.
    if (liveControllers().count(self) == 0 || self->recorder_ == nullptr)
        return;
    if (inInterruptionState == kAudioSessionBeginInterruption) {
        // The player itself is not paused here; the flag makes the end of the interruption restart
        // it.
        if (self->player_->isPlaying()) {
            self->post(kPlaybackQueueStopped);
            self->playbackWasInterrupted = true;
        }
        if (self->recorder_->isRecording()) {
            // The take is paused, not ended; recordingWasInterrupted marks it for resuming when
            // the interruption ends.
            self->recorder_->pauseRecording();
            self->post(kRecordingQueueStopped);
            self->recordingWasInterrupted = true;
        }
    } else if (inInterruptionState == kAudioSessionEndInterruption) {
        if (self->playbackWasInterrupted) {
            self->player_->startPlayback(true);
            self->post(kPlaybackQueueResumed);
            self->playbackWasInterrupted = false;
        }
        if (self->recordingWasInterrupted) {
            // Posted before resumeTake: should resuming fail, takeStopped runs after the notice's
            // handler and leaves the record image and a detached meter.
            self->post(kRecordingQueueResumed);
            self->recordingWasInterrupted = false;
            self->resumeTake();
        }
    }
}

void RecordingController::propertyListener(void* inClientData, UInt32 inID, UInt32 inDataSize,
                                           const void* inData) {
    auto* self = static_cast<RecordingController*>(inClientData);
    if (liveControllers().count(self) == 0 || self->recorder_ == nullptr)
        return;
    if (inID == kAudioSessionProperty_AudioInputAvailable) {
        // Only a value of exactly UInt32 size is read; anything else leaves the button as it was.
        if (inDataSize == sizeof(UInt32) && inData != nullptr)
            self->controls_->setRecordButtonEnabled(*static_cast<const UInt32*>(inData) != 0);
    } else if (inID == kAudioSessionProperty_AudioRouteChange) {
        if (inData == nullptr)
            return;
        const auto* info = static_cast<const AudioSessionRouteChangeDictionary*>(inData);
        SInt32 reason = 0;
        info->number(kAudioSession_AudioRouteChangeKey_Reason, &reason);
        // A category change is ignored.
        if (reason == kAudioSessionRouteChangeReason_CategoryChange)
            return;
        // Playback pauses only when the old output device has gone.
        if (reason == kAudioSessionRouteChangeReason_OldDeviceUnavailable &&
            self->player_->isPlaying()) {
            self->pausePlayQueue();
            self->post(kPlaybackQueueStopped);
        }
        // Any other route change ends a running take through stopRecord, which also loads it into
        // the player.
        if (self->recorder_->isRecording())
            self->stopRecord();
    }
}

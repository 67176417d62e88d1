#pragma once

#include "audio/AQPlayer.h"
#include "audio/AQRecorder.h"
#include "audio/CAStreamBasicDescription.h"

#include "platform/notifications/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"

#include <memory>
#include <string>
#include <vector>

class RecordingControls;

// Elapsed-time read-out of the running take, in ticks of one second.
extern int gPassedMinutes;
extern int gPassedSeconds;

// Runs takes for the record screen: record, pause, resume and stop; the elapsed time and the
// format read-outs; playback of the last take; the output volume; and the audio session's
// interruptions and route changes. Main thread only.
class RecordingController {
  public:
    explicit RecordingController(RecordingControls* controls);
    ~RecordingController();
    RecordingController(const RecordingController&) = delete;
    RecordingController& operator=(const RecordingController&) = delete;

    // Set-up, once the screen's view has loaded; when it loads again, only its controls.
    void _init();

    // btnRecord's action: record, pause or resume.
    void record(void* sender = nullptr);
    // Ends a recording take and prepares the player for it.
    void stopRecord();
    // Ends the take whether it records or is paused, so that its file is complete (the last
    // partial buffer written, the file closed); the screen then shows no take. For filing and
    // quitting.
    void finishTake();
    // Plays, resumes or stops the last take.
    void play(void* sender = nullptr);
    void stopPlayQueue();
    void pausePlayQueue();

    // sldVolume's action with the slider's value.
    void updateVolume(double sliderValue);
    void volumeChanged(const tavrel::Notification& notification);
    void setVolumeValue();

    void startPassedTime();
    void pausePassedTime();
    void stopPassedTime();
    void setDispalyPassedTime();

    void setFileDescriptionForFormat(const CAStreamBasicDescription& format,
                                     const std::string& name);
    // The format identifier as printable text ("lpcm"; other bytes as \xNN).
    static std::string formatIdentifierText(UInt32 formatID);

    void playbackQueueStopped(const tavrel::Notification& notification);
    void playbackQueueResumed(const tavrel::Notification& notification);
    void recordingQueueStopped(const tavrel::Notification& notification);
    void recordingQueueResumed(const tavrel::Notification& notification);

    static void interruptionListener(void* inClientData, UInt32 inInterruptionState);
    static void propertyListener(void* inClientData, UInt32 inID, UInt32 inDataSize,
                                 const void* inData);

    AQPlayer* player() const { return player_.get(); }
    AQRecorder* recorder() const { return recorder_.get(); }
    bool playbackWasInterrupted = false;
    bool recordingWasInterrupted = false;
    bool playbackWasPaused = false;
    bool isPause = false;
    float nVolume = 0;
    std::string recordFilePath;
    tavrel::RunLoop::TimerId controlVisibilityTimer = 0;

    // The width of the full volume bar: 80 points on a tablet, else 53.
    static double volumeBarFullWidth();

    // What the user is told when a take cannot begin, cannot resume or stops by itself.
    static std::string noticeFor(AQRecorder::Failure failure);

    // Shown while a take has sent nothing but digital silence for kSilenceWarningSeconds.
    static constexpr const char* kSilenceWarning = "The microphone sends silence. Is it muted?";
    static constexpr double kSilenceWarningSeconds = 3.0;
    bool silenceWarningShown() const { return silenceWarningShown_; }

  private:
    void post(const char* name);
    // Enables the record button when the session has input now; the session's status.
    OSStatus showInputAvailability();
    void setUpLevelMeter();
    // Sets the bar and remembers it, for controls loaded again.
    void setVolumeBarWidth(double width);
    bool resumeTake();
    void takeStopped(AQRecorder::Failure failure);
    void showSilenceWarning(bool shown);

    RecordingControls* controls_;
    double volumeBarWidth_ = 0;
    std::unique_ptr<AQPlayer> player_;
    std::unique_ptr<AQRecorder> recorder_;
    std::vector<tavrel::NotificationCenter::ObserverId> observers_;
    bool silenceWarningShown_ = false;
};

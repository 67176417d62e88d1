#pragma once

#include "platform/audio/AudioQueue.h"

#include <string>

// The controls of the record screen that the recording controller drives: the record button,
// the two read-outs, the input level meter and the volume slider with its bar. The screen
// implements this over its real widgets; the controller itself stays free of any toolkit.
class RecordingControls {
  public:
    virtual ~RecordingControls() = default;

    // btnRecord
    virtual void setRecordButtonImage(const std::string& imageName) = 0;
    virtual void setRecordButtonEnabled(bool enabled) = 0;
    // passedTime, fileDescription
    virtual void setPassedTimeText(const std::string& text) = 0;
    virtual void setFileDescriptionText(const std::string& text) = 0;
    // lvlMeter_in: the queue it meters (null: none), and its background and border colour.
    virtual void setLevelMeterQueue(AudioQueueRef queue) = 0;
    virtual void setLevelMeterColors(float red, float green, float blue, float alpha) = 0;
    // sldVolume: no track drawn, the thumb image, the range and value.
    virtual void setUpVolumeSlider(double minimum, double maximum, double value,
                                   const std::string& thumbImage) = 0;
    virtual void setVolumeSliderValue(double value) = 0;
    // ivVolumeState: only the width changes; position and height stay.
    virtual void setVolumeBarWidth(double width) = 0;
    // Tells the user what happened to a take: an alert titled "Notice" with one button.
    virtual void showNotice(const std::string& message) = 0;
    // A note on the screen that does not stop the take (empty: none).
    virtual void setInputWarning(const std::string& message) = 0;
};

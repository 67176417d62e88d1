// Records a take on the virtual device's real-time clock until it is killed. The recording
// test kills it with SIGKILL mid-take and checks what the file holds.
// Usage: audio_take_writer RATE CHANNELS   (the take goes to $XDG_DATA_HOME/tavrel/tmp/)
#include "audio/AQRecorder.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioSession.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    tavrel::VirtualAudioConfig config;
    config.sampleRate = std::atof(argv[1]);
    config.inputChannels = static_cast<UInt32>(std::atoi(argv[2]));
    config.clock = tavrel::VirtualAudioConfig::Clock::RealTime;
    config.periodFrames = 441;
    tavrel::AudioBackend::installVirtual(config);
    if (AudioSessionInitialize(nullptr, nullptr, nullptr, nullptr) != 0)
        return 1;
    AQRecorder recorder;
    recorder.beginRecording("recordedFile.caf");
    if (!recorder.isRecording())
        return 1;
    std::printf("recording\n");
    std::fflush(stdout);
    for (;;)
        pause();
}

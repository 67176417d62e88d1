#pragma once

#include "platform/audio/AudioTypes.h"

#include <cstdint>
#include <string>

namespace tavrel {

// Settings of the virtual audio device. Text form (see AudioBackend::configure):
//   virtual[:key=value,...] with keys
//     rate=44100          hardware sample rate
//     channels=1          input channels (chic)
//     outchannels=2       output channels (choc)
//     input=silence | tone[:HZ] | file:PATH     (tone default 440 Hz)
//     amplitude=0.25      tone amplitude, 0..1 of full scale
//     loop=0|1            restart the input file at its end (else silence after it)
//     output=none | file:PATH   (CAF; what every output queue played, in order)
//     available=1|0       input availability (aiav)
//     clock=realtime | stepped
//     period=1024         frames per device period
//     failafter=0         the microphone is unplugged after this many periods of capture:
//                         running input queues stop and input becomes unavailable (0: never)
// PATH runs to the end of the text, so it must be the last key.
struct VirtualAudioConfig {
    enum class Input { Silence, Tone, File };
    enum class Clock { RealTime, Stepped };

    double sampleRate = 44100;
    UInt32 inputChannels = 1;
    UInt32 outputChannels = 2;
    Input input = Input::Tone;
    double toneFrequency = 440;
    double toneAmplitude = 0.25;
    std::string inputFile;
    bool loopInputFile = false;
    std::string outputFile; // empty: output is discarded (the stepped clock keeps it for tests)
    bool inputAvailable = true;
    Clock clock = Clock::RealTime;
    UInt32 periodFrames = 1024;
    std::uint64_t failAfterPeriods = 0;
};

} // namespace tavrel

// Records from an ALSA capture PCM through the ALSA backend and AQRecorder until a number of
// frames has been read, then reports what happened. Used by record_vs_arecord.sh with ALSA's
// null device, which delivers zeros without pacing, so the run measures the pipeline alone.
//
// Usage: audio_record_bench SECONDS [PCM]   (48000 Hz stereo; the take goes to
//        $XDG_DATA_HOME/tavrel/tmp/recordedFile.caf)
// Prints one line: key value pairs, among them callback-allocations, the operator new calls
// made on any thread but the main one (the device and callback threads) while recording.
#include "audio/AQRecorder.h"
#include "platform/audio/AlsaAudioDevice.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/FileURL.h"
#include "platform/files/Folders.h"
#include "tests/support/AllocationCounter.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <thread>

namespace {
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::int64_t framesInFile(const std::string& path) {
    CFURLRef url = CFURLCreateWithFileSystemPath(path, kCFURLPOSIXPathStyle, false);
    AudioFileID f = nullptr;
    UInt64 packets = 0;
    if (AudioFileOpenURL(url, kAudioFileReadPermission, 0, &f) == 0) {
        UInt32 size = sizeof packets;
        AudioFileGetProperty(f, kAudioFilePropertyAudioDataPacketCount, &size, &packets);
        AudioFileClose(f);
    }
    CFRelease(url);
    return static_cast<std::int64_t>(packets);
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SECONDS [PCM]\n", argv[0]);
        return 2;
    }
    const double seconds = std::atof(argv[1]);
    const std::string pcm = argc > 2 ? argv[2] : "null";

    const auto target = static_cast<std::uint64_t>(seconds * 48000);
    tavrel::AlsaConfig alsa{pcm, pcm, 48000, 2, target};
    tavrel::AudioBackend::installAlsa(alsa);
    auto* device = dynamic_cast<tavrel::AlsaAudioDevice*>(tavrel::AudioDevice::current());
    if (AudioSessionInitialize(nullptr, nullptr, nullptr, nullptr) != 0 || !device)
        return 1;

    const double cpuBefore = cpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    AQRecorder recorder;
    recorder.beginRecording("recordedFile.caf");
    if (!recorder.isRecording())
        return 1;
    // The threads are up; from here on nothing of theirs should allocate.
    tavrel::testing::allocations::start();
    while (device->framesRead() < target)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const long allocations = tavrel::testing::allocations::stop();
    recorder.endRecording();
    const double cpu = cpuSeconds() - cpuBefore;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();

    const std::string path = tavrel::Folders::temporaryDirectory() + "recordedFile.caf";
    std::printf("frames-delivered %llu frames-in-caf %lld frames-dropped %llu xruns %llu "
                "callback-allocations %ld cpu-seconds %.3f wall-seconds %.3f\n",
                static_cast<unsigned long long>(device->framesRead()),
                static_cast<long long>(framesInFile(path)),
                static_cast<unsigned long long>(device->framesDropped()),
                static_cast<unsigned long long>(device->xruns()), allocations, cpu, wall);
    return 0;
}

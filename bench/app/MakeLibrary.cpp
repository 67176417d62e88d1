// Fills a memo library for the benchmarks: N memos, each a real CAF file of a few seconds,
// filed in the store of $XDG_DATA_HOME like the record screen files them.
#include "DataManage/GameUtils.h"
#include "platform/audio/AudioFile.h"
#include "platform/audio/FileURL.h"
#include "platform/audio/LinearPCM.h"
#include "platform/files/Folders.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s COUNT [SECONDS]\n", argv[0]);
        return 2;
    }
    // A non-numeric count reads as 0 and files no memos; the seconds default to 2.
    const int count = std::atoi(argv[1]);
    const double seconds = argc > 2 ? std::atof(argv[2]) : 2.0;
    const double rate = 8000;
    tavrel::GameUtils store;
    // The global points at this store only for the run and is cleared before the normal return.
    tavrel::gDataManager = &store;

    const AudioStreamBasicDescription format =
        tavrel::LinearPCM::describe(rate, 1, 16, false, false);
    // Two seconds at 8000 Hz give 16000 frames, all filled with the same sine of amplitude 2000.
    const auto frames = static_cast<UInt32>(seconds * rate);
    std::vector<SInt16> samples(frames);
    for (UInt32 i = 0; i < frames; ++i)
        samples[i] = static_cast<SInt16>(2000 * std::sin(i * 0.07));

    const std::string docs = tavrel::Folders::documentsDirectory();
    for (int n = 0; n < count; ++n) {
        char name[64];
        // The index becomes day, hour, minute and second: n = 3725 gives
        // None-2013_05_01-01:02:05.caf, so names stay distinct below 28 days of seconds.
        std::snprintf(name, sizeof name, "None-2013_05_%02d-%02d:%02d:%02d.caf", 1 + n / 86400 % 28,
                      n / 3600 % 24, n / 60 % 60, n % 60);
        const std::string path = docs + "/" + name;
        CFURLRef url = CFURLCreateWithFileSystemPath(path, kCFURLPOSIXPathStyle, false);
        AudioFileID file = nullptr;
        if (AudioFileCreateWithURL(url, kAudioFileCAFType, &format, kAudioFileFlags_EraseFile,
                                   &file) != 0) {
            std::fprintf(stderr, "cannot create %s\n", path.c_str());
            return 1;
        }
        CFRelease(url);
        UInt32 packets = frames;
        // Mono 16-bit samples take two bytes a frame, hence frames * 2.
        AudioFileWritePackets(file, false, frames * 2, nullptr, 0, &packets, samples.data());
        AudioFileClose(file);
        tavrel::MemoCellInfo info;
        // After the five-character "None-" prefix, ten characters are the date; the time's eight
        // start after the dash at index 15.
        info.setDate(std::string(name).substr(5, 10));
        info.setTime(std::string(name).substr(16, 8));
        info.setMemoLabel("None");
        info.setFile(path);
        store.addCellInfo(&info);
    }
    tavrel::gDataManager = nullptr;
    return 0;
}

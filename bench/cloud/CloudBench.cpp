// Backs up and restores a memo library of N real takes through the backup and restore code
// paths, to a folder container and (when a URL is given) a WebDAV one, and prints the wall time
// of each and the peak resident memory. The library lives in $XDG_DATA_HOME; the log goes to
// stderr.
//   cloud_bench COUNT SECONDS FOLDER [WEBDAV_URL USER]   (the password in $TAVREL_BENCH_PASSWORD)
#include "Classes/BackupLoop.h"
#include "Classes/CloudRestore.h"
#include "DataManage/GameUtils.h"
#include "DataManage/RecordLists.h"
#include "platform/audio/AudioFile.h"
#include "platform/audio/FileURL.h"
#include "platform/audio/LinearPCM.h"
#include "platform/cloud/FolderDocuments.h"
#include "platform/cloud/WebDavDocuments.h"
#include "platform/files/Folders.h"

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace tavrel;

namespace {

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void makeLibrary(GameUtils& store, int count, double seconds) {
    const double rate = 44100; // what a take records at
    const AudioStreamBasicDescription format = LinearPCM::describe(rate, 1, 16, false, false);
    const auto frames = static_cast<UInt32>(seconds * rate);
    std::vector<SInt16> samples(frames);
    for (UInt32 i = 0; i < frames; ++i)
        samples[i] = static_cast<SInt16>(2000 * std::sin(i * 0.07));
    const std::string docs = Folders::documentsDirectory();
    for (int n = 0; n < count; ++n) {
        char date[16], time[16];
        std::snprintf(date, sizeof date, "2013_05_%02d", 1 + n / 86400 % 28);
        std::snprintf(time, sizeof time, "%02d:%02d:%02d", n / 3600 % 24, n / 60 % 60, n % 60);
        const std::string path = docs + "/None-" + date + "-" + time + ".caf";
        CFURLRef url = CFURLCreateWithFileSystemPath(path, kCFURLPOSIXPathStyle, false);
        AudioFileID file = nullptr;
        AudioFileCreateWithURL(url, kAudioFileCAFType, &format, kAudioFileFlags_EraseFile, &file);
        CFRelease(url);
        UInt32 packets = frames;
        AudioFileWritePackets(file, false, frames * 2, nullptr, 0, &packets, samples.data());
        AudioFileClose(file);
        MemoCellInfo memo;
        memo.setMemoLabel("None");
        memo.setDate(date);
        memo.setTime(time);
        memo.setFile(path);
        store.addCellInfo(&memo);
    }
}

// One backup and one restore; false when anything was not copied or restored.
bool roundTrip(GameUtils& store, CloudDocuments& container, const char* what, int count) {
    MemoCellList memos;
    RecordLists::fillMemoList(memos, "SELECT * FROM memoList");
    auto start = std::chrono::steady_clock::now();
    const BackupLoop::Result backedUp = BackupLoop::sendAudiofiles(memos, &container);
    const double backup = since(start);

    start = std::chrono::steady_clock::now();
    std::string error;
    const auto files = container.list(&error);
    if (!files) {
        std::fprintf(stderr, "listing failed: %s\n", error.c_str());
        return false;
    }
    const CloudRestore::Fetched fetched = CloudRestore::fetchAll(container, *files, {});
    const int restored =
        fetched.failed.empty()
            ? CloudRestore::replaceLibrary(store, Folders::documentsDirectory(), fetched.names)
            : 0;
    const double restore = since(start);
    std::printf("%s backup-s %.2f restore-s %.2f copied %d restored %d\n", what, backup, restore,
                backedUp.copied, restored);
    std::fflush(stdout);
    return backedUp.copied == count && restored == count;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 6) {
        std::fprintf(stderr, "usage: %s COUNT SECONDS FOLDER [WEBDAV_URL USER]\n", argv[0]);
        return 2;
    }
    const int count = std::atoi(argv[1]);
    const double seconds = std::atof(argv[2]);
    GameUtils store;
    gDataManager = &store;
    makeLibrary(store, count, seconds);

    bool ok = true;
    FolderDocuments folder(argv[3]);
    ok = roundTrip(store, folder, "folder", count) && ok;
    if (argc == 6) {
        const char* password = std::getenv("TAVREL_BENCH_PASSWORD");
        WebDavDocuments dav(argv[4], argv[5], [password](std::string*) {
            return std::optional<std::string>(password != nullptr ? password : "");
        });
        ok = roundTrip(store, dav, "webdav", count) && ok;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("rss-mb %.1f\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    gDataManager = nullptr;
    return ok ? 0 : 1;
}

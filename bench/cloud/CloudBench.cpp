// Backs up, restores and merges a memo library of N real takes through the app's own code
// paths, to a folder container and (when a URL is given) a WebDAV one, and prints for each: the
// first round's time, the second round's time and the audio bytes it sent (an unchanged library:
// the goal is none), a replacing restore's time, and the time a second, empty library takes to
// merge everything; then the peak resident memory. The libraries live in $XDG_DATA_HOME; the log
// goes to stderr.
//   cloud_bench COUNT SECONDS FOLDER [WEBDAV_URL USER]   (the password in $TAVREL_BENCH_PASSWORD)
#include "DataManage/GameUtils.h"
#include "DataManage/MemoFileName.h"
#include "DataManage/RecordLists.h"
#include "backup/BackupLoop.h"
#include "backup/CloudCopies.h"
#include "backup/CloudRestore.h"
#include "platform/audio/AudioFile.h"
#include "platform/audio/FileURL.h"
#include "platform/audio/LinearPCM.h"
#include "platform/clouddocs/FolderDocuments.h"
#include "platform/clouddocs/WebDavDocuments.h"
#include "platform/files/Folders.h"

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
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
    Folders::ensureDirectory(docs);
    for (int n = 0; n < count; ++n) {
        // Every tenth take shares its second with the one before, as quick takes do.
        const int second = n % 10 == 9 ? n - 1 : n;
        char date[16], time[16];
        std::snprintf(date, sizeof date, "2013_05_%02d", 1 + second / 86400 % 28);
        std::snprintf(time, sizeof time, "%02d:%02d:%02d", second / 3600 % 24, second / 60 % 60,
                      second % 60);
        const std::string path =
            Folders::join(docs, MemoFileName::firstFree(docs, "None", date, time).toString());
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

MemoCellList allMemos(GameUtils& store) {
    MemoCellList memos;
    for (RowMap& row : store.getCellInfo("SELECT * FROM memoList ORDER BY id"))
        memos.push_back(RecordLists::memoFromRow(std::move(row)));
    return memos;
}

// Fetches `files` and replaces (or, merging, adds to) the library; the memos filed, or -1.
int restoreInto(GameUtils& store, CloudDocuments& container, bool merge) {
    Outcome<std::unique_ptr<CloudRestore::Session>> begun = CloudRestore::begin(store);
    if (!begun) {
        std::fprintf(stderr, "restore failed: %s\n", begun.error().c_str());
        return -1;
    }
    const std::unique_ptr<CloudRestore::Session> session = std::move(*begun);
    const Outcome<std::vector<CloudDocuments::Entry>> listed = container.list();
    if (!listed) {
        std::fprintf(stderr, "restore failed: %s\n", listed.error().c_str());
        return -1;
    }
    std::vector<CloudDocuments::Entry> files = *listed;
    if (merge)
        files = CloudCopies::missingFrom(CloudCopies::describeAll(allMemos(store)), files);
    const CloudRestore::Fetched fetched = CloudRestore::fetchAll(container, files, *session, {});
    if (!fetched.failed.empty())
        return -1;
    const std::string documents = Folders::documentsDirectory();
    return merge ? CloudRestore::addToLibrary(store, documents, *session, fetched.names)
                 : CloudRestore::replaceLibrary(store, documents, *session, fetched.names);
}

// Two backup rounds, a restore, and a merge into a second, empty library; false when anything
// was not copied, restored or merged, or the second round sent audio.
bool roundTrip(GameUtils& store, CloudDocuments& container, const char* what, int count) {
    auto start = std::chrono::steady_clock::now();
    const BackupLoop::Result first = BackupLoop::sendAudiofiles(allMemos(store), &container);
    const double firstRound = since(start);
    const std::uint64_t firstBytes = first.bytesSent;

    start = std::chrono::steady_clock::now();
    const BackupLoop::Result second = BackupLoop::sendAudiofiles(allMemos(store), &container);
    const double secondRound = since(start);
    const std::uint64_t secondBytes = second.bytesSent;

    start = std::chrono::steady_clock::now();
    const int restored = restoreInto(store, container, false);
    const double restore = since(start);

    // A second device: its own data folder, empty, merging everything.
    const std::string home = std::getenv("XDG_DATA_HOME");
    ::setenv("XDG_DATA_HOME", (home + "/" + what + "-second-device").c_str(), 1);
    int merged = -1;
    double merge = 0;
    {
        GameUtils other;
        gDataManager = &other;
        start = std::chrono::steady_clock::now();
        merged = restoreInto(other, container, true);
        merge = since(start);
        gDataManager = &store;
    }
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);

    std::printf("%s backup-s %.2f second-round-s %.2f second-round-bytes %llu restore-s %.2f "
                "merge-s %.2f copied %d present %d restored %d merged %d first-round-mb %.1f\n",
                what, firstRound, secondRound, static_cast<unsigned long long>(secondBytes),
                restore, merge, first.copied, second.present, restored, merged,
                static_cast<double>(firstBytes) / 1e6);
    std::fflush(stdout);
    return first.copied == count && second.present == count && secondBytes == 0 &&
           restored == count && merged == count;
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
        WebDavDocuments dav(argv[4], argv[5], [password] {
            return Outcome<std::string>(password != nullptr ? password : "");
        });
        ok = roundTrip(store, dav, "webdav", count) && ok;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("rss-mb %.1f\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    gDataManager = nullptr;
    return ok ? 0 : 1;
}

// The durations tavrel-cli list shows, against real CAF files: a cached duration stands exactly
// while its file keeps its size, modification time and inode.
#include "TestHome.h"

#include "cli/DurationCache.h"
#include "platform/audio/CafWriter.h"
#include "platform/audio/LinearPCM.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using tavrel::cli::DurationCache;

namespace {

// A mono 16-bit take of `frames` frames at `rate` Hz, written whole under a new inode.
void writeTake(const std::string& path, double rate, UInt32 frames) {
    std::unique_ptr<tavrel::CafWriter> writer;
    ASSERT_EQ(tavrel::CafWriter::create(
                  path, tavrel::LinearPCM::describe(rate, 1, 16, false, false), true, &writer),
              0);
    const std::vector<SInt16> samples(frames, 1000);
    UInt32 packets = frames;
    ASSERT_EQ(writer->writePackets(0, &packets, frames * 2, samples.data()), 0);
    ASSERT_EQ(writer->close(), 0);
}

std::string contentsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct timespec modified(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mtim;
}

void setModified(const std::string& path, struct timespec when) {
    const struct timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class DurationCacheTest : public ::testing::Test {
  protected:
    tavrel::testing::TestHome home;
    std::vector<std::string> files;

    std::string cachePath() const { return home.filePath("cache/durations"); }

    // A whole listing as tavrel-cli makes it: checked ahead or not, each file handed on once
    // and in order, then saved.
    std::vector<std::optional<double>> listAll(bool ahead) {
        DurationCache cache(cachePath());
        if (ahead)
            cache.checkAhead();
        std::vector<std::optional<double>> seconds;
        cache.lookUp(std::vector<std::string_view>(files.begin(), files.end()),
                     [&](std::size_t i, std::optional<double> found) {
                         EXPECT_EQ(i, seconds.size()) << "handed on out of order";
                         seconds.push_back(found);
                     });
        cache.save(true);
        return seconds;
    }

    // Every cached duration set to `seconds`: a listing that shows it read no file.
    void forgeCache(double seconds) {
        std::istringstream lines(contentsOf(cachePath()));
        std::ostringstream forged;
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            std::string size, time, inode, old;
            fields >> size >> time >> inode >> old;
            forged << size << ' ' << time << ' ' << inode << ' ' << seconds
                   << line.substr(static_cast<std::size_t>(fields.tellg())) << '\n';
        }
        std::ofstream(cachePath(), std::ios::trunc) << forged.str();
    }
};

} // namespace

// Each change on its own, to some of enough files that several threads check them; the others
// keep their (forged) cached duration.
TEST_F(DurationCacheTest, AnEntryStandsWhileItsFileKeepsSizeTimeAndInode) {
    fs::create_directories(home.filePath("docs"));
    for (int i = 0; i < 2500; ++i)
        files.push_back(home.filePath("docs/take-" + std::to_string(i) + ".caf"));

    // The same bytes in place (same inode) with another header: what a change of size, time or
    // inode alone makes of a file.
    const auto rewriteInPlace = [](const std::string& path, double rate, UInt32 frames) {
        const std::string fresh = path + ".new";
        writeTake(fresh, rate, frames);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << contentsOf(fresh);
        fs::remove(fresh);
    };
    struct Change {
        const char* what;
        std::size_t file;
        std::function<void(const std::string&)> apply;
        std::optional<double> seconds; // what the listing shows afterwards
    };
    const std::vector<Change> changes = {
        {"time alone (a header rewritten in place, same size)", 3,
         [&](const std::string& path) {
             struct timespec when = modified(path);
             rewriteInPlace(path, 16000, 8000);
             when.tv_sec += 1;
             setModified(path, when);
         },
         0.5},
        {"size alone (longer, in place, the time put back)", 1300,
         [&](const std::string& path) {
             const struct timespec when = modified(path);
             rewriteInPlace(path, 8000, 12000);
             setModified(path, when);
         },
         1.5},
        {"inode alone (replaced by a file of the same size and time)", 2200,
         [&](const std::string& path) {
             const struct timespec when = modified(path);
             writeTake(path + ".new", 16000, 8000);
             setModified(path + ".new", when);
             fs::rename(path + ".new", path);
         },
         0.5},
        {"removed", 2499, [](const std::string& path) { fs::remove(path); }, std::nullopt},
    };

    for (const bool ahead : {true, false}) {
        SCOPED_TRACE(ahead ? "checked ahead" : "checked at the look-up");
        fs::remove_all(home.filePath("cache"));
        for (const std::string& file : files)
            writeTake(file, 8000, 8000);
        for (const std::optional<double>& seconds : listAll(ahead))
            ASSERT_EQ(seconds, 1.0);
        forgeCache(99);

        for (const Change& change : changes)
            change.apply(files[change.file]);
        for (int pass = 0; pass < 2; ++pass) {
            // The second pass reads the entries the first one wrote.
            SCOPED_TRACE(pass == 0 ? "first listing" : "second listing");
            const std::vector<std::optional<double>> seconds = listAll(ahead);
            ASSERT_EQ(seconds.size(), files.size());
            std::vector<bool> changed(files.size());
            for (const Change& change : changes) {
                EXPECT_EQ(seconds[change.file], change.seconds) << change.what;
                changed[change.file] = true;
            }
            std::size_t forged = 0;
            for (std::size_t i = 0; i < files.size(); ++i)
                forged += !changed[i] && seconds[i] == 99.0;
            EXPECT_EQ(forged, files.size() - changes.size());
        }
        // The removed file's entry is gone from the cache.
        EXPECT_EQ(contentsOf(cachePath()).find(files[2499]), std::string::npos);
    }
}

// A listing of some memos (one label) keeps the entries of the others when it saves what it read;
// a damaged line costs only that file's read; a file that is not a take has no duration.
TEST_F(DurationCacheTest, PartialListingsAndDamagedLinesKeepTheRest) {
    fs::create_directories(home.filePath("docs"));
    for (int i = 0; i < 4; ++i) {
        files.push_back(home.filePath("docs/take-" + std::to_string(i) + ".caf"));
        writeTake(files.back(), 8000, 8000 * (i + 1));
    }
    listAll(true);
    forgeCache(99);
    std::string text = contentsOf(cachePath());
    const std::size_t second = text.find('\n') + 1;
    text.replace(second, text.find(' ', second) - second, "x12"); // the second file's size
    std::ofstream(cachePath(), std::ios::trunc) << text;
    const std::string notATake = home.filePath("docs/notes.caf");
    std::ofstream(notATake) << "not a take\n";
    writeTake(files[2], 8000, 8000 * 5);

    {
        DurationCache cache(cachePath());
        const std::vector<std::optional<double>> seconds =
            cache.seconds({files[2], notATake, home.filePath("docs/gone.caf")});
        EXPECT_EQ(seconds, (std::vector<std::optional<double>>{5.0, std::nullopt, std::nullopt}));
        cache.save(false);
    }
    EXPECT_EQ(listAll(true), (std::vector<std::optional<double>>{99.0, 2.0, 5.0, 99.0}));
}

#pragma once

#include "platform/clouddocs/CloudDocuments.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tavrel {

class GameUtils;

// Rebuilds the memo library from the cloud copies, in two steps so that nothing is lost: every
// copy is first fetched into a staging folder of the restore's own; only when all arrived is the
// library replaced, the replaced files going to the Trash. A merge adds the copies the library
// lacks and changes nothing else. One restore at a time in the process (and the data folder's
// lock keeps other programs out). Free of Qt.
class CloudRestore {
  public:
    // A restore under way: its staging folder, and the library as it was when it started.
    // Ending it (destroying it) removes the staging folder and lets the next restore start.
    class Session {
      public:
        ~Session();
        Session(const Session&) = delete;
        Session& operator=(const Session&) = delete;
        const std::string& staging() const { return staging_; }

      private:
        friend class CloudRestore;
        Session() = default;
        std::string staging_;
        // (id, file) of each memo when the restore started: only these are replaced.
        std::set<std::pair<std::int32_t, std::string>> before_;
    };

    // Starts a restore of the library in `store`; failed (with the reason) when another
    // restore is under way or the staging folder cannot be made.
    static Outcome<std::unique_ptr<Session>> begin(GameUtils& store);
    static bool isUnderWay();

    struct Progress {
        std::size_t filesDone = 0;
        std::size_t filesTotal = 0;
        std::uint64_t bytesDone = 0;
        std::uint64_t bytesTotal = 0;
    };
    struct Fetched {
        std::vector<std::string> names;                          // fetched, in the order asked
        std::vector<std::pair<std::string, std::string>> failed; // name, reason
    };

    // Step 1, on a worker: fetches `files` from the container into the session's staging folder.
    // `progress` is called on the worker after each chunk and each file.
    static Fetched fetchAll(CloudDocuments& container,
                            const std::vector<CloudDocuments::Entry>& files, const Session& session,
                            const std::function<void(const Progress&)>& progress,
                            const std::atomic<bool>* stop = nullptr);

    // Step 2 of a replacing restore, on the main thread: the memos the library had when the
    // session began go to the Trash (files) and away (rows); memos filed since stay. Then each
    // staged file is filed as a memo (fileStaged). Returns the memos filed.
    static int replaceLibrary(GameUtils& store, const std::string& documents,
                              const Session& session, const std::vector<std::string>& names);

    // Step 2 of a merge: files the staged copies as memos beside the library's own.
    static int addToLibrary(GameUtils& store, const std::string& documents, const Session& session,
                            const std::vector<std::string>& names);

  private:
    // Moves each staged file into `documents` (under its own name, or the next free one) and
    // files it with the label, date and time its name carries (a name outside the memo file
    // rule gives "None" and the file's time). Labels the label table lacks are added.
    static int fileStaged(GameUtils& store, const std::string& documents, const Session& session,
                          const std::vector<std::string>& names);
};

} // namespace tavrel

#pragma once

#include "platform/cloud/CloudDocuments.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tavrel {

class GameUtils;

// Rebuilds the memo library from the cloud copies, in two steps so that nothing is lost: every
// copy is first fetched into a staging folder beside Documents; only when all arrived is the
// library replaced, the replaced files going to the Trash. Free of Qt.
class CloudRestore {
  public:
    // "<data folder>/restore-staging".
    static std::string stagingDirectory();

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

    // Step 1, on a worker: fetches `files` from the container into a fresh staging folder.
    // `progress` is called on the worker after each chunk and each file.
    static Fetched fetchAll(CloudDocuments& container,
                            const std::vector<CloudDocuments::Entry>& files,
                            const std::function<void(const Progress&)>& progress,
                            const std::atomic<bool>* stop = nullptr);

    // Step 2, on the main thread: the memo files of the library go to the Trash and their rows
    // are deleted, then each staged file is moved into `documents` and filed as a memo with the
    // label, date and time its name carries (a name that does not follow the memo file rule
    // gives label "None" and the date and time of the file). Returns the memos filed.
    static int replaceLibrary(GameUtils& store, const std::string& documents,
                              const std::vector<std::string>& names);

    // Removes the staging folder and what is in it.
    static void discardStaging();
};

} // namespace tavrel

#pragma once

#include "platform/log/Outcome.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavrel {

// The "Documents" folder of the user's cloud container: where memo copies live, flat. Every
// operation blocks and may take long (a server), so the app calls them off the main thread;
// one object is used by one thread at a time. Errors are given in plain words, never with
// credentials in them.
class CloudDocuments {
  public:
    virtual ~CloudDocuments();

    // What the container is, for the log: a folder path, or a URL without user or password.
    virtual std::string describe() const = 0;
    // What the container is, for people: "the backup folder /media/x", "the WebDAV server
    // cloud.example.org".
    virtual std::string describeToUser() const = 0;

    // Whether "Documents" exists; creates it with any missing folders above it.
    virtual bool documentsExists() = 0;
    virtual Outcome<> createDocuments() = 0;

    struct Entry {
        std::string name; // file name in Documents
        std::uint64_t size = 0;
        std::int64_t modified = 0; // seconds since the epoch; 0 when unknown
        bool sizeKnown = true;     // false when a server did not give it
    };
    // The files in Documents (not folders), in no set order.
    virtual Outcome<std::vector<Entry>> list() = 0;

    enum class CopyResult { Copied, Exists, Failed };
    // What a copy came to. A name that is taken is not a failure of the container (the caller
    // may try the next name), so it is a result of its own; both it and Failed say why.
    struct [[nodiscard]] CopyOutcome {
        CopyResult result = CopyResult::Failed;
        std::string error; // empty when Copied
        bool copied() const { return result == CopyResult::Copied; }
    };
    // Copies the local file to Documents/name: written under a temporary name and renamed into
    // place only when complete and on disk, never replacing a file that is there (Exists).
    virtual CopyOutcome copyIn(const std::string& localPath, const std::string& name) = 0;

    // Writes Documents/name to `localPath` (which must not exist; left absent on failure).
    // `progress` gets the bytes fetched so far, on the calling thread. The file is not synced:
    // its source stays in the container.
    virtual Outcome<> fetch(const std::string& name, const std::string& localPath,
                            const std::function<void(std::uint64_t bytes)>& progress) = 0;

    // Deletes Documents/name; a missing file is not an error.
    virtual Outcome<> remove(const std::string& name) = 0;

    // A flag that, once set, ends a transfer under way soon (it then fails with "stopped");
    // null for none. Set by the thread that uses the object, before it starts.
    virtual void setStopFlag(const std::atomic<bool>* stop) { (void)stop; }

  protected:
    // Opens the local file a copy is made from: a regular file, read-only. -1 with the reason.
    static int openSource(const std::string& localPath, std::string* error);
};

} // namespace tavrel

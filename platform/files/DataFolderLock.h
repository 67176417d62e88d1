#pragma once

#include <string>
#include <sys/types.h>

namespace tavrel {

// An exclusive lock on one data folder, held from acquire() for the life of the object, so that
// no two processes (the app, a second app, a command-line tool) ever write one library. It is an
// flock() on the file "instance.lock" in the folder, which also records the holder's process id;
// the kernel lets go of it when the process ends, however it ends.
class DataFolderLock {
  public:
    enum class Result { Acquired, Busy, Failed };

    explicit DataFolderLock(std::string folder);
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

    // Never waits. Busy: another process holds it (see holder()); Failed: see error().
    Result acquire();
    bool isHeld() const { return fd_ >= 0; }

    // After Busy: the process id the holder recorded, 0 when it has not recorded one yet.
    pid_t holder() const { return holder_; }
    // After Failed: what went wrong, in words.
    const std::string& error() const { return error_; }

    const std::string& path() const { return path_; }

    static constexpr const char* kFileName = "instance.lock";

  private:
    std::string folder_;
    std::string path_;
    int fd_ = -1;
    pid_t holder_ = 0;
    std::string error_;
};

} // namespace tavrel

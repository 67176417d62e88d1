#pragma once

#include <unistd.h>

namespace tavrel {

// Closes a file descriptor when the scope ends, whichever way it ends.
class FileCloser {
  public:
    explicit FileCloser(int fd) : fd_(fd) {}
    ~FileCloser() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;

  private:
    int fd_;
};

} // namespace tavrel

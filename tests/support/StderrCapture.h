/*
 * Points file descriptor 2 at an unnamed temporary file from construction on. text() puts the
 * saved stderr back and reads everything the file collected; the destructor restores stderr if
 * text() never ran and closes the file. A saved_ of -1 marks stderr as restored, which makes
 * restore() safe to call twice.
 */
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

// Collects what the process writes to stderr between construction and text(); the platform log
// writes there.
class StderrCapture {
  public:
    StderrCapture() {
        // Flushing first sends output already buffered in stdio to the real stderr, not into the
        // capture.
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        std::FILE* file = std::tmpfile();
        // The duplicate keeps the temporary file open after fclose, and tmpfile removes the file
        // once its last descriptor closes.
        fd_ = ::dup(::fileno(file));
        std::fclose(file);
        ::dup2(fd_, STDERR_FILENO);
    }
    ~StderrCapture() {
        restore();
        ::close(fd_);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    std::string text() {
        restore();
        std::string out;
        // After the writes, the shared offset sits at the end of the file, so it is moved back to
        // 0 before reading.
        char buffer[4096];
        ::lseek(fd_, 0, SEEK_SET);
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;)
            out.append(buffer, static_cast<size_t>(n));
        return out;
    }

  private:
    void restore() {
        if (saved_ < 0)
            return;
        // Flushing before the switch lets text still buffered in stdio land in the capture.
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }

    int saved_ = -1;
    int fd_ = -1;
};

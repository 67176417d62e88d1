#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrel {

// Random-access reads from an open file descriptor or a block of memory (the fuzzer's input).
// Reads never go past the end: a short read is a failure.
class ByteSource {
  public:
    static ByteSource fromFd(int fd, std::uint64_t size);
    // The same, with the file's first `headSize` bytes already read into `head`: reads that lie
    // within them are served from there, saving a system call per chunk header.
    static ByteSource fromFd(int fd, std::uint64_t size, const void* head, std::size_t headSize);
    static ByteSource fromMemory(const void* data, std::size_t size);

    std::uint64_t size() const { return size_; }
    bool readAt(std::uint64_t offset, void* out, std::size_t count) const;

  private:
    int fd_ = -1;
    const unsigned char* data_ = nullptr;
    std::uint64_t size_ = 0;
    const unsigned char* head_ = nullptr;
    std::size_t headSize_ = 0;
};

} // namespace tavrel

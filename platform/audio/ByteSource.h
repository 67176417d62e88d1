#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrel {

// Random-access reads from an open file descriptor or a block of memory (the fuzzer's input).
// Reads never go past the end: a short read is a failure.
class ByteSource {
  public:
    static ByteSource fromFd(int fd, std::uint64_t size);
    static ByteSource fromMemory(const void* data, std::size_t size);

    std::uint64_t size() const { return size_; }
    bool readAt(std::uint64_t offset, void* out, std::size_t count) const;

  private:
    int fd_ = -1;
    const unsigned char* data_ = nullptr;
    std::uint64_t size_ = 0;
};

} // namespace tavrel

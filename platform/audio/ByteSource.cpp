/*
 * Reads byte ranges either from memory or by `pread` on a descriptor, serving reads that fit in a
 * prefetched head from memory.
 */
#include "ByteSource.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace tavrel {

ByteSource ByteSource::fromFd(int fd, std::uint64_t size) {
    ByteSource s;
    s.fd_ = fd;
    s.size_ = size;
    return s;
}

ByteSource ByteSource::fromFd(int fd, std::uint64_t size, const void* head, std::size_t headSize) {
    ByteSource s = fromFd(fd, size);
    s.head_ = static_cast<const unsigned char*>(head);
    s.headSize_ = headSize;
    return s;
}

ByteSource ByteSource::fromMemory(const void* data, std::size_t size) {
    ByteSource s;
    s.data_ = static_cast<const unsigned char*>(data);
    s.size_ = size;
    return s;
}

bool ByteSource::readAt(std::uint64_t offset, void* out, std::size_t count) const {
    // Written as `count > size_ - offset`, the check cannot overflow the way `offset + count`
    // could.
    if (offset > size_ || count > size_ - offset)
        return false;
    if (count == 0)
        return true;
    if (data_) {
        std::memcpy(out, data_ + offset, count);
        return true;
    }
    // The head is used only when the whole range fits inside it; a read that straddles its end
    // goes to `pread`.
    if (head_ != nullptr && offset + count <= headSize_) {
        std::memcpy(out, head_ + offset, count);
        return true;
    }
    auto* dst = static_cast<unsigned char*>(out);
    while (count > 0) {
        // The loop retries on EINTR and continues after short reads; a return of 0 (end of file)
        // counts as failure.
        ssize_t n = ::pread(fd_, dst, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        dst += n;
        offset += static_cast<std::uint64_t>(n);
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace tavrel

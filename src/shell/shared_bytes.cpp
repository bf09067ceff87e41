/*
 * Keeps the descriptor inside a reference-counted File whose destructor closes it. adopt hands
 * ownership to the first SharedBytes, and run makes further views of the same File, so the file
 * closes only with the last view. read takes bytes with pread at offset_ plus the position, which
 * leaves the file's own position untouched.
 */
#include "shell/shared_bytes.hpp"

#include <unistd.h>

#include <cerrno>

namespace shell {

struct SharedBytes::File {
  explicit File(int f) : fd(f) {}
  ~File() {
    if (fd >= 0) ::close(fd);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  int fd;
};

SharedBytes SharedBytes::adopt(int fd, std::size_t offset, std::size_t size) {
  SharedBytes out;
  out.file_ = std::make_shared<const File>(fd);
  out.offset_ = offset;
  out.size_ = size;
  return out;
}

SharedBytes SharedBytes::run(std::size_t offset, std::size_t size) const {
  SharedBytes out;
  out.file_ = file_;
  out.offset_ = offset;
  out.size_ = size;
  return out;
}

int SharedBytes::fd() const { return file_ ? file_->fd : -1; }

bool SharedBytes::read(std::size_t at, std::uint8_t* into, std::size_t count) const {
  // The test is written as count > size_ - at so that at plus count cannot overflow. For example,
  // with size 10, at 8 and count 3 it fails.
  if (at > size_ || count > size_ - at) return false;
  if (count == 0) return true;
  if (!file_) return false;
  std::size_t from = offset_ + at;
  while (count > 0) {
    ssize_t got = ::pread(file_->fd, into, count, off_t(from));
    // A read cut short by a signal is retried. Zero bytes means the file ended before the run did,
    // and that is a failure.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into += got;
    from += std::size_t(got);
    count -= std::size_t(got);
  }
  return true;
}

std::optional<Bytes> SharedBytes::copy() const {
  Bytes out(size_);
  // An empty run gives an empty vector, not nothing, because read returns true for a zero count.
  if (!read(0, out.data(), out.size())) return std::nullopt;
  return out;
}

}  // namespace shell

#include "shell/new_file.hpp"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "shell/download_names.hpp"
#include "shell/os_error.hpp"

namespace shell {
namespace {

using R = Result<Nothing>;

// Numbered names tried before giving up on a folder full of them.
constexpr unsigned kMaxNumber = 9999;
// Bytes written between two requests to the disk to start writing them back.
constexpr std::uint64_t kWritebackStep = 8u << 20;

std::string hidden_name() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = ".pellmoran-";
  for (int i = 0; i < 6; ++i) name += kChars[g_random_int_range(0, sizeof kChars - 1)];
  return name;
}

void close_quietly(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

Result<Nothing> write_all(int fd, const std::uint8_t* data, std::size_t size, const WriteFn& write_fn) {
  while (size > 0) {
    ssize_t n = write_fn ? write_fn(fd, data, size) : ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return R::fail(os_error_text(errno));
    }
    if (n == 0) return R::fail("failed to write whole buffer");
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return Nothing{};
}

Result<Nothing> ensure_folder(const std::string& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return Nothing{};
    return R::fail("The download folder " + folder + " is not a folder");
  }
  if (folder.empty() || folder.find('\0') != std::string::npos) return R::fail(os_error_text(ENOENT));
  if (g_mkdir_with_parents(folder.c_str(), 0777) != 0) {
    const int e = errno;
    return R::fail("The download folder " + folder + " does not exist and could not be created: " + os_error_text(e));
  }
  return Nothing{};
}

Result<NewFile> NewFile::create(const std::string& folder, bool nameless) {
  using RF = Result<NewFile>;
  if (folder.find('\0') != std::string::npos) return RF::fail("nul byte found in provided data");
  NewFile f;
  f.folder_ = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  f.dir_ = ::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (f.dir_ < 0) return RF::fail(os_error_text(errno));
  // A file without a name needs /proc to be given one at the end.
  if (nameless && ::access("/proc/self/fd", F_OK) == 0) {
    f.fd_ = ::openat(f.dir_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (f.fd_ >= 0) return f;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) return RF::fail(os_error_text(errno));
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = hidden_name();
    f.fd_ = ::openat(f.dir_, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (f.fd_ >= 0) {
      f.temp_ = std::move(name);
      return f;
    }
    if (errno != EEXIST) return RF::fail(os_error_text(errno));
  }
  return RF::fail(os_error_text(EEXIST));
}

NewFile::NewFile(NewFile&& o) noexcept { *this = std::move(o); }

NewFile& NewFile::operator=(NewFile&& o) noexcept {
  if (this == &o) return *this;
  discard();
  folder_ = std::move(o.folder_);
  dir_ = std::exchange(o.dir_, -1);
  fd_ = std::exchange(o.fd_, -1);
  keep_ = std::exchange(o.keep_, -1);
  temp_ = std::move(o.temp_);
  o.temp_.clear();
  placed_ = std::exchange(o.placed_, false);
  written_ = std::exchange(o.written_, 0);
  flushed_ = std::exchange(o.flushed_, 0);
  return *this;
}

NewFile::~NewFile() { discard(); }

void NewFile::discard() {
  close_quietly(fd_);
  close_quietly(keep_);
  if (!temp_.empty() && !placed_ && dir_ >= 0) ::unlinkat(dir_, temp_.c_str(), 0);
  temp_.clear();
  close_quietly(dir_);
}

Result<Nothing> NewFile::write(const std::uint8_t* data, std::size_t size) {
  if (fd_ < 0) return R::fail(os_error_text(EBADF));
  auto done = write_all(fd_, data, size);
  if (!done) return done;
  written_ += size;
  // The disk starts on what has been written while more arrives, so that the
  // flush at the end has little left to wait for.
  if (written_ - flushed_ >= kWritebackStep) {
    (void)::sync_file_range(fd_, static_cast<off_t>(flushed_), static_cast<off_t>(written_ - flushed_),
                            SYNC_FILE_RANGE_WRITE);
    flushed_ = written_;
  }
  return Nothing{};
}

Result<Nothing> NewFile::finish(std::optional<mode_t> mode) {
  if (fd_ < 0) return R::fail(os_error_text(EBADF));
  if (::fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS) return R::fail(os_error_text(errno));
  if (mode) (void)::fchmod(fd_, *mode & 07777);
  if (temp_.empty()) {
    keep_ = std::exchange(fd_, -1);  // the only handle of a file without a name
    return Nothing{};
  }
  // A failed close can be the first news of a failed write (network file systems).
  const int rc = ::close(std::exchange(fd_, -1));
  if (rc != 0 && errno != EINTR) return R::fail(os_error_text(errno));
  return Nothing{};
}

bool NewFile::link_as(const std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(keep_);
  return ::linkat(AT_FDCWD, self.c_str(), dir_, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

Result<std::string> NewFile::place(const std::string& name) {
  using RS = Result<std::string>;
  if (fd_ >= 0 || (temp_.empty() && keep_ < 0) || placed_) return RS::fail(os_error_text(EBADF));
  if (temp_.empty()) {
    // A name of its own first, then over the old file in one step.
    for (int attempt = 0; temp_.empty() && attempt < 100; ++attempt) {
      std::string hidden = hidden_name();
      if (link_as(hidden)) temp_ = std::move(hidden);
      else if (errno != EEXIST) return RS::fail(os_error_text(errno));
    }
    if (temp_.empty()) return RS::fail(os_error_text(EEXIST));
    close_quietly(keep_);
  }
  if (::renameat(dir_, temp_.c_str(), dir_, name.c_str()) != 0) return RS::fail(os_error_text(errno));
  placed_ = true;
  return folder_ + name;
}

Result<std::string> NewFile::place_free(const std::string& name) {
  using RS = Result<std::string>;
  if (fd_ >= 0 || (temp_.empty() && keep_ < 0) || placed_) return RS::fail(os_error_text(EBADF));
  for (unsigned n = 0; n <= kMaxNumber; ++n) {
    const std::string candidate = numbered_name(name, n);
    if (temp_.empty()) {
      // Linking fails when the name is taken: the claim and the placing are one step.
      if (link_as(candidate)) {
        placed_ = true;
        close_quietly(keep_);
        return folder_ + candidate;
      }
      if (errno == EEXIST) continue;
      return RS::fail(os_error_text(errno));
    }
    if (::renameat2(dir_, temp_.c_str(), dir_, candidate.c_str(), RENAME_NOREPLACE) == 0) {
      placed_ = true;
      return folder_ + candidate;
    }
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) return RS::fail(os_error_text(errno));
    // A file system without the no-replace rename: a second link fails when the
    // name is taken ...
    if (::linkat(dir_, temp_.c_str(), dir_, candidate.c_str(), 0) == 0) {
      ::unlinkat(dir_, temp_.c_str(), 0);
      placed_ = true;
      return folder_ + candidate;
    }
    if (errno == EEXIST) continue;
    // ... and one without links: the name is claimed by creating it, then replaced.
    const int claim = ::openat(dir_, candidate.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (claim < 0) {
      if (errno == EEXIST) continue;
      return RS::fail(os_error_text(errno));
    }
    ::close(claim);
    if (::renameat(dir_, temp_.c_str(), dir_, candidate.c_str()) != 0) {
      const int e = errno;
      ::unlinkat(dir_, candidate.c_str(), 0);
      return RS::fail(os_error_text(e));
    }
    placed_ = true;
    return folder_ + candidate;
  }
  return RS::fail(os_error_text(EEXIST));
}

}  // namespace shell

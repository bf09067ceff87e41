#include "state/files.hpp"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "state/instance.hpp"
#include "state/os_error.hpp"

namespace state {
namespace {

constexpr const char* kNulInData = "nul byte found in provided data";
constexpr const char* kOpener = "xdg-open";

bool has_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

bool is_executable_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

shell::Result<shell::Nothing> write_shared(int fd, const shell::SharedBytes& data) {
  using R = shell::Result<shell::Nothing>;
  std::size_t done = 0;
  // The kernel copies from the shared memory to the file, without the bytes passing through here.
  while (done < data.size()) {
    off_t from = off_t(data.offset() + done);
    ssize_t n = ::sendfile(fd, data.fd(), &from, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EINVAL || errno == ENOSYS) && done == 0) break;
    if (n < 0) return R::fail(os_error_text(errno));
    if (n == 0) return R::fail("failed to write whole buffer");
    done += std::size_t(n);
  }
  std::vector<std::uint8_t> piece;
  while (done < data.size()) {
    const std::size_t count = std::min<std::size_t>(data.size() - done, 1u << 20);
    piece.resize(count);
    if (!data.read(done, piece.data(), count)) return R::fail(os_error_text(errno ? errno : EIO));
    R written = write_all(fd, piece.data(), count);
    if (!written) return written;
    done += count;
  }
  return shell::Nothing{};
}

namespace {

shell::Result<shell::Nothing> write_payload(int fd, const shell::Payload& data) {
  if (const auto* bytes = std::get_if<shell::Bytes>(&data)) return write_all(fd, bytes->data(), bytes->size());
  return write_shared(fd, std::get<shell::SharedBytes>(data));
}

}  // namespace

shell::Result<shell::Nothing> save_file(const std::string& path, const shell::Payload& data) {
  using R = shell::Result<shell::Nothing>;
  if (has_nul(path)) return R::fail(kNulInData);
  if (path.empty()) return R::fail(os_error_text(ENOENT));
  // An existing file is opened first: the answers for a folder or a file that
  // may not be written are the system's, and its permissions are kept.
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0 && errno != ENOENT) return R::fail(os_error_text(errno));
  struct stat info {};
  if (fd >= 0 && ::fstat(fd, &info) != 0) {
    const int e = errno;
    ::close(fd);
    return R::fail(os_error_text(e));
  }
  const bool existed = fd >= 0;
  // A device or a pipe is written as it is.
  const bool regular = !existed || S_ISREG(info.st_mode);

  // The bytes go to a new file beside the final name, which takes the name
  // only once they are all written: a failure leaves an existing file as it
  // was and no file where there was none, never a partly written one.
  char* real = existed ? ::realpath(path.c_str(), nullptr) : nullptr;
  const std::string target = real ? real : path;
  std::free(real);
  const auto slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  auto file = regular ? shell::NewFile::create(folder) : shell::Result<shell::NewFile>::fail("");
  if (!file) {
    if (!existed) return R::fail(file.error());  // the folder is missing or takes no file
    // A folder that takes no new file while the file itself may be written:
    // written in place.
    if (regular && ::ftruncate(fd, 0) != 0) {
      const int t = errno;
      ::close(fd);
      return R::fail(os_error_text(t));
    }
    R written = write_payload(fd, data);
    const int c = ::close(fd) != 0 ? errno : 0;
    if (c != 0 && written.ok() && c != EINTR) return R::fail(os_error_text(c));
    return written;
  }
  if (fd >= 0) ::close(fd);
  R written = write_payload(file.value().fd(), data);
  if (written.ok()) written = file.value().finish(existed ? std::optional<mode_t>(info.st_mode) : std::nullopt);
  if (written.ok()) {
    auto placed = file.value().place(base);
    if (!placed) written = R::fail(placed.error());
  }
  return written;
}

shell::Result<bool> file_exists(const std::string& path) {
  if (has_nul(path)) return false;
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

std::string find_in_path(const std::string& program, const std::string& search_path) {
  std::string_view rest = search_path;
  while (true) {
    std::size_t colon = rest.find(':');
    std::string_view folder = rest.substr(0, colon);
    if (!folder.empty()) {
      std::string candidate(folder);
      if (candidate.back() != '/') candidate += '/';
      candidate += program;
      if (is_executable_file(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) return {};
    rest.remove_prefix(colon + 1);
  }
}

shell::Result<shell::Nothing> spawn_explorer(const std::string& path) {
  using R = shell::Result<shell::Nothing>;
  if (has_nul(path)) return R::fail(kNulInData);
  std::string search_path;
  if (const char* env = std::getenv("PATH")) {
    search_path = env;
  } else {
    // PATH unset: the system's default search path.
    std::size_t n = ::confstr(_CS_PATH, nullptr, 0);
    if (n > 0) {
      search_path.resize(n);
      ::confstr(_CS_PATH, search_path.data(), n);
      search_path.resize(n - 1);
    }
  }
  std::string program = find_in_path(kOpener, search_path);
  if (program.empty()) return R::fail("program not found");
  return spawn_detached(program, {kOpener, path}, current_environment());
}

shell::Result<shell::Nothing> open_folder(const std::string& path) { return spawn_explorer(path); }

shell::Result<shell::Nothing> open_file(const std::string& path) { return spawn_explorer(path); }

}  // namespace state

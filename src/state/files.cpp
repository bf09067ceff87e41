#include "state/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

shell::Result<shell::Nothing> write_all(int fd, const std::uint8_t* data, std::size_t size,
                                        const WriteFn& write_fn) {
  using R = shell::Result<shell::Nothing>;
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
  return shell::Nothing{};
}

shell::Result<shell::Nothing> save_file(const std::string& path, const std::vector<std::uint8_t>& data) {
  using R = shell::Result<shell::Nothing>;
  if (has_nul(path)) return R::fail(kNulInData);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return R::fail(os_error_text(errno));
  R written = write_all(fd, data.data(), data.size());
  // A failed close can be the first news of a failed write (network file systems).
  if (::close(fd) != 0 && written.ok() && errno != EINTR) return R::fail(os_error_text(errno));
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

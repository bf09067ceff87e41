/*
 * Opens a file the user chose, keeps that descriptor and records the file's size and modification
 * time. FileGrants maps random hex ids to these open files, one map per process guarded by one
 * mutex and keyed by the owning window. add first sweeps idle grants that nothing holds, then
 * enforces the per-owner cap and issues an id. range checks the owner and the bounds, refreshes
 * the grant's use time and returns a slice together with the chosen state. changed_since_chosen
 * then runs fstat on that same descriptor, so a request can refuse a file altered after it was
 * chosen. release drops a grant.
 */
#include "shell/file_grants.hpp"

#include <fcntl.h>
#include <glib.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "shell/os_error.hpp"

namespace shell {
namespace {

std::int64_t modified_ns(const struct stat& st) {
  // Example: tv_sec 2 and tv_nsec 5 give 2000000005.
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

std::string display_name(const std::string& path) {
  // Only the base name, converted for display, so a failure message never carries the directory
  // path.
  gchar* name = g_filename_display_basename(path.c_str());
  std::string out = name ? name : "";
  g_free(name);
  return out;
}

// 128 random bits as hex: a grant no script can guess.
std::optional<std::string> new_grant_id() {
  unsigned char bytes[16];
  // RAND_bytes answers 1 on success; there is no fallback source, so a failure means no grant.
  if (RAND_bytes(bytes, sizeof bytes) != 1) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (unsigned char b : bytes) {
    id += kHex[b >> 4];
    id += kHex[b & 15];
  }
  return id;
}

}  // namespace

Result<ChosenFile> open_chosen_file(const std::string& path) {
  using R = Result<ChosenFile>;
  const std::string name = display_name(path);
  // O_NONBLOCK: a named pipe would otherwise hold the open until a writer came,
  // and the open runs on the main thread. It changes nothing for a regular file.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return R::fail(name + ": " + os_error_text(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // errno is saved first because close may overwrite it.
    const int e = errno;
    ::close(fd);
    return R::fail(name + ": " + os_error_text(e));
  }
  // Directories, pipes and devices are refused; only a regular file has a meaningful st_size to
  // range over.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return R::fail(name + " is not a file");
  }
  ChosenFile chosen;
  chosen.state = ChosenFileState{name, static_cast<std::uint64_t>(st.st_size), modified_ns(st)};
  // From here the descriptor belongs to chosen.file, which is why there is no close on this path.
  chosen.file = SharedBytes::adopt(fd, 0, static_cast<std::size_t>(st.st_size));
  return chosen;
}

std::string changed_text(const ChosenFileState& chosen) {
  return "the file " + chosen.name + " has changed since it was chosen";
}

std::optional<std::string> changed_since_chosen(const FileRange& range) {
  struct stat st {};
  // fstat on the open descriptor, not the path, so it checks the very file that was chosen even if
  // its path was renamed or replaced.
  if (::fstat(range.bytes.fd(), &st) != 0) return range.chosen.name + ": " + os_error_text(errno);
  if (static_cast<std::uint64_t>(st.st_size) != range.chosen.size || modified_ns(st) != range.chosen.modified_ns)
    return changed_text(range.chosen);
  return std::nullopt;
}

FileGrants::FileGrants(std::chrono::milliseconds idle, std::size_t per_owner) : idle_(idle), per_owner_(per_owner) {}

const std::shared_ptr<FileGrants>& FileGrants::process() {
  // A function-local static, created on the first call with thread-safe initialization.
  static const std::shared_ptr<FileGrants> grants = std::make_shared<FileGrants>();
  return grants;
}

void FileGrants::sweep_locked(std::chrono::steady_clock::time_point now) {
  // Left by a page that went away: unused for the idle time, and no request holds it.
  std::erase_if(grants_, [&](const auto& g) { return now - g.second.used >= idle_ && g.second.file.file.holders() <= 1; });
}

Result<std::string> FileGrants::add(const std::string& owner, ChosenFile file) {
  using R = Result<std::string>;
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(m_);
  // Sweeping first keeps stale grants from counting against the cap.
  sweep_locked(now);
  std::size_t held = 0;
  for (const auto& [id, g] : grants_) held += g.owner == owner ? 1 : 0;
  // With the default of 64, an owner can hold at most 64 grants at once.
  if (held >= per_owner_) return R::fail("too many chosen files are still open; let an upload end first");
  auto id = new_grant_id();
  if (!id) return R::fail("the chosen file could not be granted: no random bytes");
  grants_.emplace(*id, Entry{owner, std::move(file), now});
  return *id;
}

Result<FileRange> FileGrants::range(const std::string& owner, const std::string& grant, std::uint64_t offset,
                                    std::uint64_t length) {
  using R = Result<FileRange>;
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(m_);
  auto it = grants_.find(grant);
  // Another window's grant is as unknown to this one as one never made.
  if (it == grants_.end() || it->second.owner != owner) return R::fail("invalid request body: no such chosen file");
  Entry& e = it->second;
  const std::uint64_t size = e.file.state.size;
  // Written so it cannot overflow: offset is checked first, so size - offset never wraps. With
  // size 100, offset 90 and length 20, 20 > 10 is refused; offset 100 with length 0 passes as an
  // empty range.
  if (offset > size || length > size - offset)
    return R::fail("invalid request body: the range lies beyond the end of " + e.file.state.name);
  // Only a valid range refreshes the use time, which keeps the grant out of the sweep.
  e.used = now;
  return FileRange{e.file.file.run(static_cast<std::size_t>(offset), static_cast<std::size_t>(length)), e.file.state};
}

bool FileGrants::release(const std::string& owner, const std::string& grant) {
  std::lock_guard lock(m_);
  auto it = grants_.find(grant);
  // Another owner's grant answers false, exactly like an unknown id, and stays in place.
  if (it == grants_.end() || it->second.owner != owner) return false;
  grants_.erase(it);
  return true;
}

std::size_t FileGrants::size() const {
  std::lock_guard lock(m_);
  return grants_.size();
}

}  // namespace shell

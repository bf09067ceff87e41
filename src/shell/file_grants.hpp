#pragma once
// Files the user chose in the system's file picker for the page to send (the
// body of an upload). The shell opens the chosen file read-only at once and
// hands the page an opaque grant, never the path: a script of the page can
// send only what the user picked. A request body then names a range of the
// file ({grant, offset, length}), and the shell reads it as the request goes
// out, so the bytes never pass through the page.
//
// A grant is the window's that asked for it (another window's page cannot
// name it) and lasts until the page releases it, its upload over; one that
// nothing has used for the idle time (left by a page that went away) goes
// when the next file is chosen. A request that holds a range keeps the file
// open until it ends, released or not.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/result.hpp"
#include "shell/shared_bytes.hpp"

namespace shell {

// What a file was when it was chosen: a request sends its bytes only while
// it is still so.
struct ChosenFileState {
  std::string name;             // its display name, for messages
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;  // its last change
};

// A file just chosen, open for reading.
struct ChosenFile {
  SharedBytes file;  // the whole file (the descriptor is closed with the last copy)
  ChosenFileState state;
};

// Opens the file at `path` read-only: it must be a regular file. The failure
// names the file by its name alone (the page never learns the path).
Result<ChosenFile> open_chosen_file(const std::string& path);

// A range of a granted file, as a request body sends it.
struct FileRange {
  SharedBytes bytes;
  ChosenFileState chosen;
};

// Whether the file behind `range` is still as it was chosen; the text that
// says it is not ("the file NAME has changed since it was chosen").
std::optional<std::string> changed_since_chosen(const FileRange& range);
std::string changed_text(const ChosenFileState& chosen);

class FileGrants {
 public:
  explicit FileGrants(std::chrono::milliseconds idle = std::chrono::minutes(10), std::size_t per_owner = 64);

  // The grants of the process, which the dialog and HTTP facilities share.
  static const std::shared_ptr<FileGrants>& process();

  // Grants `file` to `owner` (a window's label): the grant's id, or the
  // refusal when the owner holds too many already.
  Result<std::string> add(const std::string& owner, ChosenFile file);
  // The bytes from `offset`, `length` of them, of a grant of `owner`; refused
  // for an unknown or released grant, another owner's, or a range beyond the
  // file as it was chosen.
  Result<FileRange> range(const std::string& owner, const std::string& grant, std::uint64_t offset,
                          std::uint64_t length);
  // Ends a grant of `owner`: false when there was none of that id.
  bool release(const std::string& owner, const std::string& grant);

  std::size_t size() const;

 private:
  struct Entry {
    std::string owner;
    ChosenFile file;
    std::chrono::steady_clock::time_point used;
  };
  void sweep_locked(std::chrono::steady_clock::time_point now);

  const std::chrono::milliseconds idle_;
  const std::size_t per_owner_;
  mutable std::mutex m_;
  std::map<std::string, Entry> grants_;
};

}  // namespace shell

#pragma once
// A file written beside its final name, which takes that name only once it is
// whole: whatever stops the writing (a failure, a cancel, the end of the
// process) leaves no half file under any name, and an old file of that name
// stays as it was.
//
// Where the file system allows it the file has no name at all while it is
// written (O_TMPFILE): nothing is left behind even by a crash. Elsewhere it
// is written under a short hidden name in the same folder (".pellmoran-XXXXXX"),
// removed on failure, so the final name may use all 255 bytes a name may have.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "shell/result.hpp"

namespace shell {

// Writes all `size` bytes to `fd`, continuing after partial writes and retrying
// interrupted ones. A write that accepts zero bytes ends with "failed to write
// whole buffer"; any failed write stops with the system error text. `write_fn`
// stands in for write(2) in tests.
using WriteFn = std::function<ssize_t(int fd, const void* buf, std::size_t count)>;
Result<Nothing> write_all(int fd, const std::uint8_t* data, std::size_t size, const WriteFn& write_fn = {});

// Creates `folder` and the folders above it when it does not exist, as a file
// manager's Downloads folder would be. The failure names the folder.
Result<Nothing> ensure_folder(const std::string& folder);

class NewFile {
 public:
  // A new, empty file in `folder` (which must exist), open for writing.
  // `nameless` false writes under a hidden name even where the file system
  // could do without (as on one that cannot; for tests).
  static Result<NewFile> create(const std::string& folder, bool nameless = true);

  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&& other) noexcept;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile();  // discards the file unless it was placed

  int fd() const { return fd_; }
  // Writes all bytes, continuing after partial writes ("failed to write whole
  // buffer" when the system takes none).
  Result<Nothing> write(const std::uint8_t* data, std::size_t size);
  std::uint64_t written() const { return written_; }

  // Flushes the bytes to the disk and closes the file, with the permissions
  // `mode` when given (else those of a new file); a failure here (a full disk,
  // a network file system's late refusal) is a failure of the writing.
  Result<Nothing> finish(std::optional<mode_t> mode = std::nullopt);

  // Gives the finished file the name `name` in its folder, replacing a file of
  // that name. Answers the full path.
  Result<std::string> place(const std::string& name);
  // Gives it the first free of `name`, "base (1).ext", "base (2).ext", ...
  // (numbered_name): the name is taken atomically, so two files placed at
  // once under the same name end under two names. Answers the full path.
  Result<std::string> place_free(const std::string& name);

  const std::string& folder() const { return folder_; }

 private:
  NewFile() = default;
  // Links the file under `name`; false with errno EEXIST when that is taken.
  bool link_as(const std::string& name);
  void discard();

  std::string folder_;   // as given, ending in "/"
  int dir_ = -1;         // the folder
  int fd_ = -1;          // the file, open for writing until finish()
  int keep_ = -1;        // the file after finish() until placed (O_TMPFILE only)
  std::string temp_;     // the hidden name, when the file has one
  bool placed_ = false;
  std::uint64_t written_ = 0;
  std::uint64_t flushed_ = 0;  // written back as far as this, or under way
};

}  // namespace shell

#pragma once
// Writing downloaded bytes to disk, testing a path, and handing a path to the
// desktop's file manager.
//
// Paths are used as given: no normalisation, no expansion, no check that they
// lie inside any particular folder; a relative path is resolved against the
// process's current folder.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shell/new_file.hpp"
#include "shell/result.hpp"
#include "shell/shared_bytes.hpp"

namespace state {

// Creates the file at `path`, or replaces the whole content of an existing one
// (its permissions stay), with all of `data`. Folders on the way are not
// created. The bytes are written to a new file in the same folder, which takes
// the name only once they are all on disk: a failure (opening, writing, a full
// disk) leaves an existing file untouched and no file where there was none.
// Only in a folder that takes no new file while the file itself is writable are
// the bytes written in place. Bytes kept in shared memory are copied into the
// file by the kernel.
shell::Result<shell::Nothing> save_file(const std::string& path, const shell::Payload& data);

// Writes the run into `fd` at its current position: by sendfile(2), or read
// and written piece by piece where the kernel cannot copy between the two.
shell::Result<shell::Nothing> write_shared(int fd, const shell::SharedBytes& data);

// Whether `path` names something on disk (a file or a folder), following
// symbolic links. Every failure, a dangling link and a path with a NUL included,
// answers false.
shell::Result<bool> file_exists(const std::string& path);

// Both open the path in the file manager through `spawn_explorer`; they answer
// once the program has started and do not observe what it does with the path.
shell::Result<shell::Nothing> open_folder(const std::string& path);
shell::Result<shell::Nothing> open_file(const std::string& path);

// Starts the desktop's opener, `xdg-open`, found through PATH, with `path` as
// its single argument (an argument vector, no shell). Not waited for, and no
// zombie is left behind. "program not found" when it is on no PATH folder.
shell::Result<shell::Nothing> spawn_explorer(const std::string& path);

// The full path of `program` in the folders of `search_path` (PATH's syntax;
// empty entries, which would mean the current folder, are skipped), or an
// empty text when no folder holds an executable file of that name.
std::string find_in_path(const std::string& program, const std::string& search_path);

// Writes all bytes to a file descriptor (shell/new_file.hpp).
using shell::write_all;
using shell::WriteFn;

}  // namespace state

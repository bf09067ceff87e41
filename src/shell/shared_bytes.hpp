#pragma once
// Bytes that stay where a large call brought them: a run of a file (the sealed
// shared memory the page's web process wrote). The file stays open while any
// copy exists; a command reads the run, or has the kernel copy it to a file,
// only when it needs it, so the bytes are never copied into the call.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace shell {

using Bytes = std::vector<std::uint8_t>;

class SharedBytes {
 public:
  SharedBytes() = default;
  // Takes the descriptor (it is closed with the last copy) and names a run of it.
  static SharedBytes adopt(int fd, std::size_t offset, std::size_t size);
  // Another run of the same file.
  SharedBytes run(std::size_t offset, std::size_t size) const;

  std::size_t size() const { return size_; }
  // The file and where the run begins in it; -1 for an empty SharedBytes.
  int fd() const;
  std::size_t offset() const { return offset_; }

  // Reads `count` bytes from `at` within the run; false when the file cannot give them.
  bool read(std::size_t at, std::uint8_t* into, std::size_t count) const;
  // The whole run in memory, or nothing when the file cannot give it.
  std::optional<Bytes> copy() const;
  // How many SharedBytes hold the file open (this one among them).
  long holders() const { return file_.use_count(); }

 private:
  struct File;
  std::shared_ptr<const File> file_;
  std::size_t offset_ = 0;
  std::size_t size_ = 0;
};

// A byte argument of a command: bytes in memory, or a run in shared memory.
using Payload = std::variant<Bytes, SharedBytes>;

inline std::size_t payload_size(const Payload& p) {
  return std::visit([](const auto& v) { return v.size(); }, p);
}

}  // namespace shell

#pragma once
// The outgoing-HTTP facility's engine, usable without a window: requests are
// checked against the call's URL scopes, performed with libcurl on blocking
// threads, and their bodies streamed to the reader block by block through a
// bounded buffer.
//
// Ids and their lifetime:
//   fetch        -> request id; the request is only recorded, nothing connects.
//   send(id)     -> the request id leaves the table; a transfer starts. When the
//                   final response head arrives, the transfer gets a body id.
//   read_body    -> the next block; the body id leaves the table when the end or
//                   a failure has been read.
//   cancel_body  -> the body id leaves the table and the transfer stops.
//   cancel(id)   -> an unsent request leaves the table; a transfer still waiting
//                   for its head stops and its send fails.
//   send_with_first_block(id) -> send, then the first read_body, answered
//                   together: a small body arrives whole with its head.
// A request with `saveTo` (a download) writes the body of a successful answer
// (2xx) into a new file in the named folder instead: its head is answered once
// every byte is on disk and the file has its name (or with the failure, and
// then no file is left under any name), with an empty body; until then a
// cancel of the request stops the transfer and discards the file. Any other
// answer (an error of the service) is read as usual.
// A request body may be a range of a file the user chose (`data`: {grant,
// offset, length}, see shell/file_grants.hpp): it is read from the file as it
// is sent, and the request fails when the file is no longer as it was chosen.
// Once the last bytes of a request's body have gone out, the request is the
// server's: a cancel no longer stops it (cancel answers false) and its answer
// follows as usual, so that what the server did is known.
// A request that is recorded but never sent, and a body nobody reads, are
// dropped once they have been idle for the idle timeout: a transfer blocked on
// a full buffer ends then, so an abandoned page leaves no thread or connection
// behind.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/acl.hpp"
#include "shell/file_grants.hpp"
#include "shell/ipc.hpp"
#include "shell/result.hpp"

namespace shell::plugins {

struct HttpClientOptions {
  // A CA bundle to trust instead of the system's (tests only; empty: the system's trust).
  std::string ca_file;
  // Extra name resolutions, "host:port:address" (tests only).
  std::vector<std::string> resolve;
  // How long an unsent request or an unread body is kept.
  std::chrono::milliseconds idle_timeout{std::chrono::minutes(2)};
  // The bounds of every transfer, so that no request of the page waits for
  // ever. Connecting (name resolution, TCP, a proxy's tunnel and the TLS
  // handshake) may take this long, unless the request asks for another
  // `connectTimeout` ...
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(15)};
  // ... and once connected, a transfer ends when no byte has moved either way
  // for this long (whole seconds). It is longer than the longest a service of
  // the page may take to answer: a synchronous Lambda invocation, 15 minutes.
  std::chrono::milliseconds silence_timeout{std::chrono::minutes(16)};
  // Bytes buffered per body before the transfer waits for the reader.
  std::size_t buffer_limit = 8u << 20;
  // The largest block one read answers (without its flag byte).
  std::size_t block_size = 1u << 20;
  // Runs a transfer; the shell's blocking pool when empty.
  std::function<void(std::function<void()>)> spawn_blocking;
};

// Where a download's body goes: a new file in `folder` (created with its
// parents when missing) named after `name` made safe (safe_file_name); with
// `rename` the first free of name, "name (1)", ... is taken atomically,
// otherwise a file of that name is replaced.
struct SaveTo {
  std::string folder;
  std::string name;
  bool rename = false;
};

struct SavedFile {
  std::string path;
  std::uint64_t bytes = 0;
};

// How far a download (the request `request_id`) has come: its bytes on disk
// and its declared total, from its transfer thread (once as its file is
// opened, then at most every kProgressInterval). For a request with
// `uploadProgress`, how much of its body has gone out and the body's size
// (when its first bytes go, at most every kProgressInterval, and once when
// the last have gone: from then on it can no longer be cancelled).
using ProgressFn =
    std::function<void(std::uint64_t request_id, std::uint64_t bytes, std::optional<std::uint64_t> total)>;
inline constexpr std::chrono::milliseconds kProgressInterval{100};

// The range of a granted file that a body names ({grant, offset, length}),
// or the refusal.
using FileRangeFn =
    std::function<Result<FileRange>(const std::string& grant, std::uint64_t offset, std::uint64_t length)>;

struct ResponseHead {
  int status = 0;
  std::string status_text;
  std::string url;  // after redirects
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, in arrival order
  std::uint64_t body_id = 0;
  std::optional<SavedFile> saved;  // a download's file, once placed
};

// The final response head with the first block of its body, as read_body
// answers it (bytes and a flag byte); the body id names the rest, if any.
struct FirstAnswer {
  ResponseHead head;
  Bytes block;
};

class HttpClient {
 public:
  explicit HttpClient(HttpClientOptions options = {});
  ~HttpClient();  // stops every transfer
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Checks and records {method, url, headers, data, maxRedirections?,
  // connectTimeout?, proxy?, saveTo?: {folder, name, conflict: "rename" |
  // "overwrite"}, uploadProgress?}; the request id, or the refusal ("url not
  // allowed on the configured scope: URL"). `data` is a binary value (the
  // page's bytes, kept as they are; with a subtype, a run of the call's shared
  // memory `shared`, read as it is sent), an array of numbers 0..255, or a
  // range of a chosen file {grant, offset, length}, which `files` resolves
  // (for the caller's window). `progress` hears how a download with `saveTo`
  // advances, or how the body of one with `uploadProgress: true` goes out.
  Result<std::uint64_t> fetch(Json client_config, const CallScopes& scopes, const std::vector<SharedBytes>& shared = {},
                              ProgressFn progress = {}, const FileRangeFn& files = {});
  // Performs the request; `done` gets the final response head, or the failure
  // text, from a transfer thread.
  void send(std::uint64_t request_id, std::function<void(Result<ResponseHead>)> done);
  // The next block of the body followed by one flag byte: 0 more follows, 1 the
  // body has ended (the block is then the body's last bytes, or just the flag).
  // Answers at once when bytes are buffered, else as soon as some arrive.
  void read_body(std::uint64_t body_id, std::function<void(Result<Bytes>)> done);
  // send, then read_body once the head has arrived, in one answer: the head
  // and the first block, or the failure of either. A body that has arrived
  // whole within one block (the usual small answer) needs no further read.
  void send_with_first_block(std::uint64_t request_id, std::function<void(Result<FirstAnswer>)> done);
  void cancel_body(std::uint64_t body_id);
  // Stops a request not yet answered: true when it stopped, false when there
  // was nothing to stop (an unknown id, a request already answered) or when
  // its body has gone out whole (its answer then follows as usual).
  bool cancel(std::uint64_t request_id);

  // Entries in the id tables (unsent requests, transfers waiting for a head,
  // bodies), and transfers whose thread is still running.
  std::size_t open_entries() const;
  std::size_t running_transfers() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// The reason phrase of a status code ("Not Found"), for answers that carry none (HTTP/2).
std::string canonical_reason(int status);

}  // namespace shell::plugins

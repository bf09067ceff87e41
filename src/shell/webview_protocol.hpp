#pragma once
// What the page and the native side say to each other, independent of the web
// view underneath: the program's own URI scheme and the answers it gives for
// assets, the reserved path of the command bridge, the page bridge script and
// the script that delivers an event. Every platform serves the page this way.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/assets.hpp"
#include "shell/context.hpp"
#include "shell/ipc.hpp"
#include "shell/json.hpp"

namespace shell::protocol {

// The scheme and origin of the program's own pages.
inline constexpr std::string_view kScheme = "pellmoran";
inline constexpr std::string_view kHost = "localhost";
inline constexpr std::string_view kOrigin = "pellmoran://localhost";
// Calls from the page are POSTed to kOrigin + kIpcPrefix + encodeURIComponent(command).
inline constexpr std::string_view kIpcPrefix = "/__ipc__/";

// The MIME type for a path's file extension (case-insensitive), or
// "application/octet-stream" for an unknown or missing extension.
std::string_view content_type_for(std::string_view path);

// An answer to an asset request.
struct AssetAnswer {
  int status = 200;          // 200 or 404
  std::string content_type;  // of the body
  Bytes body;
  std::string key;           // the asset served (kRoutePage for a client route); empty for a 404
};

// The Content-Security-Policy of an answer: the configured policy, with the
// inline-script hashes of the page served (`key`) added to its script-src
// (made from default-src's sources when the policy has none). Nothing when no
// policy is configured.
std::string content_security_policy(std::string_view configured, const AssetProvider& assets, std::string_view key);

// The start page, which "/" names: the document of the page's first address,
// with the markup of that page already in it.
inline constexpr std::string_view kStartPage = "/index.html";
// The page that starts the router on whatever address it is loaded at, with no
// markup of its own: the answer to a client route.
inline constexpr std::string_view kRoutePage = "/200.html";

// Serves a request path from the asset table: "/" is kStartPage; the
// percent-decoded path is the key; a miss that is a client route (no file
// extension, or a folder other than "/_app/") is answered with kRoutePage, or
// kStartPage in a table without one, so client routes survive a reload; any
// other miss is a 404. Query and fragment are ignored.
AssetAnswer serve_asset(const AssetProvider& assets, std::string_view path);

// The command named by a request path under kIpcPrefix (percent-decoded), or
// nothing when the path is not a call of the bridge.
std::optional<std::string> ipc_command(std::string_view path);

// Named arguments that hold byte values (ArrayBuffers or typed arrays anywhere
// in the page's argument object) travel as one body of this type, so that no
// byte is spelled out as a JSON number:
//   the length N of the header as 4 bytes, little-endian;
//   the header, N bytes of JSON: {"args": ARGS, "bytes": [[POINTER, LENGTH], ...]}
//     where ARGS holds null at each place of a byte value and POINTER (a JSON
//     pointer, "/data" or "/clientConfig/data") names that place;
//   the byte values, one after the other in the order of the list.
// Decoded, each place holds a binary JSON value with those bytes.
inline constexpr std::string_view kArgsWithBytesType = "application/x-pellmoran-args";

// A call's body, read from the front: `read` fills exactly `count` bytes or
// answers false. The body may live in memory, in a file or in shared memory;
// the byte values of the arguments are read straight into their own buffers.
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  virtual std::size_t size() const = 0;
  virtual bool read(std::uint8_t* into, std::size_t count) = 0;
  // The next `count` bytes left where they are (a run of shared memory),
  // skipped over; nothing when this body cannot share them (then they are read).
  virtual std::optional<SharedBytes> share(std::size_t) { return std::nullopt; }
};

// Byte values from this size on stay in a body that can share them.
inline constexpr std::size_t kSharedFrom = 64u << 10;

// A body that is already in memory (not owned).
class MemoryBody final : public BodyReader {
 public:
  MemoryBody(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t size() const override { return size_; }
  bool read(std::uint8_t* into, std::size_t count) override;

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// The arguments of a call from its request body: raw bytes when the page sent
// an ArrayBuffer or typed array ("application/octet-stream"), named arguments
// with byte values (kArgsWithBytesType), else a JSON value (an empty body is
// {}). An error text when the JSON does not parse or the body is not well formed.
std::variant<InvokeBody, std::string> decode_call_body(std::string_view content_type, Bytes body);
// With `shared`, byte values of kSharedFrom bytes or more that the body can
// share stay in it: they are appended to `shared`, and their places hold a
// binary value whose subtype is the index (see Invoke::shared).
std::variant<InvokeBody, std::string> decode_call_body(std::string_view content_type, BodyReader& body,
                                                       std::vector<SharedBytes>* shared = nullptr);

// True when a page URL belongs to the program's own content (pellmoran://localhost/...).
bool is_local_url(std::string_view url);

// The URL a window opens for its configured URL: an application asset such as
// "index.html" (the index page opens as the root "/"), or an absolute URL as is.
std::string window_url(std::string_view configured);

// JSON text for an answer or an event payload. Never throws: invalid UTF-8 in
// strings is replaced.
std::string to_json_text(const Json& value, bool ascii_only = false);

// The page bridge: defines window.__SHELL__ = { invoke, listen } (frozen) before
// any page script runs.
std::string bridge_script();

// A script that hands one event to the page's listeners.
std::string event_script(std::string_view event, const Json& payload);

// The rejection text for a command that nobody takes.
std::string not_found_text(std::string_view command);

}  // namespace shell::protocol

/*
 * Serves the web view's custom protocol. It picks content types by extension, answers asset
 * requests with a fallback for client routes, adds inline script hashes to a configured
 * Content-Security-Policy, takes command names out of IPC paths and decodes call bodies. A call
 * body is raw bytes, JSON, or a framed form whose JSON header names null places in the arguments
 * to be filled with byte values. Large byte values can stay in shared memory as SharedBytes,
 * referenced from the argument tree by index. Decoding failures come back as one of the fixed
 * error texts rather than a partial result.
 */
#include "shell/webview_protocol.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <new>
#include <utility>

namespace shell::protocol {
namespace {

struct TypeRow {
  std::string_view extension;
  std::string_view type;
};

// Searched linearly with the extension lower-cased, so "PNG" finds image/png; an extension not
// listed gets kDefaultType.
constexpr std::array<TypeRow, 32> kTypes{{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"txt", "text/plain"},
    {"csv", "text/csv"},
    {"xml", "application/xml"},
    {"wasm", "application/wasm"},
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"svg", "image/svg+xml"},
    {"ico", "image/x-icon"},
    {"bmp", "image/bmp"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"eot", "application/vnd.ms-fontobject"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
    {"ogg", "audio/ogg"},
}};

constexpr std::string_view kDefaultType = "application/octet-stream";

std::string_view strip_query(std::string_view path) {
  // Cuts at the first "?" or "#", whichever comes first.
  auto cut = path.find_first_of("?#");
  return cut == std::string_view::npos ? path : path.substr(0, cut);
}

std::string_view last_segment(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The extension of the last path segment, without the dot; empty when none.
std::string_view extension_of(std::string_view path) {
  auto segment = last_segment(path);
  auto dot = segment.rfind('.');
  // A name without a dot, or one ending in ".", has no extension. "archive.tar.gz" gives "gz", and
  // ".env" gives "env".
  if (dot == std::string_view::npos || dot + 1 == segment.size()) return {};
  return segment.substr(dot + 1);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes %XX escapes; a malformed escape stays as written.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Two characters must follow the "%". "%4" at the end and "%zz" are copied as written. A
    // decoded byte may have any value, so "%2f" becomes "/".
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Trims spaces only, not tabs, around the type before any ";".
std::string_view without_parameters(std::string_view content_type) {
  auto semi = content_type.find(';');
  auto base = semi == std::string_view::npos ? content_type : content_type.substr(0, semi);
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  while (!base.empty() && base.front() == ' ') base.remove_prefix(1);
  return base;
}

// True for a path inside a folder ("/s3/bucket/b/object/report.pdf") that is
// not the build's asset folder "/_app/" (in any letter case).
bool is_client_folder(std::string_view key) {
  // A key with no second "/" is top level and never counts as a client folder.
  if (key.find('/', 1) == std::string_view::npos) return false;
  static constexpr std::string_view kAssets = "/_app/";
  // A key shorter than "/_app/" counts as a client folder too, for example "/a/b".
  return key.size() < kAssets.size() || lower(key.substr(0, kAssets.size())) != kAssets;
}

}  // namespace

std::string_view content_type_for(std::string_view path) {
  auto ext = extension_of(strip_query(path));
  if (ext.empty()) return kDefaultType;
  auto wanted = lower(ext);
  for (const auto& row : kTypes)
    if (row.extension == wanted) return row.type;
  return kDefaultType;
}

AssetAnswer serve_asset(const AssetProvider& assets, std::string_view path) {
  auto raw = strip_query(path);
  // An empty path or "/" maps to kStartPage. Anything else is percent-decoded, and the decoded
  // text is the lookup key.
  std::string key = raw.empty() || raw == "/" ? std::string(kStartPage) : percent_decode(raw);
  if (auto bytes = assets.get(key)) {
    // The key that was served is returned alongside the bytes; it is empty only on the 404 answer.
    return {200, std::string(content_type_for(key)), std::move(*bytes), key};
  }
  // A miss is a client route when it has no extension, or when it lies in a
  // folder other than the build's own: a page address may end in a name with a
  // dot (an S3 object's key), and reloading it must show the page again. It is
  // answered with the page that starts the router on any route; the start page
  // holds the markup of "/" alone and stands in only where there is no other.
  if (extension_of(key).empty() || is_client_folder(key)) {
    // kRoutePage is tried before kStartPage. When neither exists, the request falls through to the
    // 404 answer.
    for (std::string_view page : {kRoutePage, kStartPage}) {
      if (auto bytes = assets.get(page)) return {200, "text/html", std::move(*bytes), std::string(page)};
    }
  }
  static constexpr std::string_view kNotFound = "Not Found";
  return {404, "text/plain", Bytes(kNotFound.begin(), kNotFound.end()), {}};
}

std::string content_security_policy(std::string_view configured, const AssetProvider& assets, std::string_view key) {
  // An empty configured policy gives no policy text at all, whatever the hashes.
  if (configured.empty()) return {};
  // Without a key, as on a 404, or without hashes, the configured text is returned unchanged.
  const std::vector<std::string> hashes = key.empty() ? std::vector<std::string>{} : assets.inline_script_hashes(key);
  if (hashes.empty()) return std::string(configured);
  struct Directive {
    std::string name;
    std::string text;  // the whole directive, trimmed
  };
  std::vector<Directive> directives;
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  std::size_t at = 0;
  // Looping while at <= size reads a final piece that has no ";". Empty pieces from ";;" or a
  // trailing ";" are skipped.
  while (at <= configured.size()) {
    std::size_t end = configured.find(';', at);
    if (end == std::string_view::npos) end = configured.size();
    std::string_view piece = configured.substr(at, end - at);
    while (!piece.empty() && blank(piece.front())) piece.remove_prefix(1);
    while (!piece.empty() && blank(piece.back())) piece.remove_suffix(1);
    if (!piece.empty()) {
      std::size_t name_end = 0;
      while (name_end < piece.size() && !blank(piece[name_end])) ++name_end;
      // Only the name is lower-cased, for lookup; the stored text keeps the configured case.
      directives.push_back({lower(piece.substr(0, name_end)), std::string(piece)});
    }
    at = end + 1;
  }
  auto find = [&](std::string_view name) {
    return std::find_if(directives.begin(), directives.end(), [&](const Directive& d) { return d.name == name; });
  };
  // Only the first directive with that name is used. For example, "default-src 'self'; img-src *"
  // with hash H gives "default-src 'self'; img-src *; script-src 'self' H", where the default-src
  // sources are copied after the new name.
  auto scripts = find("script-src");
  if (scripts == directives.end()) {
    auto fallback = find("default-src");
    // With neither directive present, the new script-src holds only the hashes.
    const std::string sources = fallback == directives.end() ? std::string() : fallback->text.substr(fallback->name.size());
    directives.push_back({"script-src", "script-src" + sources});
    scripts = directives.end() - 1;
  }
  for (const auto& h : hashes) scripts->text += " " + h;
  std::string out;
  // Directives are rejoined with "; " after trimming, so the spacing of the output can differ from
  // the configured text.
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d.text;
  }
  return out;
}

std::optional<std::string> ipc_command(std::string_view path) {
  path = strip_query(path);
  // Query and fragment are removed before the prefix test.
  if (path.substr(0, kIpcPrefix.size()) != kIpcPrefix) return std::nullopt;
  auto encoded = path.substr(kIpcPrefix.size());
  // A path made of the prefix alone names no command.
  if (encoded.empty()) return std::nullopt;
  // The remainder is percent-decoded, so "%7C" in the path arrives as "|".
  return percent_decode(encoded);
}

namespace {

constexpr std::string_view kMalformedBytes = "the byte arguments of the call are not well formed";
constexpr std::string_view kNotJson = "the arguments of the call are not valid JSON";
constexpr std::string_view kUnreadable = "the arguments of the call could not be read";
constexpr std::string_view kTooLarge = "the arguments of the call are too large to hold";

enum class BodyKind { Json, Bytes, ArgsWithBytes };

// Case and parameters are ignored, so "Application/Octet-Stream; x=1" counts as raw bytes; an
// unknown type, or none, is read as JSON.
BodyKind kind_of(std::string_view content_type) {
  const std::string lowered = lower(content_type);
  const auto base = without_parameters(lowered);
  if (base == "application/octet-stream") return BodyKind::Bytes;
  if (base == kArgsWithBytesType) return BodyKind::ArgsWithBytes;
  return BodyKind::Json;
}

std::variant<InvokeBody, std::string> parse_json(const std::uint8_t* data, std::size_t size) {
  // An empty body counts as an empty JSON object.
  if (size == 0) return InvokeBody(Json::object());
  // With exceptions turned off, invalid text yields a discarded value instead of a throw.
  Json value = Json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::string(kNotJson);
  return InvokeBody(std::move(value));
}

// One byte value of the header's list: where it goes and how long it is.
struct BytePlace {
  Json::json_pointer pointer;
  std::size_t length = 0;
};

std::variant<InvokeBody, std::string> decode_args_with_bytes(BodyReader& body, std::vector<SharedBytes>* shared) {
  using R = std::variant<InvokeBody, std::string>;
  // The framed body is a 4-byte little-endian header length, then the JSON header {"args": object,
  // "bytes": [[pointer, length], ...]}, then the byte values back to back in list order. Prefix
  // bytes 0x10 0 0 0 mean a header of 16 bytes.
  const std::size_t size = body.size();
  std::uint8_t prefix[4];
  if (size < sizeof prefix || !body.read(prefix, sizeof prefix)) return R(std::string(kMalformedBytes));
  const std::size_t header_size = std::size_t(prefix[0]) | std::size_t(prefix[1]) << 8 |
                                  std::size_t(prefix[2]) << 16 | std::size_t(prefix[3]) << 24;
  // Compared with what is left after the prefix, so a header length larger than the body is
  // refused before anything is allocated for it.
  if (header_size > size - sizeof prefix) return R(std::string(kMalformedBytes));
  Bytes header_text(header_size);
  if (!body.read(header_text.data(), header_size)) return R(std::string(kUnreadable));
  Json header = Json::parse(header_text.begin(), header_text.end(), nullptr, /*allow_exceptions=*/false);
  if (header.is_discarded()) return R(std::string(kNotJson));
  // Frees the header text before the byte values are read.
  header_text = Bytes();

  auto args_it = header.is_object() ? header.find("args") : header.end();
  auto list_it = header.is_object() ? header.find("bytes") : header.end();
  if (args_it == header.end() || !args_it->is_object() || list_it == header.end() || !list_it->is_array())
    return R(std::string(kMalformedBytes));
  Json args = std::move(*args_it);

  std::vector<BytePlace> places;
  std::size_t total = 0;
  // The number of bytes after the header; the listed lengths must add up to exactly this.
  const std::size_t rest = size - sizeof prefix - header_size;
  try {
    for (const Json& entry : *list_it) {
      if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() || !entry[1].is_number_unsigned())
        return R(std::string(kMalformedBytes));
      BytePlace place{Json::json_pointer(entry[0].get<std::string>()), 0};
      const auto length = entry[1].get<std::uint64_t>();
      // length > rest - total cannot underflow, because total never exceeds rest, and the test
      // also keeps the sum from overflowing. An empty pointer, which would name the whole args, is
      // refused.
      if (place.pointer.empty() || length > rest - total) return R(std::string(kMalformedBytes));
      // Each place is a null of the arguments, named once.
      if (!args.contains(place.pointer) || !args.at(place.pointer).is_null()) return R(std::string(kMalformedBytes));
      // Marking the place as binary at once makes a second entry with the same pointer fail the
      // null test.
      args.at(place.pointer) = Json::binary(Bytes());
      place.length = static_cast<std::size_t>(length);
      total += place.length;
      places.push_back(std::move(place));
    }
  } catch (const Json::exception&) {
    return R(std::string(kMalformedBytes));
  }
  if (total != rest) return R(std::string(kMalformedBytes));

  // The reader is consumed in list order, which is why places keeps the header's order.
  for (auto& place : places) {
    // A value of at least kSharedFrom bytes stays in shared memory when the caller passes a vector
    // and the reader can share it. The binary's subtype then holds the index the run gets in that
    // vector.
    if (shared && place.length >= kSharedFrom) {
      if (auto run = body.share(place.length)) {
        args.at(place.pointer) = Json::binary(Bytes(), shared->size());
        shared->push_back(std::move(*run));
        continue;
      }
    }
    // A value that is small, has no vector to go into, or cannot be shared is copied into memory.
    Bytes bytes(place.length);
    if (!body.read(bytes.data(), bytes.size())) return R(std::string(kUnreadable));
    args.at(place.pointer) = Json::binary(std::move(bytes));
  }
  return R(InvokeBody(std::move(args)));
}

}  // namespace

bool MemoryBody::read(std::uint8_t* into, std::size_t count) {
  // Fails without reading when fewer than count bytes remain; the position moves only on success.
  if (count > size_ - at_) return false;
  if (count > 0) std::memcpy(into, data_ + at_, count);
  at_ += count;
  return true;
}

// Raw bytes are taken as they are. The framed form goes through the reader version with no shared
// vector, so every byte value is copied into memory.
std::variant<InvokeBody, std::string> decode_call_body(std::string_view content_type, Bytes body) {
  switch (kind_of(content_type)) {
    case BodyKind::Bytes:
      return InvokeBody(std::move(body));
    case BodyKind::ArgsWithBytes: {
      MemoryBody reader(body.data(), body.size());
      return decode_call_body(content_type, reader);
    }
    case BodyKind::Json:
      break;
  }
  return parse_json(body.data(), body.size());
}

std::variant<InvokeBody, std::string> decode_call_body(std::string_view content_type, BodyReader& body,
                                                       std::vector<SharedBytes>* shared) {
  // Only std::bad_alloc is caught here; it turns a body too large to allocate into kTooLarge.
  try {
    const auto kind = kind_of(content_type);
    if (kind == BodyKind::ArgsWithBytes) return decode_args_with_bytes(body, shared);
    Bytes all(body.size());
    if (!body.read(all.data(), all.size())) return std::string(kUnreadable);
    if (kind == BodyKind::Bytes) return InvokeBody(std::move(all));
    return parse_json(all.data(), all.size());
  } catch (const std::bad_alloc&) {
    return std::string(kTooLarge);
  }
}

bool is_local_url(std::string_view url) {
  if (url.substr(0, kOrigin.size()) != kOrigin) return false;
  auto rest = url.substr(kOrigin.size());
  // The origin must be followed by nothing, "/", "?" or "#", so a URL that only begins with the
  // origin's text and continues with, say, "." is not local.
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::string window_url(std::string_view configured) {
  // Any text containing "://" is used as a full URL.
  if (configured.find("://") != std::string_view::npos) return std::string(configured);
  while (!configured.empty() && configured.front() == '/') configured.remove_prefix(1);
  // Leading slashes are removed first, so "", "/", "index.html" and "/index.html" all become the
  // origin's root.
  if (configured.empty() || configured == "index.html") return std::string(kOrigin) + "/";
  return std::string(kOrigin) + "/" + std::string(configured);
}

std::string to_json_text(const Json& value, bool ascii_only) {
  // An indent of -1 gives compact text. Invalid UTF-8 in strings is replaced instead of throwing.
  return value.dump(-1, ' ', ascii_only, Json::error_handler_t::replace);
}

// The call is guarded, so a script run before the page defines window.__SHELL_EVENT__ does
// nothing.
std::string event_script(std::string_view event, const Json& payload) {
  // ASCII-only JSON is a valid JavaScript expression in every engine.
  return "window.__SHELL_EVENT__&&window.__SHELL_EVENT__(" + to_json_text(Json(std::string(event)), true) + "," +
         to_json_text(payload, true) + ");";
}

std::string not_found_text(std::string_view command) {
  // The same wording as the not-found answer of route_plugin_call.
  return "Command " + std::string(command) + " not found";
}

}  // namespace shell::protocol

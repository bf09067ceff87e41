#include "shell/plugins/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

#include "shell/download_names.hpp"
#include "shell/new_file.hpp"
#include "shell/plugins/args.hpp"
#include "shell/plugins/scope.hpp"
#include "shell/runtime.hpp"
#include "shell/url_pattern.hpp"

namespace shell::plugins {
namespace {

using Clock = std::chrono::steady_clock;
using Header = std::pair<std::string, std::string>;

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlPtr = std::unique_ptr<CURLU, UrlDeleter>;
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;
struct CurlTextDeleter {
  void operator()(char* p) const { curl_free(p); }
};
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

// A waiting reader is answered once this many bytes are buffered, or once the
// oldest buffered byte has waited kFlushDelay, or at the end: fast bodies go
// out in large blocks (few round trips to the page) rather than one block per
// TLS record, and slow ones still flow.
constexpr std::size_t kMinBlock = 256u << 10;
constexpr auto kFlushDelay = std::chrono::milliseconds(3);
// At most this many transfers to one origin run at once; the others wait in
// order and run on the thread (and the connection) of one that has ended. A
// thousand requests at once then take about 16 connections instead of a TLS
// handshake each, which cost more than the requests themselves. (Web views
// keep to six; the SDK is used to waiting for a connection.)
constexpr std::size_t kTransfersPerOrigin = 16;
// Lanes kept idle, each with its open connections, for the next transfers.
constexpr std::size_t kIdleLanes = kTransfersPerOrigin;
// Open connections one lane keeps for reuse (libcurl's own default for a handle).
constexpr long kConnectionsPerLane = 5;

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool is_token(std::string_view s) {
  if (s.empty()) return false;
  static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
  return std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || extra.find(c) != std::string_view::npos;
  });
}

bool valid_header_value(std::string_view v) {
  return std::none_of(v.begin(), v.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// Why the server's answer is refused before any of it reaches the page.
constexpr std::string_view kMalformed = "the server's answer is malformed: ";
constexpr const char* kBareCarriageReturn =
    "the server's answer is malformed: a header line holds a carriage return or a NUL byte";
constexpr const char* kUnreadableHeader = "the server's answer is malformed: a header line could not be read";

// The URL as a refusal names it: without user information, query and fragment,
// which may carry credentials (a pre-signed URL's signature and session token).
std::string shown_url(const std::string& url) {
  std::string shown = url.substr(0, url.find_first_of("?#"));
  const auto scheme_end = shown.find("://");
  if (scheme_end == std::string::npos) return shown;
  const auto authority = scheme_end + 3;
  const auto path = shown.find('/', authority);
  const auto at = shown.rfind('@', path == std::string::npos ? std::string::npos : path);
  if (at != std::string::npos && at >= authority) shown.erase(authority, at + 1 - authority);
  return shown;
}

std::string scope_refusal(const std::string& url) {
  return "url not allowed on the configured scope: " + shown_url(url);
}

// Headers that prove who sends a request: they never follow a redirect to another origin.
bool is_credential_header(const std::string& name) {
  const std::string n = lower(name);
  return n == "authorization" || n == "proxy-authorization" || n == "cookie" || n.rfind("x-amz-", 0) == 0;
}

std::optional<std::string> url_part(CURLU* u, CURLUPart part) {
  char* out = nullptr;
  if (curl_url_get(u, part, &out, 0) != CURLUE_OK || !out) return std::nullopt;
  CurlText owned(out);
  return std::string(out);
}

// "scheme://host:port" of a URL, the host in lower case.
std::string origin_of(CURLU* u) {
  return url_part(u, CURLUPART_SCHEME).value_or("") + "://" + lower(url_part(u, CURLUPART_HOST).value_or("")) + ":" +
         url_part(u, CURLUPART_PORT).value_or("");
}

// The URL as libcurl will use it, when it lies inside the scopes and libcurl
// reads the same scheme and host from it as the scope check did. The path and
// the query go out exactly as given: the page has signed them as they stand,
// so "." and ".." segments are not resolved (an S3 key "a/../b.txt" names its
// own object, not "b.txt") and nothing is re-encoded or re-ordered.
UrlPtr checked_url(const CallScopes& scopes, const std::string& url) {
  auto mine = parse_url(url);
  if (!mine || (mine->scheme != "https" && mine->scheme != "http")) return nullptr;
  if (!url_in_scope(scopes, url)) return nullptr;
  UrlPtr u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK) return nullptr;
  auto scheme = url_part(u.get(), CURLUPART_SCHEME);
  auto host = url_part(u.get(), CURLUPART_HOST);
  if (!scheme || !host || lower(*scheme) != mine->scheme || lower(*host) != mine->host) return nullptr;
  return u;
}

struct RequestSpec {
  std::string method = "GET";
  std::vector<Header> headers;
  std::optional<Payload> body;
  long max_redirects = 20;
  std::optional<long> connect_timeout_ms;
  std::string proxy;
  // A download: the body of a successful answer goes to a file.
  std::optional<SaveTo> save_to;
  // A body that is a range of a chosen file: the file as it was chosen.
  std::optional<ChosenFileState> body_file;
  // Tell how the body goes out.
  bool upload_progress = false;
};

// Reads `saveTo` {folder, name, conflict}; the name is made safe here, once.
Result<SaveTo> decode_save_to(const Json& j) {
  using R = Result<SaveTo>;
  auto folder = string_arg(j, "folder");
  auto name = string_arg(j, "name");
  auto conflict = string_arg(j, "conflict").value_or("overwrite");
  if (!folder || folder->empty() || folder->find('\0') != std::string::npos || !name ||
      (conflict != "rename" && conflict != "overwrite"))
    return R::fail("invalid saveTo: {folder, name, conflict: \"rename\" or \"overwrite\"} is expected");
  return SaveTo{*folder, safe_file_name(*name), conflict == "rename"};
}

// Reads the request from `config`; its body's bytes are moved out of it, or
// left in the call's shared memory (`shared`) where they came that way, or in
// the chosen file that `files` finds.
Result<RequestSpec> decode_config(Json& config, const std::vector<SharedBytes>& shared, const FileRangeFn& files) {
  using R = Result<RequestSpec>;
  RequestSpec spec;
  if (!config.is_object()) return R::fail("invalid args `clientConfig` for command fetch: an object is expected");

  if (auto m = string_arg(config, "method")) {
    if (!is_token(*m)) return R::fail("invalid HTTP method: " + *m);
    static constexpr std::array<std::string_view, 6> normalised{"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT"};
    std::string upper = *m;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    spec.method = std::find(normalised.begin(), normalised.end(), upper) != normalised.end() ? upper : *m;
  }

  if (const Json* h = member(config, "headers")) {
    auto add = [&](const Json& name, const Json& value) -> bool {
      if (!name.is_string() || !value.is_string()) return false;
      auto n = name.get<std::string>();
      auto v = value.get<std::string>();
      if (!is_token(n) || !valid_header_value(v)) return false;
      spec.headers.emplace_back(std::move(n), std::move(v));
      return true;
    };
    bool ok = true;
    if (h->is_array()) {
      for (const Json& pair : *h) ok = ok && pair.is_array() && pair.size() == 2 && add(pair[0], pair[1]);
    } else if (h->is_object()) {
      for (auto it = h->begin(); it != h->end(); ++it) ok = ok && add(Json(it.key()), it.value());
    } else {
      ok = false;
    }
    if (!ok) return R::fail("invalid request headers");
  }

  if (auto d = config.find("data"); d != config.end() && d->is_binary()) {
    // The page's bytes, as they came: no copy.
    auto& binary = d->get_binary();
    if (binary.has_subtype()) {
      if (binary.subtype() >= shared.size()) return R::fail("invalid request body: its bytes could not be read");
      spec.body = Payload(shared[binary.subtype()]);
    } else {
      spec.body = Payload(std::move(static_cast<Bytes&>(binary)));
    }
    *d = nullptr;
  } else if (const Json* d = member(config, "data"); d && d->is_object()) {
    // {grant, offset, length}: a range of a file the user chose.
    auto grant = string_arg(*d, "grant");
    auto offset = uint_arg(*d, "offset");
    auto length = uint_arg(*d, "length");
    if (!grant || !offset || !length) return R::fail("invalid request body: {grant, offset, length} is expected");
    if (!files) return R::fail("invalid request body: no such chosen file");
    auto range = files(*grant, *offset, *length);
    if (!range) return R::fail(range.error());
    spec.body = Payload(std::move(range.value().bytes));
    spec.body_file = std::move(range.value().chosen);
  } else if (const Json* d = member(config, "data")) {
    // An array of numbers, which callers may still send.
    if (!d->is_array()) return R::fail("invalid request body: an array of bytes is expected");
    Bytes body;
    body.reserve(d->size());
    for (const Json& b : *d) {
      if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255)
        return R::fail("invalid request body: an array of bytes is expected");
      body.push_back(static_cast<std::uint8_t>(b.get<std::int64_t>()));
    }
    spec.body = Payload(std::move(body));
  }

  if (member(config, "maxRedirections")) {
    auto n = uint_arg(config, "maxRedirections");
    if (!n) return R::fail("invalid maxRedirections");
    spec.max_redirects = static_cast<long>(std::min<std::uint64_t>(*n, 1000));
  }
  if (member(config, "connectTimeout")) {
    auto n = uint_arg(config, "connectTimeout");
    if (!n) return R::fail("invalid connectTimeout");
    spec.connect_timeout_ms = static_cast<long>(std::min<std::uint64_t>(*n, 86400000));
  }
  if (const Json* p = member(config, "proxy")) {
    // {all | https | http: "url" or {url}}; "all" wins.
    for (const char* key : {"all", "https", "http"}) {
      const Json* entry = member(*p, key);
      if (!entry) continue;
      auto url = entry->is_string() ? std::optional<std::string>(entry->get<std::string>()) : string_arg(*entry, "url");
      if (!url) return R::fail("invalid proxy configuration");
      spec.proxy = *url;
      break;
    }
  }
  if (const Json* to = member(config, "saveTo")) {
    auto save_to = decode_save_to(*to);
    if (!save_to) return R::fail(save_to.error());
    if (spec.method != "GET") return R::fail("invalid saveTo: only a GET is saved to a file");
    spec.save_to = std::move(save_to.value());
  }
  spec.upload_progress = bool_arg(config, "uploadProgress").value_or(false);
  if (spec.upload_progress && spec.save_to) return R::fail("invalid uploadProgress: a download sends no body");
  if (const Json* danger = member(config, "danger")) {
    // The page may not turn off the checks that keep its AWS traffic private.
    if (bool_arg(*danger, "acceptInvalidCerts").value_or(false) ||
        bool_arg(*danger, "acceptInvalidHostnames").value_or(false))
      return R::fail("certificate and host-name checks cannot be turned off");
  }
  return spec;
}

}  // namespace

std::string canonical_reason(int status) {
  static const std::map<int, const char*> reasons{
      {100, "Continue"}, {101, "Switching Protocols"}, {103, "Early Hints"}, {200, "OK"}, {201, "Created"},
      {202, "Accepted"}, {203, "Non-Authoritative Information"}, {204, "No Content"}, {205, "Reset Content"},
      {206, "Partial Content"}, {207, "Multi-Status"}, {300, "Multiple Choices"}, {301, "Moved Permanently"},
      {302, "Found"}, {303, "See Other"}, {304, "Not Modified"}, {307, "Temporary Redirect"},
      {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"}, {403, "Forbidden"},
      {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"}, {408, "Request Timeout"},
      {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"}, {412, "Precondition Failed"},
      {413, "Payload Too Large"}, {414, "URI Too Long"}, {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"}, {417, "Expectation Failed"}, {422, "Unprocessable Entity"},
      {429, "Too Many Requests"}, {500, "Internal Server Error"}, {501, "Not Implemented"},
      {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"}};
  auto it = reasons.find(status);
  return it == reasons.end() ? std::string() : it->second;
}

// ---------------------------------------------------------------------------

namespace {

// The states of a request's body (Transfer::body_state).
constexpr int kBodyGoing = 0;
constexpr int kBodyOut = 1;
constexpr int kBodyCancelled = 2;

struct Pending {
  RequestSpec spec;
  CallScopes scopes;
  UrlPtr url;
  ProgressFn progress;
  Clock::time_point created;
};

struct Transfer {
  std::uint64_t request_id = 0;
  std::uint64_t body_id = 0;
  RequestSpec spec;
  CallScopes scopes;
  UrlPtr url;
  std::function<void(Result<ResponseHead>)> on_head;
  ProgressFn progress;

  // A download's file while the body is written into it, why writing it
  // failed, and the file once placed (transfer thread only).
  std::optional<NewFile> file;
  std::string file_error;
  std::string file_url;  // the final answer's URL, for its head
  std::optional<SavedFile> saved;
  Clock::time_point progress_at;

  std::atomic<bool> cancelled{false};
  std::atomic<bool> finished{false};
  // Whether the body has gone out whole (then a cancel no longer stops the
  // request) or a cancel came first: one of the two, decided once.
  std::atomic<int> body_state{kBodyGoing};
  Clock::time_point sent_progress_at;
  std::atomic<Clock::rep> last_activity{0};

  // The response being received (transfer thread only).
  int hop_status = 0;
  std::string hop_reason;
  std::vector<Header> hop_headers;
  bool hop_redirect = false;
  // Set when the answer is refused as malformed: the transfer then stops.
  const char* hop_malformed = nullptr;
  bool head_sent = false;
  long redirects_left = 0;
  CURL* easy = nullptr;  // the current request of the chain (transfer thread only)

  // The body between the transfer and its reader.
  std::mutex m;
  std::condition_variable cv;
  std::deque<Bytes> queue;
  std::size_t queued = 0;
  bool ended = false;
  std::optional<std::string> error;
  std::string cancel_reason;
  std::function<void(Result<Bytes>)> reader;
  Clock::time_point oldest;       // when the oldest buffered byte arrived
  bool flush_scheduled = false;
  // The lane the transfer runs on while a request of it is in progress, so
  // that a cancel wakes it at once.
  CURLM* lane = nullptr;
  bool finishing = false;  // counted in its origin's `finishing` (under the client's lock)

  void touch() { last_activity.store(Clock::now().time_since_epoch().count()); }
  Clock::time_point touched() const { return Clock::time_point(Clock::duration(last_activity.load())); }
};

Bytes with_flag(Bytes block, std::uint8_t flag) {
  block.push_back(flag);
  return block;
}

}  // namespace

struct HttpClient::Impl : std::enable_shared_from_this<HttpClient::Impl> {
  HttpClientOptions options;
  mutable std::mutex m;
  std::uint64_t next_id = 1;
  std::map<std::uint64_t, std::unique_ptr<Pending>> requests;
  std::map<std::uint64_t, std::shared_ptr<Transfer>> inflight;  // by request id, until the head
  std::map<std::uint64_t, std::shared_ptr<Transfer>> bodies;    // by body id
  std::atomic<std::size_t> running{0};

  // The transfers of each origin: how many run, and those waiting their turn (under m).
  struct Origin {
    std::size_t running = 0;
    // Running transfers whose answer is complete and going to its reader: the
    // thread of each takes the next request to the origin, if one comes before
    // it is done, on its lane and open connection. (A request sent at once
    // after an answer would otherwise start on a lane of its own, with a new
    // connection, while the answer's lane is still being put back.)
    std::size_t finishing = 0;
    std::deque<std::shared_ptr<Transfer>> waiting;
  };
  std::map<std::string, Origin> origins;

  // A lane runs one transfer at a time: a libcurl multi handle whose cache
  // keeps the lane's connections open between transfers. Every request (each
  // transfer, and each hop of a redirect) gets an easy handle of its own, made
  // for it and cleaned up after it: libcurl 7.88 keeps state of the previous
  // answer in an easy handle that is used again (a folded first header line
  // of the next answer then reads freed memory), and a fresh handle carries
  // nothing over. The connection, its TLS session and the name resolution are
  // what is reused: the connection through the lane's cache (a cache libcurl
  // supports from one thread at a time, which a lane is), the others through
  // the share below, across all lanes.
  std::mutex lanes_m;
  std::vector<CURLM*> idle_lanes;
  CURLSH* share = nullptr;  // name resolutions and TLS sessions
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;

  explicit Impl(HttpClientOptions o) : options(std::move(o)) {
    static std::once_flag global;
    std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (options.block_size == 0) options.block_size = 1;
    share = curl_share_init();
    if (share) {
      curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::lock_share);
      curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock_share);
      curl_share_setopt(share, CURLSHOPT_USERDATA, this);
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
  }
  ~Impl() {
    for (CURLM* lane : idle_lanes) curl_multi_cleanup(lane);
    if (share) curl_share_cleanup(share);
  }

  static void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Impl*>(self)->share_locks[static_cast<std::size_t>(data) % CURL_LOCK_DATA_LAST].lock();
  }
  static void unlock_share(CURL*, curl_lock_data data, void* self) {
    static_cast<Impl*>(self)->share_locks[static_cast<std::size_t>(data) % CURL_LOCK_DATA_LAST].unlock();
  }

  CURLM* take_lane() {
    {
      std::lock_guard lock(lanes_m);
      if (!idle_lanes.empty()) {
        CURLM* lane = idle_lanes.back();
        idle_lanes.pop_back();
        return lane;
      }
    }
    CURLM* lane = curl_multi_init();
    if (lane) curl_multi_setopt(lane, CURLMOPT_MAXCONNECTS, kConnectionsPerLane);
    return lane;
  }
  // Keeps `lane` for the next transfer; answers it back when enough are kept
  // (the caller cleans it up, outside its locks).
  CURLM* give_back(CURLM* lane) {
    std::lock_guard lock(lanes_m);
    if (idle_lanes.size() >= kIdleLanes) return lane;
    idle_lanes.push_back(lane);
    return nullptr;
  }

  // Wakes the lane of `t` when it waits for the network, so that a cancel
  // takes effect at once rather than at libcurl's next look.
  static void wake(Transfer& t) {
    std::lock_guard lock(t.m);
    if (t.lane) curl_multi_wakeup(t.lane);
  }

  // Drops what has been idle too long: unsent requests, and bodies whose
  // transfer has ended but whose reader never came back.
  void sweep_locked() {
    const auto limit = Clock::now() - options.idle_timeout;
    std::erase_if(requests, [&](const auto& e) { return e.second->created < limit; });
    std::erase_if(bodies, [&](const auto& e) { return e.second->finished.load() && e.second->touched() < limit; });
  }

  void read_body(std::uint64_t body_id, std::function<void(Result<Bytes>)> done);

  void erase_body(const std::shared_ptr<Transfer>& t) {
    std::lock_guard lock(m);
    auto it = bodies.find(t->body_id);
    if (it != bodies.end() && it->second == t) bodies.erase(it);
  }

  // --- the transfer thread --------------------------------------------------

  void deliver_head(Transfer& t, const std::shared_ptr<Transfer>& self) {
    ResponseHead head;
    head.status = t.hop_status;
    head.status_text = t.hop_reason.empty() ? canonical_reason(t.hop_status) : t.hop_reason;
    char* effective = nullptr;
    if (!t.easy) head.url = t.file_url;
    else if (curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) head.url = effective;
    head.headers = t.hop_headers;
    head.saved = t.saved;
    {
      std::lock_guard lock(m);
      t.body_id = next_id++;
      head.body_id = t.body_id;
      inflight.erase(t.request_id);
      bodies[t.body_id] = self;
    }
    t.touch();
    t.head_sent = true;
    auto done = std::move(t.on_head);
    t.on_head = nullptr;
    if (done) done(std::move(head));
  }

  // Whether a waiting reader should get the buffered bytes now (t.m held).
  bool ready_locked(const Transfer& t) const {
    if (t.queue.empty()) return false;
    return t.ended || t.queue.size() > 1 || t.queue.front().size() >= std::min(kMinBlock, options.block_size) ||
           Clock::now() - t.oldest >= kFlushDelay;
  }

  // Answers a waiting reader with the oldest block when it is ready, and
  // otherwise makes sure a later look happens.
  void feed_reader(const std::shared_ptr<Transfer>& t) {
    std::function<void(Result<Bytes>)> reader;
    Bytes block;
    bool schedule = false;
    bool last = false;
    {
      std::lock_guard lock(t->m);
      if (!t->reader || t->queue.empty()) return;
      if (!ready_locked(*t)) {
        if (t->flush_scheduled) return;
        schedule = t->flush_scheduled = true;
      } else {
        block = std::move(t->queue.front());
        t->queue.pop_front();
        t->queued -= block.size();
        t->oldest = Clock::now();
        reader = std::move(t->reader);
        t->reader = nullptr;
        last = t->ended && t->queue.empty();
      }
    }
    if (schedule) {
      std::weak_ptr<Transfer> weak = t;
      Runtime::global().spawn_after(kFlushDelay, [self = shared_from_this(), weak] {
        if (auto tr = weak.lock()) {
          {
            std::lock_guard lock(tr->m);
            tr->flush_scheduled = false;
          }
          self->feed_reader(tr);
        }
      });
      return;
    }
    t->cv.notify_all();
    t->touch();
    if (last) erase_body(t);
    reader(with_flag(std::move(block), last ? 1 : 0));
  }

  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (t.head_sent || t.file) return n;  // trailers
    std::string_view line(data, n);
    // The line's end is LF or CR LF; a CR or NUL anywhere else would reach the
    // page inside a header (a field value may hold neither): the answer is refused.
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos) {
      t.hop_malformed = kBareCarriageReturn;
      return n;
    }
    if (line.rfind("HTTP/", 0) == 0) {
      t.hop_headers.clear();
      t.hop_reason.clear();
      t.hop_redirect = false;
      auto sp = line.find(' ');
      t.hop_status = sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
      auto sp2 = sp == std::string_view::npos ? sp : line.find(' ', sp + 1);
      if (sp2 != std::string_view::npos) {
        std::string_view reason = line.substr(sp2 + 1);
        while (!reason.empty() && reason.back() == ' ') reason.remove_suffix(1);
        t.hop_reason = std::string(reason);
      }
      return n;
    }
    if (line.empty()) {
      long code = 0;
      curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
      if (code > 0) t.hop_status = static_cast<int>(code);
      if (t.hop_status >= 100 && t.hop_status < 200 && t.hop_status != 101) return n;  // interim answer
      const bool redirect_code = t.hop_status == 301 || t.hop_status == 302 || t.hop_status == 303 ||
                                 t.hop_status == 307 || t.hop_status == 308;
      const bool has_location = std::any_of(t.hop_headers.begin(), t.hop_headers.end(),
                                            [](const Header& h) { return h.first == "location"; });
      if (redirect_code && has_location && t.redirects_left > 0) {
        t.hop_redirect = true;
        return n;
      }
      return n;  // a final answer: header_cb hands the head out
    }
    if (line.front() == ' ' || line.front() == '\t') {
      if (t.hop_headers.empty()) {
        t.hop_malformed = kUnreadableHeader;  // it continues nothing
        return n;
      }
      std::string_view more = line;
      while (!more.empty() && (more.front() == ' ' || more.front() == '\t')) more.remove_prefix(1);
      t.hop_headers.back().second += " ";
      t.hop_headers.back().second += more;
      return n;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    std::string name = lower(std::string(line.substr(0, colon)));
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    t.hop_headers.emplace_back(std::move(name), std::string(value));
    return n;
  }

  struct Callbacks {
    Impl* impl;
    std::shared_ptr<Transfer> t;
    bool headers_done = false;
    // How much of a body in shared memory has been sent in this request of the chain.
    std::size_t body_sent = 0;
    // How much of the final answer's body has arrived.
    std::uint64_t received = 0;
  };

  // Hands libcurl the next piece of the body: from memory, from shared
  // memory or from a chosen file, read only now. Handing over the last piece
  // is the moment the request becomes the server's, unless a cancel came first.
  static size_t read_cb(char* into, size_t size, size_t count, void* user) {
    auto& c = *static_cast<Callbacks*>(user);
    Transfer& t = *c.t;
    if (t.cancelled.load()) return CURL_READFUNC_ABORT;
    const Payload& body = *t.spec.body;
    const std::size_t total = payload_size(body);
    const std::size_t n = std::min(size * count, total - std::min(total, c.body_sent));
    if (n > 0) {
      if (const Bytes* bytes = std::get_if<Bytes>(&body)) {
        std::memcpy(into, bytes->data() + c.body_sent, n);
      } else if (!std::get<SharedBytes>(body).read(c.body_sent, reinterpret_cast<std::uint8_t*>(into), n)) {
        // A chosen file that has shrunk since; the system's memory otherwise.
        t.file_error = t.spec.body_file ? changed_text(*t.spec.body_file) : "the request body could not be read";
        return CURL_READFUNC_ABORT;
      }
    }
    if (c.body_sent + n >= total) {
      int expected = kBodyGoing;
      if (!t.body_state.compare_exchange_strong(expected, kBodyOut) && expected == kBodyCancelled)
        return CURL_READFUNC_ABORT;
    }
    c.body_sent += n;
    if (n > 0) report_sent(t, c.body_sent, total);
    return n;
  }

  // Back to `offset` of the body, when libcurl sends it again (on a new connection).
  static int seek_cb(void* user, curl_off_t offset, int origin) {
    auto& c = *static_cast<Callbacks*>(user);
    if (origin != SEEK_SET || offset < 0 || static_cast<std::uint64_t>(offset) > payload_size(*c.t->spec.body))
      return CURL_SEEKFUNC_FAIL;
    c.body_sent = static_cast<std::size_t>(offset);
    return CURL_SEEKFUNC_OK;
  }

  // How much of the body has gone out, for a request that asked: the first
  // bytes, then at most every kProgressInterval, and the last.
  static void report_sent(Transfer& t, std::uint64_t sent, std::uint64_t total) {
    if (!t.progress || !t.spec.upload_progress) return;
    const auto at = Clock::now();
    if (sent < total && t.sent_progress_at != Clock::time_point() && at - t.sent_progress_at < kProgressInterval) return;
    t.sent_progress_at = at;
    t.progress(t.request_id, sent, total);
  }

  static size_t header_cb(char* data, size_t size, size_t count, void* user) {
    auto& c = *static_cast<Callbacks*>(user);
    Transfer& t = *c.t;
    if (t.cancelled.load()) return 0;
    const bool was_sent = t.head_sent;
    size_t n = on_header(data, size, count, &t);
    if (t.hop_malformed) return 0;  // nothing of this answer goes out
    std::string_view line(data, size * count);
    const bool blank = line == "\r\n" || line == "\n";
    if (!was_sent && !t.file && blank && !t.hop_redirect &&
        !(t.hop_status >= 100 && t.hop_status < 200 && t.hop_status != 101)) {
      if (t.spec.save_to && t.hop_status >= 200 && t.hop_status < 300) return open_file(c) ? n : 0;
      c.impl->deliver_head(t, c.t);
    }
    return n;
  }

  // A download's final answer has come: its body goes into a new file in the
  // folder, which is made when missing. The head waits until the file is placed.
  static bool open_file(Callbacks& c) {
    Transfer& t = *c.t;
    char* effective = nullptr;
    if (curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) t.file_url = effective;
    auto folder = ensure_folder(t.spec.save_to->folder);
    auto file = folder ? NewFile::create(t.spec.save_to->folder) : Result<NewFile>::fail(folder.error());
    if (!file) {
      t.file_error = file.error();
      return false;
    }
    t.file.emplace(std::move(file.value()));
    report_progress(t, true);
    return true;
  }

  static void report_progress(Transfer& t, bool now) {
    if (!t.progress || !t.file) return;
    const auto at = Clock::now();
    if (!now && at - t.progress_at < kProgressInterval) return;
    t.progress_at = at;
    curl_off_t declared = -1;
    std::optional<std::uint64_t> total;
    if (t.easy && curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) == CURLE_OK && declared >= 0)
      total = static_cast<std::uint64_t>(declared);
    t.progress(t.request_id, t.file->written(), total);
  }

  static size_t write_cb(char* data, size_t size, size_t count, void* user) {
    auto& c = *static_cast<Callbacks*>(user);
    Transfer& t = *c.t;
    const size_t n = size * count;
    if (t.cancelled.load()) return 0;
    if (t.hop_redirect) return n;  // the body of a redirect is not wanted
    if (t.file) {
      // A download's bytes go to disk from here, not to the page.
      auto written = t.file->write(reinterpret_cast<const std::uint8_t*>(data), n);
      if (!written) {
        t.file_error = written.error();
        return 0;
      }
      report_progress(t, false);
      return n;
    }
    if (!t.head_sent) c.impl->deliver_head(t, c.t);
    {
      std::unique_lock lock(t.m);
      const std::size_t block = c.impl->options.block_size;
      size_t done = 0;
      while (done < n) {
        if (t.queue.empty() || t.queue.back().size() >= block) {
          t.queue.emplace_back();
          t.queue.back().reserve(block + 1);
        }
        Bytes& back = t.queue.back();
        size_t take = std::min(n - done, block - back.size());
        back.insert(back.end(), reinterpret_cast<const std::uint8_t*>(data) + done,
                    reinterpret_cast<const std::uint8_t*>(data) + done + take);
        done += take;
      }
      if (t.queued == 0) t.oldest = Clock::now();
      t.queued += n;
    }
    c.received += n;
    // Once the whole declared body is here the end follows at once and
    // answers the reader with it: no flush needs to be arranged.
    curl_off_t declared = -1;
    if (curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) != CURLE_OK || declared < 0 ||
        c.received < static_cast<std::uint64_t>(declared))
      c.impl->feed_reader(c.t);
    // A full buffer waits for the reader; a reader that stays away for the idle
    // timeout has abandoned the body.
    std::unique_lock lock(t.m);
    const auto idle = c.impl->options.idle_timeout;
    while (t.queued >= c.impl->options.buffer_limit && !t.cancelled.load()) {
      t.cv.wait_for(lock, std::min<std::chrono::milliseconds>(idle, std::chrono::seconds(1)));
      if (t.queued >= c.impl->options.buffer_limit && Clock::now() - t.touched() >= idle) {
        t.cancel_reason = "the response body was not read";
        t.cancelled.store(true);
      }
    }
    return t.cancelled.load() ? 0 : n;
  }

  static int progress_cb(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& c = *static_cast<Callbacks*>(user);
    if (c.t->cancelled.load()) return 1;
    c.impl->feed_reader(c.t);
    return 0;
  }

  void fail(const std::shared_ptr<Transfer>& t, std::string text) {
    // A download's file goes before anyone hears of the failure.
    t->file.reset();
    if (!t->head_sent) {
      {
        std::lock_guard lock(m);
        inflight.erase(t->request_id);
      }
      auto done = std::move(t->on_head);
      t->on_head = nullptr;
      if (done) done(Result<ResponseHead>::fail(std::move(text)));
      return;
    }
    std::function<void(Result<Bytes>)> reader;
    {
      std::lock_guard lock(t->m);
      t->error = text;
      t->queue.clear();
      t->queued = 0;
      reader = std::move(t->reader);
      t->reader = nullptr;
    }
    if (reader || t->cancelled.load()) erase_body(t);
    if (reader) reader(Result<Bytes>::fail(std::move(text)));
  }

  void end_body(const std::shared_ptr<Transfer>& t) {
    std::function<void(Result<Bytes>)> reader;
    Bytes answer;
    bool drop = false;
    {
      std::lock_guard lock(t->m);
      t->ended = true;
      if (t->reader) {
        reader = std::move(t->reader);
        t->reader = nullptr;
        if (!t->queue.empty()) {
          Bytes block = std::move(t->queue.front());
          t->queue.pop_front();
          t->queued -= block.size();
          // The last block carries the end: a small body takes one read, not two.
          drop = t->queue.empty();
          answer = with_flag(std::move(block), drop ? 1 : 0);
        } else {
          answer = Bytes{1};
          drop = true;
        }
      } else {
        // Answers of these statuses have no body, and the page does not ask for one.
        // Nor has a download's, which went to its file.
        const int s = t->hop_status;
        drop = (s == 101 || s == 103 || s == 204 || s == 205 || s == 304 || t->saved) && t->queue.empty();
      }
    }
    if (drop) erase_body(t);
    if (reader) reader(std::move(answer));
  }

  // Sets up one request of the chain (the first, or a redirect).
  SlistPtr configure(CURL* h, Transfer& t, Callbacks& ctx, char* errbuf, curl_slist* resolve) {
    curl_easy_setopt(h, CURLOPT_CURLU, t.url.get());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Impl::header_cb);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &ctx);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Impl::write_cb);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &ctx);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Impl::progress_cb);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ctx);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 256L * 1024L);
    if (share) curl_easy_setopt(h, CURLOPT_SHARE, share);
    if (!options.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options.ca_file.c_str());
    if (resolve) curl_easy_setopt(h, CURLOPT_RESOLVE, resolve);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     t.spec.connect_timeout_ms.value_or(static_cast<long>(options.connect_timeout.count())));
    // "Below one byte a second for the whole time": nothing arrived or left.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                     std::max<long>(1, static_cast<long>(
                                           std::chrono::duration_cast<std::chrono::seconds>(options.silence_timeout).count())));
    if (!t.spec.proxy.empty()) curl_easy_setopt(h, CURLOPT_PROXY, t.spec.proxy.c_str());

    const std::string& method = t.spec.method;
    const auto& body = t.spec.body;
    if (method == "HEAD") {
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (method == "GET" && !body) {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
      if (body && payload_size(*body) > 0) {
        // Read piece by piece as libcurl sends it (from shared memory or a
        // chosen file only now), so that the moment its last bytes go is known.
        ctx.body_sent = 0;
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload_size(*body)));
        curl_easy_setopt(h, CURLOPT_READFUNCTION, &Impl::read_cb);
        curl_easy_setopt(h, CURLOPT_READDATA, &ctx);
        curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, &Impl::seek_cb);
        curl_easy_setopt(h, CURLOPT_SEEKDATA, &ctx);
        if (!std::holds_alternative<Bytes>(*body)) curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, 2L * 1024L * 1024L);
      } else if (method == "POST" || body) {
        static const char empty[] = "";
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, empty);
      }
      if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    curl_slist* list = nullptr;
    bool has_type = false, has_expect = false;
    for (const auto& [name, value] : t.spec.headers) {
      std::string lname = lower(name);
      has_type = has_type || lname == "content-type";
      has_expect = has_expect || lname == "expect";
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      list = curl_slist_append(list, line.c_str());
    }
    // No content type unless the page gives one, and no waiting for "100 Continue".
    if (!has_type) list = curl_slist_append(list, "Content-Type:");
    if (!has_expect) list = curl_slist_append(list, "Expect:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
    return SlistPtr(list);
  }

  // Prepares the next request of a redirect chain towards `location` (the
  // target libcurl resolved, if any); an error text when it may not be fetched.
  std::optional<std::string> follow(Transfer& t, const std::optional<std::string>& location) {
    if (!location) return std::string("redirect without a usable location");
    const std::string& next = *location;
    UrlPtr url = checked_url(t.scopes, next);
    if (!url) return scope_refusal(next);

    const int code = t.hop_status;
    std::string& method = t.spec.method;
    if (((code == 301 || code == 302) && method == "POST") || (code == 303 && method != "GET" && method != "HEAD")) {
      method = "GET";
      t.spec.body.reset();
      std::erase_if(t.spec.headers, [](const Header& h) {
        std::string n = lower(h.first);
        return n == "content-type" || n == "content-encoding" || n == "content-language" || n == "content-location";
      });
    }
    if (origin_of(t.url.get()) != origin_of(url.get())) {
      // Credentials meant for one origin do not travel to another: neither the
      // signature nor the session token and the other signing headers.
      std::erase_if(t.spec.headers, [](const Header& h) { return is_credential_header(h.first); });
    }
    t.url = std::move(url);
    --t.redirects_left;
    return std::nullopt;
  }

  // Takes `t` out of its origin's waiting line (it has not started): the
  // transfer, or null when it was not waiting.
  std::shared_ptr<Transfer> take_waiting_locked(const std::shared_ptr<Transfer>& t) {
    for (auto& [key, origin] : origins) {
      auto it = std::find(origin.waiting.begin(), origin.waiting.end(), t);
      if (it == origin.waiting.end()) continue;
      origin.waiting.erase(it);
      t->finished.store(true);
      return t;
    }
    return nullptr;
  }

  // Runs the origin's transfers one after the other on this thread, on one
  // lane (and so one kept-alive connection): `t`, then each that waits.
  void run_origin(const std::string& key, std::shared_ptr<Transfer> t) {
    CURLM* lane = take_lane();
    while (t) {
      run(t, lane, key);
      std::lock_guard lock(m);
      auto it = origins.find(key);
      if (it != origins.end() && t->finishing) --it->second.finishing;
      if (it == origins.end() || it->second.waiting.empty()) {
        // The lane is kept before the origin's count of running transfers
        // drops: a transfer started because of the lower count takes this
        // lane and its open connection instead of making a new one.
        if (lane) lane = give_back(lane);
        if (it != origins.end() && --it->second.running == 0) origins.erase(it);
        t = nullptr;
      } else {
        t = std::move(it->second.waiting.front());
        it->second.waiting.pop_front();
      }
    }
    if (lane) curl_multi_cleanup(lane);
  }

  // Performs one request of a chain on `lane`; libcurl's result.
  CURLcode perform(CURLM* lane, CURL* easy, Transfer& t) {
    if (curl_multi_add_handle(lane, easy) != CURLM_OK) return CURLE_FAILED_INIT;
    {
      std::lock_guard lock(t.m);
      t.lane = lane;
    }
    CURLcode rc = CURLE_OK;
    for (bool done = false; !done;) {
      int active = 0;
      if (curl_multi_perform(lane, &active) != CURLM_OK) {
        rc = CURLE_FAILED_INIT;
        break;
      }
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(lane, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
          rc = msg->data.result;
          done = true;
        }
      }
      if (done) break;
      if (active == 0) break;  // ended without a word: treated as done
      // At most a second between looks, as libcurl's own blocking transfer
      // does: a cancel, a full buffer and the bounds are checked then.
      if (curl_multi_poll(lane, nullptr, 0, 1000, nullptr) != CURLM_OK) {
        rc = CURLE_FAILED_INIT;
        break;
      }
    }
    {
      std::lock_guard lock(t.m);
      t.lane = nullptr;
    }
    curl_multi_remove_handle(lane, easy);
    return rc;
  }

  // Gives a download's whole file its name; the failure's text, if any.
  static std::optional<std::string> place_file(Transfer& t) {
    auto finished = t.file->finish();
    if (!finished) return finished.error();
    // A cancel that came before the name was given leaves nothing.
    if (t.cancelled.load()) return std::string("request cancelled");
    const SaveTo& to = *t.spec.save_to;
    auto placed = to.rename ? t.file->place_free(to.name) : t.file->place(to.name);
    if (!placed) return placed.error();
    t.saved = SavedFile{placed.value(), t.file->written()};
    t.file.reset();
    return std::nullopt;
  }

  void run(const std::shared_ptr<Transfer>& t, CURLM* lane, const std::string& key) {
    ++running;
    t->redirects_left = t->spec.max_redirects;
    SlistPtr resolve;
    for (const auto& r : options.resolve) resolve.reset(curl_slist_append(resolve.release(), r.c_str()));

    Callbacks ctx{this, t};
    for (;;) {
      CURL* easy = lane ? curl_easy_init() : nullptr;
      if (!easy) {
        fail(t, "could not create an HTTP transfer");
        break;
      }
      char errbuf[CURL_ERROR_SIZE] = {0};
      t->easy = easy;
      t->hop_status = 0;
      t->hop_reason.clear();
      t->hop_headers.clear();
      t->hop_redirect = false;
      t->hop_malformed = nullptr;
      ctx.received = 0;
      SlistPtr headers = configure(easy, *t, ctx, errbuf, resolve.get());
      // A chosen file goes out only as it was chosen.
      if (t->spec.body_file) {
        if (auto changed = changed_since_chosen(FileRange{std::get<SharedBytes>(*t->spec.body), *t->spec.body_file})) {
          t->easy = nullptr;
          curl_easy_cleanup(easy);
          fail(t, *changed);
          break;
        }
      }
      // A request with an empty body is the server's once it starts.
      if (t->spec.body && payload_size(*t->spec.body) == 0) {
        int expected = kBodyGoing;
        t->body_state.compare_exchange_strong(expected, kBodyOut);
      }
      // A transfer cancelled while it waited for its turn connects nowhere.
      CURLcode rc = t->cancelled.load() ? CURLE_ABORTED_BY_CALLBACK : perform(lane, easy, *t);
      std::optional<std::string> location;
      if (rc == CURLE_OK && t->hop_redirect) {
        char* target = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &target) == CURLE_OK && target) location = target;
      }
      std::string error = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
      if (!t->file_error.empty()) {
        error = t->file_error;  // the system's words for what failed on disk
      } else if (rc == CURLE_WEIRD_SERVER_REPLY && errbuf[0]) {
        // libcurl's words for an answer it cannot read ("Header without colon").
        error[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(error[0])));
        error = std::string(kMalformed) + error;
      } else if (rc == CURLE_BAD_FUNCTION_ARGUMENT && t->hop_status != 0 && !t->head_sent) {
        // libcurl's word for a header line of the answer that it could not
        // store (one that continues nothing).
        error = kUnreadableHeader;
      }
      t->easy = nullptr;
      curl_easy_cleanup(easy);
      headers.reset();

      if (t->cancelled.load()) {
        std::string reason;
        {
          std::lock_guard lock(t->m);
          reason = t->cancel_reason.empty() ? "request cancelled" : t->cancel_reason;
        }
        fail(t, reason);
        break;
      }
      if (t->hop_malformed) {
        fail(t, t->hop_malformed);
        break;
      }
      if (rc != CURLE_OK) {
        fail(t, error);
        break;
      }
      if (t->hop_redirect) {
        if (auto refused = follow(*t, location)) {
          fail(t, *refused);
          break;
        }
        continue;
      }
      if (t->file) {
        if (auto refused = place_file(*t)) {
          fail(t, *refused);
          break;
        }
        deliver_head(*t, t);
      }
      if (!t->head_sent) {
        fail(t, "the server sent no response");
        break;
      }
      {
        std::lock_guard lock(m);
        if (auto it = origins.find(key); it != origins.end()) {
          ++it->second.finishing;
          t->finishing = true;
        }
      }
      end_body(t);
      break;
    }
    t->touch();
    t->finished.store(true);
    --running;
  }
};

// ---------------------------------------------------------------------------

HttpClient::HttpClient(HttpClientOptions options) : impl_(std::make_shared<Impl>(std::move(options))) {}

HttpClient::~HttpClient() {
  std::vector<std::shared_ptr<Transfer>> all;
  {
    std::lock_guard lock(impl_->m);
    for (auto& [id, t] : impl_->inflight) all.push_back(t);
    for (auto& [id, t] : impl_->bodies) all.push_back(t);
    impl_->requests.clear();
    impl_->inflight.clear();
    impl_->bodies.clear();
  }
  std::vector<std::shared_ptr<Transfer>> waited;
  for (auto& t : all) {
    t->cancelled.store(true);
    t->cv.notify_all();
    Impl::wake(*t);
    std::lock_guard lock(impl_->m);
    if (auto w = impl_->take_waiting_locked(t)) waited.push_back(std::move(w));
  }
  for (auto& t : waited) impl_->fail(t, "request cancelled");
}

Result<std::uint64_t> HttpClient::fetch(Json client_config, const CallScopes& scopes,
                                        const std::vector<SharedBytes>& shared, ProgressFn progress,
                                        const FileRangeFn& files) {
  using R = Result<std::uint64_t>;
  auto url = string_arg(client_config, "url");
  if (!url) return R::fail("invalid args `clientConfig` for command fetch: `url` is missing");
  auto spec = decode_config(client_config, shared, files);
  if (!spec) return R::fail(spec.error());
  UrlPtr checked = checked_url(scopes, *url);
  if (!checked) return R::fail(scope_refusal(*url));

  auto pending = std::make_unique<Pending>();
  pending->spec = std::move(spec.value());
  pending->scopes = scopes;
  pending->url = std::move(checked);
  if (pending->spec.save_to || pending->spec.upload_progress) pending->progress = std::move(progress);
  pending->created = Clock::now();
  std::lock_guard lock(impl_->m);
  impl_->sweep_locked();
  std::uint64_t id = impl_->next_id++;
  impl_->requests[id] = std::move(pending);
  return id;
}

void HttpClient::send(std::uint64_t request_id, std::function<void(Result<ResponseHead>)> done) {
  auto t = std::make_shared<Transfer>();
  std::string key;
  {
    std::lock_guard lock(impl_->m);
    auto it = impl_->requests.find(request_id);
    if (it == impl_->requests.end()) {
      done(Result<ResponseHead>::fail("unknown request id " + std::to_string(request_id)));
      return;
    }
    t->request_id = request_id;
    t->spec = std::move(it->second->spec);
    t->scopes = std::move(it->second->scopes);
    t->url = std::move(it->second->url);
    t->progress = std::move(it->second->progress);
    impl_->requests.erase(it);
    impl_->inflight[request_id] = t;
    t->on_head = std::move(done);
    t->touch();
    key = origin_of(t->url.get());
    auto& origin = impl_->origins[key];
    if (origin.running >= kTransfersPerOrigin || origin.finishing > origin.waiting.size()) {
      origin.waiting.push_back(t);  // runs when one of the origin's transfers has ended
      return;
    }
    ++origin.running;
  }
  std::function<void()> task = [impl = impl_, t, key] { impl->run_origin(key, t); };
  if (impl_->options.spawn_blocking) impl_->options.spawn_blocking(std::move(task));
  else Runtime::global().spawn_blocking(std::move(task));
}

void HttpClient::Impl::read_body(std::uint64_t body_id, std::function<void(Result<Bytes>)> done) {
  std::shared_ptr<Transfer> t;
  {
    std::lock_guard lock(m);
    auto it = bodies.find(body_id);
    if (it != bodies.end()) t = it->second;
  }
  if (!t) {
    done(Result<Bytes>::fail("unknown response body id " + std::to_string(body_id)));
    return;
  }
  t->touch();
  Result<Bytes> answer = Bytes{};
  bool finished = false;
  bool waiting = false;
  {
    std::lock_guard lock(t->m);
    if (t->reader) {
      answer = Result<Bytes>::fail("the response body is already being read");
    } else if (ready_locked(*t)) {
      Bytes block = std::move(t->queue.front());
      t->queue.pop_front();
      t->queued -= block.size();
      t->oldest = Clock::now();
      finished = t->ended && t->queue.empty();
      answer = with_flag(std::move(block), finished ? 1 : 0);
    } else if (t->error) {
      answer = Result<Bytes>::fail(*t->error);
      finished = true;
    } else if (t->ended && t->queue.empty()) {
      answer = Bytes{1};
      finished = true;
    } else {
      t->reader = std::move(done);
      waiting = true;
    }
  }
  if (waiting) {
    feed_reader(t);  // bytes already buffered go out after the flush delay
    return;
  }
  t->cv.notify_all();
  if (finished) erase_body(t);
  done(std::move(answer));
}

void HttpClient::read_body(std::uint64_t body_id, std::function<void(Result<Bytes>)> done) {
  impl_->read_body(body_id, std::move(done));
}

void HttpClient::send_with_first_block(std::uint64_t request_id, std::function<void(Result<FirstAnswer>)> done) {
  // The transfer keeps the engine alive while it runs; after it, nothing is read.
  std::weak_ptr<Impl> weak = impl_;
  send(request_id, [weak, done = std::move(done)](Result<ResponseHead> head) {
    if (!head) {
      done(Result<FirstAnswer>::fail(head.error()));
      return;
    }
    auto impl = weak.lock();
    if (!impl) {
      done(Result<FirstAnswer>::fail("request cancelled"));
      return;
    }
    auto answer = std::make_shared<FirstAnswer>();
    answer->head = std::move(head.value());
    if (answer->head.saved) {
      // A download's body is in its file: the block is the end alone.
      answer->block = Bytes{1};
      done(std::move(*answer));
      return;
    }
    impl->read_body(answer->head.body_id, [answer, done](Result<Bytes> block) {
      if (!block) {
        done(Result<FirstAnswer>::fail(block.error()));
        return;
      }
      answer->block = std::move(block.value());
      done(std::move(*answer));
    });
  });
}

void HttpClient::cancel_body(std::uint64_t body_id) {
  std::shared_ptr<Transfer> t;
  {
    std::lock_guard lock(impl_->m);
    auto it = impl_->bodies.find(body_id);
    if (it == impl_->bodies.end()) return;
    t = it->second;
    impl_->bodies.erase(it);
  }
  std::function<void(Result<Bytes>)> reader;
  {
    std::lock_guard lock(t->m);
    t->cancel_reason = "the response body was cancelled";
    t->cancelled.store(true);
    t->queue.clear();
    t->queued = 0;
    reader = std::move(t->reader);
    t->reader = nullptr;
  }
  t->cv.notify_all();
  Impl::wake(*t);
  if (reader) reader(Result<Bytes>::fail("the response body was cancelled"));
}

bool HttpClient::cancel(std::uint64_t request_id) {
  std::shared_ptr<Transfer> t, waited;
  {
    std::lock_guard lock(impl_->m);
    if (impl_->requests.erase(request_id)) return true;
    auto it = impl_->inflight.find(request_id);
    if (it == impl_->inflight.end()) return false;
    t = it->second;
    // Too late once the body has gone out whole: its answer tells what the server did.
    int expected = kBodyGoing;
    if (!t->body_state.compare_exchange_strong(expected, kBodyCancelled) && expected == kBodyOut) return false;
    t->cancelled.store(true);
    t->cv.notify_all();
    waited = impl_->take_waiting_locked(t);
  }
  Impl::wake(*t);
  // One that still waited for its turn is answered now, not when its turn comes.
  if (waited) impl_->fail(waited, "request cancelled");
  return true;
}

std::size_t HttpClient::open_entries() const {
  std::lock_guard lock(impl_->m);
  return impl_->requests.size() + impl_->inflight.size() + impl_->bodies.size();
}

std::size_t HttpClient::running_transfers() const { return impl_->running.load(); }

}  // namespace shell::plugins

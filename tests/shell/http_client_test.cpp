// The outgoing-HTTP engine against a local HTTPS server.
#include "shell/plugins/http_client.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "shell/app.hpp"
#include "shell/plugins/core.hpp"
#include "shell/plugins/http.hpp"
#include "test_https_server.hpp"

namespace {

using shell::Bytes;
using shell::Json;
using shell::Result;
using shell::plugins::HttpClient;
using shell::plugins::HttpClientOptions;
using shell::plugins::ResponseHead;
using testing_https::Request;
using testing_https::Response;
using testing_https::Server;

using namespace std::chrono_literals;

shell::CallScopes scope(std::initializer_list<const char*> allow, std::initializer_list<const char*> deny = {}) {
  shell::CallScopes s;
  for (const char* a : allow) s.command.allow.push_back(Json{{"url", a}});
  for (const char* d : deny) s.global.deny.push_back(Json{{"url", d}});
  return s;
}

// The test server's port, for answers that name another origin of the same server.
std::atomic<int> g_port{0};

// How the echo answer shows a request body: its bytes as numbers, or for a large
// body its length and FNV-1a digest (a few megabytes written out as numbers take
// the server seconds under the sanitizers, longer than a request may wait).
template <typename ByteRange>
Json body_seen(const ByteRange& body) {
  if (body.size() <= 4096) {
    Json out = Json::array();
    for (auto b : body) out.push_back(static_cast<int>(static_cast<std::uint8_t>(b)));
    return out;
  }
  std::uint64_t h = 14695981039346656037ull;
  for (auto b : body) h = (h ^ static_cast<std::uint8_t>(b)) * 1099511628211ull;
  return Json{{"size", body.size()}, {"fnv1a", h}};
}

Response route(const Request& r) {
  Response res;
  if (r.target == "/hello") {
    res.headers = {{"X-Multi", "one"}, {"X-Multi", "two"}, {"Content-Type", "text/plain"}};
    res.body = "hello";
  } else if (r.target == "/echo") {
    Json seen = Json::object();
    for (const auto& [n, v] : r.headers) seen[n] = v;
    res.headers = {{"Content-Type", "application/json"}};
    res.body = Json{{"method", r.method}, {"headers", seen}, {"body", body_seen(r.body)}}.dump();
  } else if (r.target == "/redirect") {
    res.status = 302;
    res.reason = "Found";
    res.headers = {{"Location", "/echo"}};
    res.body = "moved";
  } else if (r.target == "/see-other") {
    res.status = 303;
    res.reason = "See Other";
    res.headers = {{"Location", "/echo"}};
  } else if (r.target == "/redirect-away") {
    res.status = 307;
    res.reason = "Temporary Redirect";
    res.headers = {{"Location", "https://127.0.0.1:1/elsewhere"}};
  } else if (r.target == "/redirect-signed-away") {
    res.status = 307;
    res.headers = {{"Location", "https://user:pw@127.0.0.1:1/elsewhere?X-Amz-Signature=abc&X-Amz-Security-Token=tok"}};
  } else if (r.target == "/redirect-other-origin") {
    res.status = 307;
    res.headers = {{"Location", "https://sts.us-east-1.amazonaws.com:" + std::to_string(g_port.load()) + "/echo"}};
  } else if (r.target == "/loop") {
    res.status = 302;
    res.headers = {{"Location", "/loop"}};
  } else if (r.target == "/empty") {
    res.status = 204;
    res.reason = "No Content";
  } else if (r.target.rfind("/large/", 0) == 0) {
    res.generated = std::stoul(r.target.substr(7));
    res.headers = {{"Content-Type", "application/octet-stream"}};
  } else if (r.target == "/slow") {
    res.delay = 10s;
  } else if (r.target == "/close") {
    res.headers = {{"Connection", "close"}};
    res.body = "closed";
  } else if (r.target == "/redirect-close") {
    res.status = 302;
    res.headers = {{"Location", "/close"}};
  } else if (r.target == "/folded-first") {
    // A first header line that continues nothing, after a status line ending in LF alone.
    res.raw = "HTTP/1.1 200 OK\n\tfolded: x\n\nok";
  } else if (r.target == "/redirect-folded") {
    res.status = 302;
    res.headers = {{"Location", "/folded-first"}, {"X-Before", "the redirect's own header"}};
  } else if (r.target == "/folded-later") {
    res.raw = "HTTP/1.1 200 OK\r\nX-A: one\r\n\ttwo\r\nContent-Length: 2\r\n\r\nok";
  } else if (r.target == "/cr-in-value") {
    res.raw = "HTTP/1.1 200 OK\r\nX-A: one\rX-Injected: two\r\nContent-Length: 2\r\n\r\nok";
  } else if (r.target == "/cr-before-end") {
    res.raw = "HTTP/1.1 200 OK\r\nX-A: one\r\r\nContent-Length: 2\r\n\r\nok";
  } else if (r.target == "/cr-in-name") {
    res.raw = "HTTP/1.1 200 OK\r\nX\rA: one\r\nContent-Length: 2\r\n\r\nok";
  } else if (r.target == "/no-colon") {
    res.raw = "HTTP/1.1 200 OK\r\nX-A: one\r\nno colon here\r\nContent-Length: 2\r\n\r\nok";
  } else if (r.target == "/nul-in-value") {
    res.raw = std::string("HTTP/1.1 200 OK\r\nX-A: o\0ne\r\nContent-Length: 2\r\n\r\nok", 51);
  } else if (r.target == "/cr-in-redirect") {
    res.raw = "HTTP/1.1 302 Found\r\nLocation: /echo\r\nX-A: a\rb\r\nContent-Length: 0\r\n\r\n";
  } else {
    res.status = 404;
    res.reason = "Not Found";
  }
  return res;
}

class Http : public ::testing::Test {
 protected:
  Http() : server_(route, {"localhost", "sts.us-east-1.amazonaws.com"}) { g_port = server_.port(); }

  HttpClientOptions options() {
    HttpClientOptions o;
    o.ca_file = server_.ca_file();
    o.resolve = {"sts.us-east-1.amazonaws.com:" + std::to_string(server_.port()) + ":127.0.0.1"};
    o.spawn_blocking = [](std::function<void()> task) { std::thread(std::move(task)).detach(); };
    return o;
  }
  void make(HttpClientOptions o) { client_ = std::make_unique<HttpClient>(std::move(o)); }
  void SetUp() override { make(options()); }
  void TearDown() override {
    // Every transfer has ended and every id is gone.
    for (int i = 0; i < 200 && client_->running_transfers() > 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(client_->running_transfers(), 0u);
  }

  std::string url(const std::string& path) { return "https://localhost:" + std::to_string(server_.port()) + path; }
  Json config(const std::string& u, const std::string& method = "GET", Json headers = Json::array(),
              Json data = nullptr) {
    return Json{{"method", method}, {"url", u}, {"headers", headers}, {"data", data}};
  }
  const shell::CallScopes local_ = scope({"https://localhost/*"});

  Result<ResponseHead> send(std::uint64_t rid) {
    auto p = std::make_shared<std::promise<Result<ResponseHead>>>();
    auto f = p->get_future();
    client_->send(rid, [p](Result<ResponseHead> r) { p->set_value(std::move(r)); });
    if (f.wait_for(10s) != std::future_status::ready) return Result<ResponseHead>::fail("timed out");
    return f.get();
  }
  Result<ResponseHead> request(const Json& cfg, const shell::CallScopes& s) {
    auto rid = client_->fetch(cfg, s);
    if (!rid) return Result<ResponseHead>::fail(rid.error());
    return send(rid.value());
  }
  Result<Bytes> read(std::uint64_t body) {
    auto p = std::make_shared<std::promise<Result<Bytes>>>();
    auto f = p->get_future();
    client_->read_body(body, [p](Result<Bytes> r) { p->set_value(std::move(r)); });
    if (f.wait_for(10s) != std::future_status::ready) return Result<Bytes>::fail("timed out");
    return f.get();
  }
  // The whole body, checking the block protocol on the way.
  std::string read_all(std::uint64_t body, std::size_t* blocks = nullptr) {
    std::string out;
    for (std::size_t n = 0;; ++n) {
      auto block = read(body);
      if (!block) {
        ADD_FAILURE() << block.error();
        return out;
      }
      const Bytes& b = block.value();
      EXPECT_FALSE(b.empty());
      if (b.empty()) return out;
      if (b.back() == 1) {
        // The end: the body's last bytes, or the flag alone.
        out.append(b.begin(), b.end() - 1);
        if (blocks) *blocks = b.size() > 1 ? n + 1 : n;
        return out;
      }
      EXPECT_EQ(b.back(), 0);
      EXPECT_GT(b.size(), 1u);
      out.append(b.begin(), b.end() - 1);
    }
  }

  Server server_;
  std::unique_ptr<HttpClient> client_;
};

TEST_F(Http, SendsHeadersAndAnswersStatusTextFinalUrlAndLowerCaseHeaders) {
  auto head = request(config(url("/hello"), "GET", {{"X-Amz-Date", "20240101T000000Z"}}), local_);
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(head.value().status, 200);
  EXPECT_EQ(head.value().status_text, "OK");
  EXPECT_EQ(head.value().url, url("/hello"));
  std::vector<std::pair<std::string, std::string>> expected{
      {"x-multi", "one"}, {"x-multi", "two"}, {"content-type", "text/plain"}, {"content-length", "5"}};
  EXPECT_EQ(head.value().headers, expected);
  EXPECT_EQ(read_all(head.value().body_id), "hello");
  EXPECT_EQ(client_->open_entries(), 0u);

  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("x-amz-date"), "20240101T000000Z");
  EXPECT_FALSE(requests[0].has_header("content-type"));
}

TEST_F(Http, PostsTheBodyBytesWithTheGivenContentTypeOnly) {
  Json data = Json::array();
  for (int b : {0, 1, 127, 128, 255, 10, 13}) data.push_back(b);
  auto head = request(config(url("/echo"), "post", {{"Content-Type", "application/x-amz-json-1.1"}}, data), local_);
  ASSERT_TRUE(head) << head.error();
  Json echo = Json::parse(read_all(head.value().body_id));
  EXPECT_EQ(echo["method"], "POST");
  EXPECT_EQ(echo["headers"]["content-type"], "application/x-amz-json-1.1");
  EXPECT_EQ(echo["headers"]["content-length"], "7");
  EXPECT_FALSE(echo["headers"].contains("expect"));
  EXPECT_EQ(echo["body"], data);

  // No content type is invented for a body without one.
  auto plain = request(config(url("/echo"), "PUT", Json::array(), Json::array({65})), local_);
  ASSERT_TRUE(plain) << plain.error();
  Json echo2 = Json::parse(read_all(plain.value().body_id));
  EXPECT_EQ(echo2["method"], "PUT");
  EXPECT_FALSE(echo2["headers"].contains("content-type"));
  EXPECT_EQ(echo2["body"], Json::array({65}));
}

TEST_F(Http, PostsABinaryBodyAsItsBytes) {
  shell::Bytes bytes;
  for (int i = 0; i < 300000; ++i) bytes.push_back(static_cast<std::uint8_t>((i * 7 + (i >> 9)) & 0xff));
  auto head = request(config(url("/echo"), "PUT", Json::array(), Json::binary(shell::Bytes(bytes))), local_);
  ASSERT_TRUE(head) << head.error();
  Json echo = Json::parse(read_all(head.value().body_id));
  EXPECT_EQ(echo["method"], "PUT");
  EXPECT_EQ(echo["headers"]["content-length"], std::to_string(bytes.size()));
  EXPECT_EQ(echo["body"], body_seen(bytes));

  auto empty = request(config(url("/echo"), "POST", Json::array(), Json::binary({})), local_);
  ASSERT_TRUE(empty) << empty.error();
  Json echo2 = Json::parse(read_all(empty.value().body_id));
  EXPECT_EQ(echo2["headers"]["content-length"], "0");
  EXPECT_EQ(echo2["body"], Json::array());
}

// Bytes in a file of shared memory, as a large call of the page brings them.
shell::SharedBytes in_shared_memory(const shell::Bytes& bytes, std::size_t lead = 0) {
  int fd = memfd_create("test-body", MFD_CLOEXEC);
  shell::Bytes filled(lead, 0xee);
  filled.insert(filled.end(), bytes.begin(), bytes.end());
  for (std::size_t at = 0; at < filled.size();) at += std::size_t(::write(fd, filled.data() + at, filled.size() - at));
  return shell::SharedBytes::adopt(fd, 0, filled.size()).run(lead, bytes.size());
}

TEST_F(Http, SendsABodyKeptInSharedMemoryAndSendsItAgainAfterA307) {
  shell::Bytes bytes;
  for (int i = 0; i < 3000000; ++i) bytes.push_back(static_cast<std::uint8_t>((i * 13 + (i >> 11)) & 0xff));
  const std::vector<shell::SharedBytes> shared{in_shared_memory(bytes, 4096 + 7)};
  const Json data = Json::binary(shell::Bytes(), 0);
  for (const char* path : {"/echo", "/redirect-other-origin"}) {
    auto rid = client_->fetch(config(url(path), "PUT", Json::array(), data),
                              scope({"https://localhost/*", "https://sts.us-east-1.amazonaws.com/*"}), shared);
    ASSERT_TRUE(rid) << rid.error();
    auto head = send(rid.value());
    ASSERT_TRUE(head) << head.error();
    Json echo = Json::parse(read_all(head.value().body_id));
    EXPECT_EQ(echo["method"], "PUT") << path;
    EXPECT_EQ(echo["headers"]["content-length"], std::to_string(bytes.size())) << path;
    EXPECT_EQ(echo["body"], body_seen(bytes)) << path;
  }
  // A subtype that names no shared run is refused before anything is sent.
  auto refused = client_->fetch(config(url("/echo"), "PUT", Json::array(), Json::binary(shell::Bytes(), 1)), local_, shared);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "invalid request body: its bytes could not be read");
}

// A file the user chose, granted to the window "main", as the dialog facility grants it.
struct GrantedFile {
  std::string path;
  std::shared_ptr<shell::FileGrants> grants = std::make_shared<shell::FileGrants>();
  std::string grant;
  shell::plugins::FileRangeFn files() const {
    return [g = grants](const std::string& id, std::uint64_t offset, std::uint64_t length) {
      return g->range("main", id, offset, length);
    };
  }
  Json range(std::uint64_t offset, std::uint64_t length) const {
    return Json{{"grant", grant}, {"offset", offset}, {"length", length}};
  }
  ~GrantedFile() { ::unlink(path.c_str()); }
};

std::unique_ptr<GrantedFile> granted_file(const shell::Bytes& bytes) {
  auto g = std::make_unique<GrantedFile>();
  char tmpl[] = "/tmp/pellmoran-chosen-XXXXXX";
  int fd = ::mkstemp(tmpl);
  for (std::size_t at = 0; at < bytes.size();) at += std::size_t(::write(fd, bytes.data() + at, bytes.size() - at));
  ::close(fd);
  g->path = tmpl;
  auto chosen = shell::open_chosen_file(g->path);
  EXPECT_TRUE(chosen) << chosen.error();
  g->grant = g->grants->add("main", std::move(chosen.value())).value();
  return g;
}

shell::Bytes patterned(std::size_t n) {
  shell::Bytes bytes;
  bytes.reserve(n);
  for (std::size_t i = 0; i < n; ++i) bytes.push_back(static_cast<std::uint8_t>((i * 13 + (i >> 11)) & 0xff));
  return bytes;
}

// The range goes out as the body, read from the file as it is sent; an empty
// range is an empty body.
TEST_F(Http, SendsARangeOfAChosenFileAsTheBody) {
  const shell::Bytes bytes = patterned(5000000);
  auto file = granted_file(bytes);
  const struct {
    std::uint64_t offset, length;
  } ranges[] = {{0, bytes.size()}, {4096 + 7, 3000000}, {bytes.size() - 1, 1}, {100, 0}};
  for (const auto& r : ranges) {
    auto rid = client_->fetch(config(url("/echo"), "PUT", Json::array(), file->range(r.offset, r.length)), local_, {}, {},
                              file->files());
    ASSERT_TRUE(rid) << rid.error();
    auto head = send(rid.value());
    ASSERT_TRUE(head) << head.error();
    Json echo = Json::parse(read_all(head.value().body_id));
    const shell::Bytes expected(bytes.begin() + long(r.offset), bytes.begin() + long(r.offset + r.length));
    EXPECT_EQ(echo["headers"]["content-length"], std::to_string(r.length)) << r.offset;
    EXPECT_EQ(echo["body"], body_seen(expected)) << r.offset;
  }
}

// Refused before anything is sent: no such grant (unknown, another window's,
// released), a range beyond the file, a body that names no range.
TEST_F(Http, RefusesABodyOfNoChosenFileOrBeyondIt) {
  auto file = granted_file(patterned(1000));
  auto other = granted_file(patterned(10));
  auto theirs = other->grants->add("settings", shell::open_chosen_file(other->path).value()).value();
  auto released = file->grants->add("main", shell::open_chosen_file(other->path).value()).value();
  ASSERT_TRUE(file->grants->release("main", released));
  const auto no_range = [&](Json data) { return Json{{"grant", data}, {"offset", 0}, {"length", 1}}; };
  const struct {
    Json data;
    bool with_files;
    const char* refusal;
  } cases[] = {
      {file->range(0, 1001), true, "invalid request body: the range lies beyond the end of "},
      {file->range(1000, 1), true, "invalid request body: the range lies beyond the end of "},
      {no_range(std::string(32, 'a')), true, "invalid request body: no such chosen file"},
      {no_range(released), true, "invalid request body: no such chosen file"},
      {no_range(other->grant), true, "invalid request body: no such chosen file"},
      {file->range(0, 1), false, "invalid request body: no such chosen file"},
      {Json{{"grant", file->grant}, {"offset", -1}, {"length", 1}}, true, "invalid request body: {grant, offset, length} is expected"},
      {Json{{"grant", file->grant}, {"length", 1}}, true, "invalid request body: {grant, offset, length} is expected"},
  };
  for (const auto& c : cases) {
    auto rid = client_->fetch(config(url("/echo"), "PUT", Json::array(), c.data), local_, {}, {},
                              c.with_files ? file->files() : shell::plugins::FileRangeFn{});
    ASSERT_FALSE(rid) << c.data.dump();
    EXPECT_EQ(rid.error().rfind(c.refusal, 0), 0u) << rid.error();
  }
  // The window "settings" names its own grant: it is not the "main" window's to send.
  auto rid = client_->fetch(config(url("/echo"), "PUT", Json::array(), no_range(theirs)), local_, {}, {}, other->files());
  ASSERT_FALSE(rid);
  EXPECT_EQ(rid.error(), "invalid request body: no such chosen file");
  EXPECT_EQ(server_.connections(), 0);
  EXPECT_EQ(client_->open_entries(), 0u);
}

// A file that changed after it was chosen fails the request: before it is
// sent (nothing goes out), or midway, when it turns out shorter.
TEST_F(Http, AChosenFileThatChangedFailsItsRequest) {
  const shell::Bytes bytes = patterned(8u << 20);
  auto grown = granted_file(bytes);
  auto rid = client_->fetch(config(url("/echo"), "PUT", Json::array(), grown->range(0, bytes.size())), local_, {}, {},
                            grown->files());
  ASSERT_TRUE(rid) << rid.error();
  { std::ofstream(grown->path, std::ios::binary | std::ios::app) << "more"; }
  auto head = send(rid.value());
  ASSERT_FALSE(head);
  const std::string name = grown->path.substr(grown->path.rfind('/') + 1);
  EXPECT_EQ(head.error(), "the file " + name + " has changed since it was chosen");
  EXPECT_EQ(server_.connections(), 0);

  // Cut short as its first bytes go out.
  auto shrunk = granted_file(bytes);
  std::atomic<bool> cut{false};
  shell::plugins::ProgressFn on_sent = [&](std::uint64_t, std::uint64_t sent, std::optional<std::uint64_t>) {
    if (sent < bytes.size() && !cut.exchange(true)) EXPECT_EQ(::truncate(shrunk->path.c_str(), 1000), 0);
  };
  Json cfg = config(url("/echo"), "PUT", Json::array(), shrunk->range(0, bytes.size()));
  cfg["uploadProgress"] = true;
  auto midway = client_->fetch(cfg, local_, {}, on_sent, shrunk->files());
  ASSERT_TRUE(midway) << midway.error();
  auto failed = send(midway.value());
  EXPECT_TRUE(cut.load());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "the file " + shrunk->path.substr(shrunk->path.rfind('/') + 1) + " has changed since it was chosen");
  EXPECT_EQ(client_->open_entries(), 0u);
}

// The body's way out is told: its first bytes, then at most every 100 ms, and
// the last. Once they have all gone, a cancel stops nothing and the answer
// comes; before that, a cancel stops the request.
TEST_F(Http, OnceItsBodyHasGoneOutWholeACancelNoLongerStopsTheRequest) {
  const shell::Bytes bytes = patterned(6u << 20);
  auto file = granted_file(bytes);
  for (const bool at_the_end : {true, false}) {
    std::mutex m;
    std::vector<std::uint64_t> seen;
    std::optional<bool> stopped;
    std::uint64_t rid_of = 0;
    shell::plugins::ProgressFn on_sent = [&](std::uint64_t rid, std::uint64_t sent, std::optional<std::uint64_t> total) {
      std::lock_guard lock(m);
      EXPECT_EQ(rid, rid_of);
      EXPECT_EQ(total, bytes.size());
      seen.push_back(sent);
      if (!stopped && (at_the_end ? sent == bytes.size() : sent < bytes.size())) stopped = client_->cancel(rid);
    };
    Json cfg = config(url("/echo"), "PUT", Json::array(), file->range(0, bytes.size()));
    cfg["uploadProgress"] = true;
    auto rid = client_->fetch(cfg, local_, {}, on_sent, file->files());
    ASSERT_TRUE(rid) << rid.error();
    {
      std::lock_guard lock(m);
      rid_of = rid.value();
    }
    auto head = send(rid.value());
    std::lock_guard lock(m);
    ASSERT_TRUE(stopped.has_value());
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    if (at_the_end) {
      EXPECT_FALSE(*stopped);
      ASSERT_TRUE(head) << head.error();
      EXPECT_EQ(Json::parse(read_all(head.value().body_id))["body"], body_seen(bytes));
      EXPECT_EQ(seen.back(), bytes.size());
      // Nothing is left to stop now.
      EXPECT_FALSE(client_->cancel(rid.value()));
    } else {
      EXPECT_TRUE(*stopped);
      ASSERT_FALSE(head);
      EXPECT_EQ(head.error(), "request cancelled");
      EXPECT_LT(seen.back(), bytes.size());
    }
  }
  EXPECT_EQ(client_->open_entries(), 0u);
}

TEST_F(Http, FollowsRedirectsAndReportsTheFinalUrl) {
  auto head = request(config(url("/redirect")), local_);
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(head.value().status, 200);
  EXPECT_EQ(head.value().url, url("/echo"));
  EXPECT_EQ(Json::parse(read_all(head.value().body_id))["method"], "GET");

  // 303 turns a POST into a GET without its body and its content type.
  auto other = request(config(url("/see-other"), "POST", {{"Content-Type", "text/plain"}, {"Authorization", "x"}},
                              Json::array({1, 2})),
                       local_);
  ASSERT_TRUE(other) << other.error();
  Json echo = Json::parse(read_all(other.value().body_id));
  EXPECT_EQ(echo["method"], "GET");
  EXPECT_EQ(echo["body"], Json::array());
  EXPECT_FALSE(echo["headers"].contains("content-type"));
  EXPECT_EQ(echo["headers"]["authorization"], "x");  // same origin: kept
}

TEST_F(Http, ARedirectOutOfTheScopeIsRefusedBeforeConnecting) {
  auto head = request(config(url("/redirect-away")), local_);
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error(), "url not allowed on the configured scope: https://127.0.0.1:1/elsewhere");
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(Http, ARedirectToAnotherOriginDropsEveryCredentialHeader) {
  const shell::CallScopes both = scope({"https://localhost/*", "https://*.amazonaws.com/*"});
  auto head = request(config(url("/redirect-other-origin"), "GET",
                             {{"Authorization", "AWS4-HMAC-SHA256 Signature=abc"},
                              {"X-Amz-Security-Token", "session-token"},
                              {"X-Amz-Date", "20260101T000000Z"},
                              {"Cookie", "a=b"},
                              {"Accept", "application/json"}}),
                      both);
  ASSERT_TRUE(head) << head.error();
  Json seen = Json::parse(read_all(head.value().body_id))["headers"];
  for (const char* gone : {"authorization", "x-amz-security-token", "x-amz-date", "cookie"}) {
    EXPECT_FALSE(seen.contains(gone)) << gone;
  }
  EXPECT_EQ(seen["accept"], "application/json");
}

TEST_F(Http, ARefusalNamesTheUrlWithoutItsCredentials) {
  auto head = request(config(url("/redirect-signed-away")), local_);
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error(), "url not allowed on the configured scope: https://127.0.0.1:1/elsewhere");

  auto rid = client_->fetch(config("https://key:secret@example.com/path?X-Amz-Security-Token=tok#frag"), local_);
  ASSERT_FALSE(rid);
  EXPECT_EQ(rid.error(), "url not allowed on the configured scope: https://example.com/path");
}

TEST_F(Http, RedirectsStopAtTheLimit) {
  auto cfg = config(url("/loop"));
  cfg["maxRedirections"] = 3;
  auto head = request(cfg, local_);
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(head.value().status, 302);
  EXPECT_EQ(server_.requests().size(), 4u);
  client_->cancel_body(head.value().body_id);
}

TEST_F(Http, ANoContentAnswerLeavesNoBodyBehind) {
  auto head = request(config(url("/empty"), "DELETE"), local_);
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(head.value().status, 204);
  EXPECT_EQ(head.value().status_text, "No Content");
  // The page reads no body for a 204: its id goes away with the transfer.
  for (int i = 0; i < 200 && client_->open_entries() > 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(client_->open_entries(), 0u);

  // A bodiless answer to HEAD still reads as an empty body.
  auto h = request(config(url("/hello"), "HEAD"), local_);
  ASSERT_TRUE(h) << h.error();
  EXPECT_EQ(h.value().status, 200);
  EXPECT_EQ(read_all(h.value().body_id), "");
  EXPECT_EQ(client_->open_entries(), 0u);
}

TEST_F(Http, ALargeChunkedBodyArrivesBlockByBlock) {
  constexpr std::size_t kSize = 24u << 20;
  auto o = options();
  o.buffer_limit = 2u << 20;
  o.block_size = 512u << 10;
  make(o);
  auto head = request(config(url("/large/" + std::to_string(kSize))), local_);
  ASSERT_TRUE(head) << head.error();
  std::size_t total = 0, blocks = 0;
  bool ok = true;
  for (;;) {
    auto block = read(head.value().body_id);
    ASSERT_TRUE(block) << block.error();
    const Bytes& b = block.value();
    ASSERT_LE(b.size(), (512u << 10) + 1);
    for (std::size_t i = 0; i + 1 < b.size() && ok; ++i) ok = b[i] == testing_https::pattern_byte(total + i);
    total += b.size() - 1;
    if (b.size() > 1) ++blocks;
    if (b.back() == 1) break;
  }
  EXPECT_TRUE(ok) << "body bytes differ";
  EXPECT_EQ(total, kSize);
  EXPECT_GE(blocks, kSize / (512u << 10));
  EXPECT_EQ(client_->open_entries(), 0u);
}

TEST_F(Http, CancellingABodyStopsTheTransfer) {
  auto o = options();
  o.buffer_limit = 256u << 10;
  make(o);
  auto head = request(config(url("/large/" + std::to_string(200u << 20))), local_);
  ASSERT_TRUE(head) << head.error();
  ASSERT_TRUE(read(head.value().body_id));
  client_->cancel_body(head.value().body_id);
  EXPECT_EQ(client_->open_entries(), 0u);
  auto after = read(head.value().body_id);
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error(), "unknown response body id " + std::to_string(head.value().body_id));
  for (int i = 0; i < 300 && client_->running_transfers() > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(client_->running_transfers(), 0u);
}

TEST_F(Http, CancellingAPendingRequestFailsItsSend) {
  auto rid = client_->fetch(config(url("/slow")), local_);
  ASSERT_TRUE(rid);
  auto p = std::make_shared<std::promise<Result<ResponseHead>>>();
  auto f = p->get_future();
  client_->send(rid.value(), [p](Result<ResponseHead> r) { p->set_value(std::move(r)); });
  for (int i = 0; i < 200 && server_.requests().empty(); ++i) std::this_thread::sleep_for(10ms);
  const auto start = std::chrono::steady_clock::now();
  client_->cancel(rid.value());
  ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
  auto head = f.get();
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error(), "request cancelled");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_EQ(client_->open_entries(), 0u);
}

TEST_F(Http, AnUnsentRequestCanBeCancelled) {
  auto rid = client_->fetch(config(url("/hello")), local_);
  ASSERT_TRUE(rid);
  EXPECT_EQ(client_->open_entries(), 1u);
  client_->cancel(rid.value());
  EXPECT_EQ(client_->open_entries(), 0u);
  auto head = send(rid.value());
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error(), "unknown request id " + std::to_string(rid.value()));
  EXPECT_EQ(server_.connections(), 0);
}

TEST_F(Http, RefusedUrlsNeverConnect) {
  const std::string port = std::to_string(server_.port());
  const shell::CallScopes aws = scope({"https://*.amazonaws.com/*", "https://*.aws.amazon.com/*"});
  for (const std::string& u :
       {"http://localhost:" + port + "/hello", "https://127.0.0.1:" + port + "/hello",
        "https://localhost:" + port + "/hello", "https://amazonaws.com:" + port + "/",
        "https://sts.us-east-1.amazonaws.com.localhost:" + port + "/",
        "https://sts.us-east-1.amazonaws.com@localhost:" + port + "/",
        "https://sts.us-east-1.amazonaws.com\\@localhost:" + port + "/", std::string("file:///etc/passwd")}) {
    auto rid = client_->fetch(config(u), aws);
    ASSERT_FALSE(rid) << u;
    const auto at = u.find('@');
    const std::string shown = at == std::string::npos ? u : "https://" + u.substr(at + 1);
    EXPECT_EQ(rid.error(), "url not allowed on the configured scope: " + shown);
  }
  // A denied entry wins over an allowed one.
  auto denied = client_->fetch(config(url("/hello")), scope({"https://localhost/*"}, {"https://localhost/hel*"}));
  ASSERT_FALSE(denied);
  EXPECT_EQ(server_.connections(), 0);
  EXPECT_EQ(client_->open_entries(), 0u);
}

// The page signs the path and query as they stand; any rewriting on the way
// (dot segments resolved, bytes re-encoded, pairs re-ordered) would send
// another request than the signed one, or one for another object.
TEST_F(Http, ThePathAndQueryLeaveExactlyAsTheyWereSigned) {
  const std::string aws_base = "https://sts.us-east-1.amazonaws.com:" + std::to_string(server_.port());
  const shell::CallScopes aws = scope({"https://*.amazonaws.com/*"});
  for (const std::string target :
       {"/a/../b.txt", "/x/./y.txt", "/dir/..", "/..", "/./", "/a/%2E%2E/b", "/a//b/", "/k%20e+y%2Fz%25",
        "/b?b=2&a=%2F&c=&a=1&x=y%20z&q=%7E~!*'()", "/?list-type=2&prefix=a%2F..%2F&delimiter=%2F", "/k?uploads",
        "/a/../b.txt?versionId=..%2F."}) {
    auto head = request(config(aws_base + target), aws);
    ASSERT_TRUE(head) << target << ": " << head.error();
    client_->cancel_body(head.value().body_id);
    ASSERT_FALSE(server_.requests().empty());
    EXPECT_EQ(server_.requests().back().target, target);
    EXPECT_EQ(head.value().url, aws_base + target);
  }
  // The scope still judges the host, whatever the path holds.
  const std::string port = std::to_string(server_.port());
  for (const std::string& u : {"https://localhost:" + port + "/../sts.us-east-1.amazonaws.com/",
                               "https://localhost:" + port + "/a/..%2F..%2F/x"}) {
    auto refused = client_->fetch(config(u), aws);
    ASSERT_FALSE(refused) << u;
    EXPECT_EQ(refused.error(), "url not allowed on the configured scope: " + u);
  }
}

TEST_F(Http, TheAwsScopeReachesAnEndpointHost) {
  const shell::CallScopes aws = scope({"https://*.amazonaws.com/*", "https://*.aws.amazon.com/*"});
  auto head = request(config("https://sts.us-east-1.amazonaws.com:" + std::to_string(server_.port()) + "/hello"), aws);
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(read_all(head.value().body_id), "hello");
}

TEST_F(Http, RefusesHeadersThatCouldSplitTheRequest) {
  for (const Json& headers : {Json::array({Json::array({"X-A", "1\r\nX-Injected: 2"})}),
                              Json::array({Json::array({"X A", "1"})}), Json::array({Json::array({"X-A"})})}) {
    auto rid = client_->fetch(config(url("/echo"), "GET", headers), local_);
    ASSERT_FALSE(rid) << headers.dump();
    EXPECT_EQ(rid.error(), "invalid request headers");
  }
  auto bad_method = client_->fetch(config(url("/echo"), "GET /x HTTP/1.1\r\n"), local_);
  EXPECT_FALSE(bad_method);
  auto bad_body = client_->fetch(config(url("/echo"), "POST", Json::array(), Json::array({256})), local_);
  EXPECT_FALSE(bad_body);
  auto danger = config(url("/echo"));
  danger["danger"] = {{"acceptInvalidCerts", true}, {"acceptInvalidHostnames", false}};
  EXPECT_FALSE(client_->fetch(danger, local_));
  EXPECT_EQ(server_.connections(), 0);
}

TEST_F(Http, TlsAndConnectionFailuresRejectWithTheirText) {
  auto o = options();
  o.ca_file.clear();  // the system's trust does not know the test CA
  make(o);
  auto untrusted = request(config(url("/hello")), local_);
  ASSERT_FALSE(untrusted);
  EXPECT_NE(untrusted.error().find("certificate"), std::string::npos) << untrusted.error();

  auto refused = request(config("https://localhost:1/"), local_);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("connect"), std::string::npos) << refused.error();
  EXPECT_EQ(client_->open_entries(), 0u);
}

TEST_F(Http, AnAbandonedBodyEndsItsTransferAfterTheIdleTimeout) {
  auto o = options();
  o.buffer_limit = 128u << 10;
  o.idle_timeout = 300ms;
  make(o);
  auto head = request(config(url("/large/" + std::to_string(64u << 20))), local_);
  ASSERT_TRUE(head) << head.error();
  // Nobody reads: the transfer waits on its full buffer, then gives up.
  for (int i = 0; i < 500 && client_->running_transfers() > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(client_->running_transfers(), 0u);
  EXPECT_EQ(client_->open_entries(), 0u);

  // An unsent request is dropped by the next fetch once it is idle too long.
  ASSERT_TRUE(client_->fetch(config(url("/hello")), local_));
  std::this_thread::sleep_for(400ms);
  ASSERT_TRUE(client_->fetch(config(url("/hello")), local_));
  EXPECT_EQ(client_->open_entries(), 1u);
}

// A listening socket that accepts connections and never says a word: a TLS
// handshake with it (or a proxy's tunnel through it) never ends by itself.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0) ADD_FAILURE();
    socklen_t n = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
  }
  ~SilentListener() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Every request ends within the client's bounds: connecting (TCP, a proxy's
// tunnel, TLS) within the connect bound, and a connected transfer once nothing
// has moved for the silence bound. The page's request then fails with the text
// of the time-out instead of waiting for ever.
TEST_F(Http, EveryRequestEndsWithinTheBoundsOfTheClient) {
  auto o = options();
  o.connect_timeout = 300ms;
  o.silence_timeout = 1s;
  make(o);
  SilentListener silent;
  struct Case {
    const char* label;
    Json config;
  } cases[] = {
      {"a TLS handshake that never ends", config("https://localhost:" + std::to_string(silent.port()) + "/hello")},
      {"a proxy that accepts and never answers", config(url("/hello"))},
      {"an answer that never comes", config(url("/slow"))},
  };
  cases[1].config["proxy"] = {{"all", "http://127.0.0.1:" + std::to_string(silent.port())}};
  for (auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    auto head = request(c.config, local_);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(head) << c.label;
    EXPECT_NE(head.error(), "timed out") << c.label << ": the test gave up waiting";
    // libcurl's own words: "SSL connection timeout", "Proxy CONNECT aborted due
    // to timeout", "Operation too slow. Less than 1 bytes/sec transferred ...".
    const std::string& e = head.error();
    EXPECT_TRUE(e.find("timeout") != std::string::npos || e.find("too slow") != std::string::npos)
        << c.label << ": " << e;
    EXPECT_LT(took, 8s) << c.label;
  }
  EXPECT_EQ(client_->open_entries(), 0u);

  // Without bounds of their own, requests get the defaults.
  const HttpClientOptions defaults;
  EXPECT_EQ(defaults.connect_timeout, 15s);
  EXPECT_EQ(defaults.silence_timeout, 16min);
}

TEST_F(Http, RequestsDoNotWaitForEachOther) {
  auto slow = client_->fetch(config(url("/slow")), local_);
  ASSERT_TRUE(slow);
  auto p = std::make_shared<std::promise<Result<ResponseHead>>>();
  client_->send(slow.value(), [p](Result<ResponseHead> r) { p->set_value(std::move(r)); });
  const auto start = std::chrono::steady_clock::now();
  auto fast = request(config(url("/hello")), local_);
  ASSERT_TRUE(fast) << fast.error();
  EXPECT_EQ(read_all(fast.value().body_id), "hello");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  client_->cancel(slow.value());
  EXPECT_EQ(p->get_future().wait_for(5s), std::future_status::ready);
}


// Sends a request and answers the future of its head.
std::future<Result<ResponseHead>> sent(HttpClient& client, std::uint64_t rid) {
  auto p = std::make_shared<std::promise<Result<ResponseHead>>>();
  auto f = p->get_future();
  client.send(rid, [p](Result<ResponseHead> r) { p->set_value(std::move(r)); });
  return f;
}

TEST_F(Http, ABodyThatHasArrivedWholeTakesOneRead) {
  auto head = request(config(url("/hello")), local_);
  ASSERT_TRUE(head) << head.error();
  // Once the transfer has ended, its last block carries the end flag.
  for (int i = 0; i < 500 && client_->running_transfers() > 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(client_->running_transfers(), 0u);
  auto block = read(head.value().body_id);
  ASSERT_TRUE(block) << block.error();
  EXPECT_EQ(block.value(), (Bytes{'h', 'e', 'l', 'l', 'o', 1}));
  EXPECT_EQ(client_->open_entries(), 0u);
}

TEST_F(Http, ABurstOfRequestsSharesAFewConnections) {
  constexpr int kRequests = 100;
  std::vector<std::future<Result<ResponseHead>>> heads;
  for (int i = 0; i < kRequests; ++i) {
    auto rid = client_->fetch(config(url("/hello")), local_);
    ASSERT_TRUE(rid);
    heads.push_back(sent(*client_, rid.value()));
  }
  for (auto& f : heads) {
    ASSERT_EQ(f.wait_for(20s), std::future_status::ready);
    auto head = f.get();
    ASSERT_TRUE(head) << head.error();
    EXPECT_EQ(read_all(head.value().body_id), "hello");
  }
  // Every one answered, over at most 16 connections, each reused.
  EXPECT_EQ(server_.requests().size(), std::size_t(kRequests));
  EXPECT_LE(server_.connections(), 16);
}

// Each request has an easy handle of its own, and the connection and its TLS
// session are still reused: a run of requests and the hops of a redirect go
// over one connection, and a connection made again resumes the session.
TEST_F(Http, RequestsInSequenceReuseTheirConnectionAndTlsSession) {
  for (int i = 0; i < 5; ++i) {
    auto head = request(config(url("/hello")), local_);
    ASSERT_TRUE(head) << head.error();
    EXPECT_EQ(read_all(head.value().body_id), "hello");
  }
  auto redirected = request(config(url("/redirect")), local_);
  ASSERT_TRUE(redirected) << redirected.error();
  EXPECT_EQ(Json::parse(read_all(redirected.value().body_id))["method"], "GET");
  EXPECT_EQ(server_.requests().size(), 7u);
  EXPECT_EQ(server_.connections(), 1);
  EXPECT_EQ(server_.resumed_sessions(), 0);

  // The server closes after "/close": the next request connects again (the
  // hop of the redirect goes over the connection its first request made).
  for (const char* path : {"/close", "/redirect-close", "/close"}) {
    auto head = request(config(url(path)), local_);
    ASSERT_TRUE(head) << path << ": " << head.error();
    EXPECT_EQ(read_all(head.value().body_id), "closed") << path;
  }
  EXPECT_EQ(server_.connections(), 3);
  EXPECT_EQ(server_.resumed_sessions(), 2);
}

// libcurl 7.88 keeps a pointer to the previous answer's last header in an
// easy handle that is used again: an answer whose first header line is folded
// then reads freed memory. Here such answers follow others on the same lane,
// and one follows a redirect hop; each is refused whole, and the lane serves on.
TEST_F(Http, AFoldedFirstHeaderLineIsRefusedAfterEarlierAnswers) {
  const std::string refusal =
      "the server's answer is malformed: a header line could not be read";
  for (int round = 0; round < 3; ++round) {
    auto before = request(config(url("/hello")), local_);
    ASSERT_TRUE(before) << before.error();
    EXPECT_EQ(read_all(before.value().body_id), "hello");
    for (const char* path : {"/folded-first", "/redirect-folded"}) {
      auto folded = request(config(url(path)), local_);
      ASSERT_FALSE(folded) << path;
      EXPECT_EQ(folded.error(), refusal) << path;
    }
    auto no_name = request(config(url("/no-colon")), local_);
    ASSERT_FALSE(no_name);
    EXPECT_EQ(no_name.error(), "the server's answer is malformed: header without colon");
  }
  // A continuation of a header that exists is read as part of its value.
  auto later = request(config(url("/folded-later")), local_);
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(later.value().headers.front(), (std::pair<std::string, std::string>{"x-a", "one two"}));
  EXPECT_EQ(read_all(later.value().body_id), "ok");
  EXPECT_EQ(client_->open_entries(), 0u);
}

// A header line may hold no CR (but as part of its end) and no NUL: such an
// answer is refused before any of it reaches the page, a redirect's too.
// (libcurl refuses some of them itself, in its own words.)
TEST_F(Http, AnAnswerWithACarriageReturnOrNulInAHeaderIsRefusedWhole) {
  const std::string ours = "the server's answer is malformed: a header line holds a carriage return or a NUL byte";
  for (auto [path, refusal] : {std::pair<const char*, std::string>{"/cr-in-value", ours},
                               {"/cr-before-end", ours},
                               {"/cr-in-redirect", ours},
                               {"/cr-in-name", "the server's answer is malformed: a header line could not be read"},
                               {"/nul-in-value", "the server's answer is malformed: nul byte in header"}}) {
    auto head = request(config(url(path)), local_);
    ASSERT_FALSE(head) << path;
    EXPECT_EQ(head.error(), refusal) << path;
  }
  for (const auto& r : server_.requests()) EXPECT_NE(r.target, "/echo") << "the refused redirect was followed";
  EXPECT_EQ(client_->open_entries(), 0u);
}

// An origin taken up whole: 16 slow requests sent, each reached the server.
class HttpFullOrigin : public Http {
 protected:
  void fill_origin(std::vector<std::uint64_t>& slow, std::vector<std::future<Result<ResponseHead>>>& heads) {
    for (int i = 0; i < 16; ++i) {
      auto rid = client_->fetch(config(url("/slow")), local_);
      ASSERT_TRUE(rid);
      slow.push_back(rid.value());
      heads.push_back(sent(*client_, rid.value()));
    }
    for (int i = 0; i < 500 && server_.requests().size() < 16; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(server_.requests().size(), 16u);
  }
};

TEST_F(HttpFullOrigin, AFullOriginHoldsBackNeitherOtherOriginsNorACancel) {
  std::vector<std::uint64_t> slow;
  std::vector<std::future<Result<ResponseHead>>> slow_heads;
  ASSERT_NO_FATAL_FAILURE(fill_origin(slow, slow_heads));

  // The 17th request to the origin waits for a turn; a cancel answers it at once, and it is never sent.
  auto waiting = client_->fetch(config(url("/hello")), local_);
  ASSERT_TRUE(waiting);
  auto waiting_head = sent(*client_, waiting.value());
  EXPECT_EQ(waiting_head.wait_for(300ms), std::future_status::timeout);
  client_->cancel(waiting.value());
  ASSERT_EQ(waiting_head.wait_for(2s), std::future_status::ready);
  auto cancelled = waiting_head.get();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), "request cancelled");

  // Another origin goes at once.
  const shell::CallScopes aws = scope({"https://*.amazonaws.com/*"});
  const auto start = std::chrono::steady_clock::now();
  auto other = request(config("https://sts.us-east-1.amazonaws.com:" + std::to_string(server_.port()) + "/hello"), aws);
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ(read_all(other.value().body_id), "hello");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

  for (auto rid : slow) client_->cancel(rid);
  for (auto& f : slow_heads) EXPECT_EQ(f.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(server_.requests().size(), 17u);  // the cancelled one never went out
  EXPECT_EQ(client_->open_entries(), 0u);
}

TEST_F(HttpFullOrigin, ARequestWaitingItsTurnRunsWhenOneEnds) {
  std::vector<std::uint64_t> slow;
  std::vector<std::future<Result<ResponseHead>>> slow_heads;
  ASSERT_NO_FATAL_FAILURE(fill_origin(slow, slow_heads));
  auto next = client_->fetch(config(url("/hello")), local_);
  ASSERT_TRUE(next);
  auto next_head = sent(*client_, next.value());
  EXPECT_EQ(next_head.wait_for(300ms), std::future_status::timeout);
  client_->cancel(slow.front());  // one of the origin's transfers ends: the waiting one takes its turn
  ASSERT_EQ(next_head.wait_for(5s), std::future_status::ready);
  auto head = next_head.get();
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(read_all(head.value().body_id), "hello");
  for (auto rid : slow) client_->cancel(rid);
  for (auto& f : slow_heads) EXPECT_EQ(f.wait_for(5s), std::future_status::ready);
}

}  // namespace

namespace {

// The facility as the page reaches it: through the permission check, with
// answers shaped as the page reads them.
class HttpFacility : public ::testing::Test {
 protected:
  HttpFacility() : server(route) {
    HttpClientOptions o;
    o.ca_file = server.ca_file();
    plugins.push_back(shell::plugins::make_http(o));
    for (const char* c : {"fetch", "fetch_send", "fetch_read_body", "fetch_cancel_body", "fetch_cancel"}) {
      shell::Grant g;
      g.windows = {"main"};
      perms.allowed[std::string("plugin:http|") + c].push_back(g);
    }
    shell::Grant scoped;
    scoped.windows = {"main"};
    scoped.command_scope = 2;
    perms.allowed["plugin:http|fetch"].push_back(scoped);
    perms.command_scopes[2].allow = {Json{{"url", "https://localhost/*"}}};
  }

  shell::Answer call(const std::string& command, Json args) {
    auto p = std::make_shared<std::promise<shell::Answer>>();
    auto f = p->get_future();
    shell::Invoke invoke;
    invoke.command = "plugin:http|" + command;
    invoke.body = std::move(args);
    invoke.caller = shell::Caller{"main", "pellmoran://localhost/", true};
    invoke.responder = shell::Responder([p](shell::Answer a) { p->set_value(std::move(a)); });
    shell::route_plugin_call(app, perms, plugins, invoke);
    invoke.responder = {};
    EXPECT_EQ(f.wait_for(10s), std::future_status::ready);
    return f.get();
  }
  Json cfg(const std::string& u, bool send_now = false) {
    Json args{{"clientConfig", {{"method", "GET"}, {"url", u}, {"headers", Json::array()}, {"data", nullptr}}}};
    if (send_now) args["send"] = true;
    return args;
  }
  // The answer of a fetch that sends at once, taken apart: the head and the block.
  std::pair<Json, Bytes> head_and_block(const shell::Answer& a) {
    EXPECT_EQ(a.kind, shell::Answer::Kind::Bytes) << a.error;
    if (a.bytes.size() < 4) return {};
    const std::uint32_t n = a.bytes[0] | (a.bytes[1] << 8) | (a.bytes[2] << 16) | (std::uint32_t(a.bytes[3]) << 24);
    EXPECT_LE(4 + n, a.bytes.size());
    return {Json::parse(a.bytes.begin() + 4, a.bytes.begin() + 4 + n), Bytes(a.bytes.begin() + 4 + n, a.bytes.end())};
  }

  Server server;
  std::vector<std::unique_ptr<shell::Plugin>> plugins;
  shell::ResolvedPermissions perms;
  shell::AppHandle app;
  const std::string base = "https://localhost:" + std::to_string(server.port());
};

TEST_F(HttpFacility, AnswersTheHeadAsJsonAndBodyBlocksAsBytes) {
  auto refused = call("fetch", cfg("https://127.0.0.1:" + std::to_string(server.port()) + "/hello"));
  EXPECT_EQ(refused.error, "url not allowed on the configured scope: https://127.0.0.1:" +
                               std::to_string(server.port()) + "/hello");

  auto rid = call("fetch", cfg(base + "/hello"));
  ASSERT_EQ(rid.kind, shell::Answer::Kind::Value) << rid.error;
  auto head = call("fetch_send", {{"rid", rid.value}});
  ASSERT_EQ(head.kind, shell::Answer::Kind::Value) << head.error;
  EXPECT_EQ(head.value["status"], 200);
  EXPECT_EQ(head.value["statusText"], "OK");
  EXPECT_EQ(head.value["url"], base + "/hello");
  EXPECT_EQ(head.value["headers"][0], Json::array({"x-multi", "one"}));
  // The body, then the end flag (on the last bytes when they had all arrived).
  Bytes body;
  for (int reads = 0; reads < 3; ++reads) {
    auto block = call("fetch_read_body", {{"rid", head.value["rid"]}});
    ASSERT_EQ(block.kind, shell::Answer::Kind::Bytes) << block.error;
    ASSERT_FALSE(block.bytes.empty());
    body.insert(body.end(), block.bytes.begin(), block.bytes.end() - 1);
    if (block.bytes.back() == 1) break;
    EXPECT_EQ(block.bytes.back(), 0);
  }
  EXPECT_EQ(body, (Bytes{'h', 'e', 'l', 'l', 'o'}));
  EXPECT_NE(call("fetch_read_body", {{"rid", head.value["rid"]}}).error.find("unknown response body id"), std::string::npos);
  EXPECT_EQ(call("fetch_cancel_body", {{"rid", head.value["rid"]}}).value, nullptr);
  EXPECT_EQ(call("fetch_send", {{"rid", "x"}}).error.find("invalid args `rid`"), 0u);
  EXPECT_EQ(server.connections(), 1);
}

// A body names a file chosen in the caller's window only; a cancel says whether it stopped anything.
TEST_F(HttpFacility, SendsOnlyTheCallersChosenFilesAndTellsWhetherACancelStoppedARequest) {
  char tmpl[] = "/tmp/pellmoran-chosen-XXXXXX";
  int fd = ::mkstemp(tmpl);
  ASSERT_EQ(::write(fd, "chosen", 6), 6);
  ::close(fd);
  auto& grants = *shell::FileGrants::process();
  const std::string mine = grants.add("main", shell::open_chosen_file(tmpl).value()).value();
  const std::string theirs = grants.add("settings", shell::open_chosen_file(tmpl).value()).value();
  ::unlink(tmpl);
  auto put = [&](const std::string& grant) {
    Json args = cfg(base + "/echo");
    args["clientConfig"]["method"] = "PUT";
    args["clientConfig"]["data"] = Json{{"grant", grant}, {"offset", 1}, {"length", 4}};
    return args;
  };
  EXPECT_EQ(call("fetch", put(theirs)).error, "invalid request body: no such chosen file");
  auto rid = call("fetch", put(mine));
  ASSERT_EQ(rid.kind, shell::Answer::Kind::Value) << rid.error;
  EXPECT_EQ(call("fetch_cancel", {{"rid", rid.value}}).value, true);
  EXPECT_EQ(call("fetch_cancel", {{"rid", rid.value}}).value, false);
  auto [head, block] = head_and_block(call("fetch", [&] { Json a = put(mine); a["send"] = true; return a; }()));
  ASSERT_FALSE(block.empty());
  EXPECT_EQ(Json::parse(block.begin(), block.end() - 1)["body"], Json::array({104, 111, 115, 101}));
  EXPECT_TRUE(grants.release("main", mine));
  EXPECT_TRUE(grants.release("settings", theirs));
}

// A fetch that sends at once answers the head and the first block in one
// call: a small body whole, with its end flag; a large one continues through
// fetch_read_body under the head's rid. Refusals and failures are its error.
TEST_F(HttpFacility, AFetchThatSendsAtOnceAnswersTheHeadWithTheFirstBlock) {
  auto [head, block] = head_and_block(call("fetch", cfg(base + "/hello", true)));
  EXPECT_EQ(head["status"], 200);
  EXPECT_EQ(head["statusText"], "OK");
  EXPECT_EQ(head["url"], base + "/hello");
  EXPECT_EQ(head["headers"][0], Json::array({"x-multi", "one"}));
  EXPECT_EQ(block, (Bytes{'h', 'e', 'l', 'l', 'o', 1}));
  EXPECT_NE(call("fetch_read_body", {{"rid", head["rid"]}}).error.find("unknown response body id"), std::string::npos);

  auto [empty_head, empty_block] = head_and_block(call("fetch", cfg(base + "/empty", true)));
  EXPECT_EQ(empty_head["status"], 204);
  EXPECT_EQ(empty_block, Bytes{1});

  constexpr std::size_t kSize = 5u << 20;
  auto [large_head, first] = head_and_block(call("fetch", cfg(base + "/large/" + std::to_string(kSize), true)));
  ASSERT_FALSE(first.empty());
  std::size_t total = first.size() - 1;
  bool ok = true;
  for (std::size_t i = 0; i + 1 < first.size() && ok; ++i) ok = first[i] == testing_https::pattern_byte(i);
  for (std::uint8_t flag = first.back(); flag == 0;) {
    auto next = call("fetch_read_body", {{"rid", large_head["rid"]}});
    ASSERT_EQ(next.kind, shell::Answer::Kind::Bytes) << next.error;
    for (std::size_t i = 0; i + 1 < next.bytes.size() && ok; ++i) ok = next.bytes[i] == testing_https::pattern_byte(total + i);
    total += next.bytes.size() - 1;
    flag = next.bytes.back();
  }
  EXPECT_TRUE(ok) << "body bytes differ";
  EXPECT_EQ(total, kSize);
  EXPECT_EQ(first.back(), 0) << "a large body came whole with its head";

  auto refused = call("fetch", cfg("https://127.0.0.1:" + std::to_string(server.port()) + "/hello", true));
  EXPECT_EQ(refused.error, "url not allowed on the configured scope: https://127.0.0.1:" +
                               std::to_string(server.port()) + "/hello");
  auto away = call("fetch", cfg(base + "/redirect-away", true));
  EXPECT_EQ(away.error, "url not allowed on the configured scope: https://127.0.0.1:1/elsewhere");
  auto malformed = call("fetch", cfg(base + "/cr-in-value", true));
  EXPECT_EQ(malformed.error, "the server's answer is malformed: a header line holds a carriage return or a NUL byte");
}

}  // namespace

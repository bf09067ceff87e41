// The outgoing-HTTP facility against answers of any shape: requests made
// through HttpClient reach a loopback server that answers each with the
// fuzzer's next bytes.
//
// Input: one byte of choices, then the answers, separated by two NUL bytes
// (a single NUL stays a byte of an answer). The first request is a GET, a
// HEAD or a POST (choices & 3); each request of a redirect takes the next
// answer, and one more request is made for every answer left. The server
// closes the connection after each answer, except that with choices & 4 it
// keeps it open after an answer framed beyond doubt (CR LF lines, one
// Content-Length that the body matches), so that the next request, or the
// next hop, goes over the same connection. Every answer ends by its framing
// or by the close; one the client takes for unfinished ends by the silence
// bound, which is short here.
//
// Properties: nothing the server sends crosses into a header name, value or
// status text as CR, LF or NUL; body blocks carry their flag byte; and when
// the requests are done, every id is gone and every transfer has ended.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fuzz_support.hpp"
#include "shell/plugins/http_client.hpp"

namespace {

using shell::Json;
using shell::plugins::HttpClient;
using shell::plugins::ResponseHead;
using namespace std::chrono_literals;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Whether the answer ends exactly where its Content-Length says, so that a
// client reading it by the rules has nothing more to wait for.
bool framed_beyond_doubt(std::string_view a) {
  const auto end = a.find("\r\n\r\n");
  if (end == std::string_view::npos) return false;
  const std::string_view head = a.substr(0, end + 2);
  if (head.find('\0') != std::string_view::npos) return false;
  for (std::size_t i = 0; i < head.size(); ++i) {
    if (head[i] == '\n' && (i == 0 || head[i - 1] != '\r')) return false;
    if (head[i] == '\r' && (i + 1 >= head.size() || head[i + 1] != '\n')) return false;
  }
  if (head.size() < 13 || head.substr(0, 9) != "HTTP/1.1 ") return false;
  for (std::size_t i = 9; i < 12; ++i)
    if (!std::isdigit(static_cast<unsigned char>(head[i]))) return false;
  const int status = std::stoi(std::string(head.substr(9, 3)));
  if (status < 200 || status > 599 || status == 204 || status == 304) return false;
  if (head[12] != ' ' && head[12] != '\r') return false;
  long length = -1;
  std::size_t at = head.find("\r\n") + 2;
  while (at < head.size()) {
    const std::size_t e = head.find("\r\n", at);
    const std::string_view line = head.substr(at, e - at);
    at = e + 2;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0 || line[0] == ' ' || line[0] == '\t') return false;
    const std::string name = lower(line.substr(0, colon));
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (name == "transfer-encoding" || name == "connection") return false;
    if (name == "content-length") {
      if (length >= 0 || value.empty() || value.size() > 6) return false;
      if (!std::all_of(value.begin(), value.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return false;
      length = std::stol(std::string(value));
    }
  }
  return length >= 0 && a.size() - (end + 4) == static_cast<std::size_t>(length);
}

// A loopback HTTP server that answers each request with the next answer of
// its script (or a plain 404 once the script is used up).
class AnswerServer {
 public:
  AnswerServer() {
    std::signal(SIGPIPE, SIG_IGN);
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_fd_, 64) != 0)
      fuzz::fail("the loopback server cannot listen");
    socklen_t n = sizeof a;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { loop(); });
  }
  ~AnswerServer() {
    stop_.store(true);
    thread_.join();
    for (auto& c : connections_) ::close(c.fd);
    ::close(listen_fd_);
  }
  int port() const { return port_; }

  // Starts a new script; connections of the one before are closed first.
  void script(std::vector<std::string> answers, bool keep_framed) {
    std::lock_guard lock(m_);
    answers_.assign(answers.begin(), answers.end());
    keep_framed_ = keep_framed;
    ++generation_;
  }
  // Bytes written by the server in the current script.
  std::size_t bytes_sent() const {
    std::lock_guard lock(m_);
    return sent_;
  }

 private:
  struct Connection {
    int fd = -1;
    std::string in;
  };

  void loop() {
    std::uint64_t seen = 0;
    while (!stop_.load()) {
      {
        std::lock_guard lock(m_);
        if (generation_ != seen) {
          seen = generation_;
          sent_ = 0;
          for (auto& c : connections_) ::close(c.fd);
          connections_.clear();
        }
      }
      std::vector<pollfd> fds{{listen_fd_, POLLIN, 0}};
      for (auto& c : connections_) fds.push_back({c.fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
      {
        // A new script may have begun while this waited: its connections are new.
        std::lock_guard lock(m_);
        if (generation_ != seen) continue;
      }
      if (fds[0].revents & POLLIN) {
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          int one = 1;
          ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          connections_.push_back({fd, {}});
        }
      }
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        auto it = std::find_if(connections_.begin(), connections_.end(), [&](auto& c) { return c.fd == fds[i].fd; });
        if (it == connections_.end()) continue;
        if (!serve(*it)) {
          ::close(it->fd);
          connections_.erase(it);
        }
      }
    }
  }

  // Reads what has come and answers each whole request; false when the
  // connection is done.
  bool serve(Connection& c) {
    char buffer[8192];
    const ssize_t n = ::read(c.fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    c.in.append(buffer, static_cast<std::size_t>(n));
    for (;;) {
      const auto end = c.in.find("\r\n\r\n");
      if (end == std::string::npos) return true;
      std::size_t length = 0;
      const std::string head = lower(std::string_view(c.in).substr(0, end + 2));
      if (const auto at = head.find("\r\ncontent-length:"); at != std::string::npos)
        length = std::strtoul(head.c_str() + at + 17, nullptr, 10);
      if (c.in.size() < end + 4 + length) return true;
      c.in.erase(0, end + 4 + length);

      std::string answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
      bool keep = false;
      {
        std::lock_guard lock(m_);
        if (!answers_.empty()) {
          answer = std::move(answers_.front());
          answers_.pop_front();
          keep = keep_framed_ && framed_beyond_doubt(answer);
        }
        sent_ += answer.size();
      }
      for (std::size_t at = 0; at < answer.size();) {
        const ssize_t w = ::write(c.fd, answer.data() + at, answer.size() - at);
        if (w <= 0) return false;
        at += static_cast<std::size_t>(w);
      }
      if (!keep) {
        ::shutdown(c.fd, SHUT_WR);
        return false;
      }
    }
  }

  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<Connection> connections_;  // the server thread's own
  mutable std::mutex m_;
  std::deque<std::string> answers_;
  bool keep_framed_ = false;
  std::uint64_t generation_ = 0;
  std::size_t sent_ = 0;
};

bool clean_text(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

const shell::CallScopes& loopback_scope() {
  static const shell::CallScopes scopes = [] {
    shell::CallScopes s;
    s.command.allow.push_back(Json{{"url", "http://127.0.0.1/*"}});
    return s;
  }();
  return scopes;
}

template <typename T>
T wait(std::future<T>& f, const char* what) {
  // Every answer ends by its framing or its close, and the client's bounds
  // end any transfer that still waits: this only guards against a hang.
  if (f.wait_for(30s) != std::future_status::ready) fuzz::fail(what);
  return f.get();
}

// One request through the facility, its body read as the page reads it.
void one_request(HttpClient& client, int port, const std::string& method) {
  Json config{{"method", method},
              {"url", "http://127.0.0.1:" + std::to_string(port) + "/r"},
              {"headers", Json::array({Json::array({"X-Amz-Date", "20260101T000000Z"})})},
              {"maxRedirections", 3}};
  if (method == "POST") config["data"] = Json::binary(shell::Bytes{'a', '=', '1'});
  auto rid = client.fetch(std::move(config), loopback_scope());
  fuzz::check(static_cast<bool>(rid), "a loopback request is recorded");

  auto head_promise = std::make_shared<std::promise<shell::Result<ResponseHead>>>();
  auto head_future = head_promise->get_future();
  client.send(rid.value(), [head_promise](shell::Result<ResponseHead> r) { head_promise->set_value(std::move(r)); });
  auto head = wait(head_future, "a request was never answered");
  if (!head) {
    fuzz::check(!head.error().empty(), "a failure has a text");
    return;
  }
  const ResponseHead& h = head.value();
  fuzz::check(h.status >= 0 && h.status <= 999, "the status has three digits");
  fuzz::check(clean_text(h.status_text), "the status text holds no CR, LF or NUL");
  for (const auto& [name, value] : h.headers) {
    fuzz::check(clean_text(name) && clean_text(value), "a header holds no CR, LF or NUL");
    fuzz::check(name == lower(name), "header names are in lower case");
  }
  static constexpr int kNoBody[] = {101, 103, 204, 205, 304};
  if (std::find(std::begin(kNoBody), std::end(kNoBody), h.status) != std::end(kNoBody)) {
    client.cancel_body(h.body_id);  // the page reads none
    return;
  }
  for (int reads = 0;; ++reads) {
    fuzz::check(reads < 100000, "a body ends");
    auto block_promise = std::make_shared<std::promise<shell::Result<shell::Bytes>>>();
    auto block_future = block_promise->get_future();
    client.read_body(h.body_id, [block_promise](shell::Result<shell::Bytes> r) { block_promise->set_value(std::move(r)); });
    auto block = wait(block_future, "a body read was never answered");
    if (!block) return;
    const shell::Bytes& b = block.value();
    fuzz::check(!b.empty(), "a block carries its flag");
    fuzz::check(b.back() == 0 || b.back() == 1, "the flag is 0 or 1");
    if (b.back() == 1) return;
    fuzz::check(b.size() > 1, "a block that is not the last one holds bytes");
  }
}

AnswerServer& server() {
  static AnswerServer* s = new AnswerServer();  // lives as long as the process
  return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 16384) return 0;
  const std::uint8_t choices = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string> answers;
  for (std::size_t at = 0;;) {
    const auto next = rest.find(std::string_view("\0\0", 2), at);
    answers.emplace_back(rest.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
    if (next == std::string_view::npos || answers.size() == 4) break;
    at = next + 2;
  }

  AnswerServer& s = server();
  s.script(answers, (choices & 4) != 0);
  {
    shell::plugins::HttpClientOptions o;
    // An answer the client reads other than the server frames it (the server
    // keeps the connection, the client waits for more) ends by the silence
    // bound: at most one per scripted answer, four, each within two seconds
    // at this bound (the client checks it once a second), so that an input
    // doing it stays below libFuzzer's 10-second limit of one input.
    o.connect_timeout = 2s;
    o.silence_timeout = 1s;
    o.block_size = 512;  // bodies of a few hundred bytes already come in several blocks
    HttpClient client(o);
    static const char* kMethods[] = {"GET", "HEAD", "POST", "GET"};
    for (std::size_t i = 0; i < answers.size(); ++i) one_request(client, s.port(), i == 0 ? kMethods[choices & 3] : "GET");
    fuzz::check(client.open_entries() == 0, "every id is gone");
    // A transfer's thread counts itself out just after its last answer.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (client.running_transfers() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    fuzz::check(client.running_transfers() == 0, "every transfer has ended");
  }
  return 0;
}

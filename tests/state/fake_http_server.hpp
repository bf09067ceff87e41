/*
 * Answers HTTP requests on a loopback port with replies that a test scripts in its handler. The
 * constructor binds port 0, reads back the port the kernel chose for url() and host(), and starts
 * a thread running serve(). serve() accepts one client at a time and passes it to handle(), which
 * parses the request line, headers and Content-Length body, records the request under m_, then
 * writes back the handler's Response with Connection: close. The destructor sets stop_ and joins
 * that thread, which checks the flag between 50 ms polls and between 10 ms steps of a delay.
 */
#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for tests: one connection at a time, one
// request per connection, answered by a handler. Stops when destroyed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace state_test {

class FakeHttpServer {
 public:
  struct Request {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
  };
  struct Response {
    int status = 200;
    std::string body;
    std::chrono::milliseconds delay{0};  // before answering
  };
  using Handler = std::function<Response(const Request&)>;

  explicit FakeHttpServer(Handler handler) : handler_(std::move(handler)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 8);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The thread is started last, after fd_ and port_ are set, because serve() reads fd_ on that
    // thread.
    thread_ = std::thread([this] { serve(); });
  }
  // stop_ must be set before join, or serve() never leaves its loop; the listening socket is
  // closed only once the thread no longer polls it.
  ~FakeHttpServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  // Returns a copy under the lock because the server thread appends to requests_ at the same time.
  std::vector<Request> requests() const {
    std::lock_guard lock(m_);
    return requests_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      // A 5 s receive timeout makes recv fail for a client that never finishes its request, so
      // handle() returns instead of holding the thread and the destructor.
      timeval tv{5, 0};
      ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      handle(client);
      ::close(client);
    }
  }

  void handle(int client) {
    std::string data;
    char buf[4096];
    std::size_t head_end;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = ::recv(client, buf, sizeof buf, 0);
      if (n <= 0) return;
      data.append(buf, static_cast<std::size_t>(n));
    }
    Request req;
    std::string head = data.substr(0, head_end);
    std::size_t line_end = head.find("\r\n");
    std::string first = head.substr(0, line_end);
    req.method = first.substr(0, first.find(' '));
    // The path lies between the first and the last space: for "POST /x HTTP/1.1" they are at 4 and
    // 7, giving substr(5, 2), which is "/x".
    req.path = first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1);
    std::size_t at = line_end == std::string::npos ? head.size() : line_end + 2;
    while (at < head.size()) {
      std::size_t end = head.find("\r\n", at);
      if (end == std::string::npos) end = head.size();
      std::string line = head.substr(at, end - at);
      std::size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        // Only leading spaces are dropped, and a repeated header keeps its last value.
        value.erase(0, value.find_first_not_of(' '));
        req.headers[name] = value;
      }
      at = end + 2;
    }
    std::size_t length = req.headers.count("content-length") ? std::stoul(req.headers["content-length"]) : 0;
    req.body = data.substr(head_end + 4);
    while (req.body.size() < length) {
      ssize_t n = ::recv(client, buf, sizeof buf, 0);
      if (n <= 0) return;
      req.body.append(buf, static_cast<std::size_t>(n));
    }
    {
      // The request is recorded before the handler runs, so requests() already shows it while a
      // delayed answer is pending.
      std::lock_guard lock(m_);
      requests_.push_back(req);
    }
    Response res = handler_(req);
    // The delay is slept in 10 ms steps so that stopping can cut it short; a 25 ms delay sleeps
    // three steps, 30 ms in all.
    for (auto waited = std::chrono::milliseconds(0); waited < res.delay && !stop_; waited += std::chrono::milliseconds(10))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string out = "HTTP/1.1 " + std::to_string(res.status) + " X\r\nContent-Type: text/xml\r\nContent-Length: " +
                      std::to_string(res.body.size()) + "\r\nConnection: close\r\n\r\n" + res.body;
    ::send(client, out.data(), out.size(), MSG_NOSIGNAL);
  }

  Handler handler_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex m_;
  std::vector<Request> requests_;
};

}  // namespace state_test

#pragma once
// A small HTTPS/1.1 server for tests and benchmarks, on 127.0.0.1 with a
// throwaway CA made at start-up. Each connection runs on its own thread and
// may carry several requests (keep-alive).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testing_https {

struct Request {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
  // The first value of a header, or "" (name in lower case).
  std::string header(const std::string& name) const;
  bool has_header(const std::string& name) const;
};

struct Response {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // When above 0: a chunked body of this many bytes of `pattern_byte(i)`.
  std::size_t generated = 0;
  // A generated body: the pause after each chunk of 64 KiB (a slow body) ...
  std::chrono::milliseconds chunk_pause{0};
  // ... and, when above 0, the connection is dropped once this many of its
  // bytes are sent (a body that breaks off).
  std::size_t cut_after = 0;
  // Waits this long (or until the server stops) before answering.
  std::chrono::milliseconds delay{0};
  // When not empty: written as it stands instead of an answer made from the
  // fields above, and the connection is closed after it (for answers no
  // well-behaved server sends).
  std::string raw;
};

// The byte at offset i of a generated body: a pattern whose period (65521, a
// prime) is no power of two, so a block read twice or out of order shows.
constexpr std::size_t kPatternPeriod = 65521;
inline std::uint8_t pattern_byte(std::size_t i) {
  std::size_t k = i % kPatternPeriod;
  return static_cast<std::uint8_t>((k * 7 + k / 4096) & 0xff);
}

using Handler = std::function<Response(const Request&)>;

class Server {
 public:
  // `names`: the DNS names of the server certificate (127.0.0.1 is always in it).
  explicit Server(Handler handler, std::vector<std::string> names = {"localhost"});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int port() const { return port_; }
  // A PEM file holding the CA that signed the server certificate.
  const std::string& ca_file() const { return ca_file_; }

  int connections() const { return connections_.load(); }
  // Connections whose TLS handshake resumed an earlier session.
  int resumed_sessions() const { return resumed_.load(); }
  std::vector<Request> requests() const;
  // Generated bodies that the client stopped reading before their end.
  int aborted_bodies() const { return aborted_.load(); }

 private:
  void accept_loop();
  void serve(int fd);
  bool wait_or_stop(std::chrono::milliseconds d);

  Handler handler_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::string dir_;
  std::string ca_file_;
  void* ctx_ = nullptr;  // SSL_CTX
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> aborted_{0};
  std::atomic<int> resumed_{0};
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::vector<Request> requests_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace testing_https

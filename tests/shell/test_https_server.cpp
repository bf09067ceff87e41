#include "test_https_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>

namespace testing_https {
namespace {

struct KeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertDeleter {
  void operator()(X509* c) const { X509_free(c); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using CertPtr = std::unique_ptr<X509, CertDeleter>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test server: ") + what);
}

void add_ext(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

CertPtr make_cert(EVP_PKEY* key, const std::string& cn, X509* issuer, EVP_PKEY* issuer_key, bool ca,
                  const std::string& san) {
  CertPtr cert(X509_new());
  X509_set_version(cert.get(), 2);
  static long serial = 1;
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  X509* iss = issuer ? issuer : cert.get();
  if (ca) {
    add_ext(cert.get(), iss, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(cert.get(), iss, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_ext(cert.get(), iss, NID_subject_key_identifier, "hash");
  } else {
    add_ext(cert.get(), iss, NID_basic_constraints, "critical,CA:FALSE");
    add_ext(cert.get(), iss, NID_key_usage, "critical,digitalSignature");
    add_ext(cert.get(), iss, NID_ext_key_usage, "serverAuth");
    add_ext(cert.get(), iss, NID_subject_alt_name, san);
    add_ext(cert.get(), iss, NID_authority_key_identifier, "keyid");
  }
  check(X509_sign(cert.get(), issuer_key, EVP_sha256()) > 0, "sign");
  return cert;
}

bool write_all(SSL* ssl, const char* data, std::size_t n) {
  while (n > 0) {
    int w = SSL_write(ssl, data, static_cast<int>(std::min<std::size_t>(n, 1 << 20)));
    if (w <= 0) return false;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::mutex fds_mutex;
std::set<int> open_fds;

}  // namespace

std::string Request::header(const std::string& name) const {
  for (const auto& [n, v] : headers)
    if (n == name) return v;
  return {};
}

bool Request::has_header(const std::string& name) const {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return h.first == name; });
}

Server::Server(Handler handler, std::vector<std::string> names) : handler_(std::move(handler)) {
  // A client that goes away mid-body must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  char tmpl[] = "/tmp/pellmoran-https-XXXXXX";
  check(mkdtemp(tmpl) != nullptr, "temp dir");
  dir_ = tmpl;

  KeyPtr ca_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  KeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  check(ca_key && key, "keygen");
  CertPtr ca = make_cert(ca_key.get(), "Pellmoran Test CA", nullptr, ca_key.get(), true, "");
  std::string san = "IP:127.0.0.1";
  for (const auto& n : names) san += ",DNS:" + n;
  CertPtr cert = make_cert(key.get(), names.empty() ? "localhost" : names.front(), ca.get(), ca_key.get(), false, san);

  ca_file_ = dir_ + "/ca.pem";
  FILE* f = std::fopen(ca_file_.c_str(), "w");
  check(f != nullptr, "ca file");
  PEM_write_X509(f, ca.get());
  std::fclose(f);

  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  check(ctx != nullptr, "ssl ctx");
  SSL_CTX_use_certificate(ctx, cert.get());
  SSL_CTX_use_PrivateKey(ctx, key.get());
  ctx_ = ctx;

  listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
  check(listen_fd_ >= 0, "socket");
  int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  check(bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0, "bind");
  check(listen(listen_fd_, 64) == 0, "listen");
  socklen_t len = sizeof addr;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

Server::~Server() {
  stop_.store(true);
  cv_.notify_all();
  acceptor_.join();
  {
    std::lock_guard lock(fds_mutex);
    for (int fd : open_fds) shutdown(fd, SHUT_RDWR);
  }
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(m_);
    threads.swap(threads_);
  }
  for (auto& t : threads) t.join();
  close(listen_fd_);
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::vector<Request> Server::requests() const {
  std::lock_guard lock(m_);
  return requests_;
}

bool Server::wait_or_stop(std::chrono::milliseconds d) {
  std::unique_lock lock(m_);
  return !cv_.wait_for(lock, d, [this] { return stop_.load(); });
}

void Server::accept_loop() {
  while (!stop_.load()) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    int fd = accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    ++connections_;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    {
      std::lock_guard lock(fds_mutex);
      open_fds.insert(fd);
    }
    std::lock_guard lock(m_);
    threads_.emplace_back([this, fd] { serve(fd); });
  }
}

void Server::serve(int fd) {
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
  SSL_set_fd(ssl, fd);
  std::string buffer;
  char chunk[16384];
  auto fill = [&]() {
    int r = SSL_read(ssl, chunk, sizeof chunk);
    if (r <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(r));
    return true;
  };

  if (SSL_accept(ssl) == 1) {
    if (SSL_session_reused(ssl)) ++resumed_;
    for (;;) {
      std::size_t end;
      bool ok = true;
      while ((end = buffer.find("\r\n\r\n")) == std::string::npos && (ok = fill())) {
      }
      if (!ok) break;
      Request req;
      std::string head = buffer.substr(0, end);
      buffer.erase(0, end + 4);
      std::size_t line_end = head.find("\r\n");
      std::string start = head.substr(0, line_end);
      auto sp1 = start.find(' '), sp2 = start.rfind(' ');
      req.method = start.substr(0, sp1);
      req.target = start.substr(sp1 + 1, sp2 - sp1 - 1);
      std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
      while (pos < head.size()) {
        std::size_t e = head.find("\r\n", pos);
        if (e == std::string::npos) e = head.size();
        std::string line = head.substr(pos, e - pos);
        auto colon = line.find(':');
        if (colon != std::string::npos) {
          std::string value = line.substr(colon + 1);
          value.erase(0, value.find_first_not_of(' '));
          req.headers.emplace_back(lower(line.substr(0, colon)), value);
        }
        pos = e + 2;
      }
      std::size_t length = req.has_header("content-length") ? std::stoul(req.header("content-length")) : 0;
      while (buffer.size() < length && (ok = fill())) {
      }
      if (!ok) break;
      req.body = buffer.substr(0, length);
      buffer.erase(0, length);
      {
        std::lock_guard lock(m_);
        requests_.push_back(req);
      }

      Response res = handler_(req);
      if (res.delay.count() > 0 && !wait_or_stop(res.delay)) break;
      if (!res.raw.empty()) {
        write_all(ssl, res.raw.data(), res.raw.size());
        SSL_shutdown(ssl);
        break;
      }
      std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " + res.reason + "\r\n";
      for (const auto& [n, v] : res.headers) out += n + ": " + v + "\r\n";
      const bool no_body = res.status == 204 || res.status == 304 || req.method == "HEAD";
      if (res.generated > 0 && !no_body) out += "Transfer-Encoding: chunked\r\n";
      else if (!no_body) out += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
      out += "\r\n";
      if (!write_all(ssl, out.data(), out.size())) break;
      if (no_body) continue;
      if (res.generated == 0) {
        if (!write_all(ssl, res.body.data(), res.body.size())) break;
        continue;
      }
      // A chunked body in 64 KiB chunks.
      constexpr std::size_t kChunk = 64 * 1024;
      static const std::string pattern = [] {
        std::string p;
        for (std::size_t i = 0; i < kPatternPeriod + kChunk; ++i) p.push_back(static_cast<char>(pattern_byte(i)));
        return p;
      }();
      std::string piece;
      bool sent = true;
      bool cut = false;
      for (std::size_t off = 0; off < res.generated && sent; off += kChunk) {
        if (res.cut_after > 0 && off >= res.cut_after) {
          cut = true;
          break;
        }
        if (off > 0 && res.chunk_pause.count() > 0 && !wait_or_stop(res.chunk_pause)) {
          sent = false;
          break;
        }
        std::size_t n = std::min(kChunk, res.generated - off);
        char size_line[32];
        std::snprintf(size_line, sizeof size_line, "%zx\r\n", n);
        piece.assign(size_line);
        piece.append(pattern, off % kPatternPeriod, n);
        piece += "\r\n";
        sent = !stop_.load() && write_all(ssl, piece.data(), piece.size());
      }
      if (cut) break;
      if (!sent || !write_all(ssl, "0\r\n\r\n", 5)) {
        ++aborted_;
        break;
      }
    }
  }
  SSL_free(ssl);
  {
    std::lock_guard lock(fds_mutex);
    open_fds.erase(fd);
  }
  close(fd);
}

}  // namespace testing_https

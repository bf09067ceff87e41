// Reads a 64 MiB body from a local HTTPS server twice over into memory: with
// libcurl alone (its write callback appends to one buffer), and through the
// outgoing-HTTP facility's calls (fetch, fetch_send, then fetch_read_body
// until the end flag) the way the page does it: the blocks are kept as they
// come and joined once at the end. Both read through 256 KiB buffers (the
// facility's own size), one after the other in every round. Prints the
// median, minimum and maximum of each and of their ratio round by round.
//
//   bench_http_body [MiB] [rounds]          (default: 64 MiB, 10 rounds)
//   bench_http_body --url URL [rounds]   (a server of the caller's; libcurl's
//                                         system trust and proxy settings apply)
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/plugins/http.hpp"
#include "test_https_server.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using shell::Answer;
using shell::Json;

// The receive buffer of the facility's transfers (http_client.cpp): the
// reference reads through the same size, so a ratio says what the facility
// adds, not what a smaller buffer costs.
constexpr long kBufferSize = 256L * 1024L;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::size_t curl_alone(const std::string& url, const std::string& ca, bool keep) {
  CURL* h = curl_easy_init();
  std::vector<std::uint8_t> body;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kBufferSize);
  if (!ca.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca.c_str());
  std::size_t total = 0;
  if (keep) {
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, +[](char* data, size_t s, size_t n, void* u) -> size_t {
      auto* out = static_cast<std::vector<std::uint8_t>*>(u);
      out->insert(out->end(), data, data + s * n);
      return s * n;
    });
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  } else {
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void* u) -> size_t {
      *static_cast<std::size_t*>(u) += s * n;
      return s * n;
    });
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &total);
  }
  CURLcode rc = curl_easy_perform(h);
  curl_easy_cleanup(h);
  if (rc != CURLE_OK) {
    std::fprintf(stderr, "libcurl: %s\n", curl_easy_strerror(rc));
    std::exit(1);
  }
  return keep ? body.size() : total;
}

class Facility {
 public:
  Facility(const std::string& ca, const std::string& scope) {
    shell::plugins::HttpClientOptions o;
    o.ca_file = ca;
    plugin_ = shell::plugins::make_http(std::move(o));
    scopes_.command.allow = {Json{{"url", scope}}};
  }
  Answer call(const std::string& command, Json args) {
    std::promise<Answer> p;
    auto f = p.get_future();
    shell::Invoke invoke{"plugin:http|" + command, std::move(args), shell::Caller{"main", "", true},
                         shell::Responder([&p](Answer a) { p.set_value(std::move(a)); }), nullptr};
    plugin_->handle(app_, command, invoke, scopes_);
    invoke.responder = {};
    Answer a = f.get();
    if (a.kind == Answer::Kind::Error) {
      std::fprintf(stderr, "%s: %s\n", command.c_str(), a.error.c_str());
      std::exit(1);
    }
    return a;
  }
  std::size_t read(const std::string& url, bool keep) {
    Json config{{"method", "GET"}, {"url", url}, {"headers", Json::array()}, {"data", nullptr}};
    auto rid = call("fetch", {{"clientConfig", config}}).value;
    auto head = call("fetch_send", {{"rid", rid}}).value;
    std::vector<shell::Bytes> blocks;
    std::size_t total = 0;
    for (;;) {
      Answer block = call("fetch_read_body", {{"rid", head["rid"]}});
      if (block.kind != Answer::Kind::Bytes || block.bytes.empty()) {
        std::fprintf(stderr, "fetch_read_body answered no bytes\n");
        std::exit(1);
      }
      const bool end = block.bytes.back() == 1;  // the last bytes may come with the end
      block.bytes.pop_back();
      if (!block.bytes.empty()) {
        total += block.bytes.size();
        ++blocks_;
        if (keep) blocks.push_back(std::move(block.bytes));
      }
      if (end) break;
    }
    ++reads_;
    if (!keep) return total;
    std::vector<std::uint8_t> body;
    body.reserve(total);
    for (const auto& b : blocks) body.insert(body.end(), b.begin(), b.end());
    return body.size();
  }

  std::size_t reads_ = 0, blocks_ = 0;
  std::size_t blocks_per_read() const { return reads_ ? blocks_ / reads_ : 0; }

 private:
  shell::AppHandle app_;
  std::unique_ptr<shell::Plugin> plugin_;
  shell::CallScopes scopes_;
};

struct Figures {
  double median, min, max;
};

Figures figures(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return {median, v.front(), v.back()};
}

// The URL up to its path, as an allow-list entry: "https://host[:port]/*".
std::string scope_of(const std::string& url) {
  auto host = url.find("://");
  auto path = host == std::string::npos ? std::string::npos : url.find('/', host + 3);
  return (path == std::string::npos ? url : url.substr(0, path)) + "/*";
}

}  // namespace

int main(int argc, char** argv) {
  const bool external = argc > 2 && std::string(argv[1]) == "--url";
  const std::size_t mib = !external && argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  const int rounds_at = external ? 3 : 2;
  const int rounds = argc > rounds_at ? std::max(1, std::atoi(argv[rounds_at])) : 10;
  curl_global_init(CURL_GLOBAL_DEFAULT);

  std::unique_ptr<testing_https::Server> server;
  std::string url, ca;
  if (external) {
    url = argv[2];
  } else {
    const std::size_t size = mib << 20;
    server = std::make_unique<testing_https::Server>([size](const testing_https::Request&) {
      testing_https::Response r;
      r.generated = size;
      return r;
    });
    url = "https://localhost:" + std::to_string(server->port()) + "/body";
    ca = server->ca_file();
  }
  Facility facility(ca, scope_of(url));

  // One of each to warm up; the first also tells the size.
  const std::size_t size = curl_alone(url, ca, false);
  facility.read(url, false);

  std::printf("HTTP body of %.1f MiB over local HTTPS%s, %d rounds, both through %ld KiB buffers, in turn:\n",
              double(size) / (1 << 20), external ? " (the caller's server)" : "", rounds, kBufferSize / 1024);
  for (bool keep : {false, true}) {
    std::vector<double> plain, through, ratios;
    for (int i = 0; i < rounds; ++i) {
      auto t0 = Clock::now();
      if (curl_alone(url, ca, keep) != size) return 1;
      plain.push_back(ms_since(t0));
      auto t1 = Clock::now();
      if (facility.read(url, keep) != size) return 1;
      through.push_back(ms_since(t1));
      ratios.push_back(through.back() / plain.back());
    }
    const Figures a = figures(plain), b = figures(through), r = figures(ratios);
    std::printf(keep ? " body kept in memory (libcurl: one growing buffer; facility: blocks joined at the end)\n"
                     : " body dropped as it arrives\n");
    std::printf("  libcurl alone:                 %8.1f ms (min %.1f, max %.1f)\n", a.median, a.min, a.max);
    std::printf("  facility (fetch_read_body):    %8.1f ms (min %.1f, max %.1f)   (%zu blocks per body)\n", b.median,
                b.min, b.max, facility.blocks_per_read());
    std::printf("  ratio:                         %8.2fx (min %.2f, max %.2f; goal: below 2)\n", r.median, r.min, r.max);
  }
  return 0;
}

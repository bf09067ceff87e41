// Reads a 64 MiB body from a local HTTPS server twice over into memory: with
// libcurl alone (its write callback appends to one buffer), and through the
// outgoing-HTTP facility's calls (fetch, fetch_send, then fetch_read_body
// until the end flag) the way the page does it: the blocks are kept as they
// come and joined once at the end. Prints both times and their ratio.
//
//   bench_http_body [MiB] [rounds]
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/plugins/http.hpp"
#include "test_https_server.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using shell::Answer;
using shell::Json;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::size_t curl_alone(const std::string& url, const std::string& ca, bool keep) {
  CURL* h = curl_easy_init();
  std::vector<std::uint8_t> body;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_CAINFO, ca.c_str());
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
  explicit Facility(const std::string& ca) {
    shell::plugins::HttpClientOptions o;
    o.ca_file = ca;
    plugin_ = shell::plugins::make_http(std::move(o));
    scopes_.command.allow = {Json{{"url", "https://localhost/*"}}};
  }
  Answer call(const std::string& command, Json args) {
    std::promise<Answer> p;
    auto f = p.get_future();
    shell::Invoke invoke{"plugin:http|" + command, std::move(args), shell::Caller{"main", "", true},
                         shell::Responder([&p](Answer a) { p.set_value(std::move(a)); })};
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
      if (block.bytes.back() == 1) break;
      block.bytes.pop_back();
      total += block.bytes.size();
      ++blocks_;
      if (keep) blocks.push_back(std::move(block.bytes));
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

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const std::size_t size = mib << 20;
  curl_global_init(CURL_GLOBAL_DEFAULT);

  testing_https::Server server([size](const testing_https::Request&) {
    testing_https::Response r;
    r.generated = size;
    return r;
  });
  const std::string url = "https://localhost:" + std::to_string(server.port()) + "/body";
  Facility facility(server.ca_file());

  // One of each to warm up.
  curl_alone(url, server.ca_file(), false);
  facility.read(url, false);

  std::printf("HTTP body of %zu MiB over local HTTPS, median of %d rounds:\n", mib, rounds);
  for (bool keep : {false, true}) {
    std::vector<double> plain, through;
    for (int i = 0; i < rounds; ++i) {
      auto t0 = Clock::now();
      if (curl_alone(url, server.ca_file(), keep) != size) return 1;
      plain.push_back(ms_since(t0));
      auto t1 = Clock::now();
      if (facility.read(url, keep) != size) return 1;
      through.push_back(ms_since(t1));
    }
    const double a = median(plain), b = median(through);
    std::printf(keep ? " body kept in memory (libcurl: one growing buffer; facility: blocks joined at the end)\n"
                     : " body dropped as it arrives\n");
    std::printf("  libcurl alone:                 %8.1f ms\n", a);
    std::printf("  facility (fetch_read_body):    %8.1f ms   (%zu blocks per body)\n", b,
                facility.blocks_per_read());
    std::printf("  ratio:                         %8.2f (goal: below 2)\n", b / a);
  }
  return 0;
}

// libcurl alone moving one file over HTTPS, as a yardstick for the program's
// own transfers: a GET written to a file, or a PUT read from a file. libcurl's
// system trust and proxy settings (https_proxy) apply. Prints the milliseconds
// and the bytes moved as "ms bytes" on one line.
//
//   curl_file_transfer get URL FILE
//   curl_file_transfer put URL FILE
#include <curl/curl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct File {
  explicit File(const char* path, const char* mode) : f(std::fopen(path, mode)) {}
  ~File() {
    if (f) std::fclose(f);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  std::FILE* f;
};

struct Easy {
  Easy() : h(curl_easy_init()) {}
  ~Easy() { curl_easy_cleanup(h); }
  Easy(const Easy&) = delete;
  Easy& operator=(const Easy&) = delete;
  CURL* h;
};

struct Count {
  std::FILE* f;
  curl_off_t bytes = 0;
};

size_t write_to(char* data, size_t size, size_t n, void* user) {
  auto* c = static_cast<Count*>(user);
  const size_t put = std::fwrite(data, size, n, c->f);
  c->bytes += curl_off_t(put * size);
  return put * size;
}

size_t read_from(char* into, size_t size, size_t n, void* user) {
  auto* c = static_cast<Count*>(user);
  const size_t got = std::fread(into, 1, size * n, c->f);
  c->bytes += curl_off_t(got);
  return got;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "get") != 0 && std::strcmp(argv[1], "put") != 0)) {
    std::fprintf(stderr, "usage: curl_file_transfer get|put URL FILE\n");
    return 2;
  }
  const bool get = std::strcmp(argv[1], "get") == 0;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  File file(argv[3], get ? "wb" : "rb");
  if (!file.f) {
    std::perror(argv[3]);
    return 1;
  }
  Easy easy;
  Count count{file.f};
  curl_easy_setopt(easy.h, CURLOPT_URL, argv[2]);
  curl_easy_setopt(easy.h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(easy.h, CURLOPT_BUFFERSIZE, 256L * 1024L);
  curl_easy_setopt(easy.h, CURLOPT_FAILONERROR, 1L);
  curl_slist* headers = nullptr;
  if (get) {
    curl_easy_setopt(easy.h, CURLOPT_WRITEFUNCTION, &write_to);
    curl_easy_setopt(easy.h, CURLOPT_WRITEDATA, &count);
  } else {
    struct stat info {};
    if (::fstat(fileno(file.f), &info) != 0) {
      std::perror(argv[3]);
      return 1;
    }
    curl_easy_setopt(easy.h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy.h, CURLOPT_INFILESIZE_LARGE, curl_off_t(info.st_size));
    curl_easy_setopt(easy.h, CURLOPT_READFUNCTION, &read_from);
    curl_easy_setopt(easy.h, CURLOPT_READDATA, &count);
    curl_easy_setopt(easy.h, CURLOPT_UPLOAD_BUFFERSIZE, 2L * 1024L * 1024L);
    headers = curl_slist_append(headers, "Expect:");
    headers = curl_slist_append(headers, "Content-Type: application/octet-stream");
    curl_easy_setopt(easy.h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy.h, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) -> size_t { return s * n; });
  }
  const auto start = std::chrono::steady_clock::now();
  const CURLcode rc = curl_easy_perform(easy.h);
  if (get) std::fflush(file.f);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  curl_slist_free_all(headers);
  if (rc != CURLE_OK) {
    std::fprintf(stderr, "libcurl: %s\n", curl_easy_strerror(rc));
    return 1;
  }
  std::printf("%.1f %lld\n", ms, static_cast<long long>(count.bytes));
  return 0;
}

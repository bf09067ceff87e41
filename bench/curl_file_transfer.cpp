// libcurl alone moving one file over HTTPS, as a yardstick for the program's
// own transfers: a GET written to a file, a PUT read from a file, or the file
// PUT in parts as a multipart upload sends them (each part read from the file
// as it goes, IN_FLIGHT of them at once on connections of their own, to
// URL?partNumber=N&uploadId=reference, then a POST to URL?uploadId=reference
// that completes them). libcurl's system trust and proxy settings
// (https_proxy) apply. Prints the milliseconds, the bytes moved and the
// processor time it used (milliseconds) as "ms bytes cpu" on one line.
//
//   curl_file_transfer get URL FILE
//   curl_file_transfer put URL FILE
//   curl_file_transfer put-parts URL FILE PART_BYTES IN_FLIGHT
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

// One part of a multipart upload: its bytes are read from the file as libcurl sends them.
struct Part {
  int fd;
  long number;
  curl_off_t offset;
  curl_off_t size;
  curl_off_t sent = 0;
  std::string url;
};

size_t read_part(char* into, size_t size, size_t n, void* user) {
  auto* p = static_cast<Part*>(user);
  const auto want = static_cast<size_t>(std::min<curl_off_t>(curl_off_t(size * n), p->size - p->sent));
  const ssize_t got = ::pread(p->fd, into, want, p->offset + p->sent);
  if (got < 0) return CURL_READFUNC_ABORT;
  p->sent += got;
  return size_t(got);
}

size_t discard(char*, size_t s, size_t n, void*) { return s * n; }

void upload_options(CURL* h, curl_slist* headers) {
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, 2L * 1024L * 1024L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &discard);
}

// The file in parts of `part_bytes`, `in_flight` at once; answers the bytes sent, or -1.
curl_off_t put_parts(const char* url, int fd, curl_off_t total, curl_off_t part_bytes, int in_flight) {
  curl_slist* headers = curl_slist_append(nullptr, "Expect:");
  headers = curl_slist_append(headers, "Content-Type: application/octet-stream");
  std::vector<Part> parts;
  for (curl_off_t at = 0; at < total; at += part_bytes) {
    const long number = long(parts.size()) + 1;
    parts.push_back({fd, number, at, std::min(part_bytes, total - at), 0,
                     std::string(url) + "?partNumber=" + std::to_string(number) + "&uploadId=reference"});
  }
  CURLM* multi = curl_multi_init();
  std::size_t next = 0;
  int running = 0;
  bool failed = false;
  curl_off_t sent = 0;
  auto start_next = [&] {
    Part& p = parts[next++];
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, p.url.c_str());
    upload_options(h, headers);
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, p.size);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &read_part);
    curl_easy_setopt(h, CURLOPT_READDATA, &p);
    curl_easy_setopt(h, CURLOPT_PRIVATE, &p);
    curl_multi_add_handle(multi, h);
  };
  while (next < parts.size() && int(next) < in_flight) start_next();
  do {
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
      if (m->msg != CURLMSG_DONE) continue;
      Part* p = nullptr;
      curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, &p);
      if (m->data.result != CURLE_OK) {
        std::fprintf(stderr, "libcurl: part %ld: %s\n", p->number, curl_easy_strerror(m->data.result));
        failed = true;
      }
      sent += p->sent;
      curl_multi_remove_handle(multi, m->easy_handle);
      curl_easy_cleanup(m->easy_handle);
      if (!failed && next < parts.size()) start_next();
    }
    if (running > 0 || next < parts.size()) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  } while (!failed && (running > 0 || next < parts.size()));
  curl_multi_cleanup(multi);
  if (!failed) {
    // The completion: an empty POST naming the upload.
    Easy done;
    const std::string complete = std::string(url) + "?uploadId=reference";
    curl_easy_setopt(done.h, CURLOPT_URL, complete.c_str());
    upload_options(done.h, headers);
    curl_easy_setopt(done.h, CURLOPT_POSTFIELDSIZE, 0L);
    curl_easy_setopt(done.h, CURLOPT_POSTFIELDS, "");
    const CURLcode rc = curl_easy_perform(done.h);
    if (rc != CURLE_OK) {
      std::fprintf(stderr, "libcurl: completion: %s\n", curl_easy_strerror(rc));
      failed = true;
    }
  }
  curl_slist_free_all(headers);
  return failed ? -1 : sent;
}

}  // namespace

// The processor time this process has used (user and system), in milliseconds.
static double cpu_ms() {
  rusage used{};
  ::getrusage(RUSAGE_SELF, &used);
  const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
  return ms(used.ru_utime) + ms(used.ru_stime);
}

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "put-parts") == 0) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const int fd = ::open(argv[3], O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
      std::perror(argv[3]);
      return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    const curl_off_t sent = put_parts(argv[2], fd, info.st_size, std::atoll(argv[4]), std::max(1, std::atoi(argv[5])));
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ::close(fd);
    if (sent < 0) return 1;
    std::printf("%.1f %lld %.0f\n", ms, static_cast<long long>(sent), cpu_ms());
    return 0;
  }
  if (argc != 4 || (std::strcmp(argv[1], "get") != 0 && std::strcmp(argv[1], "put") != 0)) {
    std::fprintf(stderr, "usage: curl_file_transfer get|put URL FILE, or put-parts URL FILE PART_BYTES IN_FLIGHT\n");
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
  std::printf("%.1f %lld %.0f\n", ms, static_cast<long long>(count.bytes), cpu_ms());
  return 0;
}

// Downloads through the outgoing-HTTP engine: the body of a successful answer
// goes into a file of the folder the request names, never through the reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "shell/plugins/http_client.hpp"
#include "test_https_server.hpp"

namespace {

namespace fs = std::filesystem;
using shell::Json;
using shell::Result;
using shell::plugins::HttpClient;
using shell::plugins::HttpClientOptions;
using shell::plugins::ResponseHead;
using testing_https::Request;
using testing_https::Response;
using testing_https::Server;
using namespace std::chrono_literals;

// A query string appended to URLs in the failure and refusal tests, which then check that no error
// text repeats any part of it.
constexpr const char* kSigned = "?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=AKIAEXAMPLE%2F20260101&"
                                "X-Amz-Signature=0123456789abcdef&X-Amz-Security-Token=session-secret";

// Picks the answer from the path alone, with the query cut off at the first '?', so signed URLs
// reach the same branches as plain ones.
Response route(const Request& r) {
  Response res;
  const std::string path = r.target.substr(0, r.target.find('?'));
  // rfind(prefix, 0) == 0 is a starts-with test; substr(8) skips "/object/", so "/object/100" asks
  // for 100 generated bytes, which the tests compare against pattern(100).
  if (path.rfind("/object/", 0) == 0) {
    res.generated = std::stoul(path.substr(8));
  } else if (path == "/sized") {
    // The body is filled here rather than generated, and one test expects the progress total to be
    // reported as 300000.
    for (std::size_t i = 0; i < 300000; ++i) res.body.push_back(static_cast<char>(testing_https::pattern_byte(i)));
  } else if (path.rfind("/slow/", 0) == 0) {
    // substr(6) skips "/slow/"; the pause between chunks keeps the transfer running long enough to
    // be cancelled midway.
    res.generated = std::stoul(path.substr(6));
    res.chunk_pause = 20ms;
  } else if (path == "/broken") {
    // A 4 MiB body cut off after 1 MiB, so the transfer fails after part of the file has been
    // written.
    res.generated = 4u << 20;
    res.cut_after = 1u << 20;
  } else if (path == "/moved") {
    // A relative Location, so the client must resolve it against the request URL; the saved file
    // should hold the 70000 bytes of the target.
    res.status = 302;
    res.reason = "Found";
    res.headers = {{"Location", "/object/70000"}};
  } else {
    res.status = 404;
    res.reason = "Not Found";
    res.headers = {{"Content-Type", "application/xml"}};
    res.body = "<Error><Code>NoSuchKey</Code><Message>The specified key does not exist.</Message></Error>";
  }
  return res;
}

// The bytes the server is expected to send for a body of n bytes, used to check saved files byte
// for byte.
std::string pattern(std::size_t n) {
  std::string out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<char>(testing_https::pattern_byte(i)));
  return out;
}

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Shared between the progress callback, which may run on a transfer thread, and the test, so every
// access takes the mutex.
struct Progress {
  std::mutex m;
  // One entry per callback: bytes written so far and the total, if one was known.
  std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> seen;
  std::promise<void> first;
  // Guards the promise, since a second set_value on it would throw; it is set on the first report
  // with more than zero bytes.
  bool fired = false;
};

class HttpDownload : public ::testing::Test {
 protected:
  HttpDownload() : server_(route) {
    // mkdtemp replaces the XXXXXX in place, so the buffer must be writable.
    char pattern[] = "/tmp/pellmoran-download-XXXXXX";
    root_ = ::mkdtemp(pattern);
    // Two levels that do not exist yet, one with a space, so each download must create the nested
    // folder itself.
    folder_ = root_ / "new home" / "Downloads";
    HttpClientOptions o;
    o.ca_file = server_.ca_file();
    // Each blocking task runs on its own detached thread, which is why the destructor waits for
    // transfers to finish.
    o.spawn_blocking = [](std::function<void()> task) { std::thread(std::move(task)).detach(); };
    client_ = std::make_unique<HttpClient>(std::move(o));
    scopes_.command.allow.push_back(Json{{"url", "https://localhost/*"}});
  }
  ~HttpDownload() override {
    // Waits up to 300 × 10 ms = 3 s for detached transfer threads to finish before the folder is
    // deleted under them.
    for (int i = 0; i < 300 && client_->running_transfers() > 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(client_->running_transfers(), 0u);
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of the destructor.
    fs::remove_all(root_, ec);
  }

  std::string url(const std::string& path) { return "https://localhost:" + std::to_string(server_.port()) + path; }
  // Conflict defaults to "rename"; the Authorization header rides along on every download.
  Json download(const std::string& u, const std::string& name, const char* conflict = "rename") {
    return Json{{"method", "GET"},
                {"url", u},
                {"headers", Json::array({Json::array({"Authorization", "AWS4-HMAC-SHA256 Signature=abc"})})},
                {"saveTo", {{"folder", folder_.string()}, {"name", name}, {"conflict", conflict}}}};
  }
  // Only registers the request and returns its id; nothing is sent until send() or
  // send_with_first_block() is called with that id.
  Result<std::uint64_t> fetch(const Json& cfg, Progress* progress = nullptr) {
    shell::plugins::ProgressFn fn;
    if (progress) {
      // The first argument is ignored; bytes and total are recorded in the order the callbacks
      // arrive.
      fn = [progress](std::uint64_t, std::uint64_t bytes, std::optional<std::uint64_t> total) {
        std::lock_guard lock(progress->m);
        progress->seen.emplace_back(bytes, total);
        if (!progress->fired && bytes > 0) {
          progress->fired = true;
          progress->first.set_value();
        }
      };
    }
    return client_->fetch(cfg, scopes_, {}, std::move(fn));
  }
  std::future<Result<ResponseHead>> send(std::uint64_t rid) {
    auto p = std::make_shared<std::promise<Result<ResponseHead>>>();
    auto f = p->get_future();
    // The shared pointer keeps the promise alive until the callback runs, on whichever thread that
    // is.
    client_->send(rid, [p](Result<ResponseHead> r) { p->set_value(std::move(r)); });
    return f;
  }
  Result<ResponseHead> get(std::future<Result<ResponseHead>> f) {
    // A hung transfer turns into a failed result after 30 s instead of blocking the test.
    if (f.wait_for(30s) != std::future_status::ready) return Result<ResponseHead>::fail("timed out");
    return f.get();
  }
  Result<ResponseHead> run(const Json& cfg, Progress* progress = nullptr) {
    auto rid = fetch(cfg, progress);
    // A refusal from fetch is passed through unchanged, so tests can check its text through run().
    if (!rid) return Result<ResponseHead>::fail(rid.error());
    return get(send(rid.value()));
  }
  std::vector<std::string> files() {
    std::vector<std::string> out;
    std::error_code ec;
    // With the error_code overload, a missing folder yields an empty list instead of throwing.
    for (const auto& e : fs::directory_iterator(folder_, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  Server server_;
  fs::path root_;
  fs::path folder_;
  shell::CallScopes scopes_;
  std::unique_ptr<HttpClient> client_;
};

TEST_F(HttpDownload, TheBodyGoesIntoANewFileOfAFolderMadeForItAndRenameNumbersTheNext) {
  // 5 MiB plus 11 bytes = 5242891, a size that does not end on a megabyte boundary.
  const std::size_t size = (5u << 20) + 11;
  Progress progress;
  auto head = run(download(url("/object/" + std::to_string(size)), "report.pdf"), &progress);
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(head.value().status, 200);
  ASSERT_TRUE(head.value().saved);
  EXPECT_EQ(head.value().saved->path, (folder_ / "report.pdf").string());
  EXPECT_EQ(head.value().saved->bytes, size);
  EXPECT_TRUE(read(folder_ / "report.pdf") == pattern(size));
  // The empty body needs no reading: its id goes away with the transfer, just after the head.
  for (int i = 0; i < 2000 && client_->open_entries() > 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(client_->open_entries(), 0u);
  {
    std::lock_guard lock(progress.m);
    ASSERT_FALSE(progress.seen.empty());
    EXPECT_EQ(progress.seen.front().first, 0u);  // as the file opens
    // Pairs compare by bytes first, so sorting means the reported byte counts never went down.
    EXPECT_TRUE(std::is_sorted(progress.seen.begin(), progress.seen.end()));
    EXPECT_LE(progress.seen.back().first, size);
  }

  auto second = run(download(url("/object/100"), "report.pdf"));
  ASSERT_TRUE(second) << second.error();
  // With "rename", the taken "report.pdf" makes the second download land in "report (1).pdf".
  EXPECT_EQ(second.value().saved->path, (folder_ / "report (1).pdf").string());
  EXPECT_EQ(files(), (std::vector<std::string>{"report (1).pdf", "report.pdf"}));

  // "overwrite" replaces the first.
  auto third = run(download(url("/object/7"), "report.pdf", "overwrite"));
  ASSERT_TRUE(third) << third.error();
  EXPECT_EQ(third.value().saved->path, (folder_ / "report.pdf").string());
  EXPECT_EQ(read(folder_ / "report.pdf"), pattern(7));
  // The overwrite replaced the file in place, so there are still just two files.
  EXPECT_EQ(files().size(), 2u);
}

TEST_F(HttpDownload, SentAtOnceItAnswersTheHeadWithTheFileAndTheEndAlone) {
  auto rid = fetch(download(url("/object/1000"), "at-once.bin"));
  ASSERT_TRUE(rid) << rid.error();
  auto p = std::make_shared<std::promise<Result<shell::plugins::FirstAnswer>>>();
  // One call that both sends the request and delivers the head together with a first block,
  // instead of send() followed by reads.
  client_->send_with_first_block(rid.value(), [p](Result<shell::plugins::FirstAnswer> a) { p->set_value(std::move(a)); });
  auto f = p->get_future();
  ASSERT_EQ(f.wait_for(30s), std::future_status::ready);
  auto answer = f.get();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer.value().block, shell::Bytes{1});
  ASSERT_TRUE(answer.value().head.saved);
  EXPECT_EQ(read(answer.value().head.saved->path), pattern(1000));
  // Nothing is left to read: the id goes away with the transfer, just after the answer.
  for (int i = 0; i < 2000 && client_->open_entries() > 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(client_->open_entries(), 0u);
}

TEST_F(HttpDownload, TheTotalIsReportedWhenDeclaredAndARedirectedAnswerIsSavedToo) {
  Progress progress;
  auto head = run(download(url("/sized"), "sized.bin"), &progress);
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(read(folder_ / "sized.bin"), pattern(300000));
  {
    std::lock_guard lock(progress.m);
    ASSERT_FALSE(progress.seen.empty());
    // The first report already carries the total, so it is known before any body bytes arrive.
    EXPECT_EQ(progress.seen.front().second, std::optional<std::uint64_t>(300000));
  }
  auto moved = run(download(url("/moved"), "moved.bin"));
  ASSERT_TRUE(moved) << moved.error();
  // The head reports the URL after the redirect, not the one requested.
  EXPECT_EQ(moved.value().url, url("/object/70000"));
  EXPECT_EQ(read(folder_ / "moved.bin"), pattern(70000));
}

TEST_F(HttpDownload, NamesAreMadeSafeBeforeTheyReachTheDisk) {
  // Each pair is the requested name and the name expected on disk; a leading dot, a newline and
  // slashes become '_', "..", becomes "download", and 250 x's plus ".bin" (254 characters) stay
  // whole.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {".bashrc", "_bashrc"},
      {"line\nbreak.txt", "line_break.txt"},
      {"..", "download"},
      {"a/../b", "a_.._b"},
      {std::string(250, 'x') + ".bin", std::string(250, 'x') + ".bin"},
  };
  for (const auto& [name, expected] : cases) {
    auto head = run(download(url("/object/10"), name));
    ASSERT_TRUE(head) << name << ": " << head.error();
    EXPECT_EQ(head.value().saved->path, (folder_ / expected).string()) << name;
  }
  // Five cases give five files, so none of the cleaned names collided.
  EXPECT_EQ(files().size(), cases.size());
}

TEST_F(HttpDownload, TwoDownloadsOfOneNameAtOnceEndInTwoFiles) {
  constexpr int kAtOnce = 6;
  std::vector<std::future<Result<ResponseHead>>> answers;
  for (int i = 0; i < kAtOnce; ++i) {
    // Sizes 200000 to 200005 differ, so each saved file can be matched to the request that made
    // it.
    auto rid = fetch(download(url("/object/" + std::to_string(200000 + i)), "same.bin"));
    ASSERT_TRUE(rid) << rid.error();
    answers.push_back(send(rid.value()));
  }
  std::set<std::string> paths;
  for (int i = 0; i < kAtOnce; ++i) {
    auto head = get(std::move(answers[i]));
    ASSERT_TRUE(head) << head.error();
    paths.insert(head.value().saved->path);
    EXPECT_EQ(read(head.value().saved->path), pattern(200000 + i));
  }
  // Six distinct paths for six downloads of "same.bin" show that no two writers ended up in the
  // same file.
  EXPECT_EQ(paths.size(), std::size_t(kAtOnce));
  EXPECT_EQ(files().size(), std::size_t(kAtOnce));
}

TEST_F(HttpDownload, ABodyThatBreaksOffLeavesNoFileAndAnOldFileWhole) {
  fs::create_directories(folder_);
  // An existing file under the target name, which the failed overwrite must leave untouched.
  std::ofstream(folder_ / "data.bin") << "the old file";
  auto head = run(download(url(std::string("/broken") + kSigned), "data.bin", "overwrite"));
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error().find("X-Amz"), std::string::npos) << head.error();
  EXPECT_EQ(head.error().find("session-secret"), std::string::npos) << head.error();
  // Only the old file remains, so the partly written body was removed rather than left under
  // another name.
  EXPECT_EQ(files(), std::vector<std::string>{"data.bin"});
  EXPECT_EQ(read(folder_ / "data.bin"), "the old file");
}

TEST_F(HttpDownload, ACancelMidwayStopsTheTransferAndLeavesNoFileUnderAnyName) {
  Progress progress;
  auto first = progress.first.get_future();
  // 8 MiB with pauses between chunks, so the transfer is still running when the first progress
  // report arrives.
  auto rid = fetch(download(url("/slow/" + std::to_string(8u << 20)), "slow.bin"), &progress);
  ASSERT_TRUE(rid) << rid.error();
  auto answer = send(rid.value());
  // Cancel only once bytes have flowed, so the cancel interrupts a file that is already being
  // written.
  ASSERT_EQ(first.wait_for(30s), std::future_status::ready);
  client_->cancel(rid.value());
  auto head = get(std::move(answer));
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error(), "request cancelled");
  // Holds whether the folder was removed or never made, since files() returns empty for a missing
  // folder.
  EXPECT_EQ(files(), std::vector<std::string>{});
  EXPECT_EQ(client_->open_entries(), 0u);
}

TEST_F(HttpDownload, AnErrorAnswerIsReadAsUsualAndWritesNothing) {
  auto head = run(download(url("/missing"), "missing.txt"));
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(head.value().status, 404);
  EXPECT_FALSE(head.value().saved);
  auto p = std::make_shared<std::promise<Result<shell::Bytes>>>();
  // The body of an unsaved answer is read through its id as usual; this wait has no timeout,
  // unlike get().
  client_->read_body(head.value().body_id, [p](Result<shell::Bytes> b) { p->set_value(std::move(b)); });
  auto block = p->get_future().get();
  ASSERT_TRUE(block) << block.error();
  EXPECT_NE(std::string(block.value().begin(), block.value().end()).find("NoSuchKey"), std::string::npos);
  EXPECT_FALSE(fs::exists(folder_));  // no folder is made for an answer that has no file
}

TEST_F(HttpDownload, RefusalsComeBeforeAnyConnectionAndNameNoSignature) {
  // Outside the scope.
  auto outside = fetch(download(std::string("https://example.com/object") + kSigned, "x"));
  ASSERT_FALSE(outside);
  // The reported URL has the query stripped.
  EXPECT_EQ(outside.error(), "url not allowed on the configured scope: https://example.com/object");
  // A target that names no folder, no mode it knows, or another method.
  Json no_folder = download(url("/object/1"), "x");
  no_folder["saveTo"]["folder"] = "";
  Json bad_mode = download(url("/object/1"), "x", "append");
  Json put = download(url("/object/1"), "x");
  put["method"] = "PUT";
  for (const Json& cfg : {no_folder, bad_mode, put}) {
    auto refused = fetch(cfg);
    ASSERT_FALSE(refused) << cfg.dump();
    // rfind(prefix, 0) == 0 checks that each message starts with "invalid saveTo".
    EXPECT_EQ(refused.error().rfind("invalid saveTo", 0), 0u) << refused.error();
  }
  // All three refusals and the scope check happened before any connection reached the server.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(HttpDownload, AFolderThatCannotBeMadeIsNamedInTheFailure) {
  // A regular file where the folder should be, so creating "a file/Downloads" below it fails with
  // "Not a directory".
  std::ofstream(root_ / "a file") << "x";
  Json cfg = download(url("/object/10"), "x.bin");
  cfg["saveTo"]["folder"] = (root_ / "a file" / "Downloads").string();
  auto head = run(cfg);
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error(), "The download folder " + (root_ / "a file" / "Downloads").string() +
                              " does not exist and could not be created: Not a directory (os error 20)");
}

}  // namespace

/*
 * Tests how the dispatcher routes and answers calls. Unknown names are declined without touching
 * the call. Synchronous rows answer on the calling thread before returning. Async and
 * AsyncBlocking rows answer later on another thread and can run at the same time. Each call is
 * answered once. Answers records every delivery together with its thread under a mutex. Hold lets
 * a test decide when bodies return, and it is reached through the global hold pointer because
 * typed bodies are plain functions.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lib/command_dispatcher.hpp"
#include "lib/commands.hpp"

namespace {

using namespace std::chrono_literals;
using shell::Json;

// Collects the answers of calls, from any thread.
struct Answers {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::pair<shell::Answer, std::thread::id>> got;

  shell::Responder responder() {
    return shell::Responder([this](shell::Answer a) {
      std::lock_guard lk(m);
      got.emplace_back(std::move(a), std::this_thread::get_id());
      cv.notify_all();
    });
  }
  std::size_t count() {
    std::lock_guard lk(m);
    return got.size();
  }
  // Gives up after 10 seconds and returns false, so a missing answer fails the assertion instead
  // of hanging the test.
  bool wait(std::size_t n) {
    std::unique_lock lk(m);
    return cv.wait_for(lk, 10s, [&] { return got.size() >= n; });
  }
};

shell::Invoke make_call(const std::string& name, Answers& answers, Json args = Json::object()) {
  shell::Invoke call;
  call.command = name;
  call.body = std::move(args);
  call.responder = answers.responder();
  return call;
}

class UnknownName : public testing::TestWithParam<std::string> {};

// Names that differ from real ones only in case, spacing, separators or a suffix must all be
// declined. The call keeps its name, its unanswered responder and its arguments.
TEST_P(UnknownName, IsDeclinedWithoutTouchingTheCall) {
  Answers answers;
  auto call = make_call(GetParam(), answers, Json{{"enabled", true}});
  EXPECT_FALSE(app::command_dispatcher(call));
  EXPECT_EQ(call.command, GetParam());
  ASSERT_TRUE(call.responder) << "the responder stays with the call";
  EXPECT_FALSE(call.responder.answered());
  EXPECT_EQ(answers.count(), 0u);
  EXPECT_EQ(*call.args(), (Json{{"enabled", true}}));
}

INSTANTIATE_TEST_SUITE_P(Names, UnknownName,
                         testing::Values("", "Get_os", "GET_OS", "get_os ", " get_os", "getOs", "get_OS",
                                         "setBackButtonIntercept", "get-os", "get_os\n", "plugin:app|version",
                                         "get_default_downloads_directory"));

TEST(Dispatcher, SynchronousCommandIsAnsweredOnTheCallingThreadBeforeReturning) {
  Answers answers;
  auto call = make_call("get_os", answers);
  ASSERT_TRUE(app::command_dispatcher(call));
  ASSERT_EQ(answers.count(), 1u);
  EXPECT_EQ(answers.got[0].first.value, Json("linux"));
  EXPECT_EQ(answers.got[0].second, std::this_thread::get_id());
}

// A row whose body waits until the test lets it finish.
struct Hold {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  int inside = 0;

  // Returns true once the test releases it or once needed_together calls are inside at the same
  // time. With 2, two concurrent calls free each other; with 1000, in practice only release()
  // does. After a 10-second timeout it returns false.
  shell::Result<bool> body(int needed_together) {
    std::unique_lock lk(m);
    ++inside;
    cv.notify_all();
    // Either the test opens, or enough calls are inside at once.
    cv.wait_for(lk, 10s, [&] { return open || inside >= needed_together; });
    return open || inside >= needed_together;
  }
  void release() {
    std::lock_guard lk(m);
    open = true;
    cv.notify_all();
  }
};

// Each test points this at its own Hold before dispatching, since the typed bodies take no
// arguments.
Hold* hold = nullptr;
shell::Result<bool> held_body() { return hold->body(1000); }
shell::Result<bool> paired_body() { return hold->body(2); }

struct KindCase {
  std::string name;
  app::CommandKind kind;
  friend void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }
};

class AsyncKinds : public testing::TestWithParam<KindCase> {};

TEST_P(AsyncKinds, CallIsTakenAtOnceAndAnsweredLaterOnAnotherThread) {
  Hold h;
  hold = &h;
  const std::vector<app::Command> table = {{"wait", GetParam().kind, app::typed(held_body)}};
  Answers answers;
  auto call = make_call("wait", answers);
  ASSERT_TRUE(app::dispatch_command(table, call));
  // If the body ran on this thread, dispatch_command would have blocked until the timeout and an
  // answer would already be recorded.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(answers.count(), 0u) << "the dispatcher does not wait for the task";
  h.release();
  ASSERT_TRUE(answers.wait(1));
  EXPECT_EQ(answers.got[0].first.value, Json(true));
  EXPECT_NE(answers.got[0].second, std::this_thread::get_id());
}

// If the two bodies ran one after the other, the first would wait the full 10 seconds alone and
// answer false.
TEST_P(AsyncKinds, TwoCallsRunTogether) {
  Hold h;
  hold = &h;
  const std::vector<app::Command> table = {{"pair", GetParam().kind, app::typed(paired_body)}};
  Answers answers;
  auto first = make_call("pair", answers);
  auto second = make_call("pair", answers);
  ASSERT_TRUE(app::dispatch_command(table, first));
  ASSERT_TRUE(app::dispatch_command(table, second));
  ASSERT_TRUE(answers.wait(2));
  for (auto& [answer, thread] : answers.got) EXPECT_EQ(answer.value, Json(true)) << "both bodies were inside at once";
}

// Arguments are decoded inside the task, so even a decoding error arrives later and must be waited
// for.
TEST_P(AsyncKinds, ArgumentErrorsAreAnsweredByTheTask) {
  const std::vector<app::Command> table = {
      {"flag", GetParam().kind, app::typed([](bool b) -> shell::Result<bool> { return b; }, app::arg::boolean("on"))}};
  Answers answers;
  auto call = make_call("flag", answers, Json{{"on", "yes"}});
  ASSERT_TRUE(app::dispatch_command(table, call));
  ASSERT_TRUE(answers.wait(1));
  EXPECT_EQ(answers.got[0].first.error, "invalid args `on` for command `flag`: invalid type: string, expected a boolean");
}

INSTANTIATE_TEST_SUITE_P(Kinds, AsyncKinds,
                         testing::Values(KindCase{"worker", app::CommandKind::Async},
                                         KindCase{"blocking", app::CommandKind::AsyncBlocking}),
                         [](const auto& info) { return info.param.name; });

// After the call is destroyed at the end of the block, exactly one answer is recorded: its error,
// with no second delivery.
TEST(Dispatcher, EachCallIsAnsweredExactlyOnce) {
  Answers answers;
  {
    auto call = make_call("get_android_download_directory", answers);
    ASSERT_TRUE(app::command_dispatcher(call));
  }  // the call is gone: no second ("ended without an answer") delivery
  ASSERT_EQ(answers.count(), 1u);
  EXPECT_EQ(answers.got[0].first.error, "Not on Android");
}

}  // namespace

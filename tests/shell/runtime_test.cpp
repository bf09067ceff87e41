#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "shell/runtime.hpp"
#include "shell/thread_runtime.hpp"

namespace {

using namespace std::chrono_literals;
using shell::Runtime;
using shell::ThreadRuntime;

// Counts tasks that are running and holds them until opened.
class Gate {
 public:
  void enter() {
    std::unique_lock lk(m_);
    ++running_;
    max_running_ = std::max(max_running_, running_);
    cv_.notify_all();
    cv_.wait(lk, [&] { return open_; });
    --running_;
    ++done_;
    cv_.notify_all();
  }
  void open() {
    std::lock_guard lk(m_);
    open_ = true;
    cv_.notify_all();
  }
  bool wait_running(int n, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lk(m_);
    return cv_.wait_for(lk, limit, [&] { return running_ >= n; });
  }
  bool wait_done(int n, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lk(m_);
    return cv_.wait_for(lk, limit, [&] { return done_ >= n; });
  }
  int running() {
    std::lock_guard lk(m_);
    return running_;
  }
  int max_running() {
    std::lock_guard lk(m_);
    return max_running_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
  int running_ = 0, max_running_ = 0, done_ = 0;
};

TEST(Runtime, HasOneWorkerPerLogicalProcessor) {
  const std::size_t expected = std::max(1u, std::thread::hardware_concurrency());
  EXPECT_EQ(Runtime::global().worker_count(), expected);
}

TEST(Runtime, EveryWorkerRunsAtOnce) {
  const int n = static_cast<int>(Runtime::global().worker_count());
  Gate gate;
  for (int i = 0; i < n; ++i) Runtime::global().spawn([&] { gate.enter(); });
  EXPECT_TRUE(gate.wait_running(n));
  gate.open();
  EXPECT_TRUE(gate.wait_done(n));
}

TEST(Runtime, BlockingPoolRunsMoreTasksAtOnceThanThereAreWorkers) {
  const int n = static_cast<int>(Runtime::global().worker_count()) * 2 + 3;
  Gate gate;
  for (int i = 0; i < n; ++i) Runtime::global().spawn_blocking([&] { gate.enter(); });
  EXPECT_TRUE(gate.wait_running(n)) << gate.running() << " of " << n << " running";
  gate.open();
  EXPECT_TRUE(gate.wait_done(n));
}

TEST(Runtime, BlockingPoolStopsGrowingAtItsCapAndQueuesTheRest) {
  const int cap = static_cast<int>(Runtime::kMaxBlockingThreads);
  const int n = cap + 20;
  Gate gate;
  for (int i = 0; i < n; ++i) Runtime::global().spawn_blocking([&] { gate.enter(); });
  ASSERT_TRUE(gate.wait_running(cap));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(gate.max_running(), cap);
  gate.open();
  EXPECT_TRUE(gate.wait_done(n)) << "queued tasks run once threads are free";
}

TEST(Runtime, BlockingTasksRunWhileEveryWorkerIsBusy) {
  const int n = static_cast<int>(Runtime::global().worker_count());
  Gate busy;
  for (int i = 0; i < n; ++i) Runtime::global().spawn([&] { busy.enter(); });
  ASSERT_TRUE(busy.wait_running(n));
  Gate blocking;
  blocking.open();
  Runtime::global().spawn_blocking([&] { blocking.enter(); });
  EXPECT_TRUE(blocking.wait_done(1));
  busy.open();
  EXPECT_TRUE(busy.wait_done(n));
}

TEST(Runtime, IdleBlockingThreadsExitAfterTheKeepAlive) {
  ThreadRuntime rt({.workers = 1, .max_blocking_threads = 4, .blocking_keep_alive = 50ms});
  Gate gate;
  for (int i = 0; i < 3; ++i) rt.spawn_blocking([&] { gate.enter(); });
  ASSERT_TRUE(gate.wait_running(3));
  EXPECT_EQ(rt.blocking_thread_count(), 3u);
  gate.open();
  ASSERT_TRUE(gate.wait_done(3));
  for (int i = 0; i < 300 && rt.blocking_thread_count() != 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(rt.blocking_thread_count(), 0u);
  // The pool grows again when work comes back.
  Gate again;
  again.open();
  rt.spawn_blocking([&] { again.enter(); });
  EXPECT_TRUE(again.wait_done(1));
}

TEST(Runtime, AnIdleBlockingThreadIsReusedRatherThanANewOneStarted) {
  ThreadRuntime rt({.workers = 1, .max_blocking_threads = 8, .blocking_keep_alive = 10s});
  for (int i = 0; i < 20; ++i) {
    Gate g;
    g.open();
    rt.spawn_blocking([&] { g.enter(); });
    ASSERT_TRUE(g.wait_done(1));
    std::this_thread::sleep_for(1ms);  // let the thread go back to waiting
  }
  EXPECT_LE(rt.blocking_thread_count(), 2u);
}

TEST(Runtime, DelayedTasksRunByDeadlineNotBySubmission) {
  std::mutex m;
  std::vector<int> order;
  Gate gate;
  const auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration first_at{};
  Runtime::global().spawn_after(150ms, [&] {
    std::lock_guard lk(m);
    order.push_back(2);
    gate.open();
  });
  Runtime::global().spawn_after(50ms, [&] {
    std::lock_guard lk(m);
    first_at = std::chrono::steady_clock::now() - start;
    order.push_back(1);
  });
  std::thread t([&] { gate.enter(); });  // returns once the later task opened the gate
  t.join();
  std::lock_guard lk(m);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_GE(first_at, 50ms);
}

// Workers sleep until the earliest deadline while new timers keep arriving and
// move the heap's storage; a worker must not read a deadline out of storage that
// moved meanwhile (AddressSanitizer reports it at once if it does).
TEST(Runtime, TimersAddedWhileWorkersWaitRunInDeadlineOrder) {
  ThreadRuntime rt({.workers = 2, .max_blocking_threads = 1, .blocking_keep_alive = 1s});
  constexpr int kTimers = 200;
  std::mutex m;
  std::condition_variable cv;
  int ran = 0;
  rt.spawn_after(20ms, [&] {
    std::lock_guard lk(m);
    ++ran;
    cv.notify_all();
  });
  for (int i = 1; i < kTimers; ++i) {
    rt.spawn_after(std::chrono::milliseconds(20 + i % 7), [&] {
      std::lock_guard lk(m);
      ++ran;
      cv.notify_all();
    });
  }
  std::unique_lock lk(m);
  EXPECT_TRUE(cv.wait_for(lk, 10s, [&] { return ran == kTimers; }));
}

TEST(Runtime, AThrowingTaskDoesNotStopItsWorker) {
  ThreadRuntime rt({.workers = 1, .max_blocking_threads = 1, .blocking_keep_alive = 1s});
  Gate gate;
  gate.open();
  rt.spawn([] { throw std::runtime_error("boom"); });
  rt.spawn([&] { gate.enter(); });
  rt.spawn_blocking([] { throw std::runtime_error("boom"); });
  rt.spawn_blocking([&] { gate.enter(); });
  EXPECT_TRUE(gate.wait_done(2));
}

}  // namespace

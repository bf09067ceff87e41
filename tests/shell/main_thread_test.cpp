/*
 * Checks that dispatch_main and set_main_dispatcher share one process-wide dispatcher. With none
 * installed, work runs at once on the calling thread. With one installed, every call is handed to
 * it. Installing nullptr goes back to running at once. Tests that install a dispatcher hold a
 * DispatcherReset so that the next test starts with none.
 */
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/main_thread.hpp"

namespace {

// Leaves the process without a dispatcher, as it was before the test.
struct DispatcherReset {
  // The destructor also runs when an ASSERT returns early from the test, so a failed test still
  // removes its dispatcher.
  ~DispatcherReset() { shell::set_main_dispatcher(nullptr); }
};

TEST(MainThread, WithoutADispatcherWorkRunsAtOnceOnTheCallingThread) {
  std::thread::id ran_on;
  shell::dispatch_main([&] { ran_on = std::this_thread::get_id(); });
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(MainThread, WorkFromAnyThreadGoesThroughTheInstalledDispatcher) {
  DispatcherReset reset;
  std::mutex m;
  std::vector<std::function<void()>> queued;
  // This dispatcher only queues the work. The mutex guards the vector because eight threads call
  // it at the same time.
  shell::set_main_dispatcher([&](std::function<void()> fn) {
    std::lock_guard lk(m);
    queued.push_back(std::move(fn));
  });
  int ran = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 100; ++j) shell::dispatch_main([&] { ++ran; });
    });
  }
  for (auto& t : threads) t.join();
  // Every thread has been joined, so all 800 calls have reached the dispatcher; ran still being 0
  // shows that none of them ran inline.
  EXPECT_EQ(ran, 0) << "nothing runs before the main thread takes it";
  ASSERT_EQ(queued.size(), 800u);
  for (auto& fn : queued) fn();
  EXPECT_EQ(ran, 800);
}

TEST(MainThread, AnEmptyDispatcherGoesBackToRunningAtOnce) {
  DispatcherReset reset;
  int through = 0;
  shell::set_main_dispatcher([&](std::function<void()> fn) {
    ++through;
    fn();
  });
  // through staying 0 below shows that the lambda installed above was dropped and never called.
  shell::set_main_dispatcher(nullptr);
  bool ran = false;
  shell::dispatch_main([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_EQ(through, 0);
}

}  // namespace

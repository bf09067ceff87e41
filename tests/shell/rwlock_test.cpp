#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "shell/async_rwlock.hpp"
#include "shell/runtime.hpp"

namespace {

using namespace std::chrono_literals;
using Lock = shell::AsyncRwLock<int>;

// Requests the lock under names and keeps each granted guard until told to
// release it, recording the order of grants.
class Holders {
 public:
  explicit Holders(Lock& lock) : lock_(lock) {}

  void read(const std::string& name) {
    lock_.read([this, name](Lock::ReadGuard g) { keep(name, std::move(g)); });
  }
  void write(const std::string& name) {
    lock_.write([this, name](Lock::WriteGuard g) { keep(name, std::move(g)); });
  }
  void release(const std::string& name) {
    std::variant<std::monostate, Lock::ReadGuard, Lock::WriteGuard> g;
    {
      std::lock_guard lk(m_);
      auto it = held_.find(name);
      ASSERT_NE(it, held_.end()) << name << " is not held";
      g = std::move(it->second);
      held_.erase(it);
    }
    // The guard is destroyed here, outside our own mutex.
  }
  // Waits until exactly `expected` is held, then a little longer to see that
  // nothing else gets granted.
  std::set<std::string> settle(const std::set<std::string>& expected) {
    std::unique_lock lk(m_);
    cv_.wait_for(lk, 5s, [&] { return names() == expected; });
    lk.unlock();
    std::this_thread::sleep_for(30ms);
    lk.lock();
    return names();
  }
  std::vector<std::string> grants() {
    std::lock_guard lk(m_);
    return order_;
  }

 private:
  template <class G>
  void keep(const std::string& name, G g) {
    std::lock_guard lk(m_);
    held_[name] = std::move(g);
    order_.push_back(name);
    cv_.notify_all();
  }
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& [n, _] : held_) out.insert(n);
    return out;
  }

  Lock& lock_;
  std::mutex m_;
  std::condition_variable cv_;
  std::map<std::string, std::variant<std::monostate, Lock::ReadGuard, Lock::WriteGuard>> held_;
  std::vector<std::string> order_;
};

struct Step {
  std::string op;    // "read X", "write X" or "release X"
  std::set<std::string> held_after;
};

struct Scenario {
  std::string name;
  std::vector<Step> steps;
  friend void PrintTo(const Scenario& c, std::ostream* os) { *os << c.name; }
};

class RwLockScenario : public testing::TestWithParam<Scenario> {};

TEST_P(RwLockScenario, GrantsInArrivalOrder) {
  Lock lock;
  Holders h(lock);
  for (const auto& step : GetParam().steps) {
    const auto space = step.op.find(' ');
    const std::string verb = step.op.substr(0, space), who = step.op.substr(space + 1);
    if (verb == "read") h.read(who);
    if (verb == "write") h.write(who);
    if (verb == "release") h.release(who);
    ASSERT_EQ(h.settle(step.held_after), step.held_after) << "after " << step.op;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RwLockScenario,
    testing::Values(
        Scenario{"readers_share",
                 {{"read R1", {"R1"}}, {"read R2", {"R1", "R2"}}, {"release R1", {"R2"}}, {"release R2", {}}}},
        Scenario{"waiting_writer_holds_off_later_readers",
                 {{"read R1", {"R1"}},
                  {"write W", {"R1"}},
                  {"read R2", {"R1"}},
                  {"release R1", {"W"}},
                  {"release W", {"R2"}},
                  {"release R2", {}}}},
        Scenario{"writer_waits_for_every_earlier_reader",
                 {{"read R1", {"R1"}},
                  {"read R2", {"R1", "R2"}},
                  {"write W", {"R1", "R2"}},
                  {"release R2", {"R1"}},
                  {"release R1", {"W"}},
                  {"release W", {}}}},
        Scenario{"writers_exclude_each_other",
                 {{"write W1", {"W1"}}, {"write W2", {"W1"}}, {"release W1", {"W2"}}, {"release W2", {}}}},
        Scenario{"readers_at_the_head_are_granted_together_up_to_the_next_writer",
                 {{"write W1", {"W1"}},
                  {"read R1", {"W1"}},
                  {"read R2", {"W1"}},
                  {"write W2", {"W1"}},
                  {"read R3", {"W1"}},
                  {"release W1", {"R1", "R2"}},
                  {"release R1", {"R2"}},
                  {"release R2", {"W2"}},
                  {"release W2", {"R3"}},
                  {"release R3", {}}}},
        Scenario{"a_free_lock_grants_at_once_again",
                 {{"write W1", {"W1"}}, {"release W1", {}}, {"read R1", {"R1"}}, {"release R1", {}},
                  {"write W2", {"W2"}}, {"release W2", {}}}}),
    [](const auto& info) { return info.param.name; });

TEST(RwLock, GuardCanBeKeptAcrossAsynchronousSteps) {
  Lock lock(1);
  std::atomic<bool> second_step_done{false}, writer_ran{false}, writer_saw_step{false};
  std::mutex m;
  std::condition_variable cv;
  lock.read([&](Lock::ReadGuard g) {
    // Hand the guard on to a later step on the runtime; the lock stays held.
    auto kept = std::make_shared<Lock::ReadGuard>(std::move(g));
    lock.write([&](Lock::WriteGuard w) {
      writer_saw_step = second_step_done.load();
      *w = 2;
      std::lock_guard lk(m);
      writer_ran = true;
      cv.notify_all();
    });
    shell::Runtime::global().spawn_after(100ms, [&, kept] {
      EXPECT_EQ(**kept, 1);
      second_step_done = true;
      kept->release();
    });
  });
  std::unique_lock lk(m);
  ASSERT_TRUE(cv.wait_for(lk, 5s, [&] { return writer_ran.load(); }));
  EXPECT_TRUE(writer_saw_step) << "the writer ran before the reader's second step released";
}

TEST(RwLock, ACallbackThatDropsItsGuardReleasesTheLock) {
  Lock lock;
  std::atomic<int> granted{0};
  lock.write([&](Lock::WriteGuard) { ++granted; });
  lock.read([&](Lock::ReadGuard) { ++granted; });
  lock.write([&](Lock::WriteGuard) { ++granted; });
  for (int i = 0; i < 500 && granted < 3; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(granted, 3);
}

TEST(RwLock, WritersAreExclusiveAndEveryChangeIsSeen) {
  Lock lock(0);
  constexpr int kWriters = 200, kReaders = 200;
  std::atomic<int> active_writers{0}, active_readers{0}, violations{0}, finished{0};
  for (int i = 0; i < kWriters + kReaders; ++i) {
    if (i % 2 == 0) {
      lock.write([&](Lock::WriteGuard g) {
        if (active_writers.fetch_add(1) != 0 || active_readers.load() != 0) ++violations;
        const int before = *g;
        std::this_thread::yield();
        *g = before + 1;
        active_writers.fetch_sub(1);
        ++finished;
      });
    } else {
      lock.read([&](Lock::ReadGuard) {
        active_readers.fetch_add(1);
        if (active_writers.load() != 0) ++violations;
        std::this_thread::yield();
        active_readers.fetch_sub(1);
        ++finished;
      });
    }
  }
  for (int i = 0; i < 1000 && finished < kWriters + kReaders; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(finished, kWriters + kReaders);
  EXPECT_EQ(violations, 0);
  std::atomic<int> seen{-1};
  lock.read([&](Lock::ReadGuard g) { seen = *g; });
  for (int i = 0; i < 500 && seen < 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(seen, kWriters);
}

}  // namespace

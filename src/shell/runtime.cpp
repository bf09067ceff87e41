// The shell's asynchronous runtime: a fixed set of workers sharing one ready
// queue and one timer heap, and a blocking pool that starts threads on demand
// (up to a cap) and lets idle ones exit after a keep-alive period.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "shell/thread_runtime.hpp"

namespace shell {
namespace {

using Clock = std::chrono::steady_clock;

// A task that throws must not take its thread down with it. What it was
// answering is rejected by its Responder when the task is destroyed.
void run_task(Runtime::Task& task) {
  try {
    task();
  } catch (...) {
    std::fputs("pellmoran-aws: a background task ended with an exception\n", stderr);
  }
}

std::size_t default_workers() {
  unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

}  // namespace

struct ThreadRuntime::Workers {
  struct Timed {
    Clock::time_point due;
    std::uint64_t seq;  // keeps tasks with the same deadline in submission order
    Task task;
  };
  // Min-heap on (due, seq).
  static bool later(const Timed& a, const Timed& b) {
    return a.due != b.due ? a.due > b.due : a.seq > b.seq;
  }

  std::mutex m;
  std::condition_variable cv;
  std::deque<Task> ready;
  std::vector<Timed> timers;
  std::uint64_t next_seq = 0;
  bool stopping = false;
  std::vector<std::thread> threads;

  void loop() {
    std::unique_lock lk(m);
    for (;;) {
      const auto now = Clock::now();
      std::size_t moved = 0;
      while (!timers.empty() && timers.front().due <= now) {
        std::pop_heap(timers.begin(), timers.end(), later);
        ready.push_back(std::move(timers.back().task));
        timers.pop_back();
        ++moved;
      }
      for (std::size_t i = 1; i < moved; ++i) cv.notify_one();  // this thread takes one itself
      if (!ready.empty()) {
        {
          Task task = std::move(ready.front());
          ready.pop_front();
          lk.unlock();
          run_task(task);
        }  // destroyed outside the lock: a task's captures may spawn more work
        lk.lock();
        continue;
      }
      if (stopping) return;
      if (timers.empty()) {
        cv.wait(lk);
      } else {
        // A copy: while this thread waits, spawn_after may grow the heap and move its entries.
        const Clock::time_point due = timers.front().due;
        cv.wait_until(lk, due);
      }
    }
  }
};

struct ThreadRuntime::BlockingPool : std::enable_shared_from_this<BlockingPool> {
  std::mutex m;
  std::condition_variable cv;
  std::deque<Task> queue;
  std::size_t threads = 0;
  std::size_t idle = 0;
  bool stopping = false;
  std::size_t max_threads = kMaxBlockingThreads;
  std::chrono::milliseconds keep_alive{10000};

  void submit(Task task) {
    std::unique_lock lk(m);
    if (stopping) return;
    queue.push_back(std::move(task));
    if (idle >= queue.size()) {
      cv.notify_one();
      return;
    }
    if (threads >= max_threads) return;  // queued until a thread is free
    ++threads;
    try {
      std::thread([self = shared_from_this()] { self->loop(); }).detach();
    } catch (const std::system_error&) {
      --threads;  // the task stays queued for a running thread or the next submit
    }
  }

  void loop() {
    std::unique_lock lk(m);
    for (;;) {
      if (!queue.empty()) {
        {
          Task task = std::move(queue.front());
          queue.pop_front();
          lk.unlock();
          run_task(task);
        }
        lk.lock();
        continue;
      }
      if (stopping) break;
      ++idle;
      const bool woke = cv.wait_for(lk, keep_alive, [&] { return !queue.empty() || stopping; });
      --idle;
      if (!woke) break;
    }
    --threads;
  }
};

ThreadRuntime::ThreadRuntime() : ThreadRuntime(Options{}) {}

ThreadRuntime::ThreadRuntime(Options options)
    : workers_(std::make_shared<Workers>()), pool_(std::make_shared<BlockingPool>()) {
  pool_->max_threads = std::max<std::size_t>(1, options.max_blocking_threads);
  pool_->keep_alive = options.blocking_keep_alive;
  const std::size_t n = options.workers ? options.workers : default_workers();
  workers_->threads.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    workers_->threads.emplace_back([w = workers_.get()] { w->loop(); });
  }
}

ThreadRuntime::~ThreadRuntime() {
  {
    std::lock_guard lk(workers_->m);
    workers_->stopping = true;
    workers_->timers.clear();
  }
  workers_->cv.notify_all();
  for (auto& t : workers_->threads) t.join();
  {
    std::lock_guard lk(pool_->m);
    pool_->stopping = true;
  }
  pool_->cv.notify_all();
}

void ThreadRuntime::spawn(Task task) {
  {
    std::lock_guard lk(workers_->m);
    if (workers_->stopping) return;
    workers_->ready.push_back(std::move(task));
  }
  workers_->cv.notify_one();
}

void ThreadRuntime::spawn_blocking(Task task) { pool_->submit(std::move(task)); }

void ThreadRuntime::spawn_after(std::chrono::milliseconds delay, Task task) {
  {
    std::lock_guard lk(workers_->m);
    if (workers_->stopping) return;
    workers_->timers.push_back({Clock::now() + delay, workers_->next_seq++, std::move(task)});
    std::push_heap(workers_->timers.begin(), workers_->timers.end(), Workers::later);
  }
  // A sleeping worker may be waiting for a later deadline than this one.
  workers_->cv.notify_one();
}

std::size_t ThreadRuntime::worker_count() const { return workers_->threads.size(); }

std::size_t ThreadRuntime::blocking_thread_count() const {
  std::lock_guard lk(pool_->m);
  return pool_->threads;
}

Runtime& Runtime::global() {
  // Never destroyed: tasks may still be running when the process ends.
  static Runtime* const runtime = new ThreadRuntime();
  return *runtime;
}

}  // namespace shell

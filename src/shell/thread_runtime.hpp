#pragma once
// The thread-based implementation behind Runtime::global(). Exposed so that
// tests can build a private runtime with small limits; the program itself uses
// only Runtime::global().
#include <chrono>
#include <cstddef>
#include <memory>

#include "shell/runtime.hpp"

namespace shell {

class ThreadRuntime final : public Runtime {
 public:
  struct Options {
    std::size_t workers = 0;  // 0: one per logical processor
    std::size_t max_blocking_threads = kMaxBlockingThreads;
    // How long an idle blocking-pool thread waits for more work before it exits.
    std::chrono::milliseconds blocking_keep_alive{10000};
  };

  ThreadRuntime();
  explicit ThreadRuntime(Options options);
  // Stops taking work, lets the workers finish what is ready and joins them;
  // delayed tasks not yet due are dropped. Blocking-pool threads finish the
  // queued blocking tasks and exit on their own.
  ~ThreadRuntime() override;
  ThreadRuntime(const ThreadRuntime&) = delete;
  ThreadRuntime& operator=(const ThreadRuntime&) = delete;

  void spawn(Task task) override;
  void spawn_blocking(Task task) override;
  void spawn_after(std::chrono::milliseconds delay, Task task) override;
  std::size_t worker_count() const override;

  // Blocking-pool threads alive right now (busy or idle).
  std::size_t blocking_thread_count() const;

 private:
  struct Workers;
  struct BlockingPool;
  std::shared_ptr<Workers> workers_;
  std::shared_ptr<BlockingPool> pool_;
};

}  // namespace shell

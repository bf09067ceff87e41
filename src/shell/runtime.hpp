#pragma once
// The shell's one asynchronous runtime: a fixed set of workers (one per logical
// processor) for short tasks, and a pool of at most 512 threads for blocking
// work (file I/O, HTTP transfers, waiting on processes). Created on first use,
// lives until the process ends. Tasks never touch the web view: they answer
// through a Responder or hand work to the main thread with `dispatch_main`.
#include <chrono>
#include <cstddef>
#include <functional>

namespace shell {

class Runtime {
 public:
  using Task = std::function<void()>;
  static constexpr std::size_t kMaxBlockingThreads = 512;

  // The process-wide runtime, created on first call.
  static Runtime& global();

  // Runs a short task on one of the workers.
  virtual void spawn(Task task) = 0;
  // Runs a task that may block; starts another pool thread when all are busy,
  // up to kMaxBlockingThreads, after which tasks queue.
  virtual void spawn_blocking(Task task) = 0;
  // Runs a task on a worker once the delay has passed.
  virtual void spawn_after(std::chrono::milliseconds delay, Task task) = 0;

  virtual std::size_t worker_count() const = 0;
  virtual ~Runtime() = default;
};

}  // namespace shell

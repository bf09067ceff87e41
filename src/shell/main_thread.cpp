#include "shell/main_thread.hpp"

#include <memory>
#include <mutex>
#include <utility>

namespace shell {
namespace {

std::mutex dispatcher_mutex;
std::shared_ptr<const MainDispatcher> dispatcher;  // empty: run on the calling thread

}  // namespace

// An empty dispatcher goes back to running work on the calling thread.
void set_main_dispatcher(MainDispatcher d) {
  std::shared_ptr<const MainDispatcher> next;
  if (d) next = std::make_shared<const MainDispatcher>(std::move(d));
  std::lock_guard lk(dispatcher_mutex);
  dispatcher.swap(next);
  // The old dispatcher is released after the lock, once no caller uses it.
}

void dispatch_main(std::function<void()> fn) {
  if (!fn) return;
  std::shared_ptr<const MainDispatcher> d;
  {
    std::lock_guard lk(dispatcher_mutex);
    d = dispatcher;
  }
  if (d) {
    (*d)(std::move(fn));
  } else {
    fn();
  }
}

}  // namespace shell

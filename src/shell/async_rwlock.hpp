#pragma once
// An asynchronous readers-writer lock that never blocks a thread.
//
//   lock.read([](AsyncRwLock<T>::ReadGuard g) { use(*g); });
//   lock.write([](AsyncRwLock<T>::WriteGuard g) { *g = next; });
//
// A request is granted by calling its callback with a guard, on a worker of
// Runtime::global(). The guard is move-only and releases the lock when it is
// destroyed, so a holder may keep it across asynchronous steps (move it into the
// next step's callback, or into a std::shared_ptr when that step must be a
// copyable std::function). A callback that never runs (its task dropped) still
// releases, because the guard it would have received is destroyed with it.
// Callbacks share the runtime's workers: one that has blocking work to do hands
// it, with its guard, to Runtime::spawn_blocking.
//
// Requests are granted strictly in arrival order: a waiting writer holds off
// every reader that arrives after it, and is granted once the readers before it
// have released; readers at the head of the queue are granted together.
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "shell/runtime.hpp"

namespace shell {

template <class T>
class AsyncRwLock {
  struct State;

 public:
  class ReadGuard {
   public:
    ReadGuard() = default;
    ReadGuard(ReadGuard&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
    ReadGuard& operator=(ReadGuard&& o) noexcept {
      if (this != &o) {
        release();
        s_ = std::exchange(o.s_, nullptr);
      }
      return *this;
    }
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;
    ~ReadGuard() { release(); }

    const T& operator*() const { return s_->value; }
    const T* operator->() const { return &s_->value; }
    explicit operator bool() const { return static_cast<bool>(s_); }
    // Gives the lock back now rather than at destruction.
    void release() {
      if (auto s = std::exchange(s_, nullptr)) s->release_read();
    }

   private:
    friend class AsyncRwLock;
    explicit ReadGuard(std::shared_ptr<State> s) : s_(std::move(s)) {}
    std::shared_ptr<State> s_;
  };

  class WriteGuard {
   public:
    WriteGuard() = default;
    WriteGuard(WriteGuard&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
    WriteGuard& operator=(WriteGuard&& o) noexcept {
      if (this != &o) {
        release();
        s_ = std::exchange(o.s_, nullptr);
      }
      return *this;
    }
    WriteGuard(const WriteGuard&) = delete;
    WriteGuard& operator=(const WriteGuard&) = delete;
    ~WriteGuard() { release(); }

    T& operator*() const { return s_->value; }
    T* operator->() const { return &s_->value; }
    explicit operator bool() const { return static_cast<bool>(s_); }
    void release() {
      if (auto s = std::exchange(s_, nullptr)) s->release_write();
    }

   private:
    friend class AsyncRwLock;
    explicit WriteGuard(std::shared_ptr<State> s) : s_(std::move(s)) {}
    std::shared_ptr<State> s_;
  };

  using ReadCallback = std::function<void(ReadGuard)>;
  using WriteCallback = std::function<void(WriteGuard)>;

  AsyncRwLock() : s_(std::make_shared<State>()) {}
  explicit AsyncRwLock(T value) : s_(std::make_shared<State>(std::move(value))) {}
  AsyncRwLock(const AsyncRwLock&) = delete;
  AsyncRwLock& operator=(const AsyncRwLock&) = delete;

  void read(ReadCallback cb) { s_->request(Waiter{false, std::move(cb), {}}); }
  void write(WriteCallback cb) { s_->request(Waiter{true, {}, std::move(cb)}); }

 private:
  struct Waiter {
    bool write = false;
    ReadCallback on_read;
    WriteCallback on_write;
  };

  struct State : std::enable_shared_from_this<State> {
    State() = default;
    explicit State(T v) : value(std::move(v)) {}

    std::mutex m;
    T value{};
    std::size_t readers = 0;  // granted read guards not yet released
    bool writer = false;      // a granted write guard not yet released
    std::deque<Waiter> queue;

    void request(Waiter w) {
      std::vector<Waiter> granted;
      {
        std::lock_guard lk(m);
        queue.push_back(std::move(w));
        take_grants(granted);
      }
      run(std::move(granted));
    }
    void release_read() {
      std::vector<Waiter> granted;
      {
        std::lock_guard lk(m);
        --readers;
        take_grants(granted);
      }
      run(std::move(granted));
    }
    void release_write() {
      std::vector<Waiter> granted;
      {
        std::lock_guard lk(m);
        writer = false;
        take_grants(granted);
      }
      run(std::move(granted));
    }

    // Under the mutex: moves every request that may be granted now, in order.
    void take_grants(std::vector<Waiter>& out) {
      while (!queue.empty() && !writer) {
        Waiter& head = queue.front();
        if (head.write) {
          if (readers != 0) break;
          writer = true;
        } else {
          ++readers;
        }
        out.push_back(std::move(head));
        queue.pop_front();
        if (writer) break;
      }
    }

    // Outside the mutex: hands each grant to a worker together with its guard.
    void run(std::vector<Waiter> granted) {
      for (auto& w : granted) {
        auto self = this->shared_from_this();
        if (w.write) {
          auto guard = std::make_shared<WriteGuard>(WriteGuard(self));
          Runtime::global().spawn([cb = std::move(w.on_write), guard] {
            if (cb) cb(std::move(*guard));
          });
        } else {
          auto guard = std::make_shared<ReadGuard>(ReadGuard(self));
          Runtime::global().spawn([cb = std::move(w.on_read), guard] {
            if (cb) cb(std::move(*guard));
          });
        }
      }
    }
  };

  std::shared_ptr<State> s_;
};

}  // namespace shell

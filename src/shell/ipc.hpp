#pragma once
// One call from the page to the native side, and its answer.
//
// The page calls `window.__SHELL__.invoke(command, args)`. The platform turns that
// into an `Invoke` and hands it to the shell's router; the router answers plug-in
// commands ("plugin:<facility>|<command>") itself and hands every other name to the
// program's command handler. Whoever takes the call answers it exactly once through
// its `Responder`, from any thread; the platform delivers the answer on the main
// thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "shell/json.hpp"
#include "shell/shared_bytes.hpp"

namespace shell {

class AppCore;  // the running application (app.hpp)

// The arguments of a call: a JSON object of named arguments, or a raw byte payload.
using InvokeBody = std::variant<Json, Bytes>;

// One answer: a JSON value, a block of bytes (reaches the page as an ArrayBuffer),
// or an error text (the page's promise rejects with exactly this string).
struct Answer {
  enum class Kind { Value, Bytes, Error };
  Kind kind = Kind::Value;
  Json value;          // Kind::Value
  Bytes bytes;         // Kind::Bytes
  std::string error;   // Kind::Error

  static Answer ok(Json v) { Answer a; a.kind = Kind::Value; a.value = std::move(v); return a; }
  static Answer raw(Bytes b) { Answer a; a.kind = Kind::Bytes; a.bytes = std::move(b); return a; }
  static Answer fail(std::string e) { Answer a; a.kind = Kind::Error; a.error = std::move(e); return a; }
};

// Takes exactly one answer. Copies share one state: the first answer wins and
// later ones are dropped. If every copy is destroyed unanswered, the call is
// rejected with "command ended without an answer", so no page promise hangs.
class Responder {
 public:
  using Deliver = std::function<void(Answer)>;
  Responder() = default;
  explicit Responder(Deliver deliver) : state_(std::make_shared<State>(std::move(deliver))) {}

  void resolve(Json v) const { send(Answer::ok(std::move(v))); }
  void resolve_bytes(Bytes b) const { send(Answer::raw(std::move(b))); }
  void reject(std::string text) const { send(Answer::fail(std::move(text))); }
  void send(Answer a) const {
    if (!state_) return;
    bool expected = false;
    if (state_->done.compare_exchange_strong(expected, true) && state_->deliver) state_->deliver(std::move(a));
  }
  bool answered() const { return state_ && state_->done.load(); }
  explicit operator bool() const { return static_cast<bool>(state_); }

 private:
  struct State {
    explicit State(Deliver d) : deliver(std::move(d)) {}
    ~State() {
      if (!done.load() && deliver) deliver(Answer::fail("command ended without an answer"));
    }
    Deliver deliver;
    std::atomic<bool> done{false};
  };
  std::shared_ptr<State> state_;
};

// Who called: the label of the calling window, the URL of the page that made the
// call, and whether that page is the program's own content (served from the
// embedded assets) rather than a remote page shown in the window.
struct Caller {
  std::string window_label;
  std::string page_url;
  bool local = false;
};

struct Invoke {
  std::string command;
  InvokeBody body;
  Caller caller;
  Responder responder;
  // The application that received the call, set by the shell before it hands
  // the call on (empty in calls built by hand, as in tests). A command reaches
  // the managed state and emits events through `shell::AppHandle(call.app)`.
  std::shared_ptr<AppCore> app;

  // Byte values of the arguments that stayed in the shared memory the call
  // came in: a binary JSON value whose subtype is i stands for shared[i]
  // (a binary value without a subtype holds its bytes itself).
  std::vector<SharedBytes> shared;

  // The JSON arguments, or nullptr when the call carried a raw byte payload.
  const Json* args() const { return std::get_if<Json>(&body); }
};

// The program's command handler: returns true when it took the call (and will
// answer it), false to decline it untouched; the shell then rejects the call
// with "Command NAME not found".
using CommandHandler = std::function<bool(Invoke&)>;

}  // namespace shell

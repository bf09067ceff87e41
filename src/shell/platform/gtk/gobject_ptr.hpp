#pragma once
// Owning handles for the C objects of GLib, GTK and WebKit: GObjects, boxed
// types, GError, GBytes and g_free'd memory. No naked unref in the code above.
#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <string>
#include <utility>

namespace shell::platform::gtk {

// A counted reference to a GObject (or any type with ref/unref functions).
template <class T, void* (*Ref)(void*), void (*Unref)(void*)>
class Counted {
 public:
  Counted() = default;
  // Takes over a reference the caller owns ("transfer full").
  static Counted adopt(T* p) { return Counted(p); }
  // Adds a reference of its own ("transfer none").
  static Counted retain(T* p) { return Counted(p ? static_cast<T*>(Ref(p)) : nullptr); }

  Counted(const Counted& o) : p_(o.p_ ? static_cast<T*>(Ref(o.p_)) : nullptr) {}
  Counted(Counted&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Counted& operator=(Counted o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Counted() {
    if (p_) Unref(p_);
  }

  T* get() const { return p_; }
  T* release() { return std::exchange(p_, nullptr); }
  void reset() { Counted().swap(*this); }
  void swap(Counted& o) noexcept { std::swap(p_, o.p_); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  explicit Counted(T* p) : p_(p) {}
  T* p_ = nullptr;
};

namespace detail {
inline void* object_ref(void* p) { return g_object_ref(p); }
inline void object_unref(void* p) { g_object_unref(p); }
}  // namespace detail

template <class T>
using GObjectPtr = Counted<T, detail::object_ref, detail::object_unref>;

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GBytesUnref {
  void operator()(GBytes* b) const { g_bytes_unref(b); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

struct GFree {
  void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFree>;

struct GStrvFree {
  void operator()(char** v) const { g_strfreev(v); }
};
using GStrvPtr = std::unique_ptr<char*, GStrvFree>;

// Collects a GError out-parameter: `call(..., err.out())`.
class ErrorSlot {
 public:
  GError** out() { return &raw_; }
  ~ErrorSlot() {
    if (raw_) g_error_free(raw_);
  }
  explicit operator bool() const { return raw_ != nullptr; }
  std::string message() const { return raw_ && raw_->message ? raw_->message : "unknown error"; }

 private:
  GError* raw_ = nullptr;
};

// A string from a transfer-full char* (may be null).
inline std::string take_string(char* s) {
  GCharPtr owned(s);
  return s ? std::string(s) : std::string();
}

}  // namespace shell::platform::gtk

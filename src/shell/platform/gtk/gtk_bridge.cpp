// The command bridge on WebKitGTK: a call of the page, from the URI scheme or
// from the direct line of the web-process module (bridge_messages.hpp), becomes
// an Invoke for the shell; its one answer goes back the way the call came, on
// the main thread. Large bodies of the direct line come as a file descriptor
// of shared memory; their large byte values stay there for the command.
#include <gio/gunixfdlist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>

#include "shell/main_thread.hpp"
#include "shell/platform/gtk/bridge_messages.hpp"
#include "shell/platform/gtk/gtk_platform.hpp"

namespace shell::platform::gtk {
namespace {

namespace msg = bridge_messages;

void free_bytes(gpointer data) { delete static_cast<Bytes*>(data); }

// Text for a GVariant string: valid UTF-8, whatever the error text held.
GVariant* text_variant(const std::string& text) {
  GCharPtr valid(g_utf8_make_valid(text.c_str(), gssize(text.size())));
  return g_variant_new_string(valid.get());
}

GObjectPtr<WebKitUserMessage> reply_for(Answer answer) {
  const char* name = msg::kErrorReply;
  GVariant* params = nullptr;
  switch (answer.kind) {
    case Answer::Kind::Value:
      name = msg::kValueReply;
      params = text_variant(protocol::to_json_text(answer.value));
      break;
    case Answer::Kind::Bytes: {
      // The reply carries the block itself, without another copy.
      auto* owned = new Bytes(std::move(answer.bytes));
      name = msg::kBytesReply;
      params = g_variant_new_from_data(G_VARIANT_TYPE_BYTESTRING, owned->data(), owned->size(), TRUE, free_bytes,
                                       owned);
      break;
    }
    case Answer::Kind::Error:
      params = text_variant(answer.error);
      break;
  }
  return GObjectPtr<WebKitUserMessage>::adopt(
      WEBKIT_USER_MESSAGE(g_object_ref_sink(webkit_user_message_new(name, params))));
}

// A body in a file descriptor of the message, read from its start. Large byte
// values of the arguments stay in it (shared runs); the rest is read out.
class FdBody final : public protocol::BodyReader {
 public:
  FdBody(SharedBytes file, std::size_t size) : file_(std::move(file)), size_(size) {}
  std::size_t size() const override { return size_; }
  bool read(std::uint8_t* into, std::size_t count) override {
    if (count > size_ - at_ || !file_.read(at_, into, count)) return false;
    at_ += count;
    return true;
  }
  std::optional<SharedBytes> share(std::size_t count) override {
    if (count > size_ - at_) return std::nullopt;
    SharedBytes run = file_.run(at_, count);
    at_ += count;
    return run;
  }

 private:
  SharedBytes file_;
  std::size_t size_;
  std::size_t at_ = 0;
};

std::variant<InvokeBody, std::string> decode_from_fd(WebKitUserMessage* message, const char* content_type,
                                                     std::vector<SharedBytes>& shared) {
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  if (!fds || g_unix_fd_list_get_length(fds) != 1) return std::string("the call is not well formed");
  ErrorSlot error;
  const int fd = g_unix_fd_list_get(fds, 0, error.out());
  if (fd < 0) return std::string("the arguments of the call could not be read");
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
    ::close(fd);
    return std::string("the arguments of the call could not be read");
  }
  const auto size = std::size_t(info.st_size);
  FdBody body(SharedBytes::adopt(fd, 0, size), size);
  return protocol::decode_call_body(content_type, body, &shared);
}

}  // namespace

void GtkPlatform::call_from_page(WebKitWebView* view, const std::string& command,
                                 std::variant<InvokeBody, std::string> decoded, std::vector<SharedBytes> shared,
                                 bool from_own_origin, std::function<void(Answer)> deliver) {
  GtkWebWindow* window = view ? window_of(view) : nullptr;
  if (!window) {
    deliver(Answer::fail("the call did not come from a window of the application"));
    return;
  }
  if (auto* error = std::get_if<std::string>(&decoded)) {
    deliver(Answer::fail(*error));
    return;
  }

  Invoke call;
  call.command = command;
  call.body = std::move(std::get<InvokeBody>(decoded));
  call.shared = std::move(shared);
  call.caller.window_label = window->label();
  const char* page = webkit_web_view_get_uri(view);
  call.caller.page_url = page ? page : "";
  // The program's own page: the window shows our scheme, and the call comes
  // from our origin.
  call.caller.local = protocol::is_local_url(call.caller.page_url) && from_own_origin;

  auto delivery = std::make_shared<std::function<void(Answer)>>(std::move(deliver));
  call.responder = Responder([delivery](Answer answer) {
    auto boxed = std::make_shared<Answer>(std::move(answer));
    dispatch_main([delivery, boxed] { (*delivery)(std::move(*boxed)); });
  });
  if (options_.on_invoke) {
    options_.on_invoke(std::move(call));
  } else {
    call.responder.reject(protocol::not_found_text(command));
  }
}

// A call over the direct line. Other messages are not ours: WebKit answers them.
gboolean GtkPlatform::on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer self) {
  const char* name = webkit_user_message_get_name(message);
  const bool inline_body = g_strcmp0(name, msg::kCallMessage) == 0;
  if (!inline_body && g_strcmp0(name, msg::kCallFdMessage) != 0) return FALSE;
  // Replied to once, on the main thread; the reference goes with the reply.
  auto pending = std::make_shared<GObjectPtr<WebKitUserMessage>>(GObjectPtr<WebKitUserMessage>::retain(message));
  auto reply = [pending](Answer answer) {
    auto held = std::exchange(*pending, {});
    if (!held) return;
    auto r = reply_for(std::move(answer));
    webkit_user_message_send_reply(held.get(), r.get());
  };
  GVariant* params = webkit_user_message_get_parameters(message);
  const char* type = inline_body ? msg::kCallType : msg::kCallFdType;
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(type))) {
    reply(Answer::fail("the call is not well formed"));
    return TRUE;
  }
  const char* command = nullptr;
  const char* content_type = nullptr;
  const char* frame_uri = nullptr;
  try {
    std::variant<InvokeBody, std::string> decoded;
    std::vector<SharedBytes> shared;
    if (inline_body) {
      GVariant* body_value = nullptr;
      g_variant_get(params, "(&s&s&s@ay)", &command, &content_type, &frame_uri, &body_value);
      gsize size = 0;
      const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(body_value, &size, 1));
      protocol::MemoryBody body(data, size);
      decoded = protocol::decode_call_body(content_type, body);
      g_variant_unref(body_value);
    } else {
      g_variant_get(params, "(&s&s&s)", &command, &content_type, &frame_uri);
      decoded = decode_from_fd(message, content_type, shared);
    }
    // The module serves the main frame only: the caller is the page the frame shows.
    static_cast<GtkPlatform*>(self)->call_from_page(view, command, std::move(decoded), std::move(shared),
                                                    protocol::is_local_url(frame_uri), reply);
  } catch (const std::exception& e) {
    reply(Answer::fail(e.what()));
  } catch (...) {
    reply(Answer::fail("the call failed"));
  }
  return TRUE;
}

// The folder of the web-process module beside the executable, when it is there.
std::optional<std::string> GtkPlatform::module_folder() {
  GCharPtr exe(g_file_read_link("/proc/self/exe", nullptr));
  if (!exe) return std::nullopt;
  GCharPtr dir(g_path_get_dirname(exe.get()));
  GCharPtr folder(g_build_filename(dir.get(), msg::kModuleFolder, nullptr));
  GCharPtr module(g_build_filename(folder.get(), msg::kModuleFile, nullptr));
  if (!g_file_test(module.get(), G_FILE_TEST_IS_REGULAR)) return std::nullopt;
  return std::string(folder.get());
}

}  // namespace shell::platform::gtk

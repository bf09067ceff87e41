// The web-process half of the command bridge's direct line, a module WebKit
// loads into each web process of the program. It gives the main frame one
// function, window.__SHELL_POST__(command, contentType, body, done), that sends
// the call to the program as a WebKitUserMessage and hands the reply to `done`
// exactly once: (0, JSON text), (1, ArrayBuffer) or (2, error text). Byte
// answers arrive whole in one message instead of the URI scheme's 8 KiB pieces;
// a large body of a call goes to the program in a sealed memfd beside the
// message, written once from the page's own buffers.
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>  // memfd_create
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "shell/platform/gtk/bridge_messages.hpp"
#include "shell/platform/gtk/gobject_ptr.hpp"

namespace {

using namespace shell::platform::gtk;
namespace msg = shell::platform::gtk::bridge_messages;

// One call waiting for its reply: the page's `done` callback.
struct Waiting {
  GObjectPtr<JSCValue> done;
};

void answer(JSCValue* done, msg::ReplyKind kind, JSCValue* payload) {
  auto result = GObjectPtr<JSCValue>::adopt(
      jsc_value_function_call(done, G_TYPE_INT, int(kind), JSC_TYPE_VALUE, payload, G_TYPE_NONE));
  // An exception in the page's callback is the page's own; it is not ours to report.
  jsc_context_clear_exception(jsc_value_get_context(done));
}

void answer_text(JSCValue* done, msg::ReplyKind kind, const char* text) {
  auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_string(jsc_value_get_context(done), text ? text : ""));
  answer(done, kind, value.get());
}

// A copy of the bytes in a new ArrayBuffer of the page. (The page's memory must
// be the engine's own: a buffer over foreign memory is not allowed here.)
GObjectPtr<JSCValue> array_buffer(JSCContext* context, const void* data, gsize size) {
  auto array = GObjectPtr<JSCValue>::adopt(jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size));
  if (size > 0) {
    gsize length = 0;
    void* into = jsc_value_typed_array_get_data(array.get(), &length);
    if (into && length >= size) std::memcpy(into, data, size);
  }
  return GObjectPtr<JSCValue>::adopt(jsc_value_typed_array_get_buffer(array.get()));
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Waiting> waiting(static_cast<Waiting*>(data));
  JSCValue* done = waiting->done.get();
  ErrorSlot error;
  auto reply = GObjectPtr<WebKitUserMessage>::adopt(
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, error.out()));
  if (!reply) {
    answer_text(done, msg::ReplyKind::Error, ("the call was not answered: " + error.message()).c_str());
    return;
  }
  const char* name = webkit_user_message_get_name(reply.get());
  GVariant* params = webkit_user_message_get_parameters(reply.get());
  if (g_strcmp0(name, msg::kBytesReply) == 0 && params && g_variant_is_of_type(params, G_VARIANT_TYPE_BYTESTRING)) {
    gsize size = 0;
    const void* bytes = g_variant_get_fixed_array(params, &size, 1);
    auto buffer = array_buffer(jsc_value_get_context(done), bytes, size);
    answer(done, msg::ReplyKind::Bytes, buffer.get());
    return;
  }
  const bool text = params && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING);
  if (g_strcmp0(name, msg::kValueReply) == 0 && text) {
    answer_text(done, msg::ReplyKind::Value, g_variant_get_string(params, nullptr));
  } else if (g_strcmp0(name, msg::kErrorReply) == 0 && text) {
    answer_text(done, msg::ReplyKind::Error, g_variant_get_string(params, nullptr));
  } else {
    answer_text(done, msg::ReplyKind::Error, "the call was answered in an unknown form");
  }
}

std::string string_of(JSCValue* value) {
  GCharPtr text(jsc_value_to_string(value));
  return text ? std::string(text.get()) : std::string();
}

// One piece of a call's body, held while the call is sent: the page's buffer
// (kept alive by its value) or the UTF-8 text of a string.
struct Piece {
  GObjectPtr<JSCValue> value;
  std::string text;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

void add_piece(std::vector<Piece>& pieces, JSCValue* value) {
  Piece piece;
  piece.value = GObjectPtr<JSCValue>::retain(value);
  if (jsc_value_is_array_buffer(value)) {
    gsize size = 0;
    piece.data = static_cast<const std::uint8_t*>(jsc_value_array_buffer_get_data(value, &size));
    piece.size = size;
  } else if (jsc_value_is_typed_array(value)) {
    gsize length = 0;
    piece.data = static_cast<const std::uint8_t*>(jsc_value_typed_array_get_data(value, &length));
    piece.size = jsc_value_typed_array_get_size(value);
  } else {
    piece.text = string_of(value);
  }
  pieces.push_back(std::move(piece));
}

// The pieces of a call's body: a string (sent as its UTF-8 text), an
// ArrayBuffer or a typed array (sent as its bytes), or an array of those.
std::vector<Piece> pieces_of(JSCValue* body) {
  std::vector<Piece> pieces;
  if (jsc_value_is_array(body)) {
    auto length = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(body, "length"));
    const int count = length ? jsc_value_to_int32(length.get()) : 0;
    for (int i = 0; i < count; ++i) {
      auto item = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property_at_index(body, guint(i)));
      if (item) add_piece(pieces, item.get());
    }
  } else {
    add_piece(pieces, body);
  }
  // Texts point into their own strings once the list stands.
  for (auto& p : pieces) {
    if (p.data) continue;
    p.data = reinterpret_cast<const std::uint8_t*>(p.text.data());
    p.size = p.text.size();
  }
  return pieces;
}

std::size_t total_size(const std::vector<Piece>& pieces) {
  std::size_t total = 0;
  for (const auto& p : pieces) total += p.size;
  return total;
}

// The body inside the message, for small calls.
GVariant* inline_body(const std::vector<Piece>& pieces) {
  const std::size_t total = total_size(pieces);
  auto* joined = static_cast<std::uint8_t*>(g_malloc(total ? total : 1));
  std::size_t at = 0;
  for (const auto& p : pieces) {
    if (p.size) std::memcpy(joined + at, p.data, p.size);
    at += p.size;
  }
  return g_variant_new_from_data(G_VARIANT_TYPE_BYTESTRING, joined, total, TRUE, g_free, joined);
}

// Bodies from this size on travel in shared memory beside the message.
constexpr std::size_t kSharedFrom = 64u << 10;

// A sealed memfd holding the body, or -1 when none can be made (the body then
// goes inside the message).
int shared_body(const std::vector<Piece>& pieces) {
  int fd = memfd_create("pellmoran-call", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  for (const auto& p : pieces) {
    const std::uint8_t* from = p.data;
    std::size_t left = p.size;
    while (left > 0) {
      ssize_t put = write(fd, from, left);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        close(fd);
        return -1;
      }
      from += put;
      left -= std::size_t(put);
    }
  }
  fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
  return fd;
}

// window.__SHELL_POST__(command, contentType, body, done)
void post(GPtrArray* args, gpointer data) {
  auto* page = static_cast<WebKitWebPage*>(data);
  JSCContext* context = jsc_context_get_current();
  if (!context) return;
  if (args->len != 4 || !jsc_value_is_function(static_cast<JSCValue*>(g_ptr_array_index(args, 3)))) {
    jsc_context_throw(context, "__SHELL_POST__ takes a command, a content type, a body and a callback");
    return;
  }
  auto* command = static_cast<JSCValue*>(g_ptr_array_index(args, 0));
  auto* type = static_cast<JSCValue*>(g_ptr_array_index(args, 1));
  auto* body = static_cast<JSCValue*>(g_ptr_array_index(args, 2));
  auto* done = static_cast<JSCValue*>(g_ptr_array_index(args, 3));

  const char* frame_uri = webkit_web_page_get_uri(page);
  const std::string name = string_of(command);
  const std::string content_type = string_of(type);
  const std::vector<Piece> pieces = pieces_of(body);
  WebKitUserMessage* message = nullptr;
  if (total_size(pieces) >= kSharedFrom) {
    const int fd = shared_body(pieces);
    if (fd >= 0) {
      auto fds = GObjectPtr<GUnixFDList>::adopt(g_unix_fd_list_new_from_array(&fd, 1));  // takes the fd
      GVariant* params = g_variant_new(msg::kCallFdType, name.c_str(), content_type.c_str(), frame_uri ? frame_uri : "");
      message = webkit_user_message_new_with_fd_list(msg::kCallFdMessage, params, fds.get());
    }
  }
  if (!message) {
    GVariant* params =
        g_variant_new(msg::kCallFormat, name.c_str(), content_type.c_str(), frame_uri ? frame_uri : "", inline_body(pieces));
    message = webkit_user_message_new(msg::kCallMessage, params);
  }
  auto call = GObjectPtr<WebKitUserMessage>::adopt(WEBKIT_USER_MESSAGE(g_object_ref_sink(message)));
  auto* waiting = new Waiting{GObjectPtr<JSCValue>::retain(done)};
  webkit_web_page_send_message_to_view(page, call.get(), nullptr, on_reply, waiting);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  auto context = GObjectPtr<JSCContext>::adopt(webkit_frame_get_js_context_for_script_world(frame, world));
  if (!context) return;
  auto function = GObjectPtr<JSCValue>::adopt(
      jsc_value_new_function_variadic(context.get(), msg::kPageFunction, G_CALLBACK(post), page, nullptr, G_TYPE_NONE));
  auto global = GObjectPtr<JSCValue>::adopt(jsc_context_get_global_object(context.get()));
  // Hidden from enumeration; the page bridge deletes it once it has taken it.
  jsc_value_object_define_property_data(global.get(), msg::kPageFunction,
                                        JSCValuePropertyFlags(JSC_VALUE_PROPERTY_CONFIGURABLE), function.get());
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}

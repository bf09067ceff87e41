// The web-process half of the command bridge's direct line, a module WebKit
// loads into each web process of the program. It gives the main frame one
// function, window.__SHELL_POST__(command, contentType, body, done), that sends
// the call to the program as a WebKitUserMessage and hands the reply to `done`
// exactly once: (0, JSON text), (1, ArrayBuffer) or (2, error text). Byte
// answers arrive whole in one message instead of the URI scheme's 8 KiB pieces.
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <memory>
#include <string>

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

// The body of a call: a string (sent as its UTF-8 text), an ArrayBuffer or a
// typed array (sent as its bytes).
GVariant* body_of(JSCValue* body) {
  if (jsc_value_is_array_buffer(body)) {
    gsize size = 0;
    const void* data = jsc_value_array_buffer_get_data(body, &size);
    return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, size ? data : "", size, 1);
  }
  if (jsc_value_is_typed_array(body)) {
    gsize length = 0;
    const void* data = jsc_value_typed_array_get_data(body, &length);
    const gsize size = jsc_value_typed_array_get_size(body);
    return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, size ? data : "", size, 1);
  }
  std::string text = string_of(body);
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text.data(), text.size(), 1);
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
  GVariant* params = g_variant_new(msg::kCallFormat, string_of(command).c_str(), string_of(type).c_str(),
                                   frame_uri ? frame_uri : "", body_of(body));
  auto call = GObjectPtr<WebKitUserMessage>::adopt(WEBKIT_USER_MESSAGE(
      g_object_ref_sink(webkit_user_message_new(msg::kCallMessage, params))));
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

// The program's URI scheme on WebKitGTK: the embedded assets, and the command
// bridge (a POST to /__ipc__/<command> whose body carries the arguments and
// whose response carries the one answer). The page uses the bridge's direct
// line instead when the web-process module is installed (gtk_bridge.cpp).
#include <libsoup/soup.h>

#include <exception>
#include <memory>
#include <utility>

#include "shell/main_thread.hpp"
#include "shell/platform/gtk/gtk_platform.hpp"

namespace shell::platform::gtk {
namespace {

constexpr int kCallFailedStatus = 500;

void free_bytes(gpointer data) { delete static_cast<Bytes*>(data); }

// Finishes a request with a complete response, with a Content-Security-Policy
// when `policy` is not empty. Main thread only.
void finish(WebKitURISchemeRequest* request, int status, const std::string& content_type, Bytes body,
            const std::string& policy = {}) {
  auto* owned = new Bytes(std::move(body));
  const gsize size = owned->size();
  GBytesPtr bytes(g_bytes_new_with_free_func(owned->data(), size, free_bytes, owned));
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), gint64(size)));
  webkit_uri_scheme_response_set_status(response.get(), guint(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  // The content type is also a header, so that fetch() sees it.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", content_type.c_str());
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  if (!policy.empty()) soup_message_headers_replace(headers, "Content-Security-Policy", policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finish_text(WebKitURISchemeRequest* request, int status, std::string_view text) {
  finish(request, status, "text/plain; charset=utf-8", Bytes(text.begin(), text.end()));
}

void finish_answer(WebKitURISchemeRequest* request, Answer answer) {
  switch (answer.kind) {
    case Answer::Kind::Value: {
      auto text = protocol::to_json_text(answer.value);
      finish(request, 200, "application/json", Bytes(text.begin(), text.end()));
      break;
    }
    case Answer::Kind::Bytes:
      finish(request, 200, "application/octet-stream", std::move(answer.bytes));
      break;
    case Answer::Kind::Error:
      finish_text(request, kCallFailedStatus, answer.error);
      break;
  }
}

// Reads a request body whole. The body is already in memory on this side.
std::optional<Bytes> read_all(GInputStream* stream) {
  Bytes out;
  if (!stream) return out;
  constexpr gsize kChunk = 1 << 20;
  gsize filled = 0;
  for (;;) {
    out.resize(filled + kChunk);
    ErrorSlot error;
    gssize got = g_input_stream_read(stream, out.data() + filled, kChunk, nullptr, error.out());
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    filled += gsize(got);
  }
  out.resize(filled);
  return out;
}

std::string header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  return value ? value : "";
}

// The request's host and still-encoded path.
struct Target {
  std::string host;
  std::string path;
};

std::optional<Target> target_of(WebKitURISchemeRequest* request) {
  ErrorSlot error;
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, error.out());
  if (!uri) return std::nullopt;
  Target t{g_uri_get_host(uri) ? g_uri_get_host(uri) : "", g_uri_get_path(uri) ? g_uri_get_path(uri) : ""};
  g_uri_unref(uri);
  return t;
}

// One request waiting for its answer. The reference is given up on the main
// thread, when the answer is delivered.
struct PendingRequest {
  explicit PendingRequest(WebKitURISchemeRequest* r) : request(r) {}
  WebKitURISchemeRequest* request;  // one reference of our own
};

}  // namespace

// Nothing may unwind into WebKit: a failure here is the request's answer.
void GtkPlatform::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  auto ref = GObjectPtr<WebKitURISchemeRequest>::retain(request);
  try {
    static_cast<GtkPlatform*>(self)->serve(request);
  } catch (const std::exception& e) {
    finish_text(request, kCallFailedStatus, e.what());
  } catch (...) {
    finish_text(request, kCallFailedStatus, "the request failed");
  }
}

void GtkPlatform::serve(WebKitURISchemeRequest* request) {
  auto target = target_of(request);
  if (!target || target->host != protocol::kHost) {
    finish_text(request, 404, "Not Found");
    return;
  }
  if (auto command = protocol::ipc_command(target->path)) {
    answer_call(request, webkit_uri_scheme_request_get_web_view(request), *command);
    return;
  }
  auto answer = protocol::serve_asset(*options_.assets, target->path);
  // Every page and every script (a worker takes its policy from its own answer)
  // carries the program's policy.
  const std::string policy =
      protocol::content_security_policy(options_.content_security_policy, *options_.assets, answer.key);
  finish(request, answer.status, answer.content_type, std::move(answer.body), policy);
}

void GtkPlatform::answer_call(WebKitURISchemeRequest* request, WebKitWebView* view, const std::string& command) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!method || g_strcmp0(method, "POST") != 0) {
    finish_text(request, 405, "the command bridge takes POST requests only");
    return;
  }
  auto stream = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
  auto body = read_all(stream.get());
  if (!body) {
    finish_text(request, kCallFailedStatus, "the arguments of the call could not be read");
    return;
  }
  // The program's own page: the request comes from our origin (not from a
  // frame of another site inside it).
  const std::string origin = header(request, "Origin");
  auto pending = std::make_shared<PendingRequest>(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
  call_from_page(view, command, protocol::decode_call_body(header(request, "Content-Type"), std::move(*body)), {},
                 origin.empty() || origin == protocol::kOrigin, [pending](Answer answer) {
                   WebKitURISchemeRequest* req = std::exchange(pending->request, nullptr);
                   if (!req) return;
                   auto owned = GObjectPtr<WebKitURISchemeRequest>::adopt(req);
                   finish_answer(owned.get(), std::move(answer));
                 });
}

}  // namespace shell::platform::gtk

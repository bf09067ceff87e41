// The outgoing-HTTP facility: the page's side of HttpClient.
//   fetch {clientConfig}      -> request id
//   fetch {clientConfig, send: true}
//                             -> bytes: the request is sent at once, and the answer
//                                is its head and the body's first block together:
//                                a 4-byte little-endian length, the head as UTF-8
//                                JSON (as fetch_send answers it), then the block
//                                as fetch_read_body answers it (bytes and a flag
//                                byte; the head's rid names the rest of the body)
//   fetch_send {rid}          -> {status, statusText, url, headers: [[name, value]...], rid: body id,
//                                file?: {path, bytes}}
//   a fetch with saveTo {folder, name, conflict} (a download) answers its
//   head once the body of a successful answer is in its file, with `file`;
//   meanwhile the event "download_progress" {rid: request id, bytes, total}
//   tells how far it has come.
//   a fetch whose data is {grant, offset, length} sends that range of a file
//   the user chose in this window (the dialog facility's open with `grant`).
//   a fetch with uploadProgress: true tells how its body goes out with the
//   event "upload_progress" {rid: request id, bytes, total}; the one whose
//   bytes are the total says it has gone out whole (no cancel stops it now).
//   fetch_read_body {rid}     -> bytes: the next block and a flag byte (0 more, 1 ended)
//   fetch_cancel_body {rid}   -> null
//   fetch_cancel {rid}        -> true when the request stopped; false when there
//                                was nothing to stop or its body had gone out
//                                whole (its answer then follows)
#include "shell/plugins/http.hpp"

#include "shell/app.hpp"

#include "shell/plugins/args.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/webview_protocol.hpp"

namespace shell::plugins {
namespace {

// How far a download has come, and how far a body has gone (see the top of this file).
constexpr const char* kProgressEvent = "download_progress";
constexpr const char* kSentEvent = "upload_progress";

// The head as fetch_send answers it.
Json head_json(const ResponseHead& h) {
  Json headers = Json::array();
  for (const auto& [name, value] : h.headers) headers.push_back(Json::array({name, value}));
  Json head{{"status", h.status},
            {"statusText", h.status_text},
            {"url", h.url},
            {"headers", std::move(headers)},
            {"rid", h.body_id}};
  if (h.saved) head["file"] = Json{{"path", h.saved->path}, {"bytes", h.saved->bytes}};
  return head;
}

// The answer of a fetch that sends at once: the head's length, the head, the block.
Bytes head_and_block(const FirstAnswer& a) {
  const std::string head = protocol::to_json_text(head_json(a.head));
  const auto n = static_cast<std::uint32_t>(head.size());
  Bytes out;
  out.reserve(4 + head.size() + a.block.size());
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(n >> shift));
  out.insert(out.end(), head.begin(), head.end());
  out.insert(out.end(), a.block.begin(), a.block.end());
  return out;
}

class HttpFacility final : public Plugin {
 public:
  HttpFacility(HttpClientOptions options, std::shared_ptr<FileGrants> grants)
      : client_(std::move(options)), grants_(std::move(grants)) {}
  std::string_view name() const override { return "http"; }

  bool handle(AppHandle& app, const std::string& command, Invoke& call, const CallScopes& scopes) override {
    const Json& a = args_of(call);
    Responder responder = call.responder;
    if (command == "fetch") {
      if (!member(a, "clientConfig")) {
        responder.reject(missing(command, "clientConfig"));
        return true;
      }
      const bool send_now = bool_arg(a, "send").value_or(false);
      // The request (with its body) moves out of the call: a large body is not copied.
      Json& config = std::get<Json>(call.body)["clientConfig"];
      const char* event = member(config, "saveTo") ? kProgressEvent : kSentEvent;
      ProgressFn progress = [app, event](std::uint64_t request, std::uint64_t bytes, std::optional<std::uint64_t> total) {
        app.emit(event, Json{{"rid", request}, {"bytes", bytes}, {"total", total ? Json(*total) : Json(nullptr)}});
      };
      // Only the files chosen in the caller's window.
      FileRangeFn files = [grants = grants_, owner = call.caller.window_label](
                              const std::string& grant, std::uint64_t offset, std::uint64_t length) {
        return grants ? grants->range(owner, grant, offset, length)
                      : Result<FileRange>::fail("invalid request body: no such chosen file");
      };
      auto rid = client_.fetch(std::move(config), scopes, call.shared, std::move(progress), files);
      if (!rid) {
        responder.reject(rid.error());
      } else if (!send_now) {
        responder.resolve(rid.value());
      } else {
        // One call instead of three for the usual small answer.
        client_.send_with_first_block(rid.value(), [responder](Result<FirstAnswer> answer) {
          if (answer) responder.resolve_bytes(head_and_block(answer.value()));
          else responder.reject(answer.error());
        });
      }
      return true;
    }
    if (command != "fetch_send" && command != "fetch_read_body" && command != "fetch_cancel_body" &&
        command != "fetch_cancel")
      return false;
    auto rid = uint_arg(a, "rid");
    if (!rid) {
      responder.reject(missing(command, "rid"));
      return true;
    }
    if (command == "fetch_send") {
      client_.send(*rid, [responder](Result<ResponseHead> head) {
        if (head) responder.resolve(head_json(head.value()));
        else responder.reject(head.error());
      });
    } else if (command == "fetch_read_body") {
      client_.read_body(*rid, [responder](Result<Bytes> block) {
        if (block) responder.resolve_bytes(std::move(block.value()));
        else responder.reject(block.error());
      });
    } else if (command == "fetch_cancel_body") {
      client_.cancel_body(*rid);
      responder.resolve(nullptr);
    } else {
      responder.resolve(client_.cancel(*rid));
    }
    return true;
  }

 private:
  HttpClient client_;
  std::shared_ptr<FileGrants> grants_;
};

}  // namespace

std::unique_ptr<Plugin> make_http(HttpClientOptions options, std::shared_ptr<FileGrants> grants) {
  return std::make_unique<HttpFacility>(std::move(options), std::move(grants));
}
std::unique_ptr<Plugin> make_http() { return make_http(HttpClientOptions{}); }

}  // namespace shell::plugins

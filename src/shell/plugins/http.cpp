// The outgoing-HTTP facility: the page's side of HttpClient.
//   fetch {clientConfig}      -> request id
//   fetch_send {rid}          -> {status, statusText, url, headers: [[name, value]...], rid: body id}
//   fetch_read_body {rid}     -> bytes: the next block and a flag byte (0 more, 1 ended)
//   fetch_cancel_body {rid}   -> null
//   fetch_cancel {rid}        -> null
#include "shell/plugins/http.hpp"

#include "shell/plugins/args.hpp"
#include "shell/plugins/plugins.hpp"

namespace shell::plugins {
namespace {

class HttpFacility final : public Plugin {
 public:
  explicit HttpFacility(HttpClientOptions options) : client_(std::move(options)) {}
  std::string_view name() const override { return "http"; }

  bool handle(AppHandle&, const std::string& command, Invoke& call, const CallScopes& scopes) override {
    const Json& a = args_of(call);
    Responder responder = call.responder;
    if (command == "fetch") {
      if (!member(a, "clientConfig")) {
        responder.reject(missing(command, "clientConfig"));
        return true;
      }
      // The request (with its body) moves out of the call: a large body is not copied.
      auto rid = client_.fetch(std::move(std::get<Json>(call.body)["clientConfig"]), scopes, call.shared);
      if (rid) responder.resolve(rid.value());
      else responder.reject(rid.error());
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
        if (!head) {
          responder.reject(head.error());
          return;
        }
        const ResponseHead& h = head.value();
        Json headers = Json::array();
        for (const auto& [name, value] : h.headers) headers.push_back(Json::array({name, value}));
        responder.resolve(Json{{"status", h.status},
                               {"statusText", h.status_text},
                               {"url", h.url},
                               {"headers", std::move(headers)},
                               {"rid", h.body_id}});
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
      client_.cancel(*rid);
      responder.resolve(nullptr);
    }
    return true;
  }

 private:
  HttpClient client_;
};

}  // namespace

std::unique_ptr<Plugin> make_http(HttpClientOptions options) { return std::make_unique<HttpFacility>(std::move(options)); }
std::unique_ptr<Plugin> make_http() { return make_http(HttpClientOptions{}); }

}  // namespace shell::plugins

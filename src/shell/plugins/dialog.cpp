// The dialog facility: native message, confirmation and file dialogs.
//   message {message, title?, kind?, okLabel?}                  -> null at once
//   confirm {message, title?, kind?, okLabel?, cancelLabel?}    -> true (OK) / false
//   ask     {message, title?, kind?, yesLabel?, noLabel?}       -> true (Yes) / false
//   open    {options: {directory?, multiple?, title?, defaultPath?, filters?}} -> path, [paths] or null
//   open    {options: {grant: true, multiple?, title?, defaultPath?, filters?}}
//                     -> {grant, name, size, type}, [those] or null: the chosen file,
//                        opened read-only now, for request bodies of this window
//                        to name (shell/file_grants.hpp); the path stays here
//   release_grant {grant}                                       -> true, or false for none
//   save    {options: {title?, defaultPath?, filters?}}         -> path or null
// Its page script replaces window.alert and window.confirm (which then
// answers a promise); window.prompt stays the web view's own.
#include "shell/app.hpp"
#include "shell/file_grants.hpp"
#include "shell/main_thread.hpp"
#include "shell/plugins/args.hpp"
#include "shell/plugins/plugins.hpp"

namespace shell::plugins {
namespace {

// alert discards any rejection and returns nothing at once. confirm returns the invoke promise, so
// page code must await it instead of reading a boolean.
constexpr const char* kScript = R"JS((() => {
  const shell = () => window.__SHELL__;
  const text = (m) => (m === undefined ? '' : String(m));
  window.alert = function alert(message) {
    shell().invoke('plugin:dialog|message', { message: text(message) }).catch(() => {});
  };
  window.confirm = function confirm(message) {
    return shell().invoke('plugin:dialog|confirm', { message: text(message) });
  };
})();
)JS";

// An absent or unrecognised kind falls back to Info.
MessageKind kind_of(const Json& a) {
  auto k = string_arg(a, "kind").value_or("info");
  if (k == "warning") return MessageKind::Warning;
  if (k == "error") return MessageKind::Error;
  return MessageKind::Info;
}

// A non-array "filters" gives no filters. An entry without a name gets "", and non-string
// extensions are skipped.
std::vector<FileFilter> filters_of(const Json& o) {
  std::vector<FileFilter> out;
  const Json* f = member(o, "filters");
  if (!f || !f->is_array()) return out;
  for (const Json& e : *f) {
    FileFilter filter;
    filter.name = string_arg(e, "name").value_or("");
    if (const Json* ext = member(e, "extensions"); ext && ext->is_array())
      for (const Json& x : *ext)
        if (x.is_string()) filter.extensions.push_back(x.get<std::string>());
    out.push_back(std::move(filter));
  }
  return out;
}

// The answer for one chosen file: its grant, or the failure to open it.
Result<Json> grant_of(AppHandle& app, FileGrants& grants, const std::string& owner, const std::string& path) {
  // The file is opened before the grant is added, so a file that cannot be opened never gets a
  // grant.
  auto chosen = open_chosen_file(path);
  if (!chosen) return Result<Json>::fail(chosen.error());
  std::string type = app.desktop().content_type(path);
  // When the desktop cannot name a content type, the generic binary type is used.
  if (type.empty()) type = "application/octet-stream";
  Json answer{{"name", chosen.value().state.name}, {"size", chosen.value().state.size}, {"type", type}};
  // The grant belongs to the calling window, so only that window can use or release it.
  auto grant = grants.add(owner, std::move(chosen.value()));
  if (!grant) return Result<Json>::fail(grant.error());
  answer["grant"] = grant.value();
  return answer;
}

class DialogFacility final : public Plugin {
 public:
  explicit DialogFacility(std::shared_ptr<FileGrants> grants) : grants_(std::move(grants)) {}
  std::string_view name() const override { return "dialog"; }
  std::string init_script() const override { return kScript; }

  bool handle(AppHandle& app, const std::string& command, Invoke& call, const CallScopes&) override {
    const Json& a = args_of(call);
    // The responder is copied so the deferred lambdas below can still answer after handle has
    // returned.
    Responder responder = call.responder;
    // When no "title" is given, the configured product name is used.
    const std::string default_title = app.context().config.product_name;

    if (command == "message" || command == "confirm" || command == "ask") {
      auto message = string_arg(a, "message");
      if (!message) {
        responder.reject(missing(command, "message"));
        return true;
      }
      MessageDialogSpec spec;
      spec.message = *message;
      spec.title = string_arg(a, "title").value_or(default_title);
      spec.kind = kind_of(a);
      if (command == "message") {
        spec.ok_label = string_arg(a, "okLabel").value_or("");
        // Giving okLabel switches the dialog to the custom-label button set.
        spec.buttons = spec.ok_label.empty() ? MessageButtons::Ok : MessageButtons::OkCustom;
      } else if (command == "confirm") {
        spec.ok_label = string_arg(a, "okLabel").value_or("");
        spec.cancel_label = string_arg(a, "cancelLabel").value_or("");
        spec.buttons = spec.ok_label.empty() && spec.cancel_label.empty() ? MessageButtons::OkCancel
                                                                          : MessageButtons::OkCancelCustom;
      } else {
        spec.ok_label = string_arg(a, "yesLabel").value_or("");
        spec.cancel_label = string_arg(a, "noLabel").value_or("");
        spec.buttons = spec.ok_label.empty() && spec.cancel_label.empty() ? MessageButtons::YesNo
                                                                          : MessageButtons::OkCancelCustom;
      }
      const bool answer_now = command == "message";
      // message resolves at once, so the page never waits for the dialog to be dismissed.
      if (answer_now) responder.resolve(nullptr);
      // Everything is captured by value because the dialog runs after this call has returned.
      dispatch_main([app, spec, responder, answer_now]() mutable {
        app.desktop().message_dialog(spec, [responder, answer_now](bool yes) {
          if (!answer_now) responder.resolve(yes);
        });
      });
      return true;
    }

    if (command == "release_grant") {
      auto grant = string_arg(a, "grant");
      if (!grant) responder.reject(missing(command, "grant"));
      else responder.resolve(grants_->release(call.caller.window_label, *grant));
      return true;
    }

    if (command == "open" || command == "save") {
      const Json* options = member(a, "options");
      // Options may be nested under "options" or given as the arguments themselves.
      const Json& o = options ? *options : a;
      const bool grant = command == "open" && bool_arg(o, "grant").value_or(false);
      // A grant is refused for a folder before any dialog is shown.
      if (grant && bool_arg(o, "directory").value_or(false)) {
        responder.reject("invalid args `options` for command open: a grant is for a file, not a folder");
        return true;
      }
      FileDialogSpec spec;
      spec.save = command == "save";
      // A save dialog ignores "directory" and "multiple".
      spec.directory = !spec.save && bool_arg(o, "directory").value_or(false);
      spec.multiple = !spec.save && bool_arg(o, "multiple").value_or(false);
      spec.title = string_arg(o, "title").value_or("");
      spec.default_path = string_arg(o, "defaultPath").value_or("");
      spec.filters = filters_of(o);
      const std::string owner = call.caller.window_label;
      dispatch_main([app, spec, responder, grant, owner, grants = grants_]() mutable {
        app.desktop().file_dialog(spec, [app, responder, multiple = spec.multiple, grant, owner, grants](
                                            std::optional<std::vector<std::string>> paths) mutable {
          // A cancelled dialog, or one that returns no paths, resolves null.
          if (!paths || paths->empty()) {
            responder.resolve(nullptr);
          } else if (!grant) {
            // Without multiple, only the first path is returned.
            if (multiple) responder.resolve(*paths);
            else responder.resolve(paths->front());
          } else {
            // Opened now, while they are what the user chose.
            Json answers = Json::array();
            for (const auto& path : *paths) {
              auto answer = grant_of(app, *grants, owner, path);
              if (!answer) {
                // When one file fails, the grants already made for this choice are released, so a
                // failed open leaves no partial grants behind.
                for (const Json& made : answers) grants->release(owner, made["grant"].get<std::string>());
                responder.reject(answer.error());
                return;
              }
              answers.push_back(std::move(answer.value()));
              // A single choice opens only the first path.
              if (!multiple) break;
            }
            // Answers an array when multiple is set; otherwise the single grant object.
            responder.resolve(multiple ? std::move(answers) : std::move(answers[0]));
          }
        });
      });
      return true;
    }
    return false;
  }

 private:
  std::shared_ptr<FileGrants> grants_;
};

}  // namespace

std::unique_ptr<Plugin> make_dialog(std::shared_ptr<FileGrants> grants) {
  return std::make_unique<DialogFacility>(std::move(grants));
}
// Without an explicit store, dialogs use the process-wide FileGrants.
std::unique_ptr<Plugin> make_dialog() { return make_dialog(FileGrants::process()); }

}  // namespace shell::plugins

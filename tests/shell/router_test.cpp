// The permission check and the routing of "plugin:" calls to the facilities,
// without a window: an empty application handle has no desktop, so dialogs
// answer as cancelled and nothing opens.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>

#include "shell/acl.hpp"
#include "shell/app.hpp"
#include "shell/plugins/core.hpp"
#include "shell/platform/platform.hpp"
#include "shell/plugins/plugins.hpp"

namespace {

using shell::Answer;
using shell::Json;

// Builds a grant from window globs, a content kind and an optional index into
// ResolvedPermissions::command_scopes.
shell::Grant grant(std::vector<std::string> windows, shell::ContentKind kind = shell::ContentKind::Local,
                   std::optional<int> scope = std::nullopt) {
  shell::Grant g;
  g.windows = std::move(windows);
  g.content = kind;
  g.command_scope = scope;
  return g;
}

// The usual caller: window "main" showing local app content, which the third field marks as local.
shell::Caller main_local() { return shell::Caller{"main", "pellmoran://localhost/", true}; }

TEST(CheckPermission, MatchesWindowGlobsAndContentKind) {
  shell::ResolvedPermissions p;
  p.allowed["plugin:x|a"] = {grant({"main"})};
  p.allowed["plugin:x|b"] = {grant({"tool-*"})};
  p.allowed["plugin:x|c"] = {grant({"main"}, shell::ContentKind::Remote)};
  // The denied grant overrides the allowed "tool-*" glob for that single window.
  p.denied["plugin:x|b"] = {grant({"tool-secret"})};

  struct {
    const char* key;
    shell::Caller caller;
    bool allowed;
  } cases[] = {
      {"plugin:x|a", main_local(), true},
      {"plugin:x|a", {"main", "https://evil.example/", false}, false},
      {"plugin:x|a", {"main2", "pellmoran://localhost/", true}, false},
      {"plugin:x|a", {"Main", "pellmoran://localhost/", true}, false},
      {"plugin:x|b", {"tool-1", "pellmoran://localhost/", true}, true},
      {"plugin:x|b", {"tool-secret", "pellmoran://localhost/", true}, false},
      {"plugin:x|b", main_local(), false},
      {"plugin:x|c", main_local(), false},
      {"plugin:x|c", {"main", "https://docs.example/", false}, true},
      {"plugin:x|z", main_local(), false},
  };
  // The cases show these rules. Window globs match whole labels and are case-sensitive, so "main2"
  // and "Main" are refused. A Local grant admits only local content and a Remote one only remote
  // content. A denial beats an allow. A key with no grants is refused.
  for (const auto& c : cases) {
    auto r = shell::check_permission(p, c.key, c.caller);
    // Success is the CallScopes alternative of the result. A refusal is a string with one fixed
    // wording.
    EXPECT_EQ(std::holds_alternative<shell::CallScopes>(r), c.allowed) << c.key << " " << c.caller.window_label;
    if (!c.allowed) EXPECT_EQ(std::get<std::string>(r), std::string("Command ") + c.key + " not allowed by ACL");
  }
}

TEST(CheckPermission, CollectsTheScopesOfEveryMatchingGrantAndTheGlobalScope) {
  shell::ResolvedPermissions p;
  p.allowed["plugin:opener|open_url"] = {grant({"main"}), grant({"main"}, shell::ContentKind::Local, 1),
                                         grant({"other"}, shell::ContentKind::Local, 2)};
  p.command_scopes[1].allow = {Json{{"url", "file://*"}}};
  p.command_scopes[1].deny = {Json{{"url", "file:///etc/*"}}};
  p.command_scopes[2].allow = {Json{{"url", "https://other/*"}}};
  p.global_scopes["opener"].allow = {Json{{"url", "mailto:*"}}};
  p.global_scopes["http"].allow = {Json{{"url", "https://*"}}};

  // Both "main" grants match, but only the second names scope 1. The "other" grant does not match,
  // so scope 2 is not collected. The global scope is chosen by the facility name between "plugin:"
  // and "|", so "opener" is used and "http" is not.
  auto r = shell::check_permission(p, "plugin:opener|open_url", main_local());
  ASSERT_TRUE(std::holds_alternative<shell::CallScopes>(r));
  const auto& s = std::get<shell::CallScopes>(r);
  EXPECT_EQ(s.command.allow, (std::vector<Json>{Json{{"url", "file://*"}}}));
  EXPECT_EQ(s.command.deny, (std::vector<Json>{Json{{"url", "file:///etc/*"}}}));
  EXPECT_EQ(s.global.allow, (std::vector<Json>{Json{{"url", "mailto:*"}}}));
}

// Calls one facility command and waits for its answer.
class Routing : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each command the routing tests call is allowed for "main". window|set_title and
    // dialog|release_grant are left out so that refusal can be shown; release_grant is added later
    // inside one test.
    for (const char* key :
         {"plugin:app|version", "plugin:app|shell_version", "plugin:app|bundle_type", "plugin:path|join",
          "plugin:path|basename", "plugin:path|resolve_directory", "plugin:menu|new", "plugin:tray|new",
          "plugin:image|new", "plugin:resources|close", "plugin:scoped-storage|exists",
          "plugin:scoped-storage|pick_folder", "plugin:scoped-storage|write_file", "plugin:fs|exists",
          "plugin:fs|read_file", "plugin:fs|scope-app-index", "plugin:fs|read_text_file_lines_next",
          "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir", "plugin:dialog|message",
          "plugin:dialog|confirm", "plugin:dialog|ask", "plugin:dialog|open", "plugin:event|listen",
          "plugin:event|unlisten", "plugin:event|emit", "plugin:window|title", "plugin:window|get_all_windows",
          "plugin:nobody|thing"})
      perms_.allowed[key] = {grant({"main"})};
    // A second grant brings in command scope 1 (https URLs) next to the opener's global mailto
    // scope, so open_url accepts exactly those two forms.
    perms_.allowed["plugin:opener|open_url"].push_back(grant({"main"}, shell::ContentKind::Local, 1));
    perms_.command_scopes[1].allow = {Json{{"url", "https://*"}}};
    perms_.global_scopes["opener"].allow = {Json{{"url", "mailto:*"}}};
    // fs gets an empty global scope, which the fs tests show refuses every path.
    perms_.global_scopes["fs"] = {};
    // Only these five facilities are in the list. The app, path, event and window commands still
    // answer in the tests below, so they are handled without an entry here.
    plugins_.push_back(shell::plugins::make_opener());
    plugins_.push_back(shell::plugins::make_http());
    plugins_.push_back(shell::plugins::make_dialog());
    plugins_.push_back(shell::plugins::make_fs());
    plugins_.push_back(shell::plugins::make_scoped_storage());
  }

  Answer call(const std::string& command, Json args = Json::object(), shell::Caller caller = main_local()) {
    // The promise is held by a shared_ptr so the responder can fulfil it even if it is called
    // after route_plugin_call returns.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    shell::Invoke invoke{command, std::move(args), std::move(caller),
                         shell::Responder([promise](Answer a) { promise->set_value(std::move(a)); })};
    shell::route_plugin_call(app_, perms_, plugins_, invoke);
    invoke.responder = {};
    // A wait longer than five seconds is reported as a failure that names the command.
    EXPECT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready) << command;
    return future.get();
  }
  // error expects an Error answer and returns its text. value expects a Value answer. Each prints
  // the other field when the kind is wrong.
  std::string error(const std::string& command, Json args = Json::object()) {
    Answer a = call(command, std::move(args));
    EXPECT_EQ(a.kind, Answer::Kind::Error) << command << " answered " << a.value.dump();
    return a.error;
  }
  Json value(const std::string& command, Json args = Json::object()) {
    Answer a = call(command, std::move(args));
    EXPECT_EQ(a.kind, Answer::Kind::Value) << command << ": " << a.error;
    return a.value;
  }

  // An empty handle here; WithDesktop replaces it with the handle of a built application.
  shell::AppHandle app_;
  shell::ResolvedPermissions perms_;
  std::vector<std::unique_ptr<shell::Plugin>> plugins_;
};

TEST_F(Routing, RefusesBeforeRoutingAndAnswersNotFoundForUnknownCommands) {
  // The permission check comes first. A command with no grant is refused before it is ever looked
  // up.
  EXPECT_EQ(error("plugin:window|set_title", {{"value", "x"}}), "Command plugin:window|set_title not allowed by ACL");
  // app|version is allowed, but only for local content, so a remote https page in "main" is
  // refused.
  Answer remote = call("plugin:app|version", Json::object(), {"main", "https://evil.example/", false});
  EXPECT_EQ(remote.error, "Command plugin:app|version not allowed by ACL");
  // A command that passes the ACL but that nothing handles answers "not found". scope-app-index is
  // allowed, yet it is not a command.
  EXPECT_EQ(error("plugin:nobody|thing"), "Command plugin:nobody|thing not found");
  EXPECT_EQ(error("plugin:fs|scope-app-index"), "Command plugin:fs|scope-app-index not found");
}

TEST_F(Routing, CoreFacilities) {
  EXPECT_EQ(value("plugin:app|shell_version"), shell::plugins::kShellVersion);
  EXPECT_EQ(value("plugin:app|bundle_type"), nullptr);
  // Parts are joined and ".." is resolved: "/a" + "b/../c" + "d" gives "/a/c/d".
  EXPECT_EQ(value("plugin:path|join", {{"paths", {"/a", "b/../c", "d"}}}), "/a/c/d");
  EXPECT_EQ(value("plugin:path|basename", {{"path", "/x/report.pdf"}, {"ext", ".pdf"}}), "report");
  EXPECT_EQ(value("plugin:path|resolve_directory", {{"directory", "temp"}}).get<std::string>().empty(), false);
  EXPECT_EQ(error("plugin:path|resolve_directory", {{"directory", "nowhere"}}), "unknown base directory: nowhere");
  // A wrong argument type gives an error whose text begins with the argument name.
  EXPECT_EQ(error("plugin:path|join", {{"paths", "not a list"}}).find("invalid args `paths`"), 0u);
  EXPECT_EQ(value("plugin:window|get_all_windows"), Json::array());
  // The empty handle has no windows, so the list is empty and a window command finds none.
  EXPECT_EQ(error("plugin:window|title"), "window not found");
}

TEST_F(Routing, EventIdsComeBackAndUnlistenAnswersNull) {
  Json a = value("plugin:event|listen", {{"event", "auth_progress"}, {"handler", 3}});
  Json b = value("plugin:event|listen", {{"event", "auth_progress"}, {"handler", 4}});
  // Two listeners on the same event get different ids. The id is what unlisten takes back as
  // eventId.
  EXPECT_NE(a, b);
  EXPECT_EQ(value("plugin:event|unlisten", {{"event", "auth_progress"}, {"eventId", a}}), nullptr);
  EXPECT_EQ(value("plugin:event|emit", {{"event", "x"}, {"payload", {{"n", 1}}}}), nullptr);
  EXPECT_EQ(error("plugin:event|emit", Json::object()).find("invalid args `event`"), 0u);
}

TEST_F(Routing, FacilitiesThisProgramDoesNotHaveSaySo) {
  EXPECT_EQ(error("plugin:menu|new"), "Command plugin:menu|new is not supported: this program has no menus");
  EXPECT_EQ(error("plugin:tray|new"), "Command plugin:tray|new is not supported: this program has no tray icon");
  EXPECT_NE(error("plugin:image|new").find("not supported"), std::string::npos);
  EXPECT_NE(error("plugin:resources|close").find("not supported"), std::string::npos);
  // Each scoped-storage command refuses with the same message even when its arguments are well
  // formed.
  for (const char* c : {"exists", "pick_folder", "write_file"})
    EXPECT_EQ(error(std::string("plugin:scoped-storage|") + c, {{"req", {{"folderId", "x"}, {"path", "y"}}}}),
              "Folder-scoped storage is only available on mobile systems (Android and iOS)");
}

TEST_F(Routing, TheEmptyFileSystemScopeRefusesEveryPath) {
  // The empty fs scope refuses absolute, root and relative paths alike, and the message repeats
  // the path.
  for (const char* path : {"/tmp", "/", "relative/file", "/home/user/.aws/credentials"})
    EXPECT_EQ(error("plugin:fs|exists", {{"path", path}}), std::string("forbidden path: ") + path);
  EXPECT_EQ(error("plugin:fs|read_file", {{"path", "/etc/passwd"}}), "forbidden path: /etc/passwd");
  // A read by an unknown resource id fails with that id, because no file was opened first.
  EXPECT_EQ(error("plugin:fs|read_text_file_lines_next", {{"rid", 7}}), "unknown resource id 7");
}

TEST_F(Routing, OpenerChecksItsScopesBeforeTheDesktop) {
  // ftp and javascript URLs fall outside both the https command scope and the mailto global scope,
  // so they are refused before the desktop is reached.
  EXPECT_EQ(error("plugin:opener|open_url", {{"url", "ftp://example.com/"}}),
            "Not allowed to open url ftp://example.com/");
  EXPECT_EQ(error("plugin:opener|open_url", {{"url", "javascript:alert(1)"}}),
            "Not allowed to open url javascript:alert(1)");
  // Inside the scopes the desktop is asked; an empty handle has none.
  EXPECT_EQ(error("plugin:opener|open_url", {{"url", "https://docs.aws.amazon.com/"}}), "no desktop is available");
  EXPECT_EQ(error("plugin:opener|open_url", {{"url", "mailto:a@example.com"}}), "no desktop is available");
  // No scope allows this path, so reveal is refused before the desktop is asked.
  EXPECT_EQ(error("plugin:opener|reveal_item_in_dir", {{"path", "/tmp/x"}}), "Not allowed to reveal path /tmp/x");
}

TEST_F(Routing, DialogsAnswerAsTheDesktopDoes) {
  EXPECT_EQ(value("plugin:dialog|message", {{"message", "hello"}}), nullptr);
  EXPECT_EQ(value("plugin:dialog|confirm", {{"message", "Delete?"}}), false);  // no desktop: cancelled
  EXPECT_EQ(value("plugin:dialog|ask", {{"message", "Sure?"}}), false);
  EXPECT_EQ(value("plugin:dialog|open", {{"options", {{"directory", true}, {"multiple", false}}}}), nullptr);
  // confirm without a message fails on its arguments even though it would otherwise answer false.
  EXPECT_EQ(error("plugin:dialog|confirm").find("invalid args `message`"), 0u);
}

// A fake desktop behind the dialog and opener facilities.
class FakeDesktop final : public shell::Desktop {
 public:
  std::vector<shell::MessageDialogSpec> messages;
  std::vector<shell::FileDialogSpec> files;
  std::vector<std::string> opened;
  bool answer = true;
  std::optional<std::vector<std::string>> chosen;
  // Records each spec and calls done at once with the preset answer, so a dialog call completes
  // before route_plugin_call returns.
  void message_dialog(const shell::MessageDialogSpec& spec, std::function<void(bool)> done) override {
    messages.push_back(spec);
    done(answer);
  }
  void file_dialog(const shell::FileDialogSpec& spec,
                   std::function<void(std::optional<std::vector<std::string>>)> done) override {
    files.push_back(spec);
    done(chosen);
  }
  // Records the URI and returns no error text.
  std::optional<std::string> open_uri(const std::string& uri) override {
    opened.push_back(uri);
    return std::nullopt;
  }
  std::optional<std::string> reveal_item(const std::string&) override { return std::nullopt; }
  std::string type;
  // Returns whatever type a test sets. An empty string means no type is known.
  std::string content_type(const std::string&) override { return type; }
};

class NoAssets final : public shell::AssetProvider {
 public:
  // An asset provider with no files, which is all Builder needs here.
  std::optional<shell::Bytes> get(std::string_view) const override { return std::nullopt; }
  void iterate(const std::function<void(std::string_view, std::string_view)>&) const override {}
  std::vector<std::string> script_hashes(std::string_view) const override { return {}; }
};

// Set by the platform factory, so a test can reach the FakeDesktop that the built application
// owns.
FakeDesktop* g_desktop = nullptr;

class FakePlatform final : public shell::platform::Platform {
 public:
  std::optional<std::string> start(shell::platform::StartOptions) override { return std::nullopt; }
  std::variant<shell::platform::Window*, std::string> create_window(const shell::platform::WindowOptions&) override {
    return std::string("no windows in this test");
  }
  void run() override {}
  void quit() override {}
  shell::Desktop& desktop() override { return desktop_; }
  FakeDesktop desktop_;
};

// An application on a fake platform whose desktop records what it is asked.
class WithDesktop : public Routing {
 protected:
  void SetUp() override {
    Routing::SetUp();
    // The factory must be installed before build, which obtains the platform through it. g_desktop
    // is read only after build has returned.
    shell::platform::set_factory([]() -> std::unique_ptr<shell::platform::Platform> {
      auto p = std::make_unique<FakePlatform>();
      g_desktop = &p->desktop_;
      return p;
    });
    shell::Context ctx;
    ctx.assets = std::make_shared<NoAssets>();
    // The product name becomes the title of message dialogs, as
    // ConfirmAsksOkCancelAndAnswersTheChoice checks.
    ctx.config.product_name = "Pellmoran for AWS";
    ctx.config.windows.push_back(shell::WindowConfig{"main", "index.html", "Pellmoran for AWS", 800, 600, true});
    auto built = shell::Builder::with_defaults().build(std::move(ctx));
    ASSERT_TRUE(std::holds_alternative<shell::App>(built)) << std::get<std::string>(built);
    app_ = std::get<shell::App>(built).handle();
    desktop_ = g_desktop;
  }
  FakeDesktop* desktop_ = nullptr;
};

TEST_F(WithDesktop, ConfirmAsksOkCancelAndAnswersTheChoice) {
  desktop_->answer = true;
  EXPECT_EQ(value("plugin:dialog|confirm", {{"message", "Delete the stack?"}}), true);
  desktop_->answer = false;
  EXPECT_EQ(value("plugin:dialog|confirm", {{"message", "Delete the stack?"}}), false);
  // Each call adds one spec in call order: two confirms, then ask, then message, at indices 0 to
  // 3.
  ASSERT_EQ(desktop_->messages.size(), 2u);
  EXPECT_EQ(desktop_->messages[0].message, "Delete the stack?");
  EXPECT_EQ(desktop_->messages[0].title, "Pellmoran for AWS");
  EXPECT_EQ(desktop_->messages[0].buttons, shell::MessageButtons::OkCancel);
  desktop_->answer = true;
  EXPECT_EQ(value("plugin:dialog|ask", {{"message", "Sure?"}}), true);
  EXPECT_EQ(desktop_->messages[2].buttons, shell::MessageButtons::YesNo);
  EXPECT_EQ(value("plugin:dialog|message", {{"message", "Saved"}, {"kind", "warning"}}), nullptr);
  EXPECT_EQ(desktop_->messages[3].buttons, shell::MessageButtons::Ok);
  EXPECT_EQ(desktop_->messages[3].kind, shell::MessageKind::Warning);
}

TEST_F(WithDesktop, TheFolderChooserAnswersOnePathOrNull) {
  desktop_->chosen = std::vector<std::string>{"/home/user/Downloads"};
  // A single folder choice without "multiple" answers one string, not an array.
  EXPECT_EQ(value("plugin:dialog|open", {{"options", {{"directory", true}, {"multiple", false}}}}),
            "/home/user/Downloads");
  ASSERT_EQ(desktop_->files.size(), 1u);
  EXPECT_TRUE(desktop_->files[0].directory);
  EXPECT_FALSE(desktop_->files[0].save);
  desktop_->chosen = std::vector<std::string>{"/a", "/b"};
  // With "multiple", every chosen path comes back in an array.
  EXPECT_EQ(value("plugin:dialog|open", {{"options", {{"multiple", true}}}}), Json::array({"/a", "/b"}));
  desktop_->chosen.reset();
  EXPECT_EQ(value("plugin:dialog|open", {{"options", {{"directory", true}}}}), nullptr);
}

// The chooser with `grant` opens the chosen file at once and answers what the
// page may know of it; the path stays in the shell.
TEST_F(WithDesktop, TheFileChooserWithAGrantAnswersTheFileButNotItsPath) {
  char dir[] = "/tmp/pellmoran-chooser-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string folder = dir;
  std::ofstream(folder + "/chart.png", std::ios::binary) << "PNG-bytes";
  std::ofstream(folder + "/notes", std::ios::binary) << "x";
  // The grant count is process-wide, so the test compares against the count before it started
  // rather than against zero.
  const std::size_t before = shell::FileGrants::process()->size();

  desktop_->type = "image/png";
  desktop_->chosen = std::vector<std::string>{folder + "/chart.png"};
  Json granted = value("plugin:dialog|open", {{"options", {{"grant", true}}}});
  ASSERT_TRUE(granted.is_object()) << granted.dump();
  ASSERT_TRUE(granted["grant"].is_string());
  // The reply holds a 32-character grant, the name, the size (9 bytes of "PNG-bytes") and the
  // desktop's type, but never the folder path.
  EXPECT_EQ(granted["grant"].get<std::string>().size(), 32u);
  EXPECT_EQ(granted["name"], "chart.png");
  EXPECT_EQ(granted["size"], 9);
  EXPECT_EQ(granted["type"], "image/png");
  EXPECT_EQ(granted.dump().find(folder), std::string::npos);
  EXPECT_FALSE(desktop_->files.back().directory);

  // No type known: the generic one. Several files: a grant each.
  desktop_->type = "";
  desktop_->chosen = std::vector<std::string>{folder + "/notes", folder + "/chart.png"};
  Json both = value("plugin:dialog|open", {{"options", {{"grant", true}, {"multiple", true}}}});
  ASSERT_EQ(both.size(), 2u);
  // An empty desktop type becomes application/octet-stream. One grant plus these two gives before
  // + 3.
  EXPECT_EQ(both[0]["type"], "application/octet-stream");
  EXPECT_EQ(both[1]["name"], "chart.png");
  EXPECT_EQ(shell::FileGrants::process()->size(), before + 3);

  // A file that cannot be opened is told by its name alone, and no grant is left of the call.
  desktop_->chosen = std::vector<std::string>{folder + "/notes", folder + "/gone.bin"};
  EXPECT_EQ(error("plugin:dialog|open", {{"options", {{"grant", true}, {"multiple", true}}}}),
            "gone.bin: No such file or directory (os error 2)");
  // "notes" opened before "gone.bin" failed, yet the count is unchanged, so the grant made for it
  // in the failed call was released.
  EXPECT_EQ(shell::FileGrants::process()->size(), before + 3);
  desktop_->chosen.reset();
  EXPECT_EQ(value("plugin:dialog|open", {{"options", {{"grant", true}}}}), nullptr);
  // A grant is only for a file, so asking for one together with "directory" fails on the options.
  EXPECT_EQ(error("plugin:dialog|open", {{"options", {{"grant", true}, {"directory", true}}}}),
            "invalid args `options` for command open: a grant is for a file, not a folder");

  // Released by the window that holds it, once.
  perms_.allowed["plugin:dialog|release_grant"] = {grant({"main", "settings"})};
  // "settings" may call release_grant, but the grant belongs to "main", so it answers false and
  // keeps the grant.
  EXPECT_EQ(call("plugin:dialog|release_grant", {{"grant", granted["grant"]}}, shell::Caller{"settings", "pellmoran://localhost/", true}).value, false);
  EXPECT_EQ(value("plugin:dialog|release_grant", {{"grant", granted["grant"]}}), true);
  // The owner's first release answers true. A second release of the same grant answers false.
  EXPECT_EQ(value("plugin:dialog|release_grant", {{"grant", granted["grant"]}}), false);
  for (const Json& g : both) EXPECT_EQ(value("plugin:dialog|release_grant", {{"grant", g["grant"]}}), true);
  EXPECT_EQ(error("plugin:dialog|release_grant").find("invalid args `grant`"), 0u);
  // Both grants from the multiple pick are released too, so the count is back to where it started.
  EXPECT_EQ(shell::FileGrants::process()->size(), before);
  std::system(("rm -rf '" + folder + "'").c_str());
}

TEST_F(WithDesktop, OpenUrlHandsTheUrlToTheDesktop) {
  EXPECT_EQ(value("plugin:opener|open_url", {{"url", "https://docs.aws.amazon.com/"}}), nullptr);
  EXPECT_EQ(error("plugin:opener|open_url", {{"url", "ftp://x.example/"}}), "Not allowed to open url ftp://x.example/");
  // Only the in-scope https URL reached the desktop; the refused ftp URL never did.
  EXPECT_EQ(desktop_->opened, std::vector<std::string>{"https://docs.aws.amazon.com/"});
}

TEST(DialogScript, ReplacesAlertAndConfirmButNotPrompt) {
  auto dialog = shell::plugins::make_dialog();
  const std::string script = dialog->init_script();
  // The dialog script replaces alert and confirm and routes them through plugin:dialog|confirm. It
  // never mentions prompt, so prompt keeps its default behaviour.
  EXPECT_NE(script.find("window.alert"), std::string::npos);
  EXPECT_NE(script.find("window.confirm"), std::string::npos);
  EXPECT_NE(script.find("plugin:dialog|confirm"), std::string::npos);
  EXPECT_EQ(script.find("prompt"), std::string::npos);
  EXPECT_NE(shell::plugins::make_opener()->init_script().find("plugin:opener|open_url"), std::string::npos);
  // The http facility adds no script to the page.
  EXPECT_EQ(shell::plugins::make_http()->init_script(), "");
}

TEST(PluginOrder, NamesAreTheFacilityNames) {
  // Each name() equals the facility name that its command keys carry after "plugin:" and that
  // global_scopes is keyed by.
  EXPECT_EQ(shell::plugins::make_opener()->name(), "opener");
  EXPECT_EQ(shell::plugins::make_http()->name(), "http");
  EXPECT_EQ(shell::plugins::make_dialog()->name(), "dialog");
  EXPECT_EQ(shell::plugins::make_fs()->name(), "fs");
  EXPECT_EQ(shell::plugins::make_scoped_storage()->name(), "scoped-storage");
}

}  // namespace

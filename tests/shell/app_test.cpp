// Building the application and routing the page's calls, on a recording
// platform: no display needed.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "shell/app.hpp"
#include "shell/platform/platform.hpp"

namespace {

using shell::Answer;
using shell::Json;

// Supplies no files at all; its only job is to satisfy the builder, which refuses a context
// without assets.
class NoAssets final : public shell::AssetProvider {
 public:
  std::optional<shell::Bytes> get(std::string_view) const override { return std::nullopt; }
  void iterate(const std::function<void(std::string_view, std::string_view)>&) const override {}
  std::vector<std::string> script_hashes(std::string_view) const override { return {}; }
};

// Each dialog is answered at once with refusal or no choice, so nothing waits on a user.
class NullDesktop final : public shell::Desktop {
 public:
  void message_dialog(const shell::MessageDialogSpec&, std::function<void(bool)> done) override { done(false); }
  void file_dialog(const shell::FileDialogSpec&,
                   std::function<void(std::optional<std::vector<std::string>>)> done) override {
    done(std::nullopt);
  }
  std::optional<std::string> open_uri(const std::string&) override { return std::nullopt; }
  std::optional<std::string> reveal_item(const std::string&) override { return std::nullopt; }
};

// What the recording platform was told at start-up.
shell::platform::StartOptions g_started;
// When set, start returns this message and build is expected to fail with exactly that text.
std::optional<std::string> g_start_error;

// start records its options and reports g_start_error; every window is refused; run and quit do
// nothing.
class RecordingPlatform final : public shell::platform::Platform {
 public:
  std::optional<std::string> start(shell::platform::StartOptions options) override {
    g_started = std::move(options);
    return g_start_error;
  }
  std::variant<shell::platform::Window*, std::string> create_window(const shell::platform::WindowOptions&) override {
    return std::string("no windows here");
  }
  void run() override {}
  void quit() override {}
  shell::Desktop& desktop() override { return desktop_; }
  NullDesktop desktop_;
};

// A plug-in that has only a name and declines every call, so the builder's checks on plug-in names
// can be tested alone.
class Named final : public shell::Plugin {
 public:
  explicit Named(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  bool handle(shell::AppHandle&, const std::string&, shell::Invoke&, const shell::CallScopes&) override {
    return false;
  }

 private:
  std::string name_;
};

// The smallest context that builds: assets, one window labelled main with a non-zero size, and a
// version and package name that reach the platform as app_version and app_name.
shell::Context context_with_window() {
  shell::Context ctx;
  ctx.assets = std::make_shared<NoAssets>();
  ctx.config.version = "0.8.1";
  ctx.package.package_name = "pellmoran-aws";
  ctx.config.windows.push_back(shell::WindowConfig{"main", "index.html", "Pellmoran for AWS", 1366, 768, true});
  return ctx;
}

class AppTest : public ::testing::Test {
 protected:
  // Resets both globals so that one test's recorded options or start error cannot leak into the
  // next.
  void SetUp() override {
    g_started = {};
    g_start_error.reset();
    shell::platform::set_factory([]() -> std::unique_ptr<shell::platform::Platform> {
      return std::make_unique<RecordingPlatform>();
    });
  }
  void TearDown() override { shell::platform::set_factory(nullptr); }

  // Hands one call to the application as the platform would, and returns its answer.
  Answer call(const std::string& command, shell::InvokeBody body = Json::object(),
              shell::Caller caller = {"main", "pellmoran://localhost/", true}) {
    std::optional<Answer> answer;
    shell::Invoke invoke;
    invoke.command = command;
    invoke.body = std::move(body);
    invoke.caller = std::move(caller);
    // There is no lock or wait here: this relies on the handler answering before on_invoke
    // returns, and the check below flags any command that has not.
    invoke.responder = shell::Responder([&](Answer a) { answer = std::move(a); });
    g_started.on_invoke(std::move(invoke));
    EXPECT_TRUE(answer.has_value()) << command;
    return answer.value_or(Answer::fail("<no answer>"));
  }
};

// Matching is exact: case, a trailing space, camel case and the empty name each miss. A command
// the handler declines is answered "Command NAME not found", with the name inserted verbatim, so
// "get_os " gives two spaces before not.
TEST_F(AppTest, CallsReachTheHandlerAndDeclinedOnesAreNotFound) {
  std::vector<std::string> seen;
  auto builder = shell::Builder::with_defaults();
  builder.invoke_handler([&](shell::Invoke& c) {
    seen.push_back(c.command);
    if (c.command == "get_os") {
      c.responder.resolve("linux");
      return true;
    }
    // The exception's message becomes the answer's error, as the boom case expects.
    if (c.command == "boom") throw std::runtime_error("the body failed");
    return false;
  });
  auto built = builder.build(context_with_window());
  ASSERT_TRUE(std::holds_alternative<shell::App>(built)) << std::get<std::string>(built);

  struct {
    const char* command;
    Answer::Kind kind;
    Json value;
    const char* error;
  } cases[] = {
      {"get_os", Answer::Kind::Value, "linux", ""},
      {"GET_OS", Answer::Kind::Error, nullptr, "Command GET_OS not found"},
      {"get_os ", Answer::Kind::Error, nullptr, "Command get_os  not found"},
      {"getOs", Answer::Kind::Error, nullptr, "Command getOs not found"},
      {"", Answer::Kind::Error, nullptr, "Command  not found"},
      {"boom", Answer::Kind::Error, nullptr, "the body failed"},
  };
  for (const auto& c : cases) {
    auto a = call(c.command);
    EXPECT_EQ(a.kind, c.kind) << c.command;
    if (c.kind == Answer::Kind::Value) EXPECT_EQ(a.value, c.value) << c.command;
    else EXPECT_EQ(a.error, c.error) << c.command;
  }
  // Every command reached the handler in order, even the unmatched ones, so "not found" comes from
  // the handler declining and not from an earlier filter.
  EXPECT_EQ(seen, (std::vector<std::string>{"get_os", "GET_OS", "get_os ", "getOs", "", "boom"}));
}

TEST_F(AppTest, WithoutAHandlerEveryCommandIsNotFound) {
  auto built = shell::Builder::with_defaults().build(context_with_window());
  ASSERT_TRUE(std::holds_alternative<shell::App>(built));
  // With no handler, even a command with a plausible name gets the same "not found" answer.
  EXPECT_EQ(call("get_os").error, "Command get_os not found");
}

// A caller from a remote origin with a false flag is refused with an ACL error, and the handler
// never runs.
TEST_F(AppTest, ARemotePageDoesNotReachTheProgramsCommands) {
  bool reached = false;
  auto builder = shell::Builder::with_defaults();
  builder.invoke_handler([&](shell::Invoke& c) {
    reached = true;
    c.responder.resolve(nullptr);
    return true;
  });
  auto built = builder.build(context_with_window());
  ASSERT_TRUE(std::holds_alternative<shell::App>(built));
  auto a = call("get_all_profiles", Json::object(), {"main", "https://evil.example/", false});
  EXPECT_EQ(a.kind, Answer::Kind::Error);
  EXPECT_EQ(a.error, "Command get_all_profiles not allowed by ACL");
  EXPECT_FALSE(reached);
}

// Managed state is looked up by its type: the handle returns the very shared_ptr given to manage,
// nullptr for a type never managed, and nullptr from a handle with no application.
TEST_F(AppTest, ManagedStateIsFoundByItsType) {
  struct Counter {
    int n = 41;
  };
  struct Other {};
  auto counter = std::make_shared<Counter>();
  auto builder = shell::Builder::with_defaults();
  builder.manage(counter);
  auto built = builder.build(context_with_window());
  ASSERT_TRUE(std::holds_alternative<shell::App>(built));
  auto app = std::get<shell::App>(built).handle();
  ASSERT_EQ(app.state<Counter>(), counter);
  EXPECT_EQ(app.state<Other>(), nullptr);
  EXPECT_EQ(shell::AppHandle().state<Counter>(), nullptr);
}

// The variable is cleared first so the result does not depend on the environment the tests run in.
TEST_F(AppTest, ThePlatformLearnsNameVersionAssetsAndNoAutomationByDefault) {
  unsetenv("PELLMORAN_AUTOMATION");
  auto ctx = context_with_window();
  auto assets = ctx.assets;
  auto built = shell::Builder::with_defaults().build(std::move(ctx));
  ASSERT_TRUE(std::holds_alternative<shell::App>(built));
  EXPECT_EQ(g_started.app_name, "pellmoran-aws");
  EXPECT_EQ(g_started.app_version, "0.8.1");
  // The same provider object is compared, not its contents.
  EXPECT_EQ(g_started.assets, assets);
  EXPECT_FALSE(g_started.automation);
}

// Only the exact text "1" turns automation on; "true", "0", the empty string and "1" with a
// trailing space all leave it off.
TEST_F(AppTest, AutomationOnlyWhenTheVariableIsExactlyOne) {
  for (auto [value, on] : {std::pair{"1", true}, {"0", false}, {"true", false}, {"", false}, {"1 ", false}}) {
    setenv("PELLMORAN_AUTOMATION", value, 1);
    auto built = shell::Builder::with_defaults().build(context_with_window());
    ASSERT_TRUE(std::holds_alternative<shell::App>(built));
    EXPECT_EQ(g_started.automation, on) << "'" << value << "'";
  }
  // Cleared again so later tests see the default.
  unsetenv("PELLMORAN_AUTOMATION");
}

// Each case makes one change to an otherwise valid builder and context; each change on its own
// must make build return a message instead of an App.
TEST_F(AppTest, BuildRefusesWhatCannotRun) {
  struct Case {
    const char* what;
    std::function<void(shell::Builder&, shell::Context&)> change;
  };
  std::vector<Case> cases = {
      {"no assets", [](shell::Builder&, shell::Context& c) { c.assets = nullptr; }},
      {"no window", [](shell::Builder&, shell::Context& c) { c.config.windows.clear(); }},
      {"two windows main",
       [](shell::Builder&, shell::Context& c) { c.config.windows.push_back(c.config.windows.front()); }},
      {"a window without size", [](shell::Builder&, shell::Context& c) { c.config.windows[0].width = 0; }},
      {"a plug-in twice",
       [](shell::Builder& b, shell::Context&) {
         // plugin returns the builder, so the two calls chain; the second use of the name fs is
         // the one that must be refused.
         b.plugin(std::make_unique<Named>("fs")).plugin(std::make_unique<Named>("fs"));
       }},
      {"a plug-in name with the separator",
       [](shell::Builder& b, shell::Context&) { b.plugin(std::make_unique<Named>("a|b")); }},
  };
  // A fresh builder and context for each case, so only that case's change is in effect.
  for (const auto& c : cases) {
    auto builder = shell::Builder::with_defaults();
    auto ctx = context_with_window();
    c.change(builder, ctx);
    auto built = builder.build(std::move(ctx));
    EXPECT_TRUE(std::holds_alternative<std::string>(built)) << c.what;
  }
}

TEST_F(AppTest, BuildReportsThePlatformsFailureAndAMissingPlatform) {
  // The platform's message is expected back unchanged as the build error.
  g_start_error = "failed to initialise GTK: cannot open the display";
  auto built = shell::Builder::with_defaults().build(context_with_window());
  ASSERT_TRUE(std::holds_alternative<std::string>(built));
  EXPECT_EQ(std::get<std::string>(built), "failed to initialise GTK: cannot open the display");

  // With no factory there is no platform to start, and build must still return an error; its text
  // is not checked.
  shell::platform::set_factory(nullptr);
  built = shell::Builder::with_defaults().build(context_with_window());
  ASSERT_TRUE(std::holds_alternative<std::string>(built));
}

// A default-constructed handle answers everything emptily: no window labels, a null query result,
// an emit that does not throw, and a desktop whose dialog answers false at once.
TEST_F(AppTest, AHandleWithoutApplicationAnswersEmptily) {
  shell::AppHandle none;
  EXPECT_TRUE(none.window_labels().empty());
  EXPECT_EQ(none.window_query("main", "title"), nullptr);
  EXPECT_NO_THROW(none.emit("auth_progress", "x"));
  std::optional<bool> answered;
  none.desktop().message_dialog({}, [&](bool ok) { answered = ok; });
  EXPECT_EQ(answered, false);
}

}  // namespace

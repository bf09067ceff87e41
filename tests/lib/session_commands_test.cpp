// authenticate and get_credentials as the page reaches them: the payload's
// decoding, and the calls routed through a built application with its managed
// session state.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "lib/args.hpp"
#include "lib/command_dispatcher.hpp"
#include "shell/app.hpp"
#include "shell/platform/platform.hpp"
#include "shell/webview_protocol.hpp"
#include "state/shared_config.hpp"

namespace {

using namespace std::chrono_literals;
using shell::Json;

// ------------------------------------------------------------------ the payload

struct PayloadCase {
  // Names the case twice: PrintTo shows it in failure output, and the instantiation's lambda uses
  // it as the generated test name, so it may hold only letters, digits and underscores.
  const char* label;
  std::string body;   // the call's JSON text, as the page sends it
  // Otherwise this is the text expected after the fixed prefix that names the argument and the
  // command.
  std::string error;  // empty: decodes
  // Prints only the label, so a failing case never puts its body, and the secret-looking values in
  // it, into the test log.
  friend void PrintTo(const PayloadCase& c, std::ostream* os) { *os << c.label; }
};

class DecodePayload : public testing::TestWithParam<PayloadCase> {};

// Each case goes the way a real call does: decode_call_body first turns the raw bytes and their
// content type into an InvokeBody, then decode_arg reads the argument named payload out of it as
// an auth payload.
TEST_P(DecodePayload, RefusesWhatIsNotAnAuthPayload) {
  const std::string text = GetParam().body;
  auto parsed = shell::protocol::decode_call_body("application/json", shell::Bytes(text.begin(), text.end()));
  // Every body here is well-formed JSON, so a failure at this step means the bridge, not the
  // payload decoder, refused it.
  ASSERT_TRUE(std::holds_alternative<shell::InvokeBody>(parsed));
  auto decoded = app::decode_arg("authenticate", std::get<shell::InvokeBody>(parsed), app::arg::auth_payload("payload"));
  if (GetParam().error.empty()) {
    EXPECT_TRUE(decoded) << decoded.error();
    return;
  }
  ASSERT_FALSE(decoded);
  // A case with "missing_region" expects "invalid args `payload` for command `authenticate`:
  // missing field `region`".
  EXPECT_EQ(decoded.error(), "invalid args `payload` for command `authenticate`: " + GetParam().error);
  // Only payload_text and secret_of_wrong_type put this marker in their bodies; for the other
  // cases the check holds without testing anything.
  EXPECT_EQ(decoded.error().find("SECRETVALUE"), std::string::npos) << "a value is never repeated";
}

// Worth noting: only one fault is reported, and where the payload has three wrongly typed fields
// the expected one is profile. A wrongly typed auth_type is reported even though region is also
// missing. In the last case every optional field may be null, the unknown key other is ignored,
// and an empty region still counts as present.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodePayload,
    testing::Values(
        PayloadCase{"no_payload", R"({})", "command authenticate missing required key payload"},
        PayloadCase{"payload_null", R"({"payload": null})", "invalid type: null, expected struct AuthPayload"},
        PayloadCase{"payload_text", R"({"payload": "SECRETVALUE"})", "invalid type: string, expected struct AuthPayload"},
        PayloadCase{"missing_region", R"({"payload": {"auth_type": "manual"}})", "missing field `region`"},
        PayloadCase{"region_null", R"({"payload": {"region": null}})",
                    "field `region`: invalid type: null, expected a string"},
        PayloadCase{"region_number", R"({"payload": {"region": 5}})",
                    "field `region`: invalid type: integer `5`, expected a string"},
        PayloadCase{"secret_of_wrong_type", R"({"payload": {"region": "r", "secret_access_key": ["SECRETVALUE"]}})",
                    "field `secret_access_key`: invalid type: array, expected a string"},
        PayloadCase{"token_of_wrong_type", R"({"payload": {"region": "r", "session_token": false}})",
                    "field `session_token`: invalid type: boolean `false`, expected a string"},
        PayloadCase{"first_fault_in_document_order",
                    R"({"payload": {"profile": 1, "region": 2, "auth_type": 3}})",
                    "field `profile`: invalid type: integer `1`, expected a string"},
        PayloadCase{"a_wrong_field_before_a_missing_region", R"({"payload": {"auth_type": {}}})",
                    "field `auth_type`: invalid type: object, expected a string"},
        PayloadCase{"nulls_and_unknown_keys", R"({"payload": {"region": "", "auth_type": null, "profile": null,
                    "access_key_id": null, "secret_access_key": null, "session_token": null, "other": 5}})",
                    ""}),
    [](const auto& info) { return std::string(info.param.label); });

// This test builds the InvokeBody straight from Json::parse and skips decode_call_body, so it
// tests only the reading of each field.
TEST(DecodePayload, ReadsEveryField) {
  shell::InvokeBody body = Json::parse(R"({"payload": {"auth_type": "manual", "profile": "work", "region": "eu-west-1",
      "access_key_id": "AKID", "secret_access_key": "typed-secret", "session_token": ""}})");
  auto decoded = app::decode_arg("authenticate", body, app::arg::auth_payload("payload"));
  ASSERT_TRUE(decoded) << decoded.error();
  const auto& p = decoded.value();
  EXPECT_EQ(p.auth_type, "manual");
  EXPECT_EQ(p.profile, "work");
  EXPECT_EQ(p.region, "eu-west-1");
  EXPECT_EQ(p.access_key_id, "AKID");
  // EXPECT_TRUE with == rather than EXPECT_EQ, so a failure does not print either secret.
  EXPECT_TRUE(p.secret_access_key == state::Secret("typed-secret"));
  // An empty token decodes as an empty Secret, not as an absent one; get_credentials later answers
  // such a token with null.
  EXPECT_TRUE(p.session_token == state::Secret(""));
}

// The bridge parses the call's JSON before any command sees it, and that
// reader keeps the last of two equal keys: a payload cannot tell it had one twice.
TEST(DecodePayload, AKeyGivenTwiceKeepsItsLastValue) {
  const std::string text = R"({"payload": {"region": "us-east-1", "region": "eu-west-1"}})";
  auto parsed = shell::protocol::decode_call_body("application/json", shell::Bytes(text.begin(), text.end()));
  auto decoded = app::decode_arg("authenticate", std::get<shell::InvokeBody>(parsed), app::arg::auth_payload("payload"));
  ASSERT_TRUE(decoded) << decoded.error();
  // Without the bridge's last-wins rule this would be us-east-1 or a decoding error.
  EXPECT_EQ(decoded.value().region, "eu-west-1");
}

// ------------------------------------------------------------------ through the application

class NoAssets final : public shell::AssetProvider {
 public:
  // Lookups always miss and there are no script hashes: these tests load no page, but the builder
  // refuses a context without an asset provider.
  std::optional<shell::Bytes> get(std::string_view) const override { return std::nullopt; }
  void iterate(const std::function<void(std::string_view, std::string_view)>&) const override {}
  std::vector<std::string> script_hashes(std::string_view) const override { return {}; }
};

class NoDesktop final : public shell::Desktop {
 public:
  // Each dialog is answered at once with a refusal or with no choice, so a command waiting on one
  // never blocks.
  void message_dialog(const shell::MessageDialogSpec&, std::function<void(bool)> done) override { done(false); }
  void file_dialog(const shell::FileDialogSpec&,
                   std::function<void(std::optional<std::vector<std::string>>)> done) override {
    done(std::nullopt);
  }
  std::optional<std::string> open_uri(const std::string&) override { return std::nullopt; }
  std::optional<std::string> reveal_item(const std::string&) override { return std::nullopt; }
};

// Holds the start options the builder gave the platform, above all on_invoke, through which the
// fixture hands calls to the application. Every build overwrites it.
shell::platform::StartOptions g_started;

// Records how it was started; opens no window.
class RecordingPlatform final : public shell::platform::Platform {
 public:
  // Returning no message tells the builder that start-up succeeded.
  std::optional<std::string> start(shell::platform::StartOptions options) override {
    g_started = std::move(options);
    return std::nullopt;
  }
  // Every window is refused, so nothing is ever shown on screen.
  std::variant<shell::platform::Window*, std::string> create_window(const shell::platform::WindowOptions&) override {
    return std::string("no windows here");
  }
  void run() override {}
  void quit() override {}
  shell::Desktop& desktop() override { return desktop_; }
  NoDesktop desktop_;
};

class SessionCommands : public ::testing::Test {
 protected:
  // The builder gets its platform from this factory, so every build in this fixture records into
  // g_started instead of opening a display.
  void SetUp() override {
    shell::platform::set_factory([]() -> std::unique_ptr<shell::platform::Platform> {
      return std::make_unique<RecordingPlatform>();
    });
  }
  // Clears the factory so that no later test builds on this platform.
  void TearDown() override { shell::platform::set_factory(nullptr); }

  // The application gets command_dispatcher as its invoke handler and one window labelled main.
  // The flag decides whether a SharedConfig is managed; the session commands look it up through
  // their config field. If the builder returns a message instead of an App, the test is marked
  // failed and the result is empty.
  std::optional<shell::App> build(bool with_session_state) {
    auto builder = shell::Builder::with_defaults();
    if (with_session_state) builder.manage(std::make_shared<state::SharedConfig>());
    builder.invoke_handler(app::command_dispatcher);
    shell::Context ctx;
    ctx.assets = std::make_shared<NoAssets>();
    ctx.config.windows.push_back(shell::WindowConfig{"main", "index.html", "Pellmoran for AWS", 800, 600, true});
    auto built = builder.build(std::move(ctx));
    if (auto* error = std::get_if<std::string>(&built)) {
      ADD_FAILURE() << *error;
      return std::nullopt;
    }
    return std::get<shell::App>(std::move(built));
  }

  // Hands a call to the application as the platform does and waits for its answer.
  shell::Answer call(const std::string& command, Json args) {
    // A command may answer from another thread, so the answer is written under a lock and the
    // waiting side is woken through the condition variable.
    std::mutex m;
    std::condition_variable cv;
    std::optional<shell::Answer> answer;
    shell::Invoke invoke;
    invoke.command = command;
    invoke.body = std::move(args);
    // The main window at the application's own origin: app_test shows that a remote origin with a
    // false flag is refused by the ACL before any handler runs.
    invoke.caller = {"main", "pellmoran://localhost/", true};
    invoke.responder = shell::Responder([&](shell::Answer a) {
      std::lock_guard lock(m);
      answer = std::move(a);
      cv.notify_all();
    });
    // on_invoke is the entry point the application registered with the platform at start-up.
    g_started.on_invoke(std::move(invoke));
    std::unique_lock lock(m);
    // The wait ends after ten seconds at most, and a missing answer becomes a failed Answer
    // reading "<no answer>", so a silent command fails the test instead of hanging it.
    cv.wait_for(lock, 10s, [&] { return answer.has_value(); });
    return answer.value_or(shell::Answer::fail("<no answer>"));
  }
};

// The same managed SharedConfig carries state from one call to the next: get_credentials refuses
// before authenticate and afterwards returns the typed keys.
TEST_F(SessionCommands, AuthenticateThenGetCredentialsAnswerTheTypedKeys) {
  auto app = build(true);
  ASSERT_TRUE(app);
  auto first = call("get_credentials", Json::object());
  // The state starts out without credentials.
  EXPECT_EQ(first.error, "Not authenticated");

  auto auth = call("authenticate", Json{{"payload", Json{{"auth_type", "manual"},
                                                         {"region", "eu-west-1"},
                                                         {"access_key_id", "AKIDTYPED"},
                                                         {"secret_access_key", "typed-secret"},
                                                         {"session_token", ""}}}});
  // If authenticate failed, the streamed error shows why.
  ASSERT_EQ(auth.kind, shell::Answer::Kind::Value) << auth.error;
  EXPECT_EQ(auth.value, Json("Authenticated successfully"));

  auto credentials = call("get_credentials", Json::object());
  ASSERT_EQ(credentials.kind, shell::Answer::Kind::Value) << credentials.error;
  // Keys in this order, null for no token; the text is compared without printing the secret.
  EXPECT_TRUE(credentials.value.dump() ==
              R"({"access_key_id":"AKIDTYPED","region":"eu-west-1","secret_access_key":"typed-secret","session_token":null})");
}

// When no SharedConfig is managed, both commands name the missing config field. The page's
// arguments are still decoded before the state is looked up: a call to authenticate without a
// payload reports the argument error, not the missing state.
TEST_F(SessionCommands, WithoutTheManagedStateTheCommandsSaySo) {
  auto app = build(false);
  ASSERT_TRUE(app);
  EXPECT_EQ(call("get_credentials", Json::object()).error,
            "state not managed for field `config` on command `get_credentials`. You must call `.manage()` before "
            "using this command");
  // With a valid payload the call gets past decoding, so the failure moves on to the state lookup.
  EXPECT_EQ(call("authenticate", Json{{"payload", Json{{"region", "r"}}}}).error,
            "state not managed for field `config` on command `authenticate`. You must call `.manage()` before using "
            "this command");
  EXPECT_EQ(call("authenticate", Json::object()).error,
            "invalid args `payload` for command `authenticate`: command authenticate missing required key payload")
      << "the page's arguments are decoded first";
}

// Calls command_dispatcher directly, with no application and no caller. The dispatcher still
// claims the command and answers with a state error, because no application supplies managed
// state.
TEST(SessionCommandsByHand, ACallThatNoApplicationReceivedHasNoSessionState) {
  std::mutex m;
  std::condition_variable cv;
  std::optional<shell::Answer> answer;
  shell::Invoke call;
  call.command = "get_credentials";
  call.body = Json::object();
  call.responder = shell::Responder([&](shell::Answer a) {
    std::lock_guard lock(m);
    answer = std::move(a);
    cv.notify_all();
  });
  // True means the dispatcher took the command. In app_test, a handler that returns false leaves
  // the call to be answered "not found".
  ASSERT_TRUE(app::command_dispatcher(call));
  std::unique_lock lock(m);
  // Asserting the wait's result stops the test here if no answer came, before the optional is
  // dereferenced.
  ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return answer.has_value(); }));
  EXPECT_NE(answer->error.find("state not managed"), std::string::npos) << answer->error;
}

}  // namespace

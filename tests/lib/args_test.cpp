/*
 * Tests how command arguments are decoded. Each case sends a command name and either a JSON body
 * or a raw byte payload through a one-shot Invoke. The call goes first to a local test table and
 * then to the real dispatcher. The single answer is compared with an expected value or error text,
 * and wrap builds the common error prefix. body_runs, reset for each case, shows that an argument
 * error stops the body from running. Other tests cover bytes moved out of a call, shared-memory
 * runs and bodies that answer raw bytes.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "lib/command_dispatcher.hpp"
#include "lib/commands.hpp"

namespace {

using shell::Json;

// Test-only rows with the argument shapes of later commands (named apart from
// the real ones); their bodies count their runs and echo what they received.
int body_runs = 0;

// Echoes its decoded arguments, so a case can compare exactly what the decoder handed over.
shell::Result<Json> save_profile_like(const std::string& name, const app::TextMap& properties) {
  ++body_runs;
  return Json{{"name", name}, {"properties", properties}};
}

// An absent optional and a JSON null both arrive as nullopt and echo back as null, so
// "fork_null_is_absent" expects three nulls.
shell::Result<Json> fork_process_like(const std::optional<std::string>& path, const std::optional<std::string>& region,
                                      const std::optional<std::string>& profile) {
  ++body_runs;
  auto j = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
  return Json::array({j(path), j(region), j(profile)});
}

// The data echoes back as a JSON array, whether the call sent an array of numbers or a binary
// value.
shell::Result<Json> save_file_like(const std::string& path, const shell::Bytes& data) {
  ++body_runs;
  return Json{{"path", path}, {"data", data}};
}

// Built once. Its names are distinct from the real commands, so call() can try this table first
// and fall through to the real dispatcher for every other name.
const std::vector<app::Command>& test_table() {
  static const std::vector<app::Command> table = {
      {"test_save_profile", app::CommandKind::Sync,
       app::typed(save_profile_like, app::arg::text("name"), app::arg::text_map("properties"))},
      {"test_fork_process", app::CommandKind::Sync,
       app::typed(fork_process_like, app::arg::optional_text("path"), app::arg::optional_text("region"),
                  app::arg::optional_text("profile"))},
      {"test_save_file", app::CommandKind::Sync,
       app::typed(save_file_like, app::arg::text("path"), app::arg::bytes("data"))},
  };
  return table;
}

struct Case {
  // Used as the test's name suffix, so each entry must be unique and usable as a test name.
  std::string name;
  std::string command;
  std::optional<Json> args;  // nothing: a raw byte payload
  // Whether a value answer is expected; when false, answer holds the exact error text.
  bool ok;
  Json answer;  // the value, or the error text as a JSON string
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

// Runs one call through the real table, or the test table for the test rows.
shell::Answer call(const std::string& command, const std::optional<Json>& args) {
  // Filled by the responder; stays empty if no answer is delivered.
  std::optional<shell::Answer> got;
  {
    // The Invoke lives in an inner block so it is destroyed before got is read. Any delivery its
    // responder makes while ending therefore lands in got before the answer is returned.
    shell::Invoke invoke;
    invoke.command = command;
    // A missing args stands for a raw byte payload; the three bytes are arbitrary.
    invoke.body = args ? shell::InvokeBody(*args) : shell::InvokeBody(shell::Bytes{1, 2, 3});
    invoke.responder = shell::Responder([&](shell::Answer a) { got = std::move(a); });
    // Because of the short-circuit, the real dispatcher is consulted only when the test table
    // declines the name.
    const bool taken = app::dispatch_command(test_table(), invoke) || app::command_dispatcher(invoke);
    EXPECT_TRUE(taken) << command;
    // Every command used here is synchronous, so the answer must already be present when dispatch
    // returns.
    EXPECT_TRUE(got.has_value()) << "a synchronous command answers before dispatch returns";
  }
  // Keeps the test running with a failing answer when no answer arrived.
  return got.value_or(shell::Answer::fail("no answer"));
}

// For example, wrap("name", "c", "x") gives "invalid args `name` for command `c`: x".
std::string wrap(const std::string& key, const std::string& cmd, const std::string& inner) {
  return "invalid args `" + key + "` for command `" + cmd + "`: " + inner;
}

const std::string kByte = "a byte (an integer from 0 to 255)";

// The table shows these rules. Key lookup is case-sensitive. The string "true" is not taken as a
// boolean. A non-object body reads as missing keys. Extra keys are ignored. A bytes payload fails
// on the first declared argument. When several arguments are wrong, only the first declared
// argument's error is reported. Byte arrays accept integers 0 to 255 or a binary value, but not
// strings or floats.
std::vector<Case> cases() {
  const std::string sbbi = "set_back_button_intercept";
  return {
      // Commands without arguments ignore whatever they are given.
      {"get_os", "get_os", Json::object(), true, "linux"},
      {"get_os_extra_keys", "get_os", Json{{"x", 1}}, true, "linux"},
      {"get_os_bytes_payload", "get_os", std::nullopt, true, "linux"},
      {"android", "get_android_download_directory", Json::object(), false, "Not on Android"},

      {"intercept_true", sbbi, Json{{"enabled", true}}, true, nullptr},
      {"intercept_false", sbbi, Json{{"enabled", false}}, true, nullptr},
      {"intercept_missing", sbbi, Json::object(), false,
       wrap("enabled", sbbi, "command set_back_button_intercept missing required key enabled")},
      {"intercept_other_case_key", sbbi, Json{{"Enabled", true}}, false,
       wrap("enabled", sbbi, "command set_back_button_intercept missing required key enabled")},
      {"intercept_string_true", sbbi, Json{{"enabled", "true"}}, false,
       wrap("enabled", sbbi, "invalid type: string, expected a boolean")},
      {"intercept_number", sbbi, Json{{"enabled", 1}}, false,
       wrap("enabled", sbbi, "invalid type: integer `1`, expected a boolean")},
      {"intercept_null", sbbi, Json{{"enabled", nullptr}}, false,
       wrap("enabled", sbbi, "invalid type: null, expected a boolean")},
      {"intercept_bytes_payload", sbbi, std::nullopt, false,
       wrap("enabled", sbbi,
            "command set_back_button_intercept expected a value for key enabled but the IPC call used a bytes "
            "payload")},
      {"args_not_an_object", sbbi, Json::array({true}), false,
       wrap("enabled", sbbi, "command set_back_button_intercept missing required key enabled")},

      {"profile_ok_extra_keys_ignored", "test_save_profile",
       Json{{"name", "p"}, {"properties", {{"b", "2"}, {"a", "1"}}}, {"other", 5}}, true,
       Json{{"name", "p"}, {"properties", {{"a", "1"}, {"b", "2"}}}}},
      {"profile_without_name", "test_save_profile", Json{{"properties", Json::object()}}, false,
       wrap("name", "test_save_profile", "command test_save_profile missing required key name")},
      {"profile_wrong_name_and_properties_reports_name", "test_save_profile",
       Json{{"name", 5}, {"properties", {{"region", 5}}}}, false,
       wrap("name", "test_save_profile", "invalid type: integer `5`, expected a string")},
      {"profile_member_number", "test_save_profile", Json{{"name", "p"}, {"properties", {{"region", 5}}}}, false,
       wrap("properties", "test_save_profile", "invalid type: integer `5`, expected a string")},
      {"profile_member_null", "test_save_profile", Json{{"name", "p"}, {"properties", {{"a", "x"}, {"b", nullptr}}}},
       false, wrap("properties", "test_save_profile", "invalid type: null, expected a string")},
      {"profile_properties_array", "test_save_profile", Json{{"name", "p"}, {"properties", Json::array()}}, false,
       wrap("properties", "test_save_profile", "invalid type: array, expected an object of strings")},
      {"profile_properties_missing", "test_save_profile", Json{{"name", "p"}}, false,
       wrap("properties", "test_save_profile", "command test_save_profile missing required key properties")},
      {"profile_bytes_payload", "test_save_profile", std::nullopt, false,
       wrap("name", "test_save_profile",
            "command test_save_profile expected a value for key name but the IPC call used a bytes payload")},

      {"fork_all_absent", "test_fork_process", Json::object(), true, Json::array({nullptr, nullptr, nullptr})},
      {"fork_null_is_absent", "test_fork_process", Json{{"profile", nullptr}}, true,
       Json::array({nullptr, nullptr, nullptr})},
      {"fork_given", "test_fork_process", Json{{"path", "s3"}, {"region", "eu-west-1"}}, true,
       Json::array({"s3", "eu-west-1", nullptr})},
      {"fork_wrong_type", "test_fork_process", Json{{"region", 3}}, false,
       wrap("region", "test_fork_process", "invalid type: integer `3`, expected a string")},
      {"fork_bytes_payload", "test_fork_process", std::nullopt, false,
       wrap("path", "test_fork_process",
            "command test_fork_process expected a value for key path but the IPC call used a bytes payload")},

      {"file_bytes_ok", "test_save_file", Json{{"path", "/f"}, {"data", {0, 127, 255}}}, true,
       Json{{"path", "/f"}, {"data", {0, 127, 255}}}},
      {"file_empty_bytes", "test_save_file", Json{{"path", "/f"}, {"data", Json::array()}}, true,
       Json{{"path", "/f"}, {"data", Json::array()}}},
      {"file_byte_256", "test_save_file", Json{{"path", "/f"}, {"data", {1, 256}}}, false,
       wrap("data", "test_save_file", "invalid value: integer `256`, expected " + kByte)},
      {"file_byte_negative", "test_save_file", Json{{"path", "/f"}, {"data", {-1}}}, false,
       wrap("data", "test_save_file", "invalid value: integer `-1`, expected " + kByte)},
      {"file_byte_float", "test_save_file", Json{{"path", "/f"}, {"data", {1.5}}}, false,
       wrap("data", "test_save_file", "invalid type: floating point `1.5`, expected " + kByte)},
      {"file_byte_string", "test_save_file", Json{{"path", "/f"}, {"data", {"1"}}}, false,
       wrap("data", "test_save_file", "invalid type: string, expected " + kByte)},
      {"file_data_string", "test_save_file", Json{{"path", "/f"}, {"data", "AAEC"}}, false,
       wrap("data", "test_save_file", "invalid type: string, expected an array of bytes")},
      // Bytes as the page sends them now: a binary value.
      {"file_binary_ok", "test_save_file", Json{{"path", "/f"}, {"data", Json::binary({0, 127, 255})}}, true,
       Json{{"path", "/f"}, {"data", {0, 127, 255}}}},
      {"file_binary_empty", "test_save_file", Json{{"path", "/f"}, {"data", Json::binary({})}}, true,
       Json{{"path", "/f"}, {"data", Json::array()}}},
      {"file_binary_path", "test_save_file", Json{{"path", Json::binary({47})}, {"data", Json::binary({})}}, false,
       wrap("path", "test_save_file", "invalid type: bytes, expected a string")},
      {"file_wrong_path_first", "test_save_file", Json{{"path", false}, {"data", "x"}}, false,
       wrap("path", "test_save_file", "invalid type: boolean `false`, expected a string")},
  };
}

class Decoding : public testing::TestWithParam<Case> {};

// A value case must match the whole answer. An error case must match the error text exactly, and
// the body must not have run.
TEST_P(Decoding, AnswersTheValueOrTheFirstArgumentError) {
  const auto& c = GetParam();
  // The counter is global and shared by all cases, so it starts from zero each time.
  body_runs = 0;
  const auto a = call(c.command, c.args);
  if (c.ok) {
    // On a wrong kind, the error text is printed to help diagnosis.
    ASSERT_EQ(a.kind, shell::Answer::Kind::Value) << a.error;
    EXPECT_EQ(a.value, c.answer);
  } else {
    ASSERT_EQ(a.kind, shell::Answer::Kind::Error);
    EXPECT_EQ(a.error, c.answer.get<std::string>());
    EXPECT_EQ(body_runs, 0) << "the body must not run after an argument error";
  }
}

// Names each instance after Case::name.
INSTANTIATE_TEST_SUITE_P(Table, Decoding, testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

// The result depends on the environment, so either a non-empty path or the fixed no-home error is
// accepted.
TEST(Decoding, DefaultDownloadDirectoryAnswersAPathOrTheHomeError) {
  const auto a = call("get_default_download_directory", Json::object());
  if (a.kind == shell::Answer::Kind::Value) {
    ASSERT_TRUE(a.value.is_string());
    EXPECT_FALSE(a.value.get<std::string>().empty());
  } else {
    EXPECT_EQ(a.error, "Could not find home directory");
  }
}

// A 1 MiB buffer is decoded from a mutable call. Comparing data pointers proves the decoder took
// the buffer itself, and the key is left null in the call afterwards.
TEST(Decoding, BytesAreMovedOutOfTheCallNotCopied) {
  shell::Invoke call;
  call.command = "c";
  call.body = Json{{"data", Json::binary(shell::Bytes(1 << 20, 7))}};
  const auto* before = std::get<Json>(call.body)["data"].get_binary().data();
  auto taken = app::decode_arg(call, app::arg::bytes("data"));
  ASSERT_TRUE(taken) << taken.error();
  EXPECT_EQ(taken.value().size(), std::size_t(1) << 20);
  EXPECT_EQ(taken.value().data(), before) << "the same buffer";
  EXPECT_TRUE(std::get<Json>(call.body)["data"].is_null());

  // Read from arguments that cannot give them up, they are copied.
  const shell::InvokeBody fixed = Json{{"data", Json::binary({1, 2})}};
  // This overload reads a const body, which cannot be given up, so it returns a copy.
  auto copied = app::decode_arg("c", fixed, app::arg::bytes("data"));
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied.value(), (shell::Bytes{1, 2}));
}

// The empty binary values, tagged 0 and 1, here stand for entries of call.shared. The only entry
// is a run of 4 bytes starting at offset 2 of a 6-byte memfd, so "data" resolves to {0, 1, 254,
// 255} and "gone" has nothing behind it.
TEST(Decoding, BytesKeptInSharedMemoryStayThereForAPayloadAndAreReadForBytes) {
  int fd = memfd_create("args-test", MFD_CLOEXEC);
  const shell::Bytes file{9, 9, 0, 1, 254, 255};
  ASSERT_EQ(::write(fd, file.data(), file.size()), ssize_t(file.size()));
  shell::Invoke call;
  call.command = "save_file";
  call.body = Json{{"data", Json::binary(shell::Bytes(), 0)}, {"gone", Json::binary(shell::Bytes(), 1)}};
  // run(2, 4) selects bytes 2 to 5 of the file: 0, 1, 254, 255.
  call.shared = {shell::SharedBytes::adopt(fd, 0, file.size()).run(2, 4)};

  // A payload keeps the shared run as it is instead of copying it into memory.
  auto payload = app::decode_arg(call, app::arg::payload("data"));
  ASSERT_TRUE(payload) << payload.error();
  const auto* run = std::get_if<shell::SharedBytes>(&payload.value());
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->size(), 4u);
  EXPECT_EQ(run->copy(), (shell::Bytes{0, 1, 254, 255}));

  // Reading the same key again as bytes still works after the payload read, and copies the run's
  // contents.
  auto bytes = app::decode_arg(call, app::arg::bytes("data"));
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(bytes.value(), (shell::Bytes{0, 1, 254, 255}));

  auto missing = app::decode_arg(call, app::arg::payload("gone"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), wrap("gone", "save_file", "the bytes of the call could not be read"));

  // The payload of an array of numbers is bytes in memory, with the array's errors.
  call.body = Json{{"data", {3, 4}}, {"bad", {256}}};
  auto numbers = app::decode_arg(call, app::arg::payload("data"));
  ASSERT_TRUE(numbers);
  EXPECT_EQ(std::get<shell::Bytes>(numbers.value()), (shell::Bytes{3, 4}));
  auto bad = app::decode_arg(call, app::arg::payload("bad"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), wrap("bad", "save_file", "invalid value: integer `256`, expected " + kByte));
}

// A body returning Bytes is answered with the Bytes kind and raw contents, not as a JSON value.
TEST(Decoding, BodiesAnsweringBytesAnswerRawBytes) {
  const std::vector<app::Command> table = {
      {"bytes", app::CommandKind::Sync,
       app::typed([]() -> shell::Result<shell::Bytes> { return shell::Bytes{0, 255}; })}};
  std::optional<shell::Answer> got;
  shell::Invoke invoke;
  invoke.command = "bytes";
  invoke.body = Json::object();
  invoke.responder = shell::Responder([&](shell::Answer a) { got = std::move(a); });
  ASSERT_TRUE(app::dispatch_command(table, invoke));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->kind, shell::Answer::Kind::Bytes);
  EXPECT_EQ(got->bytes, (shell::Bytes{0, 255}));
}

}  // namespace

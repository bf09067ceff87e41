// The page's command calls: a call body in each of the bridge's three forms,
// decoded as the bridge decodes it, then dispatched over the command table by
// name. Input: a byte choosing the body's form, a byte choosing the command (or
// a name of the input's own, for names the table does not have), the body.
//
// Commands that only read run as they are (HOME is an empty scratch folder);
// commands that write files, start programs or open folders run their own
// argument decoders over a body that does nothing. Every call is answered
// exactly once, and no failure repeats a text the call carried.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "lib/commands.hpp"
#include "shell/webview_protocol.hpp"
#include "state/instance.hpp"

namespace {

using app::Command;
using app::CommandKind;
using app::typed;
namespace arg = app::arg;

shell::Result<shell::Nothing> nothing() { return shell::Nothing{}; }

// The rows that would change something outside the process, with the same
// decoders as the real table and bodies that do nothing.
const std::vector<Command>& stand_ins() {
  static const std::vector<Command> rows = {
      {"save_profile", CommandKind::Sync,
       typed([](const std::string&, const app::TextMap&) { return nothing(); }, arg::text("name"),
             arg::text_map("properties"))},
      {"fork_process", CommandKind::Sync,
       typed(
           [](const std::optional<std::string>& path, const std::optional<std::string>& region,
              const std::optional<std::string>& profile) -> shell::Result<shell::Nothing> {
             // The environment such an instance would get: built, never used.
             auto env = state::fork_environment({"HOME=/nowhere", "PELLMORAN_INITIAL_PATH=x"}, path, region, profile);
             if (!env) return shell::Result<shell::Nothing>::fail(env.error());
             return shell::Nothing{};
           },
           arg::optional_text("path"), arg::optional_text("region"), arg::optional_text("profile"))},
      {"save_file", CommandKind::Sync,
       typed([](const std::string&, const shell::Payload&) { return nothing(); }, arg::text("path"), arg::payload("data"))},
      {"open_folder", CommandKind::Sync, typed([](const std::string&) { return nothing(); }, arg::text("path"))},
      {"open_file", CommandKind::Sync, typed([](const std::string&) { return nothing(); }, arg::text("path"))},
  };
  return rows;
}

// The table the fuzzer dispatches over: every real row that only reads, run on
// the calling thread, and the stand-ins. Stops when the real table has a row
// this target does not know about.
const std::vector<Command>& fuzz_table() {
  static const std::vector<Command> table = [] {
    static const std::set<std::string_view> kReadOnly = {
        "get_os", "set_back_button_intercept", "get_default_download_directory", "get_android_download_directory",
        "get_initial_state", "list_profiles", "get_all_profiles", "file_exists",
        // Both need the managed session, which a call without the application
        // lacks: they decode their arguments and stop before doing anything.
        "authenticate", "get_credentials"};
    std::vector<Command> rows;
    for (Command c : app::command_table()) {
      bool stood_in = false;
      for (const Command& s : stand_ins()) stood_in = stood_in || s.name == c.name;
      if (stood_in) continue;
      if (!kReadOnly.count(c.name)) fuzz::fail("a command of the table is neither read-only nor stood in for");
      c.kind = CommandKind::Sync;
      rows.push_back(std::move(c));
    }
    rows.insert(rows.end(), stand_ins().begin(), stand_ins().end());
    if (rows.size() != app::command_table().size()) fuzz::fail("a stand-in names no command of the table");
    return rows;
  }();
  return table;
}

// The texts of at least eight characters that hold a character of none of
// the answers' own words: were one repeated in an error, the error would be
// repeating the call.
void foreign_texts(const shell::Json& v, std::vector<std::string>& out) {
  auto foreign = [](const std::string& s) {
    if (s.size() < 8) return false;
    for (unsigned char c : s)
      if (!(std::isalnum(c) || c == ' ' || c == '_' || c == '`' || c == ':' || c == ',' || c == '.' || c == '-' ||
            c == '(' || c == ')' || c == '/'))
        return true;
    return false;
  };
  if (v.is_string()) {
    if (foreign(v.get_ref<const std::string&>())) out.push_back(v.get<std::string>());
  } else if (v.is_structured()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (v.is_object() && foreign(it.key())) out.push_back(it.key());
      foreign_texts(*it, out);
    }
  }
}

void prepare_environment() {
  static bool done = false;
  if (done) return;
  done = true;
  const auto home = fuzz::scratch_folder() / "home";
  std::filesystem::create_directories(home / ".aws");
  fuzz::write_file(home / ".aws" / "credentials", "[fuzz]\naws_access_key_id = AKIDFUZZ\n");
  ::setenv("HOME", home.c_str(), 1);
  for (const char* v : {"PELLMORAN_INITIAL_PATH", "PELLMORAN_INITIAL_REGION", "PELLMORAN_INITIAL_PROFILE"}) ::unsetenv(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  prepare_environment();
  if (size < 2) return 0;
  static constexpr std::string_view kTypes[] = {"application/json", shell::protocol::kArgsWithBytesType,
                                                "application/octet-stream", ""};
  const std::string_view type = kTypes[data[0] % 4];
  const auto& table = fuzz_table();
  std::string name;
  const std::uint8_t* body_start = data + 2;
  std::size_t body_size = size - 2;
  if (data[1] < table.size()) {
    name = std::string(table[data[1]].name);
  } else {
    // A name of the input's own: up to the first NUL.
    auto [own, rest] = fuzz::split_at_nul(body_start, body_size);
    name = std::string(own);
    body_start = reinterpret_cast<const std::uint8_t*>(rest.data());
    body_size = rest.size();
    if (rest.empty()) body_start = data + size;
  }

  auto decoded = shell::protocol::decode_call_body(type, shell::Bytes(body_start, body_start + body_size));
  if (auto* refused = std::get_if<std::string>(&decoded)) {
    fuzz::check(!refused->empty(), "a refused body says why");
    return 0;
  }
  shell::Invoke call;
  call.command = name;
  call.body = std::move(std::get<shell::InvokeBody>(decoded));
  std::vector<std::string> carried;
  if (const shell::Json* args = call.args()) foreign_texts(*args, carried);

  int answers = 0;
  shell::Answer last;
  call.responder = shell::Responder([&](shell::Answer a) {
    ++answers;
    last = std::move(a);
  });
  const bool taken = app::dispatch_command(table, call);
  call = shell::Invoke{};  // the call's last copy of the responder goes
  if (!taken) {
    fuzz::check(answers == 1, "a declined call is rejected when dropped");
    return 0;
  }
  fuzz::check(answers == 1, "a call is answered exactly once");
  if (last.kind == shell::Answer::Kind::Error) {
    for (const std::string& t : carried) {
      if (last.error.find(t) != std::string::npos) fuzz::fail("an error repeats a text of the call");
    }
  }
  return 0;
}

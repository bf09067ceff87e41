// The file-system facility. Every path must lie inside the call's `path`
// scope entries; the program grants none, so every path is refused with
// "forbidden path: PATH". The commands themselves are real:
//   exists {path}                      -> bool
//   mkdir {path, options?: {recursive?}} -> null
//   read_dir {path}                    -> [{name, isDirectory, isFile, isSymlink}]
//   read_file {path}                   -> bytes
//   read_text_file {path}              -> text
//   read_text_file_lines {path}        -> id of a line reader
//   read_text_file_lines_next {rid}    -> [line, false], or [null, true] at the end
// `options.baseDir` names a base folder the path is relative to.
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "shell/app.hpp"
#include "shell/plugins/args.hpp"
#include "shell/plugins/path.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/plugins/scope.hpp"

namespace shell::plugins {
namespace {
namespace fs = std::filesystem;

// Reads the whole file in binary mode, so CR and NUL bytes come through unchanged. Only a failed
// open sets `error` and gives nullopt.
std::optional<std::string> read_all(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "failed to open file at path: " + path;
    return std::nullopt;
  }
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A line reader is the full text of a file held in `readers_` under an id; `mutex_` guards the map
// and the id counter, since calls may come from several threads.
class FsFacility final : public Plugin {
 public:
  std::string_view name() const override { return "fs"; }

  // Returns false only for a command that is not its own; every other outcome, including a
  // rejection, answers the call and returns true.
  bool handle(AppHandle& app, const std::string& command, Invoke& call, const CallScopes& scopes) override {
    static const std::set<std::string> path_commands{"exists", "mkdir", "read_dir", "read_file", "read_text_file",
                                                     "read_text_file_lines"};
    const Json& a = args_of(call);
    Responder responder = call.responder;
    // This command takes a `rid` rather than a path, so it is answered before the path and scope
    // checks.
    if (command == "read_text_file_lines_next") {
      next_line(a, responder);
      return true;
    }
    if (!path_commands.count(command)) return false;

    auto given = string_arg(a, "path");
    if (!given) {
      responder.reject(missing(command, "path"));
      return true;
    }
    std::string path = *given;
    const Json* options = member(a, "options");
    // The base folder is joined in front of the path before the scope check, so the check sees the
    // path that is actually opened.
    if (auto base = options ? string_arg(*options, "baseDir") : std::nullopt) {
      auto dir = path::base_directory(*base, app.context().config.identifier);
      if (!dir) {
        responder.reject(dir.error());
        return true;
      }
      path = path::join({dir.value(), path});
    }
    if (!path_in_scope(scopes, path)) {
      responder.reject("forbidden path: " + path);
      return true;
    }

    std::error_code ec;
    if (command == "exists") {
      responder.resolve(fs::exists(path, ec));
    } else if (command == "mkdir") {
      // `recursive` counts only when `options` is present and it is true. Both create calls leave
      // `ec` clear when the directory already exists, so that case resolves with null.
      const bool recursive = options && bool_arg(*options, "recursive").value_or(false);
      if (recursive) fs::create_directories(path, ec);
      else fs::create_directory(path, ec);
      if (ec) responder.reject(ec.message());
      else responder.resolve(nullptr);
    } else if (command == "read_dir") {
      Json entries = Json::array();
      // The first iteration error stops the loop and rejects the whole listing. A failed per-entry
      // check (`e2`) only makes that flag false.
      for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        entries.push_back(Json{{"name", it->path().filename().string()},
                               {"isDirectory", it->is_directory(e2)},
                               {"isFile", it->is_regular_file(e2)},
                               {"isSymlink", it->is_symlink(e2)}});
      }
      if (ec) responder.reject(ec.message());
      else responder.resolve(std::move(entries));
    } else {
      // All three read commands load the whole file into memory first, including the line reader.
      std::string error;
      auto content = read_all(path, error);
      if (!content) {
        responder.reject(error);
      } else if (command == "read_file") {
        responder.resolve_bytes(Bytes(content->begin(), content->end()));
      } else if (command == "read_text_file") {
        responder.resolve(*content);
      } else {
        std::lock_guard lock(mutex_);
        // Ids start at 1 and only grow, so an id is never reused while this facility lives.
        std::uint64_t id = next_id_++;
        readers_[id] = std::make_unique<std::istringstream>(std::move(*content));
        responder.resolve(id);
      }
    }
    return true;
  }

 private:
  // Each call gives one line. At the end the reader is erased, so a further call with that rid is
  // rejected as unknown. For example, "a\r\nb" gives ["a", false], then ["b", false], then [null,
  // true].
  void next_line(const Json& a, const Responder& responder) {
    auto rid = uint_arg(a, "rid");
    if (!rid) {
      responder.reject(missing("read_text_file_lines_next", "rid"));
      return;
    }
    std::lock_guard lock(mutex_);
    auto it = readers_.find(*rid);
    if (it == readers_.end()) {
      responder.reject("unknown resource id " + std::to_string(*rid));
      return;
    }
    std::string line;
    if (std::getline(*it->second, line)) {
      // `getline` splits only on LF; dropping a trailing CR makes CRLF files give the same lines
      // as LF ones.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      responder.resolve(Json::array({line, false}));
    } else {
      readers_.erase(it);
      responder.resolve(Json::array({nullptr, true}));
    }
  }

  std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, std::unique_ptr<std::istringstream>> readers_;
};

}  // namespace

std::unique_ptr<Plugin> make_fs() { return std::make_unique<FsFacility>(); }

}  // namespace shell::plugins

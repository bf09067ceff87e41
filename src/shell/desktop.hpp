#pragma once
// Native services the shell's facilities need from the desktop: message and file
// dialogs, and handing URLs and paths to the system's default handlers. The
// platform layer implements this; every method is called on the main thread and
// answers through its callback on the main thread.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace shell {

enum class MessageKind { Info, Warning, Error };
enum class MessageButtons { Ok, OkCancel, YesNo, OkCustom, OkCancelCustom };

struct MessageDialogSpec {
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::Info;
  MessageButtons buttons = MessageButtons::Ok;
  std::string ok_label;      // custom labels, when given
  std::string cancel_label;
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct FileDialogSpec {
  bool save = false;         // a save dialog rather than an open dialog
  bool directory = false;    // choose folders
  bool multiple = false;
  std::string title;
  std::string default_path;
  std::vector<FileFilter> filters;
};

class Desktop {
 public:
  virtual ~Desktop() = default;
  // true when the dialog was answered with OK / Yes.
  virtual void message_dialog(const MessageDialogSpec& spec, std::function<void(bool)> done) = 0;
  // The chosen paths, or nothing when the dialog was cancelled.
  virtual void file_dialog(const FileDialogSpec& spec,
                           std::function<void(std::optional<std::vector<std::string>>)> done) = 0;
  // Opens a URL (or file URL) with the system's default handler; an error text on failure.
  virtual std::optional<std::string> open_uri(const std::string& uri) = 0;
  // Shows a file in the file manager; an error text on failure.
  virtual std::optional<std::string> reveal_item(const std::string& path) = 0;
  // The media type the desktop gives a file by its name ("image/png"), or ""
  // when it knows none.
  virtual std::string content_type(const std::string& path) {
    (void)path;
    return {};
  }
};

}  // namespace shell

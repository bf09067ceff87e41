// Desktop services on GTK: message dialogs, file choosers, and handing URLs and
// paths to the desktop's default handlers.
#include <gio/gio.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

#include "shell/platform/gtk/gtk_platform.hpp"

namespace shell::platform::gtk {
namespace {

// GLib calls this destroy notify when the signal handler goes away with its dialog. It deletes the
// heap-held callback that g_signal_connect_data was given; the closure argument is unused.
template <class F>
void free_callback(gpointer data, GClosure*) {
  delete static_cast<F*>(data);
}

// Runs a dialog's answer callback; nothing may unwind into GTK.
template <class F>
void answer_safely(F&& f) {
  // The answer callbacks run inside a GTK signal emission, which is C code. Exceptions are
  // therefore printed to stderr and swallowed there.
  try {
    f();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dialog answer failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "dialog answer failed\n");
  }
}

using MessageDone = std::function<void(bool)>;
using FileDone = std::function<void(std::optional<std::vector<std::string>>)>;

GtkMessageType message_type(MessageKind kind) {
  // Info, and any value the switch does not name, falls through to GTK_MESSAGE_INFO.
  switch (kind) {
    case MessageKind::Warning: return GTK_MESSAGE_WARNING;
    case MessageKind::Error: return GTK_MESSAGE_ERROR;
    case MessageKind::Info: break;
  }
  return GTK_MESSAGE_INFO;
}

void add_button(GtkDialog* dialog, const std::string& custom, const char* standard, int response) {
  // An empty `custom` uses the standard mnemonic label such as "_OK". A custom label has underline
  // handling turned off, so an underscore in it is shown rather than taken as a mnemonic.
  GtkWidget* button = gtk_dialog_add_button(dialog, custom.empty() ? standard : custom.c_str(), response);
  if (!custom.empty()) gtk_button_set_use_underline(GTK_BUTTON(button), FALSE);
}

void on_message_response(GtkDialog* dialog, int response, gpointer data) {
  // `data` is the MessageDone that free_callback owns. It is moved into a local before
  // gtk_widget_destroy frees it, so the callback runs after the dialog is gone. Only OK and Yes
  // count as accepted; Cancel, No and closing the window give false.
  auto& done = *static_cast<MessageDone*>(data);
  const bool accepted = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES;
  auto callback = std::move(done);
  gtk_widget_destroy(GTK_WIDGET(dialog));  // frees `data`
  answer_safely([&] {
    if (callback) callback(accepted);
  });
}

// "json" -> "*.[jJ][sS][oO][nN]": GTK 3 patterns are case-sensitive.
std::string any_case_pattern(const std::string& extension) {
  // "*" or an empty extension means every file. Otherwise each letter becomes a bracket pair and
  // glob specials are bracketed so they match literally. For example, "tar.gz" gives
  // "*.[tT][aA][rR].[gG][zZ]".
  if (extension == "*" || extension.empty()) return "*";
  std::string pattern = "*.";
  for (unsigned char c : extension) {
    if (std::isalpha(c)) {
      pattern += '[';
      pattern += char(std::tolower(c));
      pattern += char(std::toupper(c));
      pattern += ']';
    } else if (c == '[' || c == ']' || c == '*' || c == '?') {
      pattern += '[';
      pattern += char(c);
      pattern += ']';
    } else {
      pattern += char(c);
    }
  }
  return pattern;
}

void on_file_response(GtkNativeDialog* native, int response, gpointer data) {
  // The callback is moved out before the unref below frees `data`. Only GTK_RESPONSE_ACCEPT
  // collects paths; any other response answers nullopt. take_string frees each name the list held.
  auto done = std::move(*static_cast<FileDone*>(data));
  std::optional<std::vector<std::string>> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    std::vector<std::string> paths;
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
    for (GSList* n = names; n; n = n->next) paths.push_back(take_string(static_cast<char*>(n->data)));
    g_slist_free(names);
    chosen = std::move(paths);
  }
  g_object_unref(native);  // the reference from gtk_file_chooser_native_new; frees `data`
  answer_safely([&] {
    if (done) done(std::move(chosen));
  });
}

bool is_directory(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_IS_DIR); }
bool exists(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_EXISTS); }

// The text is g_strerror's message for `code` followed by " (os error N)".
std::string os_error_text(int code) { return std::string(g_strerror(code)) + " (os error " + std::to_string(code) + ")"; }

// Answers the GError message on failure and nullopt on success; the launch has no launch context.
std::optional<std::string> launch_default(const std::string& uri) {
  ErrorSlot error;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, error.out())) return error.message();
  return std::nullopt;
}

}  // namespace

void GtkDesktop::message_dialog(const MessageDialogSpec& spec, std::function<void(bool)> done) {
  GtkWindow* parent = platform_.dialog_parent();
  // The message is passed as the argument of "%s", so a percent sign in it is not read as a format
  // directive.
  GtkWidget* widget = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             message_type(spec.kind), GTK_BUTTONS_NONE, "%s", spec.message.c_str());
  GtkDialog* dialog = GTK_DIALOG(widget);
  std::string title = spec.title;
  // An empty title takes the parent window's title when there is a parent with one; otherwise the
  // dialog's title stays empty.
  if (title.empty() && parent && gtk_window_get_title(parent)) title = gtk_window_get_title(parent);
  gtk_window_set_title(GTK_WINDOW(widget), title.c_str());

  // This is the response counted as acceptance. Only YesNo changes it, to GTK_RESPONSE_YES.
  int accept = GTK_RESPONSE_OK;
  switch (spec.buttons) {
    case MessageButtons::Ok:
      add_button(dialog, "", "_OK", GTK_RESPONSE_OK);
      break;
    case MessageButtons::OkCustom:
      add_button(dialog, spec.ok_label, "_OK", GTK_RESPONSE_OK);
      break;
    case MessageButtons::OkCancel:
      add_button(dialog, "", "_Cancel", GTK_RESPONSE_CANCEL);
      add_button(dialog, "", "_OK", GTK_RESPONSE_OK);
      break;
    case MessageButtons::OkCancelCustom:
      add_button(dialog, spec.cancel_label, "_Cancel", GTK_RESPONSE_CANCEL);
      add_button(dialog, spec.ok_label, "_OK", GTK_RESPONSE_OK);
      break;
    case MessageButtons::YesNo:
      add_button(dialog, "", "_No", GTK_RESPONSE_NO);
      add_button(dialog, "", "_Yes", GTK_RESPONSE_YES);
      accept = GTK_RESPONSE_YES;
      break;
  }
  // Return means OK / Yes: it is the default response and holds the focus.
  gtk_dialog_set_default_response(dialog, accept);
  if (GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, accept)) gtk_widget_grab_focus(button);

  g_signal_connect_data(widget, "response", G_CALLBACK(on_message_response), new MessageDone(std::move(done)),
                        free_callback<MessageDone>, GConnectFlags(0));
  gtk_widget_show_all(widget);
  gtk_window_present(GTK_WINDOW(widget));
}

void GtkDesktop::file_dialog(const FileDialogSpec& spec,
                             std::function<void(std::optional<std::vector<std::string>>)> done) {
  // `save` wins over `directory`: a spec with both set opens a save chooser.
  GtkFileChooserAction action = spec.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : spec.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                 : GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title = spec.title;
  if (title.empty()) title = spec.save ? "Save File" : spec.directory ? "Open Folder" : "Open File";
  GtkFileChooserNative* native =
      gtk_file_chooser_native_new(title.c_str(), platform_.dialog_parent(), action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  // Multiple selection is allowed only when opening, never when saving.
  gtk_file_chooser_set_select_multiple(chooser, spec.multiple && !spec.save);
  if (spec.save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);

  // An existing folder opens the chooser in it. When saving, the chooser uses the path's folder if
  // that exists and suggests its last part. For example, "/home/a/report.txt" gives folder
  // "/home/a" and name "report.txt". When opening, an existing file is preselected; otherwise its
  // folder is used if that exists.
  if (!spec.default_path.empty()) {
    const std::string& path = spec.default_path;
    GCharPtr dir(g_path_get_dirname(path.c_str()));
    GCharPtr base(g_path_get_basename(path.c_str()));
    if (is_directory(path)) {
      gtk_file_chooser_set_current_folder(chooser, path.c_str());
    } else if (spec.save) {
      if (is_directory(dir.get())) gtk_file_chooser_set_current_folder(chooser, dir.get());
      gtk_file_chooser_set_current_name(chooser, base.get());
    } else if (exists(path)) {
      gtk_file_chooser_set_filename(chooser, path.c_str());
    } else if (is_directory(dir.get())) {
      gtk_file_chooser_set_current_folder(chooser, dir.get());
    }
  }

  // Filters are skipped when choosing a folder.
  if (!spec.directory) {
    for (const auto& filter : spec.filters) {
      GtkFileFilter* f = gtk_file_filter_new();
      gtk_file_filter_set_name(f, filter.name.c_str());
      for (const auto& ext : filter.extensions) gtk_file_filter_add_pattern(f, any_case_pattern(ext).c_str());
      gtk_file_chooser_add_filter(chooser, f);  // takes the floating reference
    }
  }

  // `done` moves to the heap here. free_callback deletes it when the handler is disconnected,
  // which happens on the unref in on_file_response.
  g_signal_connect_data(native, "response", G_CALLBACK(on_file_response), new FileDone(std::move(done)),
                        free_callback<FileDone>, GConnectFlags(0));
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));  // `native` keeps its reference until the response
}

std::optional<std::string> GtkDesktop::open_uri(const std::string& uri) {
  if (!uri.empty() && uri.front() == '/') {
    ErrorSlot error;
    GCharPtr file_uri(g_filename_to_uri(uri.c_str(), nullptr, error.out()));
    if (!file_uri) return error.message();
    return launch_default(file_uri.get());
  }
  return launch_default(uri);
}

std::optional<std::string> GtkDesktop::reveal_item(const std::string& path) {
  // A missing item is reported with the ENOENT text before any D-Bus work.
  if (!exists(path)) return os_error_text(ENOENT);
  auto file = GObjectPtr<GFile>::adopt(g_file_new_for_path(path.c_str()));
  GCharPtr uri(g_file_get_uri(file.get()));

  // The file manager shows the item selected in its folder, where one offers
  // that over D-Bus. Without a session bus nothing is started to find one.
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    ErrorSlot bus_error;
    auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, bus_error.out()));
    // If no session bus connection can be made, the code falls through to opening the folder.
    if (bus) {
      const char* uris[] = {uri.get(), nullptr};
      ErrorSlot call_error;
      // This is a synchronous call with a 3000 ms timeout, so it can block the calling thread that
      // long. The second argument, the startup id, is empty. Any failed call falls through to
      // opening the folder.
      GVariant* reply = g_dbus_connection_call_sync(
          bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
          "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr,
          call_error.out());
      if (reply) {
        g_variant_unref(reply);
        return std::nullopt;
      }
    }
  }
  // Otherwise open the folder that holds it.
  auto parent = GObjectPtr<GFile>::adopt(g_file_get_parent(file.get()));
  GCharPtr folder(g_file_get_uri(parent ? parent.get() : file.get()));
  return launch_default(folder.get());
}

// By the name alone, as the web view types a file it is given: the
// shared MIME database's guess.
std::string GtkDesktop::content_type(const std::string& path) {
  // No file data is read, and the uncertain flag is ignored. The answer is empty when no type or
  // MIME type is found.
  gboolean uncertain = FALSE;
  GCharPtr guessed(g_content_type_guess(path.c_str(), nullptr, 0, &uncertain));
  if (!guessed) return {};
  GCharPtr mime(g_content_type_get_mime_type(guessed.get()));
  return mime ? std::string(mime.get()) : std::string();
}

}  // namespace shell::platform::gtk

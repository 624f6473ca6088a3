// Dialogs, the opener (addresses and file-manager reveal) on GTK/GIO.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "lib/log.hpp"
#include "lib/paths.hpp"
#include "lib/text.hpp"
#include "platform/linux/linux_shell.hpp"

namespace nibora::linux_platform {

namespace {

// Carries one dialog from the call that shows it to on_dialog_response, which takes ownership and
// frees it. The filters are copied because the caller's options may be gone by the time the user
// answers.
struct DialogCall {
  PathChosen done;
  std::vector<FileFilter> filters;
  bool save = false;
};

// Automation mode only: tests answer the dialogs through the environment, since WebDriver
// cannot drive native dialogs. An empty value answers as a cancelled dialog.
std::optional<std::optional<std::string>> automation_answer(const char* variable) {
  // There are three outcomes: an unset variable gives an empty outer optional and the native
  // dialog is shown, an empty value gives a present but empty answer, and "/tmp/a.pdf" gives that
  // path.
  const char* value = std::getenv(variable);
  if (!value) return std::nullopt;
  if (!*value) return std::optional<std::string>{};
  return std::optional<std::string>{value};
}

// A name typed without an extension gets the filter's, as the system dialogs of other platforms do.
std::string with_filter_extension(std::string path, const std::vector<FileFilter>& filters) {
  // The first extension of the first filter decides: with "pdf" there, "/tmp/report" becomes
  // "/tmp/report.pdf". A path that already has an extension, or a dialog without filters, is left
  // as it is.
  if (!extension_of(path) && !filters.empty() && !filters.front().extensions.empty()) {
    path += "." + filters.front().extensions.front();
  }
  return path;
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) gtk_file_filter_add_suffix(filter, ext.c_str());
    gtk_file_chooser_add_filter(chooser, filter);
    // The chooser holds its own reference to the filter, so the one from gtk_file_filter_new is
    // dropped here.
    g_object_unref(filter);
  }
}

// Shared end of both dialogs: it turns the response into an optional path and hands that to the
// caller. Cancelling, or choosing something that has no local path, leaves the path empty.
void on_dialog_response(GtkNativeDialog* dialog, int response, gpointer data) {
  std::unique_ptr<DialogCall> call(static_cast<DialogCall*>(data));
  std::optional<std::string> path;
  if (response == GTK_RESPONSE_ACCEPT) {
    GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
    if (file) {
      if (char* p = g_file_get_path(file)) {
        // Only a name for saving may be completed; a file being opened must keep the exact path
        // that was chosen.
        path = call->save ? with_filter_extension(p, call->filters) : std::string(p);
        g_free(p);
      }
      g_object_unref(file);
    }
  }
  // A native dialog belongs to the code that created it, so this reference has to be dropped here
  // once the path has been read.
  g_object_unref(dialog);
  call->done(std::move(path), {});
}

// Takes ownership of the error and frees it, so callers must not touch it afterwards. Errors that
// came over D-Bus lose their remote error-name prefix to leave readable text.
std::string gerror_text(GError* error) {
  if (!error) return "unknown error";
  g_dbus_error_strip_remote_error(error);
  std::string text = error->message;
  g_error_free(error);
  return text;
}

struct RevealCall {
  std::string folder_uri;
  Done done;
};

// Takes ownership of the call and frees it on both paths. An empty text passed to the callback
// means success.
void open_folder_instead(RevealCall* call) {
  std::unique_ptr<RevealCall> owned(call);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(call->folder_uri.c_str(), nullptr, &error)) {
    call->done(gerror_text(error));
    return;
  }
  call->done({});
}

}  // namespace

void LinuxShell::open_dialog(const DialogOptions& options, PathChosen done) {
  if (options_.automation) {
    if (auto answer = automation_answer("NIBORA_TEST_OPEN_PATH")) {
      // The callback runs before open_dialog returns here, whereas with a real dialog it runs
      // later from the main loop.
      done(*answer, {});
      return;
    }
  }
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(options.title.empty() ? nullptr : options.title.c_str(), window_,
                                  GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), FALSE);
  add_filters(GTK_FILE_CHOOSER(dialog), options.filters);
  auto* call = new DialogCall{std::move(done), options.filters, false};
  // From here the response handler owns the call; nothing else frees it.
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), call);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void LinuxShell::save_dialog(const DialogOptions& options, PathChosen done) {
  if (options_.automation) {
    if (auto answer = automation_answer("NIBORA_TEST_SAVE_PATH")) {
      done(*answer, {});
      return;
    }
  }
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(options.title.empty() ? nullptr : options.title.c_str(), window_,
                                  GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  add_filters(GTK_FILE_CHOOSER(dialog), options.filters);
  if (options.default_path && !options.default_path->empty()) {
    const std::string& given = *options.default_path;
    // "/home/me/a.pdf" splits into the folder "/home/me" and the name "a.pdf". A bare "a.pdf" sets
    // only the name, and "/home/me/" sets only the folder.
    const auto slash = given.find_last_of('/');
    if (slash != std::string::npos) {
      // For "/a.pdf" the slash is at 0 and the part before it would be empty, so the root folder
      // is named outright.
      GFile* folder = g_file_new_for_path(slash == 0 ? "/" : given.substr(0, slash).c_str());
      // A folder that no longer exists leaves the dialog in its own default folder.
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder, nullptr);
      g_object_unref(folder);
    }
    const std::string name = slash == std::string::npos ? given : given.substr(slash + 1);
    if (!name.empty()) gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), name.c_str());
  }
  auto* call = new DialogCall{std::move(done), options.filters, true};
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), call);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void LinuxShell::open_url(const std::string& url, Done done) {
  // The callback moves to the heap because the launch finishes after this method has returned; the
  // completion lambda takes it back and frees it.
  auto* call = new Done(std::move(done));
  g_app_info_launch_default_for_uri_async(
      url.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> done(static_cast<Done*>(data));
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
          (*done)(gerror_text(error));
          return;
        }
        (*done)({});
      },
      call);
}

void LinuxShell::reveal_file(const std::string& path, Done done) {
  struct stat st {};
  // A missing file is reported at once, since the fallback would otherwise open the folder and
  // report success.
  if (::stat(path.c_str(), &st) != 0) {
    done(os_error_text(errno));
    return;
  }
  GFile* file = g_file_new_for_path(path.c_str());
  GFile* parent = g_file_get_parent(file);
  char* file_uri = g_file_get_uri(file);
  // The root folder has no parent, so it stands in as its own folder.
  char* folder_uri = parent ? g_file_get_uri(parent) : g_file_get_uri(file);
  auto* call = new RevealCall{folder_uri, std::move(done)};
  g_free(folder_uri);
  if (parent) g_object_unref(parent);
  g_object_unref(file);

  // Without a bus connection the file manager cannot be asked to select the file, which leaves
  // opening the folder.
  GDBusConnection* bus = app_ ? g_application_get_dbus_connection(G_APPLICATION(app_)) : nullptr;
  if (!bus) {
    g_free(file_uri);
    open_folder_instead(call);
    return;
  }
  // Select the file in the file manager; where no file manager offers that, open its folder.
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  // The builder copies the string, so file_uri can be freed straight after.
  g_variant_builder_add(&uris, "s", file_uri);
  g_free(file_uri);
  g_dbus_connection_call(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
      g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* call = static_cast<RevealCall*>(data);
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply) {
          g_variant_unref(reply);
          std::unique_ptr<RevealCall> owned(call);
          call->done({});
          return;
        }
        // The failed call, which includes no answer within 5000 ms, is not reported; the caller
        // hears only how opening the folder went.
        g_clear_error(&error);
        open_folder_instead(call);
      },
      call);
}

}  // namespace nibora::linux_platform

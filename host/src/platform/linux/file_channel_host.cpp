/*
 * Installs a web-process extension from bytes inside the executable and serves the file requests
 * it sends as WebKit user messages. install writes the library into a new private folder and
 * points the context at it; attach connects a view's messages to handle. There a request is
 * checked for its name, the view's origin and its parameter type, the file work goes to the worker
 * pool, and the reply is posted back to the main thread. A save takes two requests: the begin
 * reply carries a token and a descriptor, and the commit brings the token back.
 */
#include "platform/linux/file_channel_host.hpp"

#include <gio/gunixfdlist.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "lib/config.hpp"
#include "lib/file_channel_rules.hpp"
#include "lib/log.hpp"
#include "lib/private_files.hpp"
#include "lib/text.hpp"

// The extension's library, built beside the executable and carried inside it (file_channel_blob.S),
// so the one file that a package or an update installs always brings its own matching extension.
extern "C" const unsigned char nibora_file_channel_library[];
extern "C" const unsigned char nibora_file_channel_library_end[];

namespace nibora::linux_platform {

namespace {

namespace channel = file_channel;
constexpr std::string_view kTarget = "nibora_desktop_lib::file_channel";
constexpr std::string_view kFolderPrefix = "file-channel-";

WebKitUserMessage* failed(const FileChannel::Refusal& refusal) {
  return webkit_user_message_new(channel::kFailed.data(),
                                 g_variant_new("(us)", static_cast<guint32>(refusal.status), refusal.text.c_str()));
}

// Builds a reply that carries an open file. Takes over params, a floating variant: the message
// consumes it, and on failure it is sunk and released here.
WebKitUserMessage* with_fd(const char* name, GVariant* params, Fd fd) {
  GUnixFDList* list = g_unix_fd_list_new();
  GError* error = nullptr;
  // The list keeps its own duplicate; ours closes with `fd`.
  if (g_unix_fd_list_append(list, fd.get(), &error) < 0) {
    g_object_unref(list);
    g_variant_unref(g_variant_ref_sink(params));
    FileChannel::Refusal refusal{500, error ? error->message : "cannot pass the file"};
    g_clear_error(&error);
    return failed(refusal);
  }
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(name, params, list);
  g_object_unref(list);
  return message;
}

// Ends a request: the reference dropped here is the one handle took, so each path after that has
// to come here exactly once.
void reply(WebKitUserMessage* message, WebKitUserMessage* answer) {
  webkit_user_message_send_reply(message, answer);
  g_object_unref(message);
}

// write may take only part of the data: of 10 bytes it may accept 4, and the loop goes on with the
// remaining 6 from data + 4. On false, errno holds the reason, which install logs.
bool write_all(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// Reads the pid out of the names that install gives: file-channel-1234-a1B2c3 leaves 1234-a1B2c3
// after the prefix, the dash is at 4 and the pid is 1234. Names without a number there are left
// alone.
void remove_stale_extension_folders(const std::filesystem::path& parent) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(parent, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kFolderPrefix, 0) != 0) continue;
    const std::string rest = name.substr(kFolderPrefix.size());
    const auto dash = rest.find('-');
    if (dash == std::string::npos || dash == 0) continue;
    pid_t pid = 0;
    try {
      pid = static_cast<pid_t>(std::stol(rest.substr(0, dash)));
    } catch (const std::exception&) {
      continue;
    }
    // Signal 0 only asks whether the process exists. EPERM means it lives under another user, so
    // only ESRCH allows removal; 0 and negative numbers are skipped because kill would address
    // process groups with them. A number in use again keeps its old folder until a later start.
    if (pid <= 0 || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
    std::filesystem::remove_all(entry.path(), ec);
  }
}

FileChannelHost::FileChannelHost(const Router& router, WorkerPool& workers, PostMain post_main,
                                 std::vector<std::string> origins)
    : channel_(router), workers_(workers), post_main_(std::move(post_main)), origins_(std::move(origins)) {}

FileChannelHost::~FileChannelHost() {
  if (folder_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

void FileChannelHost::install(WebKitWebContext* context) {
  const std::filesystem::path parent = std::filesystem::path(g_get_user_runtime_dir()) / std::string(config::kAppId);
  if (const int error = ensure_private_folder(parent)) {
    log_to(Level::Warn, kTarget, "the file channel is off: " + os_error_text(error));
    return;
  }
  remove_stale_extension_folders(parent);
  // A fresh folder only this process writes to (0700), and the library in it created anew (0600).
  std::string pattern = (parent / (std::string(kFolderPrefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
  if (!g_mkdtemp_full(pattern.data(), 0700)) {
    log_to(Level::Warn, kTarget, "the file channel is off: " + os_error_text(errno));
    return;
  }
  // g_mkdtemp_full has replaced the six X in pattern with the name's real ending.
  const std::filesystem::path folder(pattern);
  const std::filesystem::path library = folder / std::string(channel::kLibraryName);
  Fd fd(::open(library.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  const auto size = static_cast<std::size_t>(nibora_file_channel_library_end - nibora_file_channel_library);
  // release gives up the descriptor so that fd does not close it a second time; close is checked
  // because a write error can show up only there.
  if (fd.get() < 0 || !write_all(fd.get(), nibora_file_channel_library, size) || ::close(fd.release()) != 0) {
    log_to(Level::Warn, kTarget, "the file channel is off: " + os_error_text(errno));
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return;
  }
  // Set only once the library is complete, so the destructor has nothing to remove after a failed
  // install.
  folder_ = folder;
  webkit_web_context_set_web_process_extensions_directory(context, folder_.c_str());
  std::vector<const char*> origins;
  for (const auto& origin : origins_) origins.push_back(origin.c_str());
  webkit_web_context_set_web_process_extensions_initialization_user_data(
      context, g_variant_new_strv(origins.data(), static_cast<gssize>(origins.size())));
  // The web process runs in a sandbox that sees only the folders it is given.
  webkit_web_context_add_path_to_sandbox(context, folder_.c_str(), TRUE);
}

void FileChannelHost::attach(WebKitWebView* view) {
  g_signal_connect(view, "user-message-received",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitUserMessage* message, gpointer self) -> gboolean {
                     return static_cast<FileChannelHost*>(self)->handle(v, message) ? TRUE : FALSE;
                   }),
                   this);
  // A web process that went away leaves its unfinished saves behind; their temporary files go.
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
                     static_cast<FileChannelHost*>(self)->channel_.discard_pending();
                   }),
                   this);
}

bool FileChannelHost::handle(WebKitWebView* view, WebKitUserMessage* message) {
  const std::string_view name = webkit_user_message_get_name(message);
  if (name != channel::kReadPdf && name != channel::kWriteBegin && name != channel::kWriteCommit) return false;
  // The reply may be made after this handler has returned, so the message needs a reference; reply
  // drops it. name also points into the message.
  g_object_ref(message);
  // The extension offers the channel only to the app's main frame; the view must show the app too.
  const char* uri = webkit_web_view_get_uri(view);
  bool allowed = false;
  for (const auto& origin : origins_) allowed = allowed || channel::frame_may_use(uri ? uri : "", true, origin);
  if (!allowed) {
    log_to(Level::Warn, kTarget, std::string("refused a file call from ") + (uri ? uri : "(none)"));
    reply(message, failed({403, "This origin may not call the host"}));
    return true;
  }
  GVariant* params = webkit_user_message_get_parameters(message);
  auto bad = [&] {
    reply(message, failed({400, "invalid file channel message"}));
    return true;
  };
  // The file work runs on the blocking pool; replies are made on the main thread.
  if (name == channel::kReadPdf) {
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE_STRING)) return bad();
    std::string args = g_variant_get_string(params, nullptr);
    // The job holds this as a plain pointer, so the host has to outlive the jobs it has queued.
    // The main-thread part uses only the message and the result.
    workers_.submit([this, message, args = std::move(args)] {
      // Shared because std::function needs a copyable closure, while the result holds a descriptor
      // that is moved out.
      auto opened =
          std::make_shared<std::variant<FileChannel::OpenedPdf, FileChannel::Refusal>>(channel_.open_pdf(args));
      post_main_([message, opened] {
        if (opened->index() == 1) return reply(message, failed(std::get<1>(*opened)));
        auto& file = std::get<0>(*opened);
        reply(message, with_fd(channel::kOk.data(), g_variant_new("(tt)", file.size, file.limit), std::move(file.fd)));
      });
    });
    return true;
  }
  if (name == channel::kWriteBegin) {
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE_STRING)) return bad();
    std::string x_path = g_variant_get_string(params, nullptr);
    workers_.submit([this, message, x_path = std::move(x_path)] {
      auto begun =
          std::make_shared<std::variant<FileChannel::BegunWrite, FileChannel::Refusal>>(channel_.begin_write(x_path));
      post_main_([message, begun] {
        if (begun->index() == 1) return reply(message, failed(std::get<1>(*begun)));
        auto& write = std::get<0>(*begun);
        reply(message, with_fd(channel::kOk.data(), g_variant_new("(t)", write.token), std::move(write.fd)));
      });
    });
    return true;
  }
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(tit)"))) return bad();
  guint64 token = 0;
  gint32 error = 0;
  guint64 written = 0;
  // The token is the one from the begin reply. A non-zero error is not handled here but passed on,
  // so commit_write decides the outcome.
  g_variant_get(params, "(tit)", &token, &error, &written);
  workers_.submit([this, message, token, error, written] {
    // commit_write fills this on the worker; it is read only when there is no refusal.
    auto sha256 = std::make_shared<std::string>();
    auto refused = std::make_shared<std::optional<FileChannel::Refusal>>(
        channel_.commit_write(token, error, written, sha256.get()));
    post_main_([message, refused, sha256] {
      reply(message, *refused ? failed(**refused)
                              : webkit_user_message_new(channel::kOk.data(), g_variant_new("(s)", sha256->c_str())));
    });
  });
  return true;
}

}  // namespace nibora::linux_platform

// The web process's half of the file channel (see lib/file_channel_rules.hpp). WebKit loads this
// library into each web process; it gives the app's main frame two functions that move document
// bytes through file descriptors the host opened, instead of through the page's loader, which
// carries an answer in 8 KiB pieces.
#include <gio/gunixfdlist.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <webkit/webkit-web-process-extension.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <system_error>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "lib/file_channel_rules.hpp"
#include "lib/file_writes.hpp"
#include "lib/sha256.hpp"
#include "web_process_memory.hpp"

namespace {

namespace channel = nibora::file_channel;
using nibora::hash_file_start;
using nibora::Sha256;

WebKitWebProcessExtension* extension = nullptr;
std::vector<std::string> allowed_origins;

// One call of the page waiting for the host.
struct Call {
  guint64 page_id = 0;
  JSCValue* resolve = nullptr;
  JSCValue* reject = nullptr;
  JSCValue* bytes = nullptr;  // the buffer being read into, or a save's bytes, kept alive until done
  gsize size = 0;             // their length when the page called
  std::string sha256;         // a save's: the host's digest of what was written (lower-case hexadecimal)
  ~Call() {
    g_clear_object(&resolve);
    g_clear_object(&reject);
    g_clear_object(&bytes);
  }
};

void settle_failed(Call* call, unsigned status, const char* text) {
  JSCContext* context = jsc_value_get_context(call->reject);
  JSCValue* reason = jsc_value_new_object(context, nullptr, nullptr);
  JSCValue* status_value = jsc_value_new_number(context, status);
  JSCValue* message = jsc_value_new_string(context, text);
  jsc_value_object_set_property(reason, "status", status_value);
  jsc_value_object_set_property(reason, "message", message);
  JSCValue* result = jsc_value_function_call(call->reject, JSC_TYPE_VALUE, reason, G_TYPE_NONE);
  g_clear_object(&result);
  g_object_unref(message);
  g_object_unref(status_value);
  g_object_unref(reason);
  delete call;
}

void settle(Call* call, JSCValue* value) {
  JSCValue* result = jsc_value_function_call(call->resolve, JSC_TYPE_VALUE, value, G_TYPE_NONE);
  g_clear_object(&result);
  delete call;
}

// A reply "failed" (u status, s text) settles the call; true when it did.
bool settled_by_failure(Call* call, WebKitUserMessage* reply) {
  if (std::strcmp(webkit_user_message_get_name(reply), channel::kFailed.data()) != 0) return false;
  GVariant* params = webkit_user_message_get_parameters(reply);
  guint32 status = 500;
  const char* text = "The host refused the call";
  if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) g_variant_get(params, "(u&s)", &status, &text);
  settle_failed(call, status, text);
  return true;
}

// The host's reply, or nothing after settling the call with the failure.
WebKitUserMessage* finish_send(GObject* source, GAsyncResult* result, Call* call) {
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  if (!reply) {
    settle_failed(call, 500, error ? error->message : "The host did not answer");
    g_clear_error(&error);
    return nullptr;
  }
  if (settled_by_failure(call, reply)) {
    g_object_unref(reply);
    return nullptr;
  }
  return reply;
}

int take_fd(WebKitUserMessage* reply) {
  GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
  if (!fds || g_unix_fd_list_get_length(fds) != 1) return -1;
  return g_unix_fd_list_get(fds, 0, nullptr);
}

bool send(Call* call, WebKitUserMessage* message, GAsyncReadyCallback done) {
  WebKitWebPage* page = webkit_web_process_extension_get_page(extension, call->page_id);
  if (!page) return false;
  webkit_web_page_send_message_to_view(page, message, nullptr, done, call);
  return true;
}

// ---- read_pdf: the host opens the file, this process reads it once into the page's memory ----

// The page gets an ArrayBuffer made by the engine (memory from outside the engine's own heap is
// refused in a web process), and worker threads read the file straight into it: nothing else can
// reach the buffer before the call settles. Reading (not mapping the file) means a file changed or
// cut short later can never fault the page.
struct ReadJob {
  int fd = -1;
  char* data = nullptr;
  std::uint64_t size = 0;
  int error = 0;
  bool changed = false;
  struct stat before {};  // the file as reading began
  timespec started{};     // when reading began (the wall clock, as the file's times)
};

constexpr std::size_t kPiece = 4 * 1024 * 1024;

// Reads [from, to) of the file into the same place of `data`; an errno, or -1 when the file ended early.
int read_range(int fd, char* data, std::uint64_t from, std::uint64_t to) {
  while (from < to) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, kPiece));
    const ssize_t n = ::pread(fd, data + from, want, static_cast<off_t>(from));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return -1;
    from += static_cast<std::uint64_t>(n);
  }
  return 0;
}

// Most of a read's time is the kernel filling fresh pages of the buffer and copying into them; on
// a large file each processor (up to four) fills its own share of the buffer.
void read_in_thread(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* job = static_cast<ReadJob*>(data);
  if (::fstat(job->fd, &job->before) != 0) {
    job->error = errno;
    g_task_return_boolean(task, TRUE);
    return;
  }
  ::clock_gettime(CLOCK_REALTIME, &job->started);
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  const std::uint64_t parts = job->size < 8 * kPiece ? 1 : std::min<unsigned>(processors, 4);
  // Parts of whole pieces of the file.
  const std::uint64_t step = ((job->size / parts) + kPiece - 1) / kPiece * kPiece;
  std::vector<int> results(parts, 0);
  std::vector<std::thread> helpers;
  for (std::uint64_t i = 1; i < parts; i++) {
    const std::uint64_t from = std::min(job->size, i * step);
    const std::uint64_t to = i + 1 == parts ? job->size : std::min(job->size, (i + 1) * step);
    auto read_part = [job, from, to, &result = results[i]] { result = read_range(job->fd, job->data, from, to); };
    try {
      helpers.emplace_back(read_part);
    } catch (const std::system_error&) {
      read_part();  // no thread to spare: this one reads the part
    }
  }
  results[0] = read_range(job->fd, job->data, 0, std::min(job->size, parts == 1 ? job->size : step));
  for (auto& helper : helpers) helper.join();

  for (const int result : results) {
    if (result > 0 && job->error == 0) job->error = result;
    if (result < 0) job->changed = true;
  }
  if (job->error == 0) {
    // The file as it was opened: one that was cut short or grew meanwhile is read again by the user.
    char extra = 0;
    ssize_t n;
    do n = ::pread(job->fd, &extra, 1, static_cast<off_t>(job->size));
    while (n < 0 && errno == EINTR);
    job->changed = job->changed || n > 0 || static_cast<std::uint64_t>(job->before.st_size) != job->size;
  }
  g_task_return_boolean(task, TRUE);
}

// ---- the digest of a file read: taken after the page has its bytes, off the read's path ----

// The SHA-256 of what the page was given lets a later save append to the file on the disk, which the
// host checks against it. It is taken from the file again, behind everything else the processors
// have to do, and given only when the file provably stayed the same (file_channel::digest_vouched);
// otherwise the page takes the digest itself if a save needs it.
struct DigestJob {
  int fd = -1;
  std::uint64_t size = 0;
  struct stat before {};
  timespec started{};
  JSCValue* resolve = nullptr;
  std::string sha256;  // empty: no digest, the promise settles with null

  void answer() const {
    JSCContext* context = jsc_value_get_context(resolve);
    JSCValue* value = sha256.empty() ? jsc_value_new_null(context) : jsc_value_new_string(context, sha256.c_str());
    JSCValue* result = jsc_value_function_call(resolve, JSC_TYPE_VALUE, value, G_TYPE_NONE);
    g_clear_object(&result);
    g_object_unref(value);
  }
  ~DigestJob() {
    if (fd >= 0) ::close(fd);
    g_clear_object(&resolve);
  }
};

void take_digest(DigestJob* job) {
  // The lowest priority: the page's own work (parsing, drawing) goes first.
  sched_param lowest{};
  if (::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &lowest) != 0) ::setpriority(PRIO_PROCESS, 0, 19);
  Sha256 sha;
  struct stat after {};
  if (hash_file_start(job->fd, job->size, sha) == 0 && ::fstat(job->fd, &after) == 0 &&
      channel::digest_vouched(job->before, after, job->started)) {
    job->sha256 = sha.hex().value_or("");
  }
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        static_cast<DigestJob*>(data)->answer();
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer data) { delete static_cast<DigestJob*>(data); });
}

// A promise of the digest of the file `job` read; null when it cannot be vouched for.
JSCValue* start_digest(JSCContext* context, const ReadJob& read) {
  auto* job = new DigestJob();
  JSCValue* promise = jsc_value_new_promise(
      context,
      [](JSCValue* resolve, JSCValue*, gpointer data) {
        static_cast<DigestJob*>(data)->resolve = JSC_VALUE(g_object_ref(resolve));
      },
      job);
  job->fd = ::fcntl(read.fd, F_DUPFD_CLOEXEC, 0);
  job->size = read.size;
  job->before = read.before;
  job->started = read.started;
  if (job->fd >= 0) {
    try {
      std::thread(take_digest, job).detach();
      return promise;
    } catch (const std::system_error&) {
    }
  }
  // No descriptor or no thread to spare: no digest.
  job->answer();
  delete job;
  return promise;
}

void read_done(GObject*, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<Call*>(data);
  auto* job = static_cast<ReadJob*>(g_task_get_task_data(G_TASK(result)));
  if (job->error != 0) {
    settle_failed(call, 500, channel::os_error_text(job->error).c_str());
  } else if (job->changed) {
    settle_failed(call, 500, channel::kChangedWhileReadText.data());
  } else {
    // {bytes, sha256: a promise of the digest, or null}
    JSCContext* context = jsc_value_get_context(call->resolve);
    JSCValue* answer = jsc_value_new_object(context, nullptr, nullptr);
    jsc_value_object_set_property(answer, "bytes", call->bytes);
    JSCValue* digest = start_digest(context, *job);
    jsc_value_object_set_property(answer, "sha256", digest);
    g_object_unref(digest);
    settle(call, answer);
    g_object_unref(answer);
  }
}

void read_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<Call*>(data);
  WebKitUserMessage* reply = finish_send(source, result, call);
  if (!reply) return;
  GVariant* params = webkit_user_message_get_parameters(reply);
  const int fd = take_fd(reply);
  guint64 size = 0;
  guint64 limit = 0;
  const bool valid = fd >= 0 && params && g_variant_is_of_type(params, G_VARIANT_TYPE("(tt)"));
  if (valid) g_variant_get(params, "(tt)", &size, &limit);
  g_object_unref(reply);
  if (!valid || size > limit) {
    if (fd >= 0) ::close(fd);
    settle_failed(call, 500, "The host answered without the file");
    return;
  }
  JSCContext* context = jsc_value_get_context(call->resolve);
  JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, static_cast<gsize>(size));
  JSCValue* buffer = array ? jsc_value_typed_array_get_buffer(array) : nullptr;
  g_clear_object(&array);
  gsize length = 0;
  void* bytes = buffer ? jsc_value_array_buffer_get_data(buffer, &length) : nullptr;
  if (!buffer || length != size || (!bytes && size != 0)) {
    g_clear_object(&buffer);
    jsc_context_clear_exception(context);
    ::close(fd);
    settle_failed(call, 500, channel::os_error_text(ENOMEM).c_str());
    return;
  }
  call->bytes = buffer;  // kept alive (and out of the page's reach) until the call settles
  auto* job = new ReadJob();
  job->fd = fd;
  job->data = static_cast<char*>(bytes);
  job->size = size;
  GTask* task = g_task_new(nullptr, nullptr, read_done, call);
  g_task_set_task_data(task, job, [](gpointer p) {
    auto* j = static_cast<ReadJob*>(p);
    ::close(j->fd);
    delete j;
  });
  g_task_run_in_thread(task, read_in_thread);
  g_object_unref(task);
}

// ---- write_file: the host opens the temporary file, this process writes the page's bytes ----

const void* bytes_of(JSCValue* value, gsize* size) {
  if (jsc_value_is_array_buffer(value)) return jsc_value_array_buffer_get_data(value, size);
  if (jsc_value_is_typed_array(value)) {
    *size = jsc_value_typed_array_get_size(value);
    gsize elements = 0;
    return jsc_value_typed_array_get_data(value, &elements);
  }
  *size = 0;
  return nullptr;
}

void commit_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<Call*>(data);
  WebKitUserMessage* reply = finish_send(source, result, call);
  if (!reply) return;
  // {size, sha256} of what was written (the host took the digest of the file as it flushed it); a
  // later save may append to the file.
  GVariant* params = webkit_user_message_get_parameters(reply);
  if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(s)"))) {
    const char* sha256 = nullptr;
    g_variant_get(params, "(&s)", &sha256);
    call->sha256 = sha256;
  }
  g_object_unref(reply);
  JSCContext* context = jsc_value_get_context(call->resolve);
  JSCValue* answer = jsc_value_new_object(context, nullptr, nullptr);
  JSCValue* size = jsc_value_new_number(context, static_cast<double>(call->size));
  jsc_value_object_set_property(answer, "size", size);
  g_object_unref(size);
  if (!call->sha256.empty()) {
    JSCValue* digest = jsc_value_new_string(context, call->sha256.c_str());
    jsc_value_object_set_property(answer, "sha256", digest);
    g_object_unref(digest);
  }
  settle(call, answer);
  g_object_unref(answer);
}

void begin_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<Call*>(data);
  WebKitUserMessage* reply = finish_send(source, result, call);
  if (!reply) return;
  GVariant* params = webkit_user_message_get_parameters(reply);
  const int fd = take_fd(reply);
  if (fd < 0 || !params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(t)"))) {
    if (fd >= 0) ::close(fd);
    g_object_unref(reply);
    settle_failed(call, 500, "The host answered without the file");
    return;
  }
  guint64 token = 0;
  g_variant_get(params, "(t)", &token);
  g_object_unref(reply);
  // Written here, at once: the page cannot take the buffer away while this runs.
  int error = 0;
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(bytes_of(call->bytes, &size));
  guint64 written = 0;
  if (size != call->size || (!bytes && size != 0)) {
    error = EINVAL;  // the buffer was detached or resized meanwhile
  } else {
    while (written < size) {
      const ssize_t n = ::write(fd, bytes + written, std::min<gsize>(size - written, nibora::kWritePieceBytes));
      if (n < 0) {
        if (errno == EINTR) continue;
        error = errno;
        break;
      }
      written += static_cast<guint64>(n);
    }
  }
  ::close(fd);
  g_clear_object(&call->bytes);
  WebKitUserMessage* commit =
      webkit_user_message_new(channel::kWriteCommit.data(), g_variant_new("(tit)", token, error, written));
  if (!send(call, commit, commit_reply)) settle_failed(call, 500, "The page went away");
}

// ---- the functions the page calls ----

JSCValue* new_promise(JSCContext* context, Call* call) {
  return jsc_value_new_promise(
      context,
      [](JSCValue* resolve, JSCValue* reject, gpointer data) {
        auto* c = static_cast<Call*>(data);
        c->resolve = JSC_VALUE(g_object_ref(resolve));
        c->reject = JSC_VALUE(g_object_ref(reject));
      },
      call);
}

// A call of the page: its promise, settled at once with `status` and `text` when `refusal` says so,
// otherwise once the host has answered the message `name` carrying `text_argument`.
struct Refusal {
  unsigned status = 0;
  const char* text = nullptr;
};

JSCValue* start_call(JSCValue* any, gpointer data, Refusal refusal, std::string_view name, JSCValue* text_argument,
                     GAsyncReadyCallback done, JSCValue* bytes = nullptr) {
  JSCContext* context = jsc_value_get_context(any);
  auto* call = new Call();
  call->page_id = *static_cast<guint64*>(data);
  JSCValue* promise = new_promise(context, call);
  if (refusal.text) {
    settle_failed(call, refusal.status, refusal.text);
    return promise;
  }
  if (bytes) {
    bytes_of(bytes, &call->size);
    call->bytes = JSC_VALUE(g_object_ref(bytes));
  }
  char* text = jsc_value_to_string(text_argument);
  WebKitUserMessage* message = webkit_user_message_new(name.data(), g_variant_new_take_string(text));
  if (!send(call, message, done)) settle_failed(call, 500, "The page went away");
  return promise;
}

JSCValue* read_pdf(JSCValue* args, gpointer data) {
  Refusal refusal;
  if (!jsc_value_is_string(args))
    refusal = {400, "invalid args for command `read_pdf`: the arguments must be a JSON object"};
  return start_call(args, data, refusal, channel::kReadPdf, args, read_reply);
}

JSCValue* write_file(JSCValue* x_path, JSCValue* bytes, gpointer data) {
  Refusal refusal;
  if (!jsc_value_is_array_buffer(bytes) && !jsc_value_is_typed_array(bytes))
    refusal = {500, "Expected the file's bytes"};
  else if (!jsc_value_is_string(x_path))
    refusal = {500, "No path"};
  return start_call(x_path, data, refusal, channel::kWriteBegin, x_path, begin_reply, bytes);
}

bool frame_allowed(WebKitFrame* frame) {
  const char* uri = webkit_frame_get_uri(frame);
  if (!uri) return false;
  for (const auto& origin : allowed_origins) {
    if (channel::frame_may_use(uri, webkit_frame_is_main_frame(frame), origin)) return true;
  }
  return false;
}

void define_functions(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (world != webkit_script_world_get_default() || !frame_allowed(frame)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* files = jsc_value_new_object(context, nullptr, nullptr);
  auto page_id = [page] { return static_cast<gpointer>(new guint64(webkit_web_page_get_id(page))); };
  auto free_id = [](gpointer p) { delete static_cast<guint64*>(p); };
  JSCValue* read = jsc_value_new_function(context, "readPdf", G_CALLBACK(read_pdf), page_id(), free_id, JSC_TYPE_VALUE,
                                          1, JSC_TYPE_VALUE);
  JSCValue* write = jsc_value_new_function(context, "writeFile", G_CALLBACK(write_file), page_id(), free_id,
                                           JSC_TYPE_VALUE, 2, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  // Read-only and fixed, so no other script of the page can put itself in their place.
  const auto fixed = static_cast<JSCValuePropertyFlags>(JSC_VALUE_PROPERTY_ENUMERABLE);
  jsc_value_object_define_property_data(files, "readPdf", fixed, read);
  jsc_value_object_define_property_data(files, "writeFile", fixed, write);
  JSCValue* global = jsc_context_get_global_object(context);
  jsc_value_object_define_property_data(global, "__NIBORA_FILES__", static_cast<JSCValuePropertyFlags>(0), files);
  JSCValue* freeze = jsc_context_evaluate(context, "Object.freeze", -1);
  JSCValue* frozen = jsc_value_function_call(freeze, JSC_TYPE_VALUE, files, G_TYPE_NONE);
  g_clear_object(&frozen);
  g_clear_object(&freeze);
  g_object_unref(global);
  g_object_unref(write);
  g_object_unref(read);
  g_object_unref(files);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize_with_user_data(WebKitWebProcessExtension* self,
                                                                                       const GVariant* user_data) {
  extension = self;
  nibora::return_freed_memory_promptly();
  // The host names the origins that may use the channel; without them nothing is offered.
  auto* data = const_cast<GVariant*>(user_data);
  if (!data || !g_variant_is_of_type(data, G_VARIANT_TYPE_STRING_ARRAY)) return;
  GVariantIter iter;
  const char* origin = nullptr;
  g_variant_iter_init(&iter, data);
  while (g_variant_iter_next(&iter, "&s", &origin)) allowed_origins.emplace_back(origin);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(define_functions), nullptr);
}

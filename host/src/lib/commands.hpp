// The command channel between the interface and the host — every operation in one place.
//
// Transport: the page calls
//   fetch('ipc://localhost/<command>', {method: 'POST', headers: {'content-type': 'application/json'},
//                                      body: JSON.stringify(args)})
// Only the app's own origin (nibora://localhost) may call; any other Origin is answered 403
// before the command runs. Success is status 200 with a JSON body (`null` for commands without a
// result), except `read_pdf`, which answers the file's raw bytes (application/octet-stream).
// Failure is a non-2xx status with one text/plain error text: 400 for an unknown command or
// invalid arguments, 500 for a command that failed, 403 for a foreign origin, 413 for a file
// too large to open. Every command that takes a path refuses one holding a NUL (also as "%00").
//
// Document files (run on the blocking worker pool; the checks live in safe_files.hpp):
//   read_pdf      {path: text, bookmark?: text|null}  -> the file's bytes; only a regular file of at
//                 most 256 MB (413 above), opened without ever blocking on a FIFO or device
//   write_file    raw body (ArrayBuffer/Uint8Array, never a Blob), header x-path =
//                 encodeURIComponent(path), content-type application/octet-stream  -> null; written
//                 to a private unique temporary file beside the target, renamed over it, keeping the
//                 target's mode; a read-only target is refused
//   write_file_update raw body = what follows the original, headers x-path (as write_file),
//                 x-base-path (the original, a .pdf, encoded as x-path), x-base-size (decimal),
//                 x-base-sha256 (hex) -> {size, sha256} of the whole file written (its
//                 length and SHA-256 as 64 lower-case hexadecimal digits); writes the original's bytes followed
//                 by the body by the rules of write_file. The original is copied on disk and its copy must match size
//                 and SHA-256, else nothing is written and the answer is 409 "The original file has changed since it
//                 was opened" (the interface then sends the whole file with write_file)
//   bookmark_file {path: text}                         -> null
// The file channel (file_channel_rules.hpp) carries read_pdf and write_file for the app's main frame
// without the loader: the host opens the files by the same rules and passes their descriptors to a
// web-process extension, which gives the page window.__NIBORA_FILES__; the commands above stay for
// any page without it.
// Recent files (on the worker pool; the interface keeps the list in local storage, which reaches the
// disk lazily, and a copy here that is on the disk when the write answers; recent_files.hpp):
//   recent_read   {}                                   -> text|null  the stored list (a JSON array)
//   recent_write  {list: text}                         -> null  a JSON array of at most 256 KB,
//                 replaced whole (private temporary file, flushed, renamed)
// Dropped files (run on the blocking worker pool):
//   read_dropped_file {drop: int, index: int}  -> the bytes of file `index` of drop `drop`, only while that
//                 drop is the last one (the window takes drops of files itself, see the events below)
// Launch files (main thread):
//   take_pending_files {}                -> [path, ...]  the PDFs given to this start or handed over by a
//                                            later one, in their order; the list is left empty. The event
//                                            `open-files-pending` (payload null) says it is no longer empty.
// Host services (main thread):
//   dialog_open   {multiple?: bool, directory?: bool, filters?: [{name, extensions: [text]}], title?: text}
//                                         -> path|null
//   dialog_save   {default_path?: text|null, filters?: [{name, extensions}], title?: text} -> path|null
//                 (title: the dialog's title in the interface's language, one line of at most 200 bytes)
//   open_url      {url: text}             -> null   (http, https and mailto addresses only)
//   reveal_file   {path: text}            -> null   (selects the file in the file manager)
//   log           {level: 1..5 (1 trace, 2 debug, 3 info, 4 warn, 5 error), message: text,
//                  location?: text, file?: text, line?: int, key_values?: {text: text}} -> null
//   app_version   {}                      -> "0.1.15"
//   restart       {}                      -> (the process is replaced by a new one)
//   set_title     {title: text}           -> null
// Printing (print_start and print_cancel on the main thread, print_page on the worker pool):
//   print_start   {job: int >= 1 (chosen by the interface), title: text,
//                  pages: [{width, height}] (points, as displayed; 1 to 14400 each, 1 to 100000 pages)}
//                 -> null once the system print dialog is up (in automation mode, NIBORA_TEST_PRINT_PATH
//                 names a PDF file to print to without a dialog; empty answers as a cancelled dialog).
//                 The host then asks for the pages one at a time with the event `print-page-wanted`
//                 {job, page (from 1), ppi (the printer's resolution, at most 300)} and ends the job with
//                 `print-finished` {job, outcome: "printed" | "cancelled" | "failed", error?: text}.
//                 One job at a time: a second one fails while another runs.
//   print_page    raw body: the page's picture as PNG (page width x ppi / 72 pixels wide, or fewer),
//                 headers x-job and x-page (decimal)  -> null; drawn onto the page the job waits for,
//                 fitted to the paper with its proportions kept
//   print_cancel  {job: int}               -> null  (stops the job, which ends as cancelled)
// HTTP (the host's HTTP service; requests run on its own thread, never the main thread):
//   http_fetch    raw body = the request body (none when `has_body` is false), header x-request =
//                 encodeURIComponent(JSON {id: text, method: text, url: text, headers: [[name, value], ...],
//                 has_body: bool}), content-type application/octet-stream
//                 -> once the answer's head has arrived: 200, header x-response = JSON (ASCII)
//                    {status, status_text, url, redirected, headers: [[name, value], ...], window}, and the
//                    first window of the body: its bytes as they arrive, at most `window` of them. Failure
//                    (refused address, network, "Request cancelled") is a 500 with the text.
//   http_read     {id: text}              -> the next window of the body, streamed the same way. A window
//                    shorter than `window` is the body's last. A body that failed answers 500 with the
//                    reason (also after a window broke off).
//   http_abort    {id: text}              -> null   cancels that request, before or during its body
// WebKit reads an answer as fast as the host gives it, whatever the page does; windows let the page's
// own pace hold back the transfer (the host keeps about 1 MB per request, WebKit at most one window).
// Self-update (update_service.hpp; on the worker pool):
//   update_check  {timeout_ms?: int}      -> null | {rid, version, currentVersion, date, body, rawJson}
//   update_download_and_install {rid: int, channel: text} -> null once verified and installed; events
//                 `update-download` {channel, event: Started|Progress|Finished, data?} report the download
//   update_close  {rid: int}              -> null
// Secrets (the system's secret store, on the worker pool):
//   secret_get    {key: text}             -> text|null
//   secret_set    {key: text, value: text} -> null
//   secret_delete {key: text}             -> null   (null also when there was nothing to delete)
//
// Host events: before any page script runs the host defines
//   window.__NIBORA_HOST__ = {kind: 'desktop', listen(event, cb) -> Promise<id>, unlisten(id), emit(event, payload)}
// and raises an event by evaluating window.__NIBORA_HOST__.emit('<event>', <json>) in the page
// (Shell::emit_event). Each listener of that event is called with {event, payload}.
// Event names are kebab-case, e.g. `open-files-pending` (payload null). Drops of files from the file
// manager: `file-drag` ({over: bool}, files came over the window or left it) and `files-dropped`
// ({drop: int, files: [{name, type, directory}]}, the local files of a drop, in its order).
//
// Adding a command: register it in the function that owns its area (register_file_commands,
// register_host_services, or a new register_* called from App::build) with Router::add_blocking
// (file or other slow work, runs on a worker thread), Router::add_raw_blocking (raw body) or
// Router::add_main (GTK work or anything that answers later through the Reply), listing its
// argument keys so the router rejects a missing or mistyped one before the command runs.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/body_stream.hpp"
#include "lib/http_rules.hpp"

namespace nibora {

class WorkerPool;

struct Request {
  std::string command;
  std::string origin;
  std::string content_type;
  std::map<std::string, std::string> headers;  // names in lower case
  std::optional<std::string> body;             // nullopt when the request had none
  nlohmann::json args;                         // parsed by the router for JSON commands
};

struct Response {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  HeaderList headers;                  // extra answer headers the page may read
  std::shared_ptr<BodyStream> stream;  // when set, the body is streamed from it instead of `body`

  static Response json(const nlohmann::json& value);
  static Response bytes(std::string data);
  static Response error(int status, std::string text);
  static Response failed(std::string text) { return error(500, std::move(text)); }
};

using Reply = std::function<void(Response)>;

enum class ArgType { Text, Integer, Boolean, Array, Object };

struct ArgSpec {
  std::string key;
  ArgType type;
  bool required = true;
  bool nullable = false;
};

// The only origin allowed to call the channel (plus the dev server's in debug builds).
bool is_allowed_origin(std::string_view origin, bool allow_dev_server);

class Router {
 public:
  using PostMain = std::function<void(std::function<void()>)>;
  using Blocking = std::function<Response(const Request&)>;
  using OnMain = std::function<void(const Request&, Reply)>;

  Router(PostMain post_main, WorkerPool& pool);

  void add_blocking(std::string name, std::vector<ArgSpec> args, Blocking handler);
  void add_raw_blocking(std::string name, Blocking handler);
  void add_main(std::string name, std::vector<ArgSpec> args, OnMain handler);
  // Raw request body, on the main thread, answering later through the Reply.
  void add_raw_main(std::string name, OnMain handler);

  bool has(std::string_view name) const;

  // Checks a JSON call's arguments as dispatch would, for another transport of the same command;
  // the error text dispatch would answer (with status 400), or nothing with `request.args` filled.
  std::optional<std::string> check(Request& request) const;

  // Call on the main thread. `reply` is always called exactly once, on the main thread.
  void dispatch(Request request, Reply reply) const;

  static std::string unknown_command_text(std::string_view name);

 private:
  enum class Kind { Blocking, RawBlocking, Main, RawMain };
  struct Entry {
    Kind kind = Kind::Blocking;
    std::vector<ArgSpec> args;
    Blocking blocking;
    OnMain on_main;
  };
  std::optional<std::string> check_args(const std::string& name, const Entry& entry, Request& request) const;

  PostMain post_main_;
  WorkerPool& pool_;
  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace nibora

// What the core needs from the platform: the window shell and the OS services.
// Each platform (host/src/platform/<os>) implements Shell and create_platform_shell.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace nibora {

class AppContext;

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without dots
};

struct DialogOptions {
  std::vector<FileFilter> filters;
  std::optional<std::string> default_path;  // save dialog: folder + name, or name alone
  std::string title;                        // in the interface's language; empty: the system's own
};

struct LaunchOptions {
  bool automation = false;  // started by WebDriver for end-to-end tests
  std::vector<std::string> args;
};

// A page to print, in points as the user sees it (its rotation applied).
struct PrintPageSize {
  double width = 0;
  double height = 0;
};

// A print job: the interface numbers it and draws its pages one at a time when asked.
struct PrintRequest {
  int job = 0;
  std::string title;
  std::vector<PrintPageSize> pages;
};

// An empty text means success; otherwise it is the error text.
using Done = std::function<void(std::string error)>;
using PathChosen = std::function<void(std::optional<std::string> path, std::string error)>;

class Shell {
 public:
  virtual ~Shell() = default;

  // Runs `fn` on the main thread; callable from any thread.
  virtual void post_to_main(std::function<void()> fn) = 0;

  // The per-user local application-data folder of the app (created 0700).
  virtual std::filesystem::path local_data_dir() = 0;

  // Services; called on the main thread, answering through the callback on the main thread.
  virtual void open_dialog(const DialogOptions& options, PathChosen done) = 0;
  virtual void save_dialog(const DialogOptions& options, PathChosen done) = 0;
  virtual void open_url(const std::string& url, Done done) = 0;
  virtual void reveal_file(const std::string& path, Done done) = 0;
  virtual void set_title(const std::string& title) = 0;
  // Starts the app afresh: this process leaves its event loop and a new one takes over. Returns an
  // empty text, or the reason it cannot.
  virtual std::string restart() = 0;

  // Printing (main thread): shows the system print dialog for the job (in automation mode with
  // NIBORA_TEST_PRINT_PATH set, prints to that PDF file without a dialog). While the job runs the
  // host asks for each page with the event `print-page-wanted` {job, page (from 1), ppi} and ends
  // with `print-finished` {job, outcome: "printed" | "cancelled" | "failed", error?}. Returns an
  // empty text or the reason the job cannot start.
  virtual std::string start_print(const PrintRequest& request) = 0;
  // Any thread: the picture (PNG) of the page the job asked for; an empty text or the reason it is refused.
  virtual std::string supply_print_page(int job, int page, std::string png) = 0;
  // Main thread: stops the job (the interface could not draw a page); it ends as cancelled.
  virtual void cancel_print(int job) = 0;

  // Raises a host event in the page (window.__NIBORA_HOST__.emit); callable from any thread.
  virtual void emit_event(const std::string& name, const nlohmann::json& payload) = 0;

  // Main thread: takes the main window out of the minimised state and gives it the keyboard focus,
  // using the activation token that came with a later start (empty when none); failures are ignored.
  virtual void present_main_window(const std::string& activation_token) = 0;

  // The single-instance guard, run before anything else of the host: when another instance of the
  // app is running, hands this start's working directory and arguments to it and answers this
  // process's exit code; otherwise (first instance, or no way to reach one) answers nothing.
  virtual std::optional<int> hand_over_to_running_instance(int argc, char** argv) = 0;

  struct Hooks {
    // Runs once in the primary instance, after the single-instance guard and before the window
    // exists; returns an empty text or the cause of a build failure.
    std::function<std::string()> build;
    // The command line of this start (program path first), or of a later start handed over by a
    // second instance, with that start's working directory and activation token.
    std::function<void(const std::vector<std::string>& args, const std::string& cwd,
                       const std::string& activation_token)>
        command_line;
  };
  struct Outcome {
    int exit_code = 0;
    std::string build_error;  // set when building failed
  };
  // Runs the event loop until the main window is closed.
  virtual Outcome run(int argc, char** argv, Hooks hooks, AppContext& context) = 0;
};

std::unique_ptr<Shell> create_platform_shell(const LaunchOptions& options);

}  // namespace nibora

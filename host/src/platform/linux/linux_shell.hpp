// The Linux window shell: GtkApplication (single instance over D-Bus), one window with a
// WebKitGTK 6.0 web view, the app's origin and the command channel as custom URI schemes.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <memory>
#include <string>
#include <vector>

#include "lib/app.hpp"
#include "lib/shell.hpp"
#include "platform/linux/file_channel_host.hpp"
#include "platform/linux/print_job.hpp"

namespace nibora::linux_platform {

class LinuxShell final : public Shell {
 public:
  explicit LinuxShell(LaunchOptions options);
  ~LinuxShell() override;

  void post_to_main(std::function<void()> fn) override;
  std::filesystem::path local_data_dir() override;
  void open_dialog(const DialogOptions& options, PathChosen done) override;
  void save_dialog(const DialogOptions& options, PathChosen done) override;
  void open_url(const std::string& url, Done done) override;
  void reveal_file(const std::string& path, Done done) override;
  void set_title(const std::string& title) override;
  std::string restart() override;
  std::string start_print(const PrintRequest& request) override;
  std::string supply_print_page(int job, int page, std::string png) override;
  void cancel_print(int job) override;
  void emit_event(const std::string& name, const nlohmann::json& payload) override;
  void present_main_window(const std::string& activation_token) override;
  std::optional<int> hand_over_to_running_instance(int argc, char** argv) override;
  Outcome run(int argc, char** argv, Hooks hooks, AppContext& context) override;

  // Signal entry points.
  void on_startup();
  int on_command_line(GApplicationCommandLine* command_line);
  void on_automation_started(WebKitAutomationSession* session);
  WebKitWebView* create_main_window();
  void serve_asset(WebKitURISchemeRequest* request);
  void serve_command(WebKitURISchemeRequest* request);
  bool allows_navigation(const char* uri) const;
  bool dev_server() const { return dev_server_; }

 private:
  void finish_command(WebKitURISchemeRequest* request, Response response);
  void setup_web_context();

  LaunchOptions options_;
  Hooks hooks_;
  AppContext* context_ = nullptr;
  GtkApplication* app_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitNetworkSession* session_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  std::string build_error_;
  std::string register_error_;     // the application could not be registered
  bool standalone_ = false;        // no session bus: later starts cannot reach this instance
  bool software_drawing_ = false;  // no GPU: the web view draws without GL (drawing.hpp)
  bool built_ = false;
  bool dev_server_ = false;  // debug builds only
  bool restart_requested_ = false;
  std::vector<std::string> argv_;
  std::unique_ptr<PrintJobs> printing_;
  std::unique_ptr<FileChannelHost> file_channel_;
};

// Sets the application icon (embedded as a GResource) as the windows' default icon.
void install_app_icon();

}  // namespace nibora::linux_platform

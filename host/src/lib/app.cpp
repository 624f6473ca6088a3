#include "lib/app.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "lib/build_settings.hpp"
#include "lib/config.hpp"
#include "lib/file_commands.hpp"
#include "lib/http_commands.hpp"
#include "lib/launch_files.hpp"
#include "lib/print_commands.hpp"
#include "lib/private_files.hpp"
#include "lib/recent_files.hpp"
#include "lib/services.hpp"

namespace nibora {

namespace {
unsigned worker_count() {
  return std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
}

// Cookies persist in the data folder. TLS is always verified; only automation mode (tests) may name
// one more trusted authority, for a local https test server.
HttpService::Options http_options(const std::filesystem::path& data_dir, bool automation) {
  HttpService::Options options;
  options.cookie_file = data_dir / ".cookies";
  if (const char* ca = std::getenv("NIBORA_TEST_CA_FILE"); automation && ca && *ca) options.extra_ca_file = ca;
  return options;
}
}  // namespace

AppContext::AppContext(LaunchOptions options, Shell& shell)
    : options_(std::move(options)),
      shell_(shell),
      assets_(embedded_assets()),
      workers_(worker_count()),
      router_([&shell](std::function<void()> fn) { shell.post_to_main(std::move(fn)); }, workers_) {}

AppContext::~AppContext() {
  if (updates_) updates_->shutdown();
}

void AppContext::build() {
  logger_ = std::make_unique<Logger>(shell_.local_data_dir() / "logs", config::kLogFileName);
  install_logger(logger_.get());
  register_launch_commands(router_, pending_files_);
  register_file_commands(router_);
  register_recent_commands(router_, shell_.local_data_dir());
  register_drop_commands(router_, dropped_files_);
  register_host_services(router_, shell_);
  register_print_commands(router_, shell_);
  http_ = std::make_unique<HttpService>(http_options(shell_.local_data_dir(), options_.automation));
  register_http_commands(router_, *http_, [this](std::function<void()> fn) { shell_.post_to_main(std::move(fn)); });
  secrets_ = create_platform_secret_store();
  register_secret_commands(router_, *secrets_);
  installer_ = create_platform_update_installer();
  UpdateSettings update_settings;
  update_settings.feed = std::string(build::update_feed());
  update_settings.public_key = std::string(build::update_public_key());
  update_settings.current_version = std::string(build::version());
  update_settings.bundle_type = std::string(build::bundle_type());
  updates_ = std::make_unique<UpdateService>(*http_, std::move(update_settings), *installer_);
  register_update_commands(router_, *updates_, shell_);
}

LaunchOptions parse_launch_options(int argc, char** argv) {
  LaunchOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--automation") {
      options.automation = true;
    } else {
      options.args.push_back(arg);
    }
  }
  return options;
}

int run(int argc, char** argv) {
  // Before any thread or helper process exists, so that all of them inherit it.
  adopt_private_umask();
  LaunchOptions options = parse_launch_options(argc, argv);
  std::unique_ptr<Shell> shell = create_platform_shell(options);
  // The single-instance guard comes first: a second start hands over its files and exits
  // before anything else of the host starts.
  if (const std::optional<int> handed_over = shell->hand_over_to_running_instance(argc, argv)) return *handed_over;
  AppContext context(options, *shell);

  Shell::Hooks hooks;
  hooks.build = [&context]() -> std::string {
    try {
      context.build();
      return {};
    } catch (const std::exception& e) {
      return e.what();
    }
  };
  // This start's own command line (while the interface is still loading) and every command line
  // handed over by a later start: PDFs are queued, then the interface is told and the window raised.
  hooks.command_line = [&context](const std::vector<std::string>& args, const std::string& cwd,
                                  const std::string& activation_token) {
    accept_launch_arguments(context.pending_files(), args, cwd, [&context, &activation_token] {
      context.shell().emit_event("open-files-pending", nullptr);
      context.shell().present_main_window(activation_token);
    });
  };

  const Shell::Outcome outcome = shell->run(argc, argv, std::move(hooks), context);
  if (!outcome.build_error.empty()) {
    std::cerr << "error while building the " << config::kProductName << " app: " << outcome.build_error << std::endl;
    return outcome.exit_code != 0 ? outcome.exit_code : 1;
  }
  install_logger(nullptr);
  return outcome.exit_code;
}

}  // namespace nibora

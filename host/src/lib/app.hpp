// The entry operation: assembles the app from the platform shell and the host's commands.
#pragma once

#include <memory>
#include <optional>

#include "lib/assets.hpp"
#include "lib/commands.hpp"
#include "lib/http_service.hpp"
#include "lib/dropped_files.hpp"
#include "lib/launch_files.hpp"
#include "lib/log.hpp"
#include "lib/secrets.hpp"
#include "lib/shell.hpp"
#include "lib/update_service.hpp"
#include "lib/worker_pool.hpp"

namespace nibora {

// What the window shell serves from: the assets, the command router and the launch options.
class AppContext {
 public:
  AppContext(LaunchOptions options, Shell& shell);
  // A download still running on a worker is stopped before the workers are joined.
  ~AppContext();

  // Opens the log and registers the commands and services; throws with the cause on failure.
  void build();

  const LaunchOptions& options() const { return options_; }
  const AssetServer& assets() const { return assets_; }
  const Router& router() const { return router_; }
  Router& router() { return router_; }
  WorkerPool& workers() { return workers_; }
  Shell& shell() { return shell_; }
  PendingFiles& pending_files() { return pending_files_; }
  DroppedFiles& dropped_files() { return dropped_files_; }

 private:
  LaunchOptions options_;
  Shell& shell_;
  AssetServer assets_;
  // Before the workers: a command still running on a worker may use them.
  std::unique_ptr<HttpService> http_;
  std::unique_ptr<SecretStore> secrets_;
  std::unique_ptr<UpdateInstaller> installer_;
  std::unique_ptr<UpdateService> updates_;
  WorkerPool workers_;
  Router router_;
  PendingFiles pending_files_;
  DroppedFiles dropped_files_;
  std::unique_ptr<Logger> logger_;
};

LaunchOptions parse_launch_options(int argc, char** argv);

// Runs the app; returns the process's exit code.
int run(int argc, char** argv);

}  // namespace nibora

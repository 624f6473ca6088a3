// The update service: checks the signed update feed, downloads an offered package, verifies its
// minisign signature with the built-in key and hands it to the platform's installer. Its commands:
//   update_check    {timeout_ms: int}           -> null | {rid, version, currentVersion, date, body, rawJson}
//   update_download_and_install {rid: int, channel: text} -> null once installed; meanwhile the event
//                   `update-download` carries {channel, event: "Started", data: {contentLength: int|null}},
//                   {channel, event: "Progress", data: {chunkLength: int}}, {channel, event: "Finished"}
//   update_close    {rid: int}                  -> null   (lets the host forget the offer)
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/commands.hpp"
#include "lib/http_service.hpp"
#include "lib/minisign.hpp"
#include "lib/update_rules.hpp"

namespace nibora {

class Shell;

// Puts a verified package in place of the running program; the program keeps running until it restarts.
class UpdateInstaller {
 public:
  virtual ~UpdateInstaller() = default;
  // Throws std::runtime_error with the reason when nothing was installed.
  virtual void install(const std::string& package) = 0;
};

// The installer of this platform (host/src/platform/<os>).
std::unique_ptr<UpdateInstaller> create_platform_update_installer();

struct UpdateSettings {
  std::string feed;        // address template
  std::string public_key;  // minisign key as the build setting holds it
  std::string current_version;
  FeedVariables variables() const;
  std::string target = "linux";
  std::string arch = "x86_64";
  std::string bundle_type = "tar.gz";
  std::size_t feed_limit = 1u << 20;       // bytes of a feed document
  std::size_t package_limit = 512u << 20;  // bytes of a package
};

class UpdateService {
 public:
  struct Event {
    std::string name;                   // Started, Progress, Finished
    std::optional<std::size_t> length;  // Started: total when known; Progress: the chunk's length
  };

  UpdateService(HttpService& http, UpdateSettings settings, UpdateInstaller& installer);

  // Blocking. The offer as the interface receives it (with its resource id), or null when nothing is
  // newer; throws std::runtime_error with the reason.
  nlohmann::json check(std::chrono::milliseconds timeout);
  // Blocking. Downloads, verifies and installs the offer `rid`; throws std::runtime_error, and then
  // nothing was installed.
  void download_and_install(long long rid, const std::function<void(const Event&)>& on_event);
  void close(long long rid);
  // Stops a running download (the app is closing) so that its worker can end; later calls fail.
  void shutdown();

 private:
  std::optional<FeedOffer> offer(long long rid);

  HttpService& http_;
  UpdateSettings settings_;
  UpdateInstaller& installer_;
  std::mutex mutex_;
  long long next_rid_ = 1;
  std::map<long long, FeedOffer> offers_;
  bool stopping_ = false;
  std::vector<std::shared_ptr<HttpExchange>> active_;
};

// The body of a GET to an https address, whole; throws std::runtime_error. `on_head` receives the
// announced length (nullopt when the server sent none); `on_data` each received piece.
std::string fetch_https(HttpService& http, const std::string& url, std::optional<std::chrono::milliseconds> timeout,
                        std::size_t limit, const std::function<void(std::optional<std::size_t>)>& on_head = {},
                        const std::function<void(std::size_t)>& on_data = {},
                        const std::function<void(std::shared_ptr<HttpExchange>)>& on_start = {});

void register_update_commands(Router& router, UpdateService& service, Shell& shell);

}  // namespace nibora

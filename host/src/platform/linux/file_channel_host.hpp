// The window shell's side of the file channel (lib/file_channel_rules.hpp): puts the web-process
// extension where WebKit loads it from and answers its messages with opened file descriptors.
#pragma once

#include <webkit/webkit.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lib/file_channel.hpp"
#include "lib/worker_pool.hpp"

namespace nibora::linux_platform {

class FileChannelHost {
 public:
  using PostMain = std::function<void(std::function<void()>)>;
  FileChannelHost(const Router& router, WorkerPool& workers, PostMain post_main, std::vector<std::string> origins);
  ~FileChannelHost();
  FileChannelHost(const FileChannelHost&) = delete;
  FileChannelHost& operator=(const FileChannelHost&) = delete;

  // Before the context starts any web process. Writes the extension, which the executable carries,
  // into a private folder of its own; when that fails the page keeps the command channel alone.
  void install(WebKitWebContext* context);
  // Answers the extension's messages from this view, while it shows one of the origins.
  void attach(WebKitWebView* view);

 private:
  bool handle(WebKitWebView* view, WebKitUserMessage* message);

  FileChannel channel_;
  WorkerPool& workers_;
  PostMain post_main_;
  std::vector<std::string> origins_;
  std::filesystem::path folder_;  // empty until installed
};

// Removes the extension folders that processes no longer running left behind in `parent`.
void remove_stale_extension_folders(const std::filesystem::path& parent);

}  // namespace nibora::linux_platform

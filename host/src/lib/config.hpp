// Build-time identity and window settings of the desktop app.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nibora::config {

inline constexpr std::string_view kProductName = "Nibora";
inline constexpr std::string_view kAppId = "ai.nibora.desktop";
inline constexpr std::string_view kPackageName = "nibora-desktop";
inline constexpr std::string_view kDescription = "Nibora — view and sign PDFs, on your computer or with Nibora";
inline constexpr std::string_view kLogTarget = "nibora_desktop_lib";
inline constexpr std::string_view kLogFileName = "Nibora.log";

// The interface's own origin and the command channel.
inline constexpr std::string_view kAppScheme = "nibora";
inline constexpr std::string_view kAppOrigin = "nibora://localhost";
inline constexpr std::string_view kAppIndexUrl = "nibora://localhost/";
inline constexpr std::string_view kIpcScheme = "ipc";
// Debug builds only: the Vite dev server that serves the interface with live reload.
inline constexpr std::string_view kDevServerUrl = "http://127.0.0.1:1420/";
inline constexpr std::string_view kDevServerOrigin = "http://127.0.0.1:1420";

// The origins the interface may be shown from: its own, and the dev server when a debug build uses it.
inline std::vector<std::string> interface_origins(bool dev_server) {
  std::vector<std::string> origins{std::string(kAppOrigin)};
  if (dev_server) origins.emplace_back(kDevServerOrigin);
  return origins;
}

struct WindowSettings {
  std::string_view label = "main";
  std::string_view title = "Nibora";
  int width = 1280;
  int height = 860;
  int min_width = 880;
  int min_height = 600;
  // The interface's page colour: the window shows it from its first frame, before the page paints.
  std::string_view background = "#f7f8fa";
};
inline constexpr WindowSettings kMainWindow{};

}  // namespace nibora::config

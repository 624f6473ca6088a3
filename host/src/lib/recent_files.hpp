// The durable copy of the interface's recent-files list. The web view keeps the list in its local
// storage, which reaches the disk only some time after a change; a copy written here, replaced
// whole and flushed, survives the app ending a moment after a file opened.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/commands.hpp"
#include "lib/safe_files.hpp"

namespace nibora {

inline constexpr std::string_view kRecentFileName = "recent.json";

// Far more than twelve entries with long paths and bookmarks; a larger list is refused.
inline constexpr std::size_t kMaxRecentBytes = 256 * 1024;

// The stored list (a JSON array as text), or nothing when there is none or it is unreadable.
std::optional<std::string> read_recent(const std::filesystem::path& folder);

// Replaces the stored list with `list`, which must be a JSON array of at most kMaxRecentBytes.
std::optional<Failure> write_recent(const std::filesystem::path& folder, const std::string& list);

// recent_read {} -> text|null; recent_write {list: text} -> null.
void register_recent_commands(Router& router, std::filesystem::path folder);

}  // namespace nibora

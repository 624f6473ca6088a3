// The host services the interface calls over the command channel (dialogs, opener, log, ...).
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/commands.hpp"
#include "lib/log.hpp"
#include "lib/shell.hpp"

namespace nibora {

void register_host_services(Router& router, Shell& shell);

// The log service: one interface entry -> one record with target webview or webview::<location>.
// Returns an error text for an entry that is not well-formed.
std::optional<std::string> log_ui_entry(const nlohmann::json& entry);

// Only web and mail addresses are handed to the system's default handler.
bool is_openable_url(std::string_view url);

// Reads the dialogs' `filters` argument; throws std::invalid_argument naming the bad part.
std::vector<FileFilter> parse_filters(const nlohmann::json& args);

}  // namespace nibora

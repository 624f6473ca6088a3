// Printing commands: a job's pages come from the interface one at a time, as the platform's
// print operation asks for them.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "lib/commands.hpp"
#include "lib/shell.hpp"

namespace nibora {

// Largest page side accepted, in points (the PDF limit of 200 inches), and most pages in one job.
inline constexpr double kMaxPrintSide = 14400;
inline constexpr std::size_t kMaxPrintPages = 100000;
// Largest page picture accepted: 300 ppi on the largest page stays far below it after compression.
inline constexpr std::size_t kMaxPrintPicture = 512u * 1024 * 1024;

// Checks the arguments of `print_start`; answers the request or the reason it is invalid.
std::variant<PrintRequest, std::string> parse_print_request(const nlohmann::json& args);

// A positive whole number from a header value, or nothing.
std::optional<int> parse_positive(const std::string& text);

void register_print_commands(Router& router, Shell& shell);

}  // namespace nibora

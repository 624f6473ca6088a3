/*
 * Stores the recent-files list as JSON text in one file of the given folder. Reading and writing
 * apply the same size limit and array check, so a damaged file is not handed out and a bad list
 * does not replace a good one. Writes go through FileReplacement, where the old list stays in
 * place until commit renames the new file over it.
 */
#include "lib/recent_files.hpp"

#include <utility>

#include "lib/log.hpp"

namespace nibora {

namespace {
// With exceptions turned off, a parse error gives a discarded value instead of a throw.
bool is_list(const std::string& text) {
  const auto value = nlohmann::json::parse(text, nullptr, false);
  return !value.is_discarded() && value.is_array();
}
}  // namespace

std::optional<std::string> read_recent(const std::filesystem::path& folder) {
  auto opened = open_regular_file((folder / kRecentFileName).string(), kMaxRecentBytes);
  if (opened.index() == 1) return std::nullopt;
  auto text = read_whole(std::get<0>(opened), kMaxRecentBytes);
  if (text.index() == 1 || !is_list(std::get<0>(text))) return std::nullopt;
  return std::get<0>(std::move(text));
}

std::optional<Failure> write_recent(const std::filesystem::path& folder, const std::string& list) {
  if (list.size() > kMaxRecentBytes || !is_list(list)) return Failure{"The recent list must be a JSON list"};
  auto begun = FileReplacement::begin((folder / kRecentFileName).string());
  if (begun.index() == 1) return std::get<1>(std::move(begun));
  FileReplacement& replacement = std::get<0>(begun);
  replacement.set_mode(0600);  // private like everything in the app's data folder
  // A failed write has already discarded the temporary file, so returning is enough.
  if (auto problem = replacement.write(list)) return problem;
  return replacement.commit();
}

void register_recent_commands(Router& router, std::filesystem::path folder) {
  router.add_blocking("recent_read", {}, [folder](const Request&) {
    auto list = read_recent(folder);
    // The list travels as a JSON string holding the text, not as an array; null stands for no
    // usable list.
    return Response::json(list ? nlohmann::json(*list) : nlohmann::json(nullptr));
  });
  router.add_blocking("recent_write", {{"list", ArgType::Text}}, [folder](const Request& request) {
    if (auto problem = write_recent(folder, request.args.at("list").get<std::string>())) {
      log(Level::Warn, "recent files: " + problem->text);
      return Response::failed(problem->text);
    }
    return Response::json(nullptr);
  });
}

}  // namespace nibora

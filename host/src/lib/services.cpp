/*
 * Registers the interface's desktop commands with the router and turns most of them into calls on
 * the Shell. Arguments are checked first, and a bad one is answered at once without reaching the
 * Shell. Dialogs, opening an address and revealing a file answer through a callback, which
 * therefore holds its own copy of `reply`; the other commands answer before their handler returns.
 * Malformed dialog or log arguments get a 400 error, while unusable paths, refused addresses and
 * Shell errors get a failed answer. The Shell is captured by reference and must outlive the
 * handlers.
 */
#include "lib/services.hpp"

#include <stdexcept>

#include "lib/build_settings.hpp"
#include "lib/config.hpp"
#include "lib/safe_files.hpp"
#include "lib/text.hpp"

namespace nibora {

// `level` and `message` must be present, as at() throws otherwise. The range check comes before
// the cast to Level, so no number outside 1 to 5 becomes one. A location "viewer" gives the target
// "webview::viewer"; an absent, empty or non-text one leaves plain "webview".
std::optional<std::string> log_ui_entry(const nlohmann::json& entry) {
  const auto& level_value = entry.at("level");
  const auto number = level_value.get<long long>();
  if (number < 1 || number > 5) return "invalid args `level` for command `log`: expected 1 to 5";
  std::string target = "webview";
  if (auto it = entry.find("location");
      it != entry.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
    target += "::" + it->get<std::string>();
  }
  log_to(static_cast<Level>(number), target, entry.at("message").get<std::string>());
  return std::nullopt;
}

bool is_openable_url(std::string_view url) {
  const std::string lower = ascii_lower(url.substr(0, std::min<std::size_t>(url.size(), 8)));
  return lower.rfind("https://", 0) == 0 || lower.rfind("http://", 0) == 0 || lower.rfind("mailto:", 0) == 0;
}

// An absent or null argument gives an empty list. One malformed filter makes the whole call throw,
// so the caller gets either every filter or none. An empty list of extensions is accepted.
std::vector<FileFilter> parse_filters(const nlohmann::json& args) {
  std::vector<FileFilter> filters;
  const auto it = args.find("filters");
  if (it == args.end() || it->is_null()) return filters;
  for (const auto& f : *it) {
    if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("extensions") ||
        !f["extensions"].is_array()) {
      throw std::invalid_argument("each filter needs a name and a list of extensions");
    }
    FileFilter filter{f["name"].get<std::string>(), {}};
    for (const auto& e : f["extensions"]) {
      if (!e.is_string()) throw std::invalid_argument("an extension must be a text");
      filter.extensions.push_back(e.get<std::string>());
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

namespace {
// The error is looked at first, so a path that comes with one is ignored. Neither an error nor a
// path gives null, which is how a dialog closed without a choice can be told from a failure.
Response path_answer(const std::optional<std::string>& path, const std::string& error) {
  if (!error.empty()) return Response::failed(error);
  return path ? Response::json(*path) : Response::json(nullptr);
}

Response done_answer(const std::string& error) {
  return error.empty() ? Response::json(nullptr) : Response::failed(error);
}

// Dialog arguments are checked beyond their types: a malformed filter is an invalid argument.
bool read_dialog_options(const std::string& command, const Request& request, DialogOptions& options, const Reply& reply) {
  try {
    // Both the texts thrown by parse_filters and the JSON library's own exceptions end in the
    // catch below, so neither escapes the handler.
    options.filters = parse_filters(request.args);
  } catch (const std::exception& e) {
    reply(Response::error(400, "invalid args `filters` for command `" + command + "`: " + e.what()));
    return false;
  }
  if (auto it = request.args.find("title"); it != request.args.end() && it->is_string()) {
    // A title is one short line; anything longer or with control characters is someone else's text.
    std::string title = it->get<std::string>();
    // The length is counted in bytes, so accented letters use up the 200 sooner. The explicit 4 is
    // needed because the literal starts with a NUL and would otherwise be read as an empty set.
    if (title.size() > 200 || title.find_first_of(std::string("\0\n\r\t", 4)) != std::string::npos) {
      reply(Response::error(400, "invalid args `title` for command `" + command + "`: one short line of text"));
      return false;
    }
    options.title = std::move(title);
  }
  return true;
}
}  // namespace

void register_host_services(Router& router, Shell& shell) {
  router.add_main(
      "dialog_open",
      {{"multiple", ArgType::Boolean, false, true},
       {"directory", ArgType::Boolean, false, true},
       {"filters", ArgType::Array, false, true},
       {"title", ArgType::Text, false, true}},
      [&shell](const Request& request, const Reply& reply) {
        // One file, never a folder: the interface opens a single document.
        if (request.args.value("multiple", false) || request.args.value("directory", false)) {
          reply(Response::error(400, "invalid args for command `dialog_open`: only one file can be chosen"));
          return;
        }
        DialogOptions options;
        // On false the 400 answer has already been sent, so the handler must return without
        // replying again.
        if (!read_dialog_options("dialog_open", request, options, reply)) return;
        shell.open_dialog(
            options, [reply](const std::optional<std::string>& path, const std::string& error) { reply(path_answer(path, error)); });
      });

  router.add_main(
      "dialog_save",
      {{"default_path", ArgType::Text, false, true},
       {"filters", ArgType::Array, false, true},
       {"title", ArgType::Text, false, true}},
      [&shell](const Request& request, const Reply& reply) {
        DialogOptions options;
        if (!read_dialog_options("dialog_save", request, options, reply)) return;
        if (auto it = request.args.find("default_path"); it != request.args.end() && it->is_string()) {
          // Checked before the path is handed on, because a NUL would cut it short and name
          // another file than the one asked for.
          if (auto problem = path_problem(it->get_ref<const std::string&>())) {
            reply(Response::failed(problem->text));
            return;
          }
          options.default_path = it->get<std::string>();
        }
        shell.save_dialog(
            options, [reply](const std::optional<std::string>& path, const std::string& error) { reply(path_answer(path, error)); });
      });

  router.add_main("open_url", {{"url", ArgType::Text}}, [&shell](const Request& request, const Reply& reply) {
    const std::string url = request.args.at("url").get<std::string>();
    // Other schemes, such as "file:", stop here and never reach the system's default handler.
    if (!is_openable_url(url)) {
      reply(Response::failed("Only web and mail addresses can be opened"));
      return;
    }
    shell.open_url(url, [reply](const std::string& error) { reply(done_answer(error)); });
  });

  router.add_main("reveal_file", {{"path", ArgType::Text}}, [&shell](const Request& request, const Reply& reply) {
    // The check reads the text in place through get_ref; the copy for the Shell is made only once
    // the path has passed.
    if (auto problem = path_problem(request.args.at("path").get_ref<const std::string&>())) {
      reply(Response::failed(problem->text));
      return;
    }
    shell.reveal_file(request.args.at("path").get<std::string>(),
                      [reply](const std::string& error) { reply(done_answer(error)); });
  });

  router.add_main("log",
                  {{"level", ArgType::Integer},
                   {"message", ArgType::Text},
                   {"location", ArgType::Text, false, true},
                   {"file", ArgType::Text, false, true},
                   {"line", ArgType::Integer, false, true},
                   {"key_values", ArgType::Object, false, true}},
                  [](const Request& request, const Reply& reply) {
                    // A returned text means the level was out of range and nothing was logged.
                    if (auto problem = log_ui_entry(request.args)) {
                      reply(Response::error(400, *problem));
                      return;
                    }
                    reply(Response::json(nullptr));
                  });

  router.add_main("app_version", {},
                  [](const Request&, const Reply& reply) { reply(Response::json(std::string(build::version()))); });

  router.add_main("restart", {}, [&shell](const Request&, const Reply& reply) {
    // The answer goes out first; a new process takes over once the event loop has stopped.
    const std::string error = shell.restart();
    reply(error.empty() ? Response::json(nullptr) : Response::failed(error));
  });

  router.add_main("set_title", {{"title", ArgType::Text}}, [&shell](const Request& request, const Reply& reply) {
    // The Shell reports no result for this call, so the answer is null whenever it returns.
    shell.set_title(request.args.at("title").get<std::string>());
    reply(Response::json(nullptr));
  });
}

}  // namespace nibora

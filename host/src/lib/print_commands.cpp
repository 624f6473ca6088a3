/*
 * Connects the printing commands of the interface to the Shell. print_start checks a job and
 * starts it, print_page hands over one page picture at a time, and print_cancel ends the job; the
 * job number links the three. Malformed input to the first two is answered with status 400 before
 * the Shell is called, while an error text from the Shell becomes a failed response and an empty
 * one means success.
 */
#include "lib/print_commands.hpp"

#include <charconv>
#include <cmath>

namespace nibora {

// The at() calls throw on a missing key, so this relies on the router having checked the three
// arguments against their specs. The router sees pages only as an array, which is why each element
// is checked here.
std::variant<PrintRequest, std::string> parse_print_request(const nlohmann::json& args) {
  PrintRequest request;
  const auto job = args.at("job").get<long long>();
  // Reading a long long first and limiting it to 1,000,000,000 keeps the cast to int from
  // overflowing.
  if (job < 1 || job > 1'000'000'000) return std::string("the job number must be positive");
  request.job = static_cast<int>(job);
  request.title = args.at("title").get<std::string>();
  if (request.title.size() > 1000) request.title.resize(1000);
  const auto& pages = args.at("pages");
  if (pages.empty() || pages.size() > kMaxPrintPages) return std::string("a print job needs 1 to 100000 pages");
  request.pages.reserve(pages.size());
  for (const auto& page : pages) {
    if (!page.is_object() || !page.contains("width") || !page.contains("height") || !page["width"].is_number() ||
        !page["height"].is_number()) {
      return std::string("each page needs a width and a height");
    }
    const double width = page["width"].get<double>();
    const double height = page["height"].get<double>();
    // Comparisons with NaN are false, so without isfinite a NaN side would pass the range tests.
    if (!std::isfinite(width) || !std::isfinite(height) || width < 1 || height < 1 || width > kMaxPrintSide ||
        height > kMaxPrintSide) {
      return std::string("a page must be 1 to 14400 points on each side");
    }
    request.pages.push_back({width, height});
  }
  return request;
}

// The whole text has to be the number: "12" gives 12, while "", "0", "+12", " 12", "12a" and a
// value too large for int give nothing.
std::optional<int> parse_positive(const std::string& text) {
  int value = 0;
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || value < 1) return std::nullopt;
  return value;
}

// The handlers keep a reference to the shell, so it must outlive the router's use of them.
void register_print_commands(Router& router, Shell& shell) {
  router.add_main("print_start", {{"job", ArgType::Integer}, {"title", ArgType::Text}, {"pages", ArgType::Array}},
                  [&shell](const Request& request, const Reply& reply) {
                    auto parsed = parse_print_request(request.args);
                    if (parsed.index() == 1) {
                      reply(Response::error(400, "invalid args for command `print_start`: " + std::get<1>(parsed)));
                      return;
                    }
                    const std::string error = shell.start_print(std::get<0>(parsed));
                    reply(error.empty() ? Response::json(nullptr) : Response::failed(error));
                  });

  // The picture comes as the raw body, its job and page in headers; decoding happens off the main thread.
  router.add_raw_blocking("print_page", [&shell](const Request& request) {
    auto header = [&request](const char* name) -> std::optional<int> {
      const auto it = request.headers.find(name);
      return it == request.headers.end() ? std::nullopt : parse_positive(it->second);
    };
    const auto job = header("x-job");
    const auto page = header("x-page");
    if (!job || !page)
      return Response::error(400, "invalid args for command `print_page`: x-job and x-page are needed");
    // The body may be null, so that test has to come before the two that dereference it.
    if (!request.body || request.body->empty() || request.body->size() > kMaxPrintPicture) {
      return Response::error(400, "invalid args for command `print_page`: the page picture is missing or too large");
    }
    const std::string error = shell.supply_print_page(*job, *page, *request.body);
    return error.empty() ? Response::json(nullptr) : Response::failed(error);
  });

  router.add_main("print_cancel", {{"job", ArgType::Integer}}, [&shell](const Request& request, const Reply& reply) {
    const auto job = request.args.at("job").get<long long>();
    // This is the range print_start accepts, so a number outside it cannot belong to a job. It is
    // ignored, and the answer is null all the same.
    if (job >= 1 && job <= 1'000'000'000) shell.cancel_print(static_cast<int>(job));
    reply(Response::json(nullptr));
  });
}

}  // namespace nibora

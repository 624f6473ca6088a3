/*
 * Keeps the table of commands and carries each request to its handler. Dispatch looks the name up,
 * checks the JSON arguments unless the command is raw, then either calls a main handler directly
 * or gives a blocking one to the worker pool, whose answer returns through post_main_. Unknown
 * names and bad arguments are answered with status 400, and exceptions from handlers become failed
 * responses. The add functions take no lock, so registration belongs before requests arrive.
 */
#include <exception>

#include "lib/commands.hpp"
#include "lib/config.hpp"
#include "lib/worker_pool.hpp"

namespace nibora {

// dump throws on a string that is not valid UTF-8; while a handler is running, dispatch turns that
// into a failed response.
Response Response::json(const nlohmann::json& value) {
  return Response{200, "application/json", value.dump(), {}, nullptr};
}

Response Response::bytes(std::string data) {
  return Response{200, "application/octet-stream", std::move(data), {}, nullptr};
}

Response Response::error(int status, std::string text) {
  return Response{status, "text/plain; charset=utf-8", std::move(text), {}, nullptr};
}

// The whole text is compared, so an origin that merely begins with an allowed one is refused.
bool is_allowed_origin(std::string_view origin, bool allow_dev_server) {
  if (origin == config::kAppOrigin) return true;
  return allow_dev_server && origin == config::kDevServerOrigin;
}

Router::Router(PostMain post_main, WorkerPool& pool) : post_main_(std::move(post_main)), pool_(pool) {}

// Registering a name again replaces its earlier entry, whatever kind that was.
void Router::add_blocking(std::string name, std::vector<ArgSpec> args, Blocking handler) {
  entries_[std::move(name)] = Entry{Kind::Blocking, std::move(args), std::move(handler), {}};
}

// A raw command has no argument specs: its body reaches the handler unparsed and the router leaves
// request.args alone.
void Router::add_raw_blocking(std::string name, Blocking handler) {
  entries_[std::move(name)] = Entry{Kind::RawBlocking, {}, std::move(handler), {}};
}

void Router::add_main(std::string name, std::vector<ArgSpec> args, OnMain handler) {
  entries_[std::move(name)] = Entry{Kind::Main, std::move(args), {}, std::move(handler)};
}

void Router::add_raw_main(std::string name, OnMain handler) {
  entries_[std::move(name)] = Entry{Kind::RawMain, {}, {}, std::move(handler)};
}

bool Router::has(std::string_view name) const {
  return entries_.find(name) != entries_.end();
}

std::string Router::unknown_command_text(std::string_view name) {
  return "unknown command `" + std::string(name) + "`";
}

namespace {
const char* type_name(ArgType type) {
  switch (type) {
    case ArgType::Text:
      return "a text";
    case ArgType::Integer:
      return "an integer";
    case ArgType::Boolean:
      return "a boolean";
    case ArgType::Array:
      return "an array";
    case ArgType::Object:
      return "an object";
  }
  return "a value";
}

// A number written as 3.0 is parsed as floating point and so is not an integer here.
bool has_type(const nlohmann::json& v, ArgType type) {
  switch (type) {
    case ArgType::Text:
      return v.is_string();
    case ArgType::Integer:
      return v.is_number_integer();
    case ArgType::Boolean:
      return v.is_boolean();
    case ArgType::Array:
      return v.is_array();
    case ArgType::Object:
      return v.is_object();
  }
  return false;
}

std::string invalid(const std::string& command, const std::string& key, const std::string& why) {
  return "invalid args `" + key + "` for command `" + command + "`: " + why;
}
}  // namespace

// An empty body counts as an empty object, and keys without a spec are let through. A null for an
// optional key counts as absent; for a required key it passes only if the spec is nullable,
// otherwise the answer reads like "expected a text, found null". Accepted nulls stay in the
// arguments, so handlers must be ready for them. request.args is set only when every check has
// passed.
std::optional<std::string> Router::check_args(const std::string& name, const Entry& entry, Request& request) const {
  nlohmann::json args = nlohmann::json::object();
  if (request.body && !request.body->empty()) {
    args = nlohmann::json::parse(*request.body, nullptr, false);
    if (args.is_discarded() || !args.is_object()) {
      return "invalid args for command `" + name + "`: the arguments must be a JSON object";
    }
  }
  for (const auto& spec : entry.args) {
    const auto it = args.find(spec.key);
    if (it == args.end() || (it->is_null() && !spec.required)) {
      if (spec.required) return invalid(name, spec.key, "command " + name + " missing required key " + spec.key);
      continue;
    }
    if (it->is_null() && spec.nullable) continue;
    if (!has_type(*it, spec.type)) {
      return invalid(name, spec.key, std::string("expected ") + type_name(spec.type) + ", found " + it->type_name());
    }
  }
  request.args = std::move(args);
  return std::nullopt;
}

// Applies the same tests as dispatch without running anything, and fills request.args on success.
// Dispatch does not rely on it and checks again.
std::optional<std::string> Router::check(Request& request) const {
  const auto it = entries_.find(request.command);
  if (it == entries_.end()) return unknown_command_text(request.command);
  if (it->second.kind == Kind::RawBlocking || it->second.kind == Kind::RawMain) return std::nullopt;
  return check_args(it->first, it->second, request);
}

void Router::dispatch(Request request, Reply reply) const {
  const auto it = entries_.find(request.command);
  if (it == entries_.end()) {
    reply(Response::error(400, unknown_command_text(request.command)));
    return;
  }
  const Entry& entry = it->second;
  if (entry.kind != Kind::RawBlocking && entry.kind != Kind::RawMain) {
    if (auto problem = check_args(it->first, entry, request)) {
      reply(Response::error(400, *problem));
      return;
    }
  }
  // Main handlers run in the caller's thread, so dispatch itself has to be called on the main
  // thread.
  if (entry.kind == Kind::Main || entry.kind == Kind::RawMain) {
    try {
      entry.on_main(request, reply);
    } catch (const std::exception& e) {
      reply(Response::failed(e.what()));
    }
    return;
  }
  // Blocking work leaves the main thread; the answer comes back to it.
  auto shared_request = std::make_shared<Request>(std::move(request));
  // The task holds its own copies of the handler and of post_main_, so it uses neither the table
  // entry nor the router after this call returns.
  pool_.submit([handler = entry.blocking, shared_request, reply = std::move(reply), post = post_main_]() mutable {
    Response response;
    try {
      response = handler(*shared_request);
    } catch (const std::exception& e) {
      response = Response::failed(std::string("the worker failed: ") + e.what());
    } catch (...) {
      response = Response::failed("the worker failed");
    }
    shared_request.reset();  // free a large body before the answer travels
    // The reply is called inside the posted task rather than on the worker thread.
    post([reply = std::move(reply), response = std::move(response)]() mutable { reply(std::move(response)); });
  });
}

}  // namespace nibora

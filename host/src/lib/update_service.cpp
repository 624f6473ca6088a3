/*
 * Carries an update from the feed to the installer. check downloads the feed document, stores a
 * newer offer under a numeric rid and returns a description of it; download_and_install takes that
 * rid, fetches the package, verifies its signature and only then hands it to the installer; close
 * drops the offer. fetch_https turns the callback-driven HTTP exchange into a blocking call for
 * both. mutex_ guards the stored offers, the running exchanges and the stopping flag, through
 * which shutdown cancels transfers that are still blocked.
 */
#include "lib/update_service.hpp"

#include <algorithm>
#include <condition_variable>
#include <stdexcept>

#include "lib/shell.hpp"
#include "lib/text.hpp"

namespace nibora {

namespace {

bool is_https(std::string_view url) {
  const auto parts = parse_http_url(url);
  return parts && parts->scheme == "https";
}

// The first header with this name decides. A value with anything after the number, such as "12
// bytes", or one too large to parse counts as no announced length, and fetch_https then skips its
// comparisons with it.
std::optional<std::size_t> content_length(const HeaderList& headers) {
  for (const auto& [name, value] : headers) {
    if (ascii_lower(name) != "content-length") continue;
    try {
      std::size_t used = 0;
      const unsigned long long length = std::stoull(value, &used);
      if (used == value.size()) return static_cast<std::size_t>(length);
    } catch (const std::exception&) {
    }
    return std::nullopt;
  }
  return std::nullopt;
}

nlohmann::json optional_json(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

}  // namespace

FeedVariables UpdateSettings::variables() const {
  return {target, arch, current_version, bundle_type};
}

std::string fetch_https(HttpService& http, const std::string& url, std::optional<std::chrono::milliseconds> timeout,
                        std::size_t limit, const std::function<void(std::optional<std::size_t>)>& on_head,
                        const std::function<void(std::size_t)>& on_data,
                        const std::function<void(std::shared_ptr<HttpExchange>)>& on_start) {
  if (!is_https(url)) throw std::runtime_error("update addresses must use https: " + url);
  const bool limited = timeout.has_value();
  // One fixed instant covers the whole request, so the waits for the head and for body data share
  // the timeout instead of each starting it afresh.
  const auto deadline = std::chrono::steady_clock::now() + timeout.value_or(std::chrono::milliseconds(0));

  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    bool has_head = false;
    std::optional<HttpHead> head;
    std::string error;
    bool woken = false;
  };
  // Shared ownership keeps the mutex and condition alive for callbacks that run after this
  // function has returned or thrown, for instance after a timeout.
  auto shared = std::make_shared<Shared>();
  auto exchange =
      http.start(HttpRequest{"GET", url, {}, std::nullopt}, [shared](std::optional<HttpHead> head, std::string error) {
        std::lock_guard lock(shared->mutex);
        shared->head = std::move(head);
        shared->error = std::move(error);
        shared->has_head = true;
        shared->changed.notify_all();
      });
  if (on_start && exchange) on_start(exchange);
  auto wait = [&](auto done) {
    std::unique_lock lock(shared->mutex);
    if (limited) {
      if (!shared->changed.wait_until(lock, deadline, done)) {
        // The mutex is released before cancel, because a callback run from inside cancel would
        // need it and deadlock.
        lock.unlock();
        if (exchange) exchange->cancel();
        throw std::runtime_error("the update server did not answer in time");
      }
    } else {
      shared->changed.wait(lock, done);
    }
  };
  wait([&] { return shared->has_head; });
  if (!shared->head) throw std::runtime_error(shared->error.empty() ? "the request failed" : shared->error);
  const HttpHead head = *shared->head;
  if (head.status < 200 || head.status > 299) {
    exchange->cancel();
    throw std::runtime_error("the update server answered " + std::to_string(head.status) +
                             (head.status_text.empty() ? "" : " " + head.status_text));
  }
  // The address reported with the head may differ from the one requested, for instance after a
  // redirect, so it has to pass the https check too.
  if (!is_https(head.url)) {
    exchange->cancel();
    throw std::runtime_error("update addresses must use https: " + head.url);
  }
  const auto announced = content_length(head.headers);
  // An announced size over the limit fails before any body is read; the running total below covers
  // replies that announce no size or a wrong one.
  if (announced && *announced > limit) {
    exchange->cancel();
    throw std::runtime_error("the download is larger than allowed");
  }
  if (on_head) on_head(announced);

  std::string body;
  std::string buffer(64 * 1024, '\0');
  while (true) {
    {
      // The flag must be cleared before read is given the wake callback. Clearing it afterwards
      // could erase a wake that had just arrived, and the wait below would sleep through it. The
      // lock ends before read, so the callback can take the mutex even if it runs at once.
      std::lock_guard lock(shared->mutex);
      shared->woken = false;
    }
    const auto chunk = exchange->read(buffer.data(), buffer.size(), [shared] {
      std::lock_guard lock(shared->mutex);
      shared->woken = true;
      shared->changed.notify_all();
    });
    switch (chunk.state) {
      case BodyStream::State::Data:
        if (body.size() + chunk.size > limit) {
          exchange->cancel();
          throw std::runtime_error("the download is larger than allowed");
        }
        body.append(buffer.data(), chunk.size);
        if (on_data) on_data(chunk.size);
        break;
      case BodyStream::State::Wait:
        wait([&] { return shared->woken; });
        break;
      case BodyStream::State::End:
        // A body shorter than announced is a broken transfer, whatever the connection said.
        if (announced && body.size() != *announced) throw std::runtime_error("the download was cut short");
        return body;
      case BodyStream::State::Failed:
        throw std::runtime_error(chunk.error.empty() ? "the download failed" : chunk.error);
    }
  }
}

UpdateService::UpdateService(HttpService& http, UpdateSettings settings, UpdateInstaller& installer)
    : http_(http), settings_(std::move(settings)), installer_(installer) {}

nlohmann::json UpdateService::check(std::chrono::milliseconds timeout) {
  if (settings_.feed.empty()) throw std::runtime_error("this build has no update feed");
  const std::string url = fill_feed_template(settings_.feed, settings_.variables());
  if (!is_https(url)) throw std::runtime_error("the update feed address must use https");
  const std::string body = fetch_https(http_, url, timeout, settings_.feed_limit);
  auto found = read_feed(body, settings_.current_version,
                         platform_keys(settings_.target, settings_.arch, settings_.bundle_type));
  if (!found) return nullptr;
  nlohmann::json handle = {{"version", found->version},
                           {"currentVersion", settings_.current_version},
                           {"date", optional_json(found->pub_date)},
                           {"body", optional_json(found->notes)},
                           {"rawJson", found->raw}};
  // The lock is taken only after the network work, so a slow feed does not hold up offer, close or
  // shutdown. The handle is filled in beforehand because the offer is moved away below.
  std::lock_guard lock(mutex_);
  const long long rid = next_rid_++;
  handle["rid"] = rid;
  offers_.emplace(rid, std::move(*found));
  return handle;
}

// Returns a copy, so a download keeps its own data even if close removes the entry meanwhile.
std::optional<FeedOffer> UpdateService::offer(long long rid) {
  std::lock_guard lock(mutex_);
  const auto it = offers_.find(rid);
  if (it == offers_.end()) return std::nullopt;
  return it->second;
}

void UpdateService::download_and_install(long long rid, const std::function<void(const Event&)>& on_event) {
  const auto found = offer(rid);
  if (!found) throw std::runtime_error("the update is no longer available; check for updates again");
  // The key is checked before anything is downloaded: a build without a valid key installs nothing.
  const auto key = parse_minisign_key(settings_.public_key);
  if (!key) throw std::runtime_error("this build has no valid update public key");

  std::shared_ptr<HttpExchange> running;
  // Runs after success and failure alike, so that active_ lists only transfers in progress. If the
  // fetch threw before an exchange was handed over, running is null and nothing is removed.
  const auto forget = [&] {
    std::lock_guard lock(mutex_);
    std::erase(active_, running);
  };
  std::string package;
  try {
    package = fetch_https(
        http_, found->url, std::nullopt, settings_.package_limit,
        [&](std::optional<std::size_t> total) {
          on_event({"Started", total});
        },
        [&](std::size_t chunk) {
          on_event({"Progress", chunk});
        },
        [&](std::shared_ptr<HttpExchange> exchange) {
          std::lock_guard lock(mutex_);
          running = exchange;
          active_.push_back(exchange);
          // shutdown may run before this exchange is listed. As both sides hold mutex_, either
          // shutdown finds it in active_ or this line sees stopping_ set, so it is cancelled in
          // both orders.
          if (stopping_) exchange->cancel();
        });
  } catch (...) {
    forget();
    throw;
  }
  forget();
  // Marks the end of the download only; the signature check and the installation still follow and
  // can fail with an exception.
  on_event({"Finished", std::nullopt});

  if (auto error = minisign_verify(*key, found->signature, package)) {
    throw std::runtime_error("the update's signature is not valid: " + *error);
  }
  installer_.install(package);
}

void UpdateService::shutdown() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  for (const auto& exchange : active_) exchange->cancel();
}

void UpdateService::close(long long rid) {
  std::lock_guard lock(mutex_);
  offers_.erase(rid);
}

// The handlers keep references to service and shell, so both must outlive the router's use of
// them. Exceptions from the first two commands become failed responses carrying the exception's
// text.
void register_update_commands(Router& router, UpdateService& service, Shell& shell) {
  router.add_blocking(
      "update_check", {{"timeout_ms", ArgType::Integer, false, true}}, [&service](const Request& request) {
        long long timeout = 30000;
        if (const auto it = request.args.find("timeout_ms"); it != request.args.end() && it->is_number_integer()) {
          // Values outside 1 to 600000 ms move to the nearer bound, so 0 becomes 1; a missing or
          // non-integer argument leaves 30000.
          timeout = std::clamp(it->get<long long>(), 1LL, 600000LL);
        }
        try {
          return Response::json(service.check(std::chrono::milliseconds(timeout)));
        } catch (const std::exception& e) {
          return Response::failed(e.what());
        }
      });

  router.add_blocking(
      "update_download_and_install", {{"rid", ArgType::Integer}, {"channel", ArgType::Text}},
      [&service, &shell](const Request& request) {
        const std::string channel = request.args.at("channel").get<std::string>();
        // Progress reaches the page a few times a second at most; the chunk lengths still add up.
        std::size_t pending = 0;
        auto last = std::chrono::steady_clock::now();
        auto send = [&](const std::string& name, const nlohmann::json& data) {
          nlohmann::json payload = {{"channel", channel}, {"event", name}};
          // Finished therefore carries no "data" member, while Started with an unknown size still
          // has one, with contentLength null.
          if (!data.is_null()) payload["data"] = data;
          shell.emit_event("update-download", payload);
        };
        auto flush = [&] {
          if (pending == 0) return;
          send("Progress", {{"chunkLength", pending}});
          pending = 0;
          last = std::chrono::steady_clock::now();
        };
        try {
          service.download_and_install(request.args.at("rid").get<long long>(), [&](const UpdateService::Event& event) {
            if (event.name == "Progress") {
              // Chunks of 4096 and 8192 bytes within 100 ms of the last flush go out together as
              // chunkLength 12288. The events arrive on the thread that called
              // download_and_install, so pending and last need no lock.
              pending += event.length.value_or(0);
              if (std::chrono::steady_clock::now() - last >= std::chrono::milliseconds(100)) flush();
            } else if (event.name == "Started") {
              send("Started",
                   {{"contentLength", event.length ? nlohmann::json(*event.length) : nlohmann::json(nullptr)}});
            } else {
              // Sends the remainder before Finished, so that the reported lengths add up to the
              // full package.
              flush();
              send(event.name, nullptr);
            }
          });
          return Response::json(nullptr);
        } catch (const std::exception& e) {
          return Response::failed(e.what());
        }
      });

  router.add_blocking("update_close", {{"rid", ArgType::Integer}}, [&service](const Request& request) {
    service.close(request.args.at("rid").get<long long>());
    return Response::json(nullptr);
  });
}

}  // namespace nibora

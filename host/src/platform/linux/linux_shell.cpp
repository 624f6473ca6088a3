#include "platform/linux/linux_shell.hpp"

#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "lib/config.hpp"
#include "lib/log.hpp"
#include "lib/private_files.hpp"
#include "lib/text.hpp"
#include "platform/linux/body_input_stream.hpp"
#include "platform/linux/drawing.hpp"
#include "platform/linux/file_drop.hpp"

namespace nibora {

std::unique_ptr<Shell> create_platform_shell(const LaunchOptions& options) {
  return std::make_unique<linux_platform::LinuxShell>(options);
}

namespace linux_platform {

namespace {

constexpr std::string_view kShellTarget = "nibora_desktop_lib::shell";

// Defined before any page script runs; the page's listener registry for host events.
constexpr const char* kHostMarkerScript = R"JS((() => {
  if (window.__NIBORA_HOST__) return;
  const listeners = new Map();
  let nextId = 1;
  const host = {
    kind: 'desktop',
    listen(event, callback) {
      const id = nextId++;
      listeners.set(id, { event, callback });
      return Promise.resolve(id);
    },
    unlisten(id) {
      listeners.delete(id);
    },
    emit(event, payload) {
      for (const { event: name, callback } of [...listeners.values()]) {
        if (name !== event) continue;
        try {
          callback({ event, payload });
        } catch (error) {
          console.error(error);
        }
      }
    },
  };
  Object.defineProperty(window, '__NIBORA_HOST__', { value: Object.freeze(host), enumerable: false });
})();)JS";

GBytes* bytes_from(std::string&& data) {
  auto* owned = new std::string(std::move(data));
  return g_bytes_new_with_free_func(owned->data(), owned->size(),
                                    [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
}

const char* reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Content Too Large";
    default: return "Internal Server Error";
  }
}

// Reads the whole request body in large chunks; WebKit hands over a stream of data it holds in memory.
std::optional<std::string> read_body(GInputStream* stream, std::string& error) {
  std::string body;
  std::size_t got = 0;
  std::size_t chunk = 1u << 20;
  for (;;) {
    if (body.size() - got < chunk) body.resize(std::max(body.size() * 2, got + chunk));
    GError* err = nullptr;
    const gssize n = g_input_stream_read(stream, body.data() + got, body.size() - got, nullptr, &err);
    if (n < 0) {
      error = err ? err->message : "cannot read the request body";
      g_clear_error(&err);
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    chunk = std::min<std::size_t>(chunk * 2, 16u << 20);
  }
  body.resize(got);
  return body;
}

// The application's bus name. Tests give their instances a name of their own with
// NIBORA_TEST_INSTANCE (letters, digits, underscores), so that parallel runs never hand files to each
// other and a test's later starts reach only that test's first instance.
std::string application_id(bool& test_instance) {
  std::string id(config::kAppId);
  test_instance = false;
  const char* suffix = std::getenv("NIBORA_TEST_INSTANCE");
  if (!suffix || !*suffix) return id;
  const std::string candidate = id + ".test_" + suffix;
  if (std::strlen(suffix) > 64 || std::strchr(suffix, '.') || !g_application_id_is_valid(candidate.c_str())) {
    g_printerr("NIBORA_TEST_INSTANCE is not a valid instance name and is ignored\n");
    return id;
  }
  test_instance = true;
  return candidate;
}

// A variable of the environment the process started with: the kernel's copy, which unsetenv
// does not change.
std::optional<std::string> starting_environment(std::string_view name) {
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents("/proc/self/environ", &contents, &length, nullptr)) return std::nullopt;
  std::optional<std::string> found;
  const std::string_view all(contents, length);
  for (std::size_t start = 0; start < all.size() && !found;) {
    std::size_t end = all.find('\0', start);
    if (end == std::string_view::npos) end = all.size();
    const std::string_view entry = all.substr(start, end - start);
    if (entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=') {
      found = std::string(entry.substr(name.size() + 1));
    }
    start = end + 1;
  }
  g_free(contents);
  return found;
}

void center_on_x11(GtkWindow* window) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (!surface || !GDK_IS_X11_SURFACE(surface)) return;  // Wayland: the compositor places windows
  GdkDisplay* display = gdk_surface_get_display(surface);
  GdkMonitor* monitor = gdk_display_get_monitor_at_surface(display, surface);
  if (!monitor) return;
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  const int width = gdk_surface_get_width(surface);
  const int height = gdk_surface_get_height(surface);
  const int x = area.x + std::max(0, (area.width - width) / 2);
  const int y = area.y + std::max(0, (area.height - height) / 2);
  XMoveWindow(gdk_x11_display_get_xdisplay(display), gdk_x11_surface_get_xid(surface), x, y);
}

}  // namespace

LinuxShell::LinuxShell(LaunchOptions options)
    : options_(std::move(options)), printing_(std::make_unique<PrintJobs>(*this, options_.automation)) {
#ifdef NIBORA_DEBUG_BUILD
  const char* dev = std::getenv("NIBORA_DEV_SERVER");
  dev_server_ = dev && std::strcmp(dev, "1") == 0;
#endif
}

LinuxShell::~LinuxShell() {
  if (session_) g_object_unref(session_);
  if (web_context_) g_object_unref(web_context_);
}

void LinuxShell::post_to_main(std::function<void()> fn) {
  auto* job = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::filesystem::path LinuxShell::local_data_dir() {
  std::filesystem::path dir = std::filesystem::path(g_get_user_data_dir()) / std::string(config::kAppId);
  if (const int error = ensure_private_folder(dir)) {
    throw std::runtime_error("cannot create the data folder " + dir.string() + ": " + os_error_text(error));
  }
  return dir;
}

void LinuxShell::set_title(const std::string& title) {
  if (window_) gtk_window_set_title(window_, title.c_str());
}

namespace {
// The executable's own path; after an update replaced the file, the new file at that path.
std::string executable_path() {
  gchar* target = g_file_read_link("/proc/self/exe", nullptr);
  std::string path = target ? target : "";
  g_free(target);
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() && path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}
}  // namespace

std::string LinuxShell::restart() {
  const std::string path = executable_path();
  if (path.empty()) return "cannot find the program's own file";
  if (::access(path.c_str(), X_OK) != 0) return os_error_text(errno);
  // The new process starts once this one has left the event loop and given up its bus name.
  restart_requested_ = true;
  post_to_main([this] { g_application_quit(G_APPLICATION(app_)); });
  return {};
}

std::string LinuxShell::start_print(const PrintRequest& request) { return printing_->start(request, window_); }

std::string LinuxShell::supply_print_page(int job, int page, std::string png) {
  return printing_->supply(job, page, std::move(png));
}

void LinuxShell::cancel_print(int job) { printing_->cancel(job); }

void LinuxShell::emit_event(const std::string& name, const nlohmann::json& payload) {
  std::string script = "window.__NIBORA_HOST__ && window.__NIBORA_HOST__.emit(" + nlohmann::json(name).dump() + ", " +
                       payload.dump() + ");";
  post_to_main([this, script = std::move(script)] {
    if (!view_) return;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

void LinuxShell::present_main_window(const std::string& activation_token) {
  if (!window_) return;
  gtk_window_unminimize(window_);
  // The token the desktop handed to the later start lets this window take the focus in its place.
  if (!activation_token.empty()) gtk_window_set_startup_id(window_, activation_token.c_str());
  gtk_window_present(window_);
}

bool LinuxShell::allows_navigation(const char* uri) const {
  if (!uri) return false;
  const std::string_view u(uri);
  auto under = [&u](std::string_view origin) {
    return u == origin || (u.rfind(origin, 0) == 0 && u.size() > origin.size() && u[origin.size()] == '/');
  };
  if (under(config::kAppOrigin)) return true;
  return dev_server_ && under(config::kDevServerOrigin);
}

void LinuxShell::serve_asset(WebKitURISchemeRequest* request) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<ServedAsset> served;
  try {
    served = context_->assets().serve(path ? path : "/");
  } catch (const std::exception& e) {
    log_to(Level::Error, kShellTarget, std::string("serving ") + (path ? path : "/") + ": " + e.what());
  }
  if (!served) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s", path ? path : "/");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const gint64 size = static_cast<gint64>(served->body.size());
  GBytes* bytes = bytes_from(std::move(served->body));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, served->mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!served->csp.empty()) soup_message_headers_append(headers, "Content-Security-Policy", served->csp.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void LinuxShell::serve_command(WebKitURISchemeRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  g_object_ref(request);
  // Only the app's own pages may call; no CORS preflight ever reaches here, so refuse first.
  if (!is_allowed_origin(origin ? origin : "", dev_server_)) {
    log_to(Level::Warn, kShellTarget,
           std::string("refused a command from another origin: ") + (origin ? origin : "(none)"));
    finish_command(request, Response::error(403, "This origin may not call the host"));
    return;
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!method || std::strcmp(method, "POST") != 0) {
    finish_command(request, Response::error(405, "Commands are called with POST"));
    return;
  }
  Request call;
  const char* path = webkit_uri_scheme_request_get_path(request);
  call.command = path && path[0] == '/' ? path + 1 : (path ? path : "");
  call.origin = origin;
  if (headers) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer data) {
          static_cast<Request*>(data)->headers[ascii_lower(name)] = value;
        },
        &call);
  }
  if (auto it = call.headers.find("content-type"); it != call.headers.end()) call.content_type = ascii_lower(it->second);

  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (!body) {
    // An empty byte array arrives without a stream; it is still a raw body.
    if (call.content_type.rfind("application/octet-stream", 0) == 0) call.body = std::string();
    context_->router().dispatch(std::move(call), [this, request](Response r) { finish_command(request, std::move(r)); });
    return;
  }
  // Large bodies (saves of big PDFs) are read off the main thread.
  auto shared = std::make_shared<Request>(std::move(call));
  context_->workers().submit([this, request, body, shared] {
    std::string error;
    shared->body = read_body(body, error);
    g_object_unref(body);
    post_to_main([this, request, shared, error] {
      if (!error.empty()) {
        finish_command(request, Response::failed(error));
        return;
      }
      context_->router().dispatch(std::move(*shared),
                                  [this, request](Response r) { finish_command(request, std::move(r)); });
    });
  });
}

void LinuxShell::finish_command(WebKitURISchemeRequest* request, Response answer) {
  GInputStream* stream = nullptr;
  gint64 size = -1;  // a streamed answer has no length up front
  if (answer.stream) {
    stream = body_input_stream_new(std::move(answer.stream));
  } else {
    size = static_cast<gint64>(answer.body.size());
    GBytes* bytes = bytes_from(std::move(answer.body));
    stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
  }
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), reason_phrase(answer.status));
  webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  const std::string allowed(dev_server_ ? "*" : std::string(config::kAppOrigin));
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", allowed.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  // Without it in the header list the page cannot read the answer's type.
  soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
  std::string exposed;
  for (const auto& [name, value] : answer.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    exposed += (exposed.empty() ? "" : ", ") + name;
  }
  if (!exposed.empty()) soup_message_headers_append(headers, "Access-Control-Expose-Headers", exposed.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(request);
}

void LinuxShell::setup_web_context() {
  // The web process gives memory back early: past about 300 MB it collects garbage and drops caches,
  // past about 700 MB it does so in full. Left alone, the bytes of documents opened and closed
  // pile up between collections. The pages are the app's own, so there is nothing to cache.
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, 2048);
  webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.15);
  webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.35);
  webkit_memory_pressure_settings_set_poll_interval(pressure, 2);
  web_context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  WebKitWebContext* web = web_context_;
  webkit_web_context_set_cache_model(web, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Document bytes travel through file descriptors, outside the loader (file_channel_host.hpp).
  file_channel_ = std::make_unique<FileChannelHost>(
      context_->router(), context_->workers(), [this](std::function<void()> fn) { post_to_main(std::move(fn)); },
      config::interface_origins(dev_server_));
  file_channel_->install(web);
  webkit_web_context_register_uri_scheme(
      web, std::string(config::kAppScheme).c_str(),
      [](WebKitURISchemeRequest* r, gpointer self) { static_cast<LinuxShell*>(self)->serve_asset(r); }, this, nullptr);
  webkit_web_context_register_uri_scheme(
      web, std::string(config::kIpcScheme).c_str(),
      [](WebKitURISchemeRequest* r, gpointer self) { static_cast<LinuxShell*>(self)->serve_command(r); }, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  for (const char* scheme : {"nibora", "ipc"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(web, TRUE);
    g_signal_connect(web, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                       static_cast<LinuxShell*>(self)->on_automation_started(session);
                     }),
                     this);
    return;
  }
  // The interface's storage (settings, the signature library) lives in the app's data folder.
  // The helper processes create what is inside under the process's private umask; the folders
  // themselves are made private also when an earlier version left them open to others.
  const std::filesystem::path data = local_data_dir() / "webview";
  const std::filesystem::path cache = std::filesystem::path(g_get_user_cache_dir()) / std::string(config::kAppId);
  for (const auto& folder : {data, cache}) {
    if (const int error = ensure_private_folder(folder)) {
      throw std::runtime_error("cannot create the folder " + folder.string() + ": " + os_error_text(error));
    }
  }
  session_ = webkit_network_session_new(data.c_str(), cache.c_str());
}

void LinuxShell::on_automation_started(WebKitAutomationSession* session) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(config::kProductName).c_str());
  webkit_application_info_set_version(info, 0, 1, 15);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                     auto* shell = static_cast<LinuxShell*>(self);
                     WebKitWebView* view = shell->create_main_window();
                     return view;
                   }),
                   this);
}

WebKitWebView* LinuxShell::create_main_window() {
  if (window_) return view_;
  const auto& settings = config::kMainWindow;
  GtkWidget* window = gtk_application_window_new(app_);
  window_ = GTK_WINDOW(window);
  gtk_window_set_title(window_, std::string(settings.title).c_str());
  gtk_window_set_default_size(window_, settings.width, settings.height);
  gtk_widget_set_size_request(window, settings.min_width, settings.min_height);
  gtk_window_set_resizable(window_, TRUE);
  gtk_widget_set_name(window, std::string(settings.label).c_str());
  // The first frame is the interface's own colour, never a white flash while the page loads.
  const std::string background(settings.background);
  GtkCssProvider* css = gtk_css_provider_new();
  const std::string rule = "window#" + std::string(settings.label) + " { background-color: " + background + "; }";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1);
  gtk_style_context_add_provider_for_display(gtk_widget_get_display(window), GTK_STYLE_PROVIDER(css),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::vector<std::string> patterns;
  for (const auto& origin : config::interface_origins(dev_server_)) patterns.push_back(origin + "/*");
  std::vector<const char*> allow;
  for (const auto& pattern : patterns) allow.push_back(pattern.c_str());
  allow.push_back(nullptr);
  WebKitUserScript* marker = webkit_user_script_new(kHostMarkerScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr);
  webkit_user_content_manager_add_script(content, marker);
  webkit_user_script_unref(marker);
  if (options_.automation) {
    // End-to-end tests reach the interface's platform adapter through this mark.
    WebKitUserScript* automation = webkit_user_script_new(
        "Object.defineProperty(window, '__NIBORA_AUTOMATION__', { value: true });", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr);
    webkit_user_content_manager_add_script(content, automation);
    webkit_user_script_unref(automation);
  }

  WebKitSettings* web_settings = webkit_settings_new();
  bool debug_build = false;
#ifdef NIBORA_DEBUG_BUILD
  debug_build = true;
#endif
  webkit_settings_set_enable_developer_extras(web_settings, debug_build);
  webkit_settings_set_enable_back_forward_navigation_gestures(web_settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(web_settings, FALSE);
  if (software_drawing_) {
    webkit_settings_set_hardware_acceleration_policy(web_settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }

  WebKitNetworkSession* network =
      options_.automation ? webkit_web_context_get_network_session_for_automation(web_context_)
                          : session_;
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                       "network-session", network, "user-content-manager", content, "settings",
                                       web_settings, "is-controlled-by-automation", options_.automation ? TRUE : FALSE,
                                       nullptr));
  g_object_unref(content);
  g_object_unref(web_settings);
  if (file_channel_) file_channel_->attach(view_);
  GdkRGBA page_colour;
  if (gdk_rgba_parse(&page_colour, background.c_str())) webkit_web_view_set_background_color(view_, &page_colour);

  g_signal_connect(view_, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer self) -> gboolean {
                     if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
                         type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                       return FALSE;
                     }
                     auto* action = webkit_navigation_policy_decision_get_navigation_action(
                         WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                     const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                     auto* shell = static_cast<LinuxShell*>(self);
                     if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && shell->allows_navigation(uri)) {
                       webkit_policy_decision_use(decision);
                     } else {
                       log_to(Level::Warn, kShellTarget, std::string("refused navigation to ") + (uri ? uri : ""));
                       webkit_policy_decision_ignore(decision);
                     }
                     return TRUE;
                   }),
                   this);
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
                     log_to(Level::Error, kShellTarget,
                            reason == WEBKIT_WEB_PROCESS_CRASHED ? "the web view crashed; reloading"
                                                                 : "the web view ran out of memory; reloading");
                     webkit_web_view_reload(view);
                   }),
                   nullptr);
  // Ending a WebDriver session closes the view.
  g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                     auto* shell = static_cast<LinuxShell*>(self);
                     if (shell->window_) gtk_window_destroy(shell->window_);
                   }),
                   this);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* shell = static_cast<LinuxShell*>(self);
                     shell->window_ = nullptr;
                     shell->view_ = nullptr;
                   }),
                   this);
  g_signal_connect(window, "map", G_CALLBACK(+[](GtkWidget* w, gpointer) {
                     // After mapping, once the surface has its size.
                     g_idle_add_full(
                         G_PRIORITY_DEFAULT_IDLE,
                         [](gpointer win) -> gboolean {
                           center_on_x11(GTK_WINDOW(win));
                           return G_SOURCE_REMOVE;
                         },
                         g_object_ref(w), g_object_unref);
                   }),
                   nullptr);

  gtk_window_set_child(window_, GTK_WIDGET(view_));
  install_file_drop(window, {[this](bool over) { emit_event("file-drag", {{"over", over}}); },
                             [this](std::vector<DroppedFile> files) {
                               emit_event("files-dropped", context_->dropped_files().replace(std::move(files)));
                             }});
  const std::string url(dev_server_ ? config::kDevServerUrl : config::kAppIndexUrl);
  webkit_web_view_load_uri(view_, url.c_str());
  gtk_window_present(window_);
  if (options_.automation) g_application_release(G_APPLICATION(app_));
  return view_;
}

void LinuxShell::on_startup() {
  build_error_ = hooks_.build();
  if (!build_error_.empty()) return;
  if (standalone_) log_to(Level::Warn, kShellTarget, "no session bus: later starts open their own window");
  try {
    install_app_icon();
    setup_web_context();
  } catch (const std::exception& e) {
    build_error_ = e.what();
    return;
  }
  built_ = true;
  if (options_.automation) {
    // Stay alive until WebDriver asks for the window.
    g_application_hold(G_APPLICATION(app_));
  } else {
    create_main_window();
  }
}

int LinuxShell::on_command_line(GApplicationCommandLine* command_line) {
  if (!built_) return 1;
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
  std::vector<std::string> args(argv, argv + argc);  // the program path first, as the start received them
  g_strfreev(argv);
  // A relative path names a file in the directory the start was made from.
  const char* cwd = g_application_command_line_get_cwd(command_line);
  std::string activation_token;
  if (g_application_command_line_get_is_remote(command_line)) {
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
      const char* value = g_application_command_line_getenv(command_line, name);
      if (value && *value) {
        activation_token = value;
        break;
      }
    }
  }
  // The window is raised only when a file came: a start without one changes nothing.
  hooks_.command_line(args, cwd ? cwd : "", activation_token);
  return 0;
}

std::optional<int> LinuxShell::hand_over_to_running_instance(int argc, char** argv) {
  // The window's class names the desktop entry, so docks group the window under its icon.
  g_set_prgname(std::string(config::kAppId).c_str());
  software_drawing_ = choose_drawing_for_this_machine();
  if (!gtk_init_check()) return std::nullopt;  // run() reports the missing display
  bool test_instance = false;
  const std::string id = application_id(test_instance);
  auto flags = static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_SEND_ENVIRONMENT);
  // WebDriver sessions are private, never handed to a running instance, unless a test asks for the
  // guard under its own instance name.
  const bool unique = !options_.automation || test_instance;
  if (!unique) flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
  app_ = gtk_application_new(id.c_str(), flags);
  g_signal_connect(app_, "command-line",
                   G_CALLBACK(+[](GApplication*, GApplicationCommandLine* cl, gpointer self) -> int {
                     return static_cast<LinuxShell*>(self)->on_command_line(cl);
                   }),
                   this);
  // Registering claims the bus name, or finds the instance that holds it.
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(app_), nullptr, &error)) {
    register_error_ = std::string("cannot register the application: ") + (error ? error->message : "unknown error");
    g_clear_error(&error);
    g_clear_object(&app_);
    return std::nullopt;
  }
  if (!g_application_get_is_remote(G_APPLICATION(app_))) {
    standalone_ = unique && g_application_get_dbus_connection(G_APPLICATION(app_)) == nullptr;
    return std::nullopt;
  }
  // Another instance runs: it receives this start's arguments, working directory and environment,
  // and its answer (0) is this process's exit code. Nothing of this process is ever shown.
  // GTK removes the desktop's activation token from the environment as soon as it is loaded; the
  // running instance needs it to come forward, so it goes back in from the starting environment.
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    if (const std::optional<std::string> value = starting_environment(name)) g_setenv(name, value->c_str(), TRUE);
  }
  const int code = g_application_run(G_APPLICATION(app_), argc, argv);
  g_clear_object(&app_);
  return code;
}

Shell::Outcome LinuxShell::run(int argc, char** argv, Hooks hooks, AppContext& context) {
  hooks_ = std::move(hooks);
  context_ = &context;
  argv_.assign(argv, argv + argc);
  if (!app_) return Outcome{1, register_error_.empty() ? "cannot open the display" : register_error_};

  // The application was registered (and GTK started) by the single-instance guard; this is the
  // first instance. Its own command line follows in the loop, once the window is loading.
  on_startup();
  if (!build_error_.empty()) {
    g_clear_object(&app_);
    return Outcome{1, build_error_};
  }
  const int code = g_application_run(G_APPLICATION(app_), argc, argv);
  // Finalising the application gives up the bus name before a restart takes it.
  g_object_unref(app_);
  app_ = nullptr;
  if (!build_error_.empty()) return Outcome{code != 0 ? code : 1, build_error_};
  if (restart_requested_) {
    // A fresh process takes over now that this one has given up its bus name; this one then ends
    // normally, which also ends the web view's helper processes.
    std::string program = executable_path();
    std::vector<char*> args{program.data()};
    for (auto& a : argv_) args.push_back(a.data());
    args.push_back(nullptr);
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, args.data(), nullptr, G_SPAWN_FILE_AND_ARGV_ZERO, nullptr, nullptr, nullptr, &error)) {
      log_to(Level::Error, kShellTarget, std::string("restart failed: ") + (error ? error->message : ""));
      g_clear_error(&error);
      return Outcome{1, {}};
    }
    return Outcome{0, {}};
  }
  return Outcome{code, {}};
}

}  // namespace linux_platform
}  // namespace nibora

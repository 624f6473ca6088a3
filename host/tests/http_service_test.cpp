/*
 * Tests the HTTP client from the inside out: first the pure rules for addresses, redirects and
 * methods, then the command encoding, then whole exchanges with a Node child process on loopback.
 * A Call joins the service's callbacks to the test thread: start hands over the request, wait_head
 * blocks until a head or an error is stored, and next or body then pull the bytes. The
 * HttpServiceTest cases share one server process but build their own service, so server-side state
 * is kept apart by the id in the URL. The closing tests go through the router commands and through
 * TLS with a throwaway authority.
 */
#include "lib/http_service.hpp"

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <spawn.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/http_commands.hpp"
#include "lib/http_rules.hpp"
#include "lib/worker_pool.hpp"

// POSIX leaves this declaration to the program. posix_spawn gets it below so that the server
// inherits the test's environment.
extern char** environ;

namespace fs = std::filesystem;

namespace nibora {
namespace {

using namespace std::chrono_literals;

TEST(HttpRules, AllowList) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://example.com/api", true},
      {"https://cloud.example.org:8443/x?y=1", true},
      {"HTTPS://EXAMPLE.COM", true},
      {"https://127.0.0.2/", true},
      {"http://localhost:1420/", true},
      {"http://localhost/", true},
      {"http://LOCALHOST:80/a", true},
      {"http://127.0.0.1:65535/x", true},
      {"http://127.0.0.1", true},
      {"http://example.com/", false},
      {"http://localhost.example.com/", false},
      {"http://localhost:80@example.com/", false},  // a user name: the host is example.com
      {"http://127.0.0.1:1@10.0.0.1/", false},
      {"http://127.0.0.2:8080/", false},
      {"http://[::1]:8080/", false},
      {"http://10.0.0.1/", false},
      {"ftp://localhost/", false},
      {"file:///etc/passwd", false},
      {"ws://localhost:1/", false},
      {"javascript:alert(1)", false},
      {"localhost:8080", false},
      {"//localhost:8080/x", false},
      {"http://localhost :80/", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_http_url(c.url);
    // An address that does not parse counts as refused, and the short circuit keeps the empty
    // result from being dereferenced.
    EXPECT_EQ(parsed && is_allowed_url(*parsed), c.allowed) << c.url;
  }
}

TEST(HttpRules, Redirects) {
  struct Case {
    int status;
    const char* method;
    const char* next;
    bool keeps_body;
  };
  // 301 and 302 change a POST to GET but leave GET and DELETE alone, 303 changes everything here
  // except HEAD, and 307 and 308 repeat the method. The body is dropped exactly where the method
  // changes.
  const Case cases[] = {
      {301, "POST", "GET", false}, {302, "POST", "GET", false}, {303, "POST", "GET", false},
      {303, "PUT", "GET", false},  {303, "HEAD", "HEAD", true}, {301, "GET", "GET", true},
      {307, "POST", "POST", true}, {308, "PUT", "PUT", true},   {302, "DELETE", "DELETE", true},
  };
  for (const auto& c : cases) {
    const RedirectedMethod next = redirected_method(c.status, c.method);
    EXPECT_EQ(next.method, c.next) << c.status << " " << c.method;
    EXPECT_EQ(next.keeps_body, c.keeps_body) << c.status << " " << c.method;
  }
  // The first flag says whether the body is kept, the second whether the origin stays the same.
  // Without the body its Content-Type goes too; on another origin Authorization goes. X-A survives
  // both.
  const HeaderList headers{{"Authorization", "Bearer t"}, {"Content-Type", "application/json"}, {"X-A", "1"}};
  EXPECT_EQ(headers_after_redirect(headers, true, true), headers);
  EXPECT_EQ(headers_after_redirect(headers, true, false),
            (HeaderList{{"Content-Type", "application/json"}, {"X-A", "1"}}));
  EXPECT_EQ(headers_after_redirect(headers, false, true), (HeaderList{{"Authorization", "Bearer t"}, {"X-A", "1"}}));

  const auto a = parse_http_url("https://a.example/x");
  // A location that starts with a slash replaces the whole path, so /x/y leaves no trace in the
  // result.
  const auto b = resolve_location("https://a.example/x/y", "/z?q=1");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(b->url, "https://a.example/z?q=1");
  EXPECT_TRUE(same_origin(*a, *b));
  // An https address without a port means 443, so 444 is another origin. The next line keeps host
  // and port equal and differs in the scheme alone.
  EXPECT_FALSE(same_origin(*a, *parse_http_url("https://a.example:444/x")));
  EXPECT_FALSE(same_origin(*a, *parse_http_url("http://a.example:443/x")));
  // Resolving does not apply the allow list: a forbidden target still comes back parsed, and
  // whoever follows the redirect has to check it.
  EXPECT_EQ(resolve_location("http://127.0.0.1:5/a", "http://10.1.1.1/")->host, "10.1.1.1");
}

TEST(HttpRules, NullBodyStatusesAndMethods) {
  for (int status : {101, 103, 204, 205, 304}) EXPECT_TRUE(is_null_body_status(status)) << status;
  for (int status : {100, 200, 201, 206, 302, 404, 500}) EXPECT_FALSE(is_null_body_status(status)) << status;
  EXPECT_EQ(normalize_method("get"), "GET");
  EXPECT_EQ(normalize_method("patch"), "patch");  // not one of the names that are upper-cased
  EXPECT_EQ(normalize_method("PATCH"), "PATCH");
  // An empty optional means the method is refused. Lower-case "trace" shows that this check
  // ignores case, although "patch" above keeps its own.
  EXPECT_FALSE(normalize_method("CONNECT"));
  EXPECT_FALSE(normalize_method("trace"));
  EXPECT_FALSE(normalize_method("GET /x"));
  EXPECT_FALSE(normalize_method(""));
}

TEST(HttpCommands, DescribesTheHeadInAsciiAndReadsTheCall) {
  // The byte e9 alone is not valid UTF-8, and nlohmann's dump throws on such text by default, so
  // header bytes have to be converted before they are written as JSON.
  HttpHead head{200, "OK", "http://127.0.0.1:1/x", true, {{"X-Name", "caf\xe9"}, {"Set-Cookie", "a=1"}}};
  const std::string text = describe_head(head, 2u << 20);
  // The description travels as a response header value, so it must stay printable ASCII; other
  // characters have to appear as JSON escapes.
  EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7f; })) << text;
  const auto parsed = nlohmann::json::parse(text);
  EXPECT_EQ(parsed["headers"][0][1], "caf\xc3\xa9");  // the byte as Latin-1, as a page sees header bytes
  EXPECT_EQ(parsed["redirected"], true);
  EXPECT_EQ(parsed["window"], 2u << 20);

  // The call is JSON under percent-encoding. %D7%90 decodes to the two UTF-8 bytes d7 90 of one
  // letter, and has_body pairs the call with the separately passed body.
  const FetchCall call = parse_fetch_call(
      "%7B%22id%22%3A%22r1%22%2C%22method%22%3A%22POST%22%2C%22url%22%3A%22https%3A%2F%2Fa.example%2F%22%2C%22headers%"
      "22%"
      "3A%5B%5B%22x-a%22%2C%22%D7%90%22%5D%5D%2C%22has_body%22%3Atrue%7D",
      std::string("body"));
  EXPECT_EQ(call.id, "r1");
  EXPECT_EQ(call.request.method, "POST");
  EXPECT_EQ(call.request.headers, (HeaderList{{"x-a", "\xd7\x90"}}));
  EXPECT_EQ(call.request.body, "body");
  // Valid JSON with a numeric id and no method or url must surface as std::invalid_argument, not
  // as an exception type of the JSON library.
  EXPECT_THROW(parse_fetch_call("%7B%22id%22%3A1%7D", std::nullopt), std::invalid_argument);
}

// ---- Against a real server on 127.0.0.1 ----

class TestServer {
 public:
  // Starts the server with its stdin and stdout on pipes, then blocks until it prints one line of
  // JSON with its ports. Holding the write end of its stdin open is what keeps it running.
  explicit TestServer(const std::string& tls_dir = {}) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The child must not keep the write end of its own stdin pipe. If it did, closing stdin_ in
    // the destructor would bring no end of file, and waitpid would hang.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // Without a TLS directory the third entry is already the null that ends argv; the last one
    // does so when a directory is given.
    const char* argv[] = {NIBORA_NODE, NIBORA_HTTP_TEST_SERVER, tls_dir.empty() ? nullptr : tls_dir.c_str(), nullptr};
    if (posix_spawn(&pid_, NIBORA_NODE, &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
      throw std::runtime_error("cannot start the test server");
    }
    // The parent also gives up its copies of the child's ends. Otherwise a server that dies before
    // printing would leave the read below waiting instead of returning 0.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    std::string line;
    // Reading single bytes stops exactly at the newline, with no need for a second message to end
    // the wait. Should the child exit first, the line is incomplete and the JSON parser throws.
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    const auto ports = nlohmann::json::parse(line);
    port = ports.at("port").get<int>();
    other_port = ports.at("other_port").get<int>();
    // The server may report something other than a number here when it has no TLS, and tls_port
    // then stays 0, which the TLS test checks for.
    if (ports.at("tls_port").is_number()) tls_port = ports.at("tls_port").get<int>();
  }
  ~TestServer() {
    ::close(stdin_);  // the server ends when its input closes
    // Waiting reaps the child, so no zombie is left and its ports are free once the destructor
    // returns.
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

  int port = 0;
  int other_port = 0;
  int tls_port = 0;

 private:
  pid_t pid_ = 0;
  int stdin_ = -1;
};

// The interface's side of one request: waits for the head, then reads the body as it comes.
struct Call {
  // Guards head_done, head and error, which the service's callback writes, and the woken flags in
  // next. Both kinds of wait share the one condition variable, so each needs its own predicate.
  std::mutex mutex;
  std::condition_variable changed;
  // Kept apart from head because a failed request is done too, yet leaves head empty.
  bool head_done = false;
  std::optional<HttpHead> head;
  std::string error;
  // Set by start on the calling thread, outside the mutex. It is null when the address is refused
  // at once, so check wait_head before reading the body.
  std::shared_ptr<HttpExchange> exchange;

  static std::shared_ptr<Call> start(HttpService& service, HttpRequest request) {
    auto call = std::make_shared<Call>();
    // The callback owns a reference to the Call, so its mutex and fields exist even if the test
    // lets go before the head or the error arrives.
    call->exchange = service.start(std::move(request), [call](std::optional<HttpHead> head, std::string error) {
      std::lock_guard lock(call->mutex);
      call->head = std::move(head);
      call->error = std::move(error);
      call->head_done = true;
      call->changed.notify_all();
    });
    return call;
  }

  bool wait_head() {
    std::unique_lock lock(mutex);
    // The predicate also covers a head that came before this wait began. After 60 seconds the test
    // records a failure and goes on, so a lost callback does not hang it here.
    EXPECT_TRUE(changed.wait_for(lock, 60s, [this] { return head_done; })) << "no head";
    return head.has_value();
  }

  // The next piece of the body (waiting for it), or End/Failed.
  BodyStream::Chunk next(std::string& into) {
    for (;;) {
      // A new flag for each read keeps a late wake-up for an earlier read from counting for this
      // one. The callback shares ownership because it may run after this pass has ended.
      auto woken = std::make_shared<bool>(false);
      char buffer[64 * 1024];
      // The read runs with the mutex free, since the wake-up callback takes it and may fire at any
      // moment.
      const BodyStream::Chunk chunk = exchange->read(buffer, sizeof buffer, [this, woken] {
        std::lock_guard lock(mutex);
        *woken = true;
        changed.notify_all();
      });
      if (chunk.state == BodyStream::State::Data) into.append(buffer, chunk.size);
      // After Wait the loop reads again, because a wake-up carries no bytes itself. Data returns
      // with its bytes already appended, so callers can check progress piece by piece.
      if (chunk.state != BodyStream::State::Wait) return chunk;
      std::unique_lock lock(mutex);
      EXPECT_TRUE(changed.wait_for(lock, 60s, [&woken] { return *woken; })) << "the body stalled";
    }
  }

  // Returns what had arrived even when the transfer fails. The reason goes to the optional
  // pointer, so pass one where a cut-off body must be told from a complete one.
  std::string body(std::string* failure = nullptr) {
    std::string all;
    for (;;) {
      const BodyStream::Chunk chunk = next(all);
      if (chunk.state == BodyStream::State::End) return all;
      if (chunk.state == BodyStream::State::Failed) {
        if (failure) *failure = chunk.error;
        return all;
      }
    }
  }
};

HttpRequest get(const std::string& url, HeaderList headers = {}) {
  return HttpRequest{"GET", url, std::move(headers), {}};
}

// A failure becomes text starting with "error: ", so comparisons against an expected answer fail
// with the reason in view.
std::string fetch_text(HttpService& service, const std::string& url) {
  auto call = Call::start(service, get(url));
  if (!call->wait_head()) return "error: " + call->error;
  return call->body();
}

// Waits for a state of the server, asking again until it holds.
void wait_until(HttpService& service, const std::string& url, const std::string& expected) {
  // The 30 seconds cover all attempts together. Each attempt is a full request, so the service
  // under test has to be able to serve it beside the exchange being watched.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (fetch_text(service, url) != expected) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << url << " never answered " << expected;
    std::this_thread::sleep_for(20ms);
  }
}

// The server starts once for the suite because launching a process per test is slow, while
// service_ is built anew for each test. Gates and counters in the server therefore outlive a test;
// give a new test an id of its own.
class HttpServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new TestServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  std::string url(const std::string& path) const { return server_->url(path); }
  nlohmann::json echo(const std::shared_ptr<Call>& call) { return nlohmann::json::parse(call->body()); }

  static TestServer* server_;
  HttpService service_{HttpService::Options{}};
};
TestServer* HttpServiceTest::server_ = nullptr;

TEST_F(HttpServiceTest, RefusedAddressesNeverConnect) {
  const std::string other = "http://127.0.0.2:" + std::to_string(server_->other_port);
  auto direct = Call::start(service_, get(other + "/echo"));
  EXPECT_FALSE(direct->wait_head());
  EXPECT_EQ(direct->error, HttpService::refused_address_text(other + "/echo"));
  EXPECT_EQ(direct->exchange, nullptr);

  // A redirect to an address outside the list ends the request before that hop connects.
  auto bounced = Call::start(service_, get(url("/redirect?code=302&to=" + other + "/echo")));
  EXPECT_FALSE(bounced->wait_head());
  // The prefix tells a refused hop from a refused first address; the rest of the text is the same.
  EXPECT_EQ(bounced->error, "Redirect refused: " + HttpService::refused_address_text(other + "/echo"));

  // The counter belongs to the shared server, so this zero holds only as long as no other test
  // connects to other_port.
  EXPECT_EQ(nlohmann::json::parse(fetch_text(service_, url("/connections")))["other"], 0);
}

TEST_F(HttpServiceTest, RedirectsKeepTheTokenOnlyOnTheSameOrigin) {
  const HeaderList auth{{"Authorization", "Bearer secret-token"}, {"X-Trace", "1"}};
  auto same = Call::start(service_, get(url("/redirect?code=301&to=/echo"), auth));
  ASSERT_TRUE(same->wait_head());
  EXPECT_EQ(same->head->url, url("/echo"));
  EXPECT_TRUE(same->head->redirected);
  EXPECT_EQ(echo(same)["headers"]["authorization"], "Bearer secret-token");

  const std::string elsewhere = "http://localhost:" + std::to_string(server_->port) + "/echo";
  auto cross = Call::start(service_, get(url("/redirect?code=302&to=" + elsewhere), auth));
  ASSERT_TRUE(cross->wait_head());
  EXPECT_EQ(cross->head->url, elsewhere);
  const auto seen = echo(cross);
  EXPECT_FALSE(seen["headers"].contains("authorization"));
  // Only the credential is held back; an ordinary header still crosses to the other origin.
  EXPECT_EQ(seen["headers"]["x-trace"], "1");

  // 303 turns a POST into a GET without its body; 307 repeats both.
  auto see_other = Call::start(
      service_,
      HttpRequest{"POST", url("/redirect?code=303&to=/echo"), {{"Content-Type", "application/json"}}, "{\"a\":1}"});
  ASSERT_TRUE(see_other->wait_head());
  const auto after_303 = echo(see_other);
  EXPECT_EQ(after_303["method"], "GET");
  EXPECT_EQ(after_303["length"], 0);
  EXPECT_FALSE(after_303["headers"].contains("content-type"));
  auto temporary =
      Call::start(service_, HttpRequest{"POST", url("/redirect?code=307&to=/echo"), {}, std::string("\0b\xffz", 4)});
  ASSERT_TRUE(temporary->wait_head());
  const auto after_307 = echo(temporary);
  EXPECT_EQ(after_307["method"], "POST");
  EXPECT_EQ(after_307["length"], 4);

  auto loop = Call::start(service_, get(url("/loop")));
  EXPECT_FALSE(loop->wait_head());
  EXPECT_EQ(loop->error, "Too many redirects");
}

TEST_F(HttpServiceTest, SendsTheRequestAsGiven) {
  // Lower-case "put" must arrive as PUT, the escapes in the URL must arrive undecoded, and the
  // body must arrive as the same UTF-8 bytes.
  auto call = Call::start(
      service_, HttpRequest{"put", url("/echo?q=%D7%90"), {{"X-Empty", ""}, {"Content-Type", "text/plain"}}, "שלום"});
  ASSERT_TRUE(call->wait_head());
  EXPECT_EQ(call->head->status, 200);
  EXPECT_EQ(call->head->status_text, "OK");
  const auto seen = echo(call);
  EXPECT_EQ(seen["method"], "PUT");
  EXPECT_EQ(seen["url"], "/echo?q=%D7%90");
  EXPECT_EQ(seen["body"], "שלום");
  // libcurl drops a header written as a name and a bare colon, so an empty value needs its own
  // form to reach the server.
  EXPECT_EQ(seen["headers"]["x-empty"], "");
  // Expect is a header libcurl can add to uploads on its own.
  EXPECT_FALSE(seen["headers"].contains("expect"));

  // A POST without a body is sent with an empty one and no made-up content type.
  auto empty_post = Call::start(service_, HttpRequest{"POST", url("/echo"), {}, std::nullopt});
  ASSERT_TRUE(empty_post->wait_head());
  const auto posted = echo(empty_post);
  EXPECT_EQ(posted["headers"]["content-length"], "0");
  EXPECT_FALSE(posted["headers"].contains("content-type"));

  // These are refused as a whole: a GET with a body, a header value whose line break would start a
  // second header, and a forbidden method.
  for (const HttpRequest& bad : {HttpRequest{"GET", url("/echo"), {}, "body"},
                                 HttpRequest{"GET", url("/echo"), {{"X-A", "1\r\nX-Injected: 1"}}, {}},
                                 HttpRequest{"TRACE", url("/echo"), {}, {}}}) {
    auto refused = Call::start(service_, bad);
    EXPECT_FALSE(refused->wait_head()) << bad.method;
  }
}

TEST_F(HttpServiceTest, TheFirstChunkArrivesBeforeTheServerSendsTheLast) {
  // The server sends "first-chunk;" and holds the rest until /open names the same id. A service
  // that collected the whole body first would not get as far as opening the gate.
  auto call = Call::start(service_, get(url("/gate?id=stream")));
  ASSERT_TRUE(call->wait_head());
  std::string body;
  while (body.size() < 12) ASSERT_EQ(call->next(body).state, BodyStream::State::Data);
  EXPECT_EQ(body, "first-chunk;");  // the server is still holding back the rest
  EXPECT_EQ(fetch_text(service_, url("/open?id=stream")), "opened");
  EXPECT_EQ(call->body(), "last-chunk");
}

TEST_F(HttpServiceTest, AbortStopsTheBodyAndTheConnection) {
  auto call = Call::start(service_, get(url("/gate?id=mid-body")));
  ASSERT_TRUE(call->wait_head());
  std::string body;
  // Waiting for the first bytes makes sure the cancel lands in the middle of the body.
  ASSERT_EQ(call->next(body).state, BodyStream::State::Data);
  call->exchange->cancel();
  std::string failure;
  // Pieces buffered before the cancel may still come out, so the text is ignored and just the
  // failure counts.
  call->body(&failure);
  EXPECT_EQ(failure, "Request cancelled");
  // The server notices the closed connection some time after cancel returns, hence the polling.
  wait_until(service_, url("/closed?id=mid-body"), "closed");
}

TEST_F(HttpServiceTest, AbortBeforeTheHead) {
  auto call = Call::start(service_, get(url("/hang?id=no-head")));
  // Once the server has the request, the cancel is sure to hit the wait for the head and not an
  // unsent request.
  wait_until(service_, url("/arrived?id=no-head"), "yes");
  call->exchange->cancel();
  // Cancelling must still run the head callback, with an error and no head, or a caller waiting
  // for it would be stuck.
  EXPECT_FALSE(call->wait_head());
  EXPECT_EQ(call->error, "Request cancelled");
  wait_until(service_, url("/closed?id=no-head"), "closed");
}

TEST_F(HttpServiceTest, ASlowReaderPausesTheTransferInsteadOfFillingMemory) {
  HttpService::Options options;
  // The limit is 1,048,576 bytes against a body of 67,108,864, so the transfer cannot finish
  // unless somebody reads.
  options.buffer_limit = 1u << 20;
  HttpService service(options);
  constexpr std::size_t kSize = 64u << 20;
  auto call = Call::start(service, get(url("/bytes?size=" + std::to_string(kSize))));
  ASSERT_TRUE(call->wait_head());
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  // Nothing reads the body during this loop, so the buffer has to fill up and pause the transfer.
  while (!call->exchange->paused()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the transfer never waited for the reader";
    std::this_thread::sleep_for(5ms);
  }
  // The limit plus at most one buffer of curl's.
  EXPECT_LE(call->exchange->peak_buffered(), options.buffer_limit + (512u << 10));
  const std::string body = call->body();
  ASSERT_EQ(body.size(), kSize);
  // The pattern repeats after 1,048,583 bytes, 7 more than 1 MiB, so a lost or doubled buffer of a
  // power-of-two size shifts the bytes and shows.
  constexpr std::size_t kPeriod = 1048583;  // the test server's pattern
  for (std::size_t i = 0; i < kSize; i += 4093) {
    // Takes the top byte of a 32-bit product that wraps around: position 1 gives 158, position 2
    // gives 60.
    const auto expected = static_cast<unsigned char>((static_cast<std::uint32_t>(i % kPeriod) * 2654435761u) >> 24);
    ASSERT_EQ(static_cast<unsigned char>(body[i]), expected) << "byte " << i;
  }
  // Checked again after draining, since resuming could overshoot as well. The bound is 1,048,576 +
  // 524,288 = 1,572,864 bytes.
  EXPECT_LE(call->exchange->peak_buffered(), options.buffer_limit + (512u << 10));
}

TEST_F(HttpServiceTest, NoBodyForTheseStatuses) {
  struct Case {
    const char* method;
    int status;
    const char* body;
  };
  // 204, 205, 304 and any HEAD must end with an empty body instead of waiting for one. A 404 is an
  // ordinary answer here: it has a head and its body is delivered.
  for (const Case& c : {Case{"GET", 200, "not empty"}, Case{"GET", 204, ""}, Case{"GET", 205, ""}, Case{"GET", 304, ""},
                        Case{"HEAD", 200, ""}, Case{"GET", 404, "not empty"}}) {
    auto call = Call::start(service_, HttpRequest{c.method, url("/status?code=" + std::to_string(c.status)), {}, {}});
    ASSERT_TRUE(call->wait_head()) << c.status << " " << call->error;
    EXPECT_EQ(call->head->status, c.status);
    EXPECT_EQ(call->body(), c.body) << c.method << " " << c.status;
  }
}

// Splits a Cookie header into a set, as the order of cookies is not what the tests are about. For
// "kept=p1; session=s1" the first piece ends at 7, the next starts at 9 and runs to the end; an
// empty header gives an empty set.
std::set<std::string> cookie_set(const std::string& header) {
  std::set<std::string> cookies;
  for (std::size_t start = 0; start < header.size();) {
    std::size_t end = header.find("; ", start);
    if (end == std::string::npos) end = header.size();
    cookies.insert(header.substr(start, end - start));
    start = end + 2;
  }
  return cookies;
}

TEST_F(HttpServiceTest, CookiesLastAcrossARestart) {
  // The process id keeps parallel runs apart, and leftovers under a reused id are removed before
  // the start.
  const fs::path dir = fs::temp_directory_path() / ("nibora-cookies-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  HttpService::Options options;
  options.cookie_file = dir / ".cookies";
  {
    // The inner block destroys this service before the file is inspected and a second one opens
    // it, so the cookies seen later can come only from disk.
    HttpService first(options);
    EXPECT_EQ(fetch_text(first, url("/set-cookie")), "set");
    EXPECT_EQ(cookie_set(fetch_text(first, url("/cookies"))), (std::set<std::string>{"kept=p1", "session=s1"}));
  }
  struct stat st {};
  ASSERT_EQ(::stat(options.cookie_file.c_str(), &st), 0);
  // The mask strips the file type bits. Cookies can hold logins, so nobody but the owner may read
  // or write the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  {
    HttpService second(options);
    EXPECT_EQ(cookie_set(fetch_text(second, url("/cookies"))), (std::set<std::string>{"kept=p1", "session=s1"}));
    // Another host has its own cookies.
    EXPECT_EQ(fetch_text(second, "http://localhost:" + std::to_string(server_->port) + "/cookies"), "");
  }
  fs::remove_all(dir);
}

TEST_F(HttpServiceTest, NetworkFailuresComeAsText) {
  // A port nobody listens on: bind one, note it, close it.
  const std::string closed = "http://127.0.0.1:1/";
  // Loopback passes the allow list, so this failure comes from the connection attempt and not from
  // a refusal.
  auto call = Call::start(service_, get(closed));
  EXPECT_FALSE(call->wait_head());
  EXPECT_NE(call->error.find("Couldn't connect"), std::string::npos) << call->error;
}

// The channel's side: http_fetch answers the head with the first window, http_read each next one; a
// body of exactly two windows ends with an empty third, also while other requests come and go.
TEST_F(HttpServiceTest, TheBodyReachesThePageInWindows) {
  // The functions passed to the router and to the commands run their work at once on the calling
  // thread, standing in for an event loop.
  WorkerPool pool(1);
  Router router([](std::function<void()> fn) { fn(); }, pool);
  register_http_commands(router, service_, [](std::function<void()> fn) { fn(); });
  // Turns the callback answer into a plain return value. The promise is captured by reference, so
  // this must block until the answer has been set.
  auto dispatch = [&router](Request request) {
    std::promise<Response> answer;
    router.dispatch(std::move(request), [&answer](Response r) { answer.set_value(std::move(r)); });
    return answer.get_future().get();
  };
  auto fetch = [&](const std::string& id, const std::string& url) {
    Request request;
    request.command = "http_fetch";
    request.headers["x-request"] = nlohmann::json{{"id", id}, {"method", "GET"}, {"url", url}}.dump();
    return dispatch(std::move(request));
  };
  auto read = [&](const std::string& id) {
    Request request;
    request.command = "http_read";
    request.body = nlohmann::json{{"id", id}}.dump();
    return dispatch(std::move(request));
  };
  // Empties the stream of one answer. End here means the end of the window, not of the whole body.
  auto drain = [](const Response& answer) {
    std::string bytes;
    auto& stream = *answer.stream;
    for (;;) {
      std::mutex m;
      std::condition_variable cv;
      bool woken = false;
      char buffer[65536];
      const auto chunk = stream.read(buffer, sizeof buffer, [&] {
        std::lock_guard lock(m);
        woken = true;
        cv.notify_all();
      });
      if (chunk.state == BodyStream::State::Data) bytes.append(buffer, chunk.size);
      if (chunk.state == BodyStream::State::End) return bytes;
      EXPECT_NE(chunk.state, BodyStream::State::Failed) << chunk.error;
      if (chunk.state == BodyStream::State::Failed) return bytes;
      if (chunk.state == BodyStream::State::Wait) {
        std::unique_lock lock(m);
        cv.wait_for(lock, 30s, [&] { return woken; });
      }
    }
  };

  // An exact multiple is the edge case: after the second full window the page cannot yet know that
  // the body is over.
  const Response first = fetch("w1", url("/bytes?size=" + std::to_string(2 * kBodyWindowBytes)));
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(nlohmann::json::parse(first.headers.at(0).second)["window"], kBodyWindowBytes);
  std::vector<std::size_t> windows{drain(first).size()};
  for (;;) {
    // The answer is dropped without reading its stream, and the id is used again on the next pass;
    // neither may disturb w1.
    fetch("other", url("/echo"));  // other requests meanwhile
    const Response next = read("w1");
    ASSERT_EQ(next.status, 200) << next.body;
    windows.push_back(drain(next).size());
    // A window below full size marks the end. Here the loop runs twice: the second full window
    // continues it, the empty third stops it.
    if (windows.back() < kBodyWindowBytes) break;
  }
  EXPECT_EQ(windows, (std::vector<std::size_t>{kBodyWindowBytes, kBodyWindowBytes, 0}));

  // A failed request answers its reason; an unknown one "Request cancelled".
  const Response refused = fetch("w2", "http://10.0.0.1/");
  EXPECT_EQ(refused.status, 500);
  EXPECT_EQ(refused.body, HttpService::refused_address_text("http://10.0.0.1/"));
  EXPECT_EQ(read("no-such-request").body, "Request cancelled");
}

// https against a server whose certificate comes from a test authority: refused as long as nothing
// trusts that authority, accepted once it is added.
TEST(HttpServiceTls, VerifiesCertificatesAndTakesOneMoreAuthority) {
  const fs::path dir = fs::temp_directory_path() / ("nibora-tls-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string d = dir.string();
  // Creates an authority, then a server key and signing request, and signs that with the
  // authority. The names go into subjectAltName because the client checks the address against
  // those entries; an IP address needs an IP entry.
  const std::string script =
      "cd '" + d +
      "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.crt "
      "-days 2 -subj '/CN=Nibora Test Authority' && "
      "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr "
      "-subj '/CN=localhost' && "
      "printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' > ext.cnf && "
      "openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt -days 2 "
      "-extfile ext.cnf";
  // The steps are joined by &&, so the first one to fail gives the status. The test needs the
  // openssl tool on the path.
  ASSERT_EQ(std::system((script + " >/dev/null 2>&1").c_str()), 0) << "openssl failed";
  {
    TestServer server(d);
    ASSERT_NE(server.tls_port, 0);
    const std::string url = "https://127.0.0.1:" + std::to_string(server.tls_port) + "/echo";
    {
      HttpService service{HttpService::Options{}};
      auto call = Call::start(service, get(url));
      EXPECT_FALSE(call->wait_head());
      // The wording shows that verification failed, as opposed to a server that could not be
      // reached.
      EXPECT_NE(call->error.find("certificate"), std::string::npos) << call->error;
    }
    HttpService::Options options;
    options.extra_ca_file = (dir / "ca.crt").string();
    HttpService service(options);
    // Covers both entries of the certificate, the IP address and the DNS name.
    for (const std::string& address : {url, "https://localhost:" + std::to_string(server.tls_port) + "/echo"}) {
      auto call = Call::start(service, get(address));
      ASSERT_TRUE(call->wait_head()) << call->error;
      EXPECT_EQ(nlohmann::json::parse(call->body())["method"], "GET");
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace nibora

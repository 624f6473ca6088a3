// The host's half of the file channel: the same rules as read_pdf and write_file, with the files
// handed over as descriptors. The tests read and write through those descriptors as the web
// process does.
#include "lib/file_channel.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "lib/file_channel_rules.hpp"
#include "lib/file_commands.hpp"
#include "lib/text.hpp"
#include "lib/worker_pool.hpp"
#include "temp_folder.hpp"

namespace fs = std::filesystem;

namespace nibora {
namespace {

// Holds a file channel and a router with the file commands registered, so that a test can put the
// same request to both and compare the answers. The router's main-thread hook runs each job at
// once on the thread that posts it, so no queue has to be drained here.
class FileChannelTest : public tests::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    register_file_commands(router_);
  }
  static std::string args(const std::string& p) { return nlohmann::json{{"path", p}, {"bookmark", nullptr}}.dump(); }
  static std::string read_all(int fd) {
    std::string out;
    char buf[65536];
    // The loop ends at the end of the file and at an error alike; a failed read shows up as
    // missing bytes in the caller's comparison.
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }
  static void write_all(int fd, const std::string& bytes) {
    // Expects a single call to take all the bytes. A failed ASSERT leaves only this helper, so the
    // calling test still goes on.
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the command channel answers for the same call, to compare with.
  Response dispatched(const std::string& body) {
    Request request;
    request.command = "read_pdf";
    request.content_type = "application/json";
    request.body = body;
    auto answer = std::make_shared<std::promise<Response>>();
    auto future = answer->get_future();
    // The callback shares ownership of the promise: `get` may return and this function end while
    // `set_value` is still finishing on another thread.
    router_.dispatch(std::move(request), [answer](Response r) { answer->set_value(std::move(r)); });
    return future.get();
  }
  // Saves `bytes` to `target` as the web process does: begin, write through the descriptor, commit.
  // `sha256` gets the digest the host answers.
  std::optional<FileChannel::Refusal> save(const std::string& target, const std::string& bytes,
                                           std::string* sha256 = nullptr) {
    auto begun = channel_.begin_write(target);
    // Index 1 is the refusal and index 0 the begun write, here and in the other outcomes of the
    // channel.
    if (begun.index() == 1) return std::get<1>(begun);
    auto& write = std::get<0>(begun);
    const ssize_t n = ::write(write.fd.get(), bytes.data(), bytes.size());
    // Gives up the descriptor before the commit; from here on the token alone stands for the
    // write.
    write.fd = Fd();
    // A failed write is reported as an error with a count of 0, a finished one as error 0 with the
    // bytes written, so a short count reaches the host too.
    return channel_.commit_write(write.token, n < 0 ? errno : 0, n < 0 ? 0 : static_cast<std::uint64_t>(n), sha256);
  }

  WorkerPool pool_{1};
  Router router_{[](std::function<void()> fn) { fn(); }, pool_};
  FileChannel channel_{router_};
};

TEST_F(FileChannelTest, ReadHandsOverTheOpenedFileWithItsSizeAndTheLimit) {
  // The length is spelled out because the text holds a NUL, where a plain C string would end after
  // 9 bytes. The 19 bytes include the literal's own closing NUL.
  const std::string bytes = std::string("%PDF-1.7\n\0\xff binary", 19);
  put(path("A.PDF"), bytes);
  auto opened = channel_.open_pdf(args(path("A.PDF")));
  ASSERT_EQ(opened.index(), 0u) << std::get<1>(opened).text;
  auto& file = std::get<0>(opened);
  EXPECT_EQ(file.size, bytes.size());
  EXPECT_EQ(file.limit, kMaxReadBytes);
  EXPECT_EQ(read_all(file.fd.get()), bytes);
  // Read-only, blocking reads, closed on exec.
  EXPECT_EQ(::fcntl(file.fd.get(), F_GETFL) & (O_ACCMODE | O_NONBLOCK), O_RDONLY);
  EXPECT_TRUE(::fcntl(file.fd.get(), F_GETFD) & FD_CLOEXEC);
}

TEST_F(FileChannelTest, ReadRefusesWhatReadPdfRefusesWithTheSameStatusAndText) {
  ASSERT_EQ(::mkfifo(path("pipe.pdf").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", path("zero.pdf"));
  fs::create_directory(path("folder.pdf"));
  {
    // Sparse: past the limit without using the disk.
    std::ofstream(path("huge.pdf"));
    fs::resize_file(path("huge.pdf"), kMaxReadBytes + 1);
  }
  put(path("a.pdf.bak"), "%PDF");
  // Read whole, this path ends in `.x`; cut at the NUL, it would end in `.pdf`.
  const std::string nul = nlohmann::json{{"path", path("a.pdf") + std::string(1, '\0') + ".x"}}.dump();
  // Arguments that can't be understood give 400, a file over the limit 413, and other refusals
  // 500.
  const std::vector<std::pair<std::string, int>> cases{
      {args(path("pipe.pdf")), 500},  // a FIFO never holds the reader
      {args(path("zero.pdf")), 500},  // a device behind a link
      {args(path("folder.pdf")), 500},
      {args(path("huge.pdf")), 413},
      {args(path("missing.pdf")), 500},
      {args(path("a.pdf.bak")), 500},
      {nul, 500},
      {"{}", 400},
      {R"({"path": 7})", 400},
      {"[1]", 400},
      {"not json", 400},
  };
  for (const auto& [body, status] : cases) {
    auto opened = channel_.open_pdf(body);
    ASSERT_EQ(opened.index(), 1u) << body;
    const auto& refusal = std::get<1>(opened);
    const Response expected = dispatched(body);
    EXPECT_EQ(refusal.status, status) << body;
    EXPECT_EQ(refusal.status, expected.status) << body;
    // The table lists no texts; the command channel's answer to the same body supplies them, so
    // the two channels can't drift apart unnoticed.
    EXPECT_EQ(refusal.text, expected.body) << body;
  }
  EXPECT_EQ(std::get<1>(channel_.open_pdf(args(path("huge.pdf")))).text, too_large_text(kMaxReadBytes));
  EXPECT_EQ(std::get<1>(channel_.open_pdf(args(path("a.pdf.bak")))).text, "Only PDF files can be opened");
}

TEST_F(FileChannelTest, TextsTheWebProcessWordsItselfMatchTheHosts) {
  // Other tests here expect the texts of the plain functions; this ties the `file_channel::` ones
  // to the same wording.
  for (int error : {EIO, ENOMEM, EINVAL}) EXPECT_EQ(file_channel::os_error_text(error), os_error_text(error));
  EXPECT_EQ(file_channel::too_large_text(kMaxReadBytes), too_large_text(kMaxReadBytes));
}

TEST_F(FileChannelTest, SaveWritesThroughTheDescriptorAndReplacesTheTargetKeepingItsMode) {
  put(path("out.pdf"), "old");
  ::chmod(path("out.pdf").c_str(), 0640);
  // 3 MiB over a target of 3 bytes: the comparison below fails if the old content survives or the
  // new one is cut.
  const std::string bytes(3 << 20, 'x');
  EXPECT_EQ(save(path("out.pdf"), bytes), std::nullopt);
  EXPECT_EQ(slurp(path("out.pdf")), bytes);
  struct stat st {};
  ASSERT_EQ(::stat(path("out.pdf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(listing(), std::vector<std::string>{"out.pdf"});
  // A commit must also forget the write, or finished saves would use up the cap on pending ones.
  EXPECT_EQ(channel_.pending_writes(), 0u);
  // The header's encoding, as the interface sends it.
  EXPECT_EQ(save(percent_encode(path("d\xc3\xa9j\xc3\xa0.PDF")), "%PDF"), std::nullopt);
  EXPECT_EQ(slurp(path("d\xc3\xa9j\xc3\xa0.PDF")), "%PDF");
}

TEST_F(FileChannelTest, SaveRefusesWhatWriteFileRefusesAndLeavesNothing) {
  put(path("locked.pdf"), "keep");
  ::chmod(path("locked.pdf").c_str(), 0444);
  // The raw control character is refused as no path at all, while `%00` becomes a NUL only by
  // decoding and has its own text.
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases{
      {std::nullopt, "No path"},
      {std::string("/tmp/\x01.pdf"), "No path"},
      {path("a.exe"), "This kind of file can't be saved"},
      {path("noext"), "This kind of file can't be saved"},
      {path("a") + "%00.pdf", std::string(kNulInPathText)},
      {path("locked.pdf"), std::string(kReadOnlyText)},
      {path("missing/a.pdf"), os_error_text(ENOENT)},
  };
  for (const auto& [x_path, text] : cases) {
    auto begun = channel_.begin_write(x_path);
    ASSERT_EQ(begun.index(), 1u) << x_path.value_or("(none)");
    EXPECT_EQ(std::get<1>(begun).text, text);
    // The same header goes to `write_file`, which must refuse it in the same words.
    auto same = write_file(x_path, std::string("x"), false);
    ASSERT_EQ(same.index(), 1u);
    EXPECT_EQ(std::get<1>(same).text, text);
  }
  EXPECT_EQ(slurp(path("locked.pdf")), "keep");
  EXPECT_EQ(listing(), std::vector<std::string>{"locked.pdf"});
}

TEST_F(FileChannelTest, AFailedOrShortWriteLeavesTheTargetAsItWas) {
  put(path("out.pdf"), "old");
  {
    auto begun = channel_.begin_write(path("out.pdf"));
    ASSERT_EQ(begun.index(), 0u);
    auto& write = std::get<0>(begun);
    write_all(write.fd.get(), "partial");
    // All 7 bytes of `partial` did arrive, and the count says so; the reported error alone must be
    // enough to refuse the commit.
    auto refused = channel_.commit_write(write.token, ENOSPC, 7);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->text, os_error_text(ENOSPC));
    // The token is gone with its file.
    EXPECT_TRUE(channel_.commit_write(write.token, 0, 7));
  }
  {
    auto begun = channel_.begin_write(path("out.pdf"));
    ASSERT_EQ(begun.index(), 0u);
    auto& write = std::get<0>(begun);
    // Puts 5 bytes in the file against the 10 claimed below, with no error reported, so only the
    // count can give the loss away.
    write_all(write.fd.get(), "short");
    EXPECT_TRUE(channel_.commit_write(write.token, 0, 10));  // claims more than the file holds
  }
  // A made-up token is refused even with error 0 and a count of 0.
  EXPECT_TRUE(channel_.commit_write(12345, 0, 0));
  EXPECT_EQ(slurp(path("out.pdf")), "old");
  EXPECT_EQ(listing(), std::vector<std::string>{"out.pdf"});
}

TEST_F(FileChannelTest, ConcurrentSavesToOneTargetEachLandWholeAndLeaveNoTemporaryFiles) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  // Up to 8 writes are pending at the same moment, so this test needs the channel's cap to be no
  // lower than that.
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      // Each save answers the digest of exactly its own bytes, whichever lands last.
      const std::string bytes(1 << 20, static_cast<char>('a' + i));
      std::string sha256;
      // A refusal makes the optional true and counts as a failure, as does a wrong digest. The
      // threads only count; the check comes after the join.
      if (save(path("same.pdf"), bytes, &sha256) || sha256 != sha256_hex(bytes)) ++failures;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  const std::string result = slurp(path("same.pdf"));
  ASSERT_EQ(result.size(), 1u << 20);
  // Each save repeats one letter, so a file mixed from two of them would hold fewer than 1,048,576
  // copies of its first byte.
  EXPECT_EQ(std::count(result.begin(), result.end(), result[0]), static_cast<long>(result.size()));
  EXPECT_EQ(listing(), std::vector<std::string>{"same.pdf"});
}

TEST_F(FileChannelTest, UnfinishedSavesAreCappedAndDroppedWhenTheWriterGoesAway) {
  std::vector<std::uint64_t> tokens;
  for (std::size_t i = 0; i < FileChannel::kMaxPendingWrites; ++i) {
    // Named temporary files, so that leftovers would show in the folder.
    auto begun = channel_.begin_write(path("f" + std::to_string(i) + ".pdf"));
    ASSERT_EQ(begun.index(), 0u);
    // `begun` goes out of scope in each round, yet the write must go on counting as pending; the
    // token is all that is kept of it.
    tokens.push_back(std::get<0>(begun).token);
  }
  EXPECT_EQ(channel_.begin_write(path("one-more.pdf")).index(), 1u);
  channel_.discard_pending();
  EXPECT_EQ(channel_.pending_writes(), 0u);
  // The discarded tokens must not be usable for a late commit, which could otherwise put an empty
  // file at the target.
  for (auto token : tokens) EXPECT_TRUE(channel_.commit_write(token, 0, 0));
  EXPECT_TRUE(listing().empty());
  // Shows that discarding also made room again under the cap.
  EXPECT_EQ(save(path("after.pdf"), "%PDF"), std::nullopt);
}

TEST(FileChannelRules, OnlyTheMainFrameOfTheAppsOwnOriginMayUseTheChannel) {
  const std::string_view origin = "nibora://localhost";
  const std::vector<std::tuple<std::string_view, bool, bool>> cases{
      {"nibora://localhost/", true, true},
      {"nibora://localhost/index.html?x#y", true, true},
      {"nibora://localhost/", false, false},  // a frame inside the app's page
      {"nibora://localhost", true, false},
      {"nibora://localhost.evil/", true, false},
      {"nibora://localhost@evil/", true, false},
      {"nibora://localhost:8080/", true, false},
      {"http://127.0.0.1:1420/", true, false},
      {"about:blank", true, false},
      {"about:srcdoc", false, false},
      {"", true, false},
  };
  for (const auto& [uri, main_frame, allowed] : cases) {
    EXPECT_EQ(file_channel::frame_may_use(uri, main_frame, origin), allowed) << uri << " main=" << main_frame;
  }
  // Every string begins with the empty one, so an empty origin has to allow nothing rather than
  // match as a prefix.
  EXPECT_FALSE(file_channel::frame_may_use("nibora://localhost/", true, ""));
}

TEST(FileChannelRules, ADigestTakenAfterTheReadIsVouchedForOnlyForAFileThatSettledBeforeIt) {
  using Stat = struct stat;
  Stat settled{};
  settled.st_dev = 8;
  settled.st_ino = 42;
  settled.st_size = 1000;
  settled.st_mtim = {1000, 5};
  settled.st_ctim = {1000, 7};
  // Each case changes the file as the read began, as the digest was finished, or when the read began.
  struct Case {
    const char* what;
    std::function<void(Stat& before, Stat& after, timespec& started)> change;
    bool vouched;
  };
  // The file last changed at second 1000. A read begun at 1003 is vouched for and one begun at
  // 1002 is not. With the 7 ns of `st_ctim`, 1003 is slightly less than 3 s later, so the check
  // has to accept a difference of 3 in whole seconds.
  const std::vector<Case> cases{
      {"unchanged, settled 10 s before", [](Stat&, Stat&, timespec&) {}, true},
      {"settled exactly 3 s before", [](Stat&, Stat&, timespec& t) { t.tv_sec = 1003; }, true},
      {"changed within the last time step", [](Stat&, Stat&, timespec& t) { t.tv_sec = 1002; }, false},
      {"times after the read began", [](Stat&, Stat&, timespec& t) { t.tv_sec = 900; }, false},
      {"renamed just before",
       [](Stat& b, Stat& a, timespec&) {
         // Both stats agree and `st_mtim` is still old. Only the status change at 1009, one second
         // before the read at 1010, tells that the file had not settled.
         a.st_ctim = b.st_ctim = {1009, 0};
       },
       false},
      {"written meanwhile, same size", [](Stat&, Stat& a, timespec&) { a.st_mtim.tv_nsec = 6; }, false},
      {"status changed meanwhile", [](Stat&, Stat& a, timespec&) { a.st_ctim.tv_sec = 1011; }, false},
      {"grew meanwhile", [](Stat&, Stat& a, timespec&) { a.st_size = 1001; }, false},
      {"another file", [](Stat&, Stat& a, timespec&) { a.st_ino = 43; }, false},
  };
  for (const auto& c : cases) {
    // Fresh copies for each case, so that one case's change doesn't carry over into the next.
    Stat before = settled;
    Stat after = settled;
    timespec started{1010, 0};
    c.change(before, after, started);
    EXPECT_EQ(file_channel::digest_vouched(before, after, started), c.vouched) << c.what;
  }
}
}  // namespace
}  // namespace nibora

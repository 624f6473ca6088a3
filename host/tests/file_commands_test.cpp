/*
 * Calls the file commands directly, without a router: reading a PDF whole, replacing a target,
 * saving an original with an update appended, and keeping the recent list. A typical test prepares
 * files in the fixture's temporary folder, makes the call, then checks the answer, the bytes on
 * disk and the folder's listing, where a leftover temporary file would show. Many saves run once
 * with `unnamed` true and once with it false, since both kinds of temporary file must give the
 * same result. Update tests describe the original by path, size and digest, which must still match
 * the disk when the save runs.
 */
#include "lib/file_commands.hpp"

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "lib/recent_files.hpp"
#include "lib/text.hpp"
#include "temp_folder.hpp"

namespace fs = std::filesystem;

namespace nibora {
namespace {

class FileCommands : public tests::TempFolderTest {
 protected:
  // The header value as the interface sends it: the whole path percent-encoded.
  std::string percent_encoded_path(const std::string& encoded_name) const {
    std::string out;
    // Only slashes are encoded here, so `/tmp/t` becomes `%2Ftmp%2Ft`. `encoded_name` is added as
    // given, which lets a test pass sequences such as `%00` or `%C3%A9`.
    for (char c : dir_.string()) out += c == '/' ? std::string("%2F") : std::string(1, c);
    return out + "%2F" + encoded_name;
  }
  // Turns an outcome into one string, `(ok)` for index 0, so that a failed comparison prints the
  // error's text.
  template <typename T>
  static std::string error_of(const Outcome<T>& r) {
    return r.index() == 1 ? std::get<1>(r).text : std::string("(ok)");
  }
};

TEST_F(FileCommands, ReadPdfReadsAnyCaseOfTheExtensionAndIgnoresBookmarks) {
  // The NUL and the byte 0xff make sure that the file is read as bytes: reading it as a C string
  // would stop after 9 of the 19.
  const std::string bytes = std::string("%PDF-1.7\n\0\xff binary", 19);
  put(path("A.PDF"), bytes);
  for (const auto& bookmark : {std::optional<std::string>{}, std::optional<std::string>{"opaque-bookmark"}}) {
    auto result = read_pdf(path("A.PDF"), bookmark);
    ASSERT_EQ(result.index(), 0u);
    EXPECT_EQ(std::get<0>(result), bytes);
  }
}

TEST_F(FileCommands, ReadPdfRefusesOtherExtensionsWithoutTouchingTheDisk) {
  // The folder does not exist: an attempt to open would give a different error.
  for (const char* p : {"/nonexistent-nibora/a.pdf.bak", "/nonexistent-nibora/.pdf", "/nonexistent-nibora/pdf"}) {
    // Only the last extension counts, and a leading dot doesn't start one, so `a.pdf.bak`, `.pdf`
    // and `pdf` all fail the name check.
    auto result = read_pdf(p, std::nullopt);
    ASSERT_EQ(result.index(), 1u) << p;
    EXPECT_EQ(std::get<1>(result).text, "Only PDF files can be opened") << p;
  }
}

TEST_F(FileCommands, ReadPdfReportsTheSystemsErrorText) {
  auto missing = read_pdf(path("missing.pdf"), std::nullopt);
  ASSERT_EQ(missing.index(), 1u);
  EXPECT_EQ(std::get<1>(missing).text, "No such file or directory (os error 2)");
  fs::create_directory(path("folder.pdf"));
  // The folder's name passes the extension check, so this error can only come from looking at the
  // disk.
  auto folder = read_pdf(path("folder.pdf"), std::nullopt);
  ASSERT_EQ(folder.index(), 1u);
  EXPECT_EQ(std::get<1>(folder).text, "Is a directory (os error 21)");
}

TEST_F(FileCommands, WriteFileReplacesTheTargetWithoutFollowingAPlantedLink) {
  // With and without unnamed temporary files: each save leaves only its target, and a link planted
  // at any temporary name an earlier version used is neither followed nor touched.
  for (const bool unnamed : {true, false}) {
    put(path("Photo.JPEG"), "old");
    put(path("victim.txt"), "precious");
    fs::create_symlink(path("victim.txt"), path("Photo.jpeg.nibora-part"));
    // Nine bytes with a NUL in the middle; a body handled as a C string would end after the first
    // four.
    const std::string body("\x89PNG\0data", 9);
    EXPECT_EQ(error_of(write_file(percent_encoded_path("Photo.JPEG"), body, false, unnamed)), "(ok)");
    EXPECT_EQ(slurp(path("Photo.JPEG")), body);
    EXPECT_EQ(slurp(path("victim.txt")), "precious");
    // The planted link must still be listed as well: the save may neither write through it nor
    // clear it away.
    EXPECT_EQ(listing(), (std::vector<std::string>{"Photo.JPEG", "Photo.jpeg.nibora-part", "victim.txt"}));
    // Empties the folder so that the second round can plant the same link again.
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
  }
}

TEST_F(FileCommands, APathHoldingANulIsRefusedBeforeTheSystemSeesIt) {
  put(path("secret"), "not a pdf");
  // The whole path ends in `.pdf` and would pass the extension check, but the system would stop at
  // the NUL and open `secret`, which exists.
  auto read = read_pdf(path("secret") + std::string("\0.pdf", 5), std::nullopt);
  ASSERT_EQ(read.index(), 1u);
  EXPECT_EQ(std::get<1>(read).text, kNulInPathText);
  // Cut at the NUL, the first two would be saved as `evil.sh` and `.bashrc`. `a%00` has no
  // extension, so its answer also shows that the NUL is looked for before the extension.
  for (const char* name : {"evil.sh%00.pdf", ".bashrc%00.txt", "a%00"}) {
    EXPECT_EQ(error_of(write_file(percent_encoded_path(name), std::string("x"), false)), kNulInPathText) << name;
  }
  EXPECT_EQ(listing(), std::vector<std::string>{"secret"});
}

TEST_F(FileCommands, ASavedFileKeepsTheTargetsModeOrTakesTheUsersDefault) {
  // The umask belongs to the whole process, so it is put back at the end. With 027 a new file gets
  // 0666 less 027, which is 0640, while an existing 0666 must stay 0666 and so can't come from the
  // default.
  const mode_t saved_umask = ::umask(027);
  struct Case {
    const char* name;
    std::optional<mode_t> existing;
    mode_t expected;
  };
  const Case cases[] = {
      {"private.pdf", 0600, 0600},
      {"group.pdf", 0640, 0640},
      {"open.pdf", 0666, 0666},
      {"new.pdf", std::nullopt, 0640},  // 0666 less the umask
  };
  for (const bool unnamed : {true, false}) {
    for (const auto& c : cases) {
      // Clears what the first round saved; `new.pdf` in particular must not exist before the call.
      fs::remove(path(c.name));
      if (c.existing) {
        put(path(c.name), "old");
        // Set separately because changing a mode ignores the umask, which would have cut 0666 to
        // 0640 at creation.
        fs::permissions(path(c.name), static_cast<fs::perms>(*c.existing));
      }
      EXPECT_EQ(error_of(write_file(path(c.name), std::string("%PDF"), false, unnamed)), "(ok)") << c.name;
      struct stat st {};
      ASSERT_EQ(::stat(path(c.name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, c.expected) << c.name << (unnamed ? " unnamed" : " named");
    }
  }
  ::umask(saved_umask);
}

TEST_F(FileCommands, AReadOnlyTargetIsRefusedAndKept) {
  for (const bool unnamed : {true, false}) {
    put(path("locked.pdf"), "old");
    fs::permissions(path("locked.pdf"), static_cast<fs::perms>(0444));
    EXPECT_EQ(error_of(write_file(path("locked.pdf"), std::string("%PDF"), false, unnamed)), kReadOnlyText);
    EXPECT_EQ(slurp(path("locked.pdf")), "old");
    EXPECT_EQ(listing(), std::vector<std::string>{"locked.pdf"});
    // An ordinary user can't open a 0444 file for writing, so `put` would fail in the next round.
    // Removing it needs only write access to the folder.
    fs::remove(path("locked.pdf"));
  }
}

TEST_F(FileCommands, AFailedWriteLeavesNoTemporaryFileAndTheTargetUntouched) {
  // A file size limit fails the write part-way, as a full disk does.
  put(path("a.pdf"), "old");
  // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
  // ignored, the write fails with EFBIG, error 27, instead.
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // 4096 of the 10000 bytes fit, so the first write can come back short and only the next one
  // fail. Code that took the short count for success would leave a cut file.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::vector<std::string> errors;
  for (const bool unnamed : {true, false}) {
    // The answers are only collected here and checked once the limit is lifted, since it applies
    // to every file this process writes, a test report included.
    errors.push_back(error_of(write_file(path("a.pdf"), std::string(10000, 'x'), false, unnamed)));
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous_handler);
  EXPECT_EQ(errors, std::vector<std::string>(2, "File too large (os error 27)"));
  EXPECT_EQ(slurp(path("a.pdf")), "old");
  EXPECT_EQ(listing(), std::vector<std::string>{"a.pdf"});
}

TEST_F(FileCommands, ConcurrentSavesToOneTargetEachEndWhole) {
  constexpr int kSaves = 8;
  std::vector<std::string> bodies;
  for (int i = 0; i < kSaves; ++i) bodies.push_back(std::string(1 << 20, static_cast<char>('a' + i)));
  std::vector<std::string> answers(kSaves);
  for (const bool unnamed : {true, false}) {
    std::vector<std::thread> savers;
    for (int i = 0; i < kSaves; ++i) {
      // Each thread reads its own body and fills its own element of `answers`, so no lock is
      // needed.
      savers.emplace_back([&, i] { answers[i] = error_of(write_file(path("same.pdf"), bodies[i], false, unnamed)); });
    }
    for (auto& t : savers) t.join();
    EXPECT_EQ(answers, std::vector<std::string>(kSaves, "(ok)"));
    const std::string on_disk = slurp(path("same.pdf"));
    // Which save lands last is left open; the file only has to equal one of the bodies exactly.
    EXPECT_NE(std::find(bodies.begin(), bodies.end(), on_disk), bodies.end()) << "a mixed or cut file";
    EXPECT_EQ(listing(), std::vector<std::string>{"same.pdf"});
  }
}

TEST_F(FileCommands, ReadPdfTakesOnlyARegularFileUpToTheLimit) {
  ASSERT_EQ(::mkfifo(path("pipe.pdf").c_str(), 0600), 0);
  // `/dev/zero` never comes to an end, so reading it until the end of the file would not return;
  // its kind has to be checked first, and behind the link.
  fs::create_symlink("/dev/zero", path("zero.pdf"));
  // Sparse: no disk space, a size past the limit.
  {
    Fd big(::open(path("big.pdf").c_str(), O_WRONLY | O_CREAT, 0600));
    ASSERT_EQ(::ftruncate(big.get(), static_cast<off_t>(kMaxReadBytes + 1)), 0);
  }
  struct Case {
    const char* name;
    std::string error;
    bool too_large;
  };
  const Case cases[] = {
      {"pipe.pdf", "Not a regular file", false},
      {"zero.pdf", "Not a regular file", false},
      {"big.pdf", too_large_text(kMaxReadBytes), true},
  };
  for (const auto& c : cases) {
    // Starts as the opposite of the expected value, so the check passes only if `read_pdf` sets
    // the flag both ways.
    bool too_large = !c.too_large;
    auto result = read_pdf(path(c.name), std::nullopt, &too_large);
    ASSERT_EQ(result.index(), 1u) << c.name;
    EXPECT_EQ(std::get<1>(result).text, c.error) << c.name;
    EXPECT_EQ(too_large, c.too_large) << c.name;
  }
  // The case above builds its expected text with the same function; this literal pins down the
  // wording and the limit itself.
  EXPECT_EQ(too_large_text(kMaxReadBytes), "This file is larger than 256 MB, the most that can be opened");
}

TEST_F(FileCommands, AFileThatGrowsPastTheLimitWhileReadIsRefused) {
  put(path("growing.pdf"), std::string(50, 'x'));
  // The file has 50 bytes at this point and passes a limit of 100. The append below makes it 150,
  // so the size seen at opening can't be relied on and `read_whole` has to count for itself.
  auto opened = open_regular_file(path("growing.pdf"), 100);
  ASSERT_EQ(opened.index(), 0u);
  std::ofstream(path("growing.pdf"), std::ios::app) << std::string(100, 'y');
  bool too_large = false;
  auto read = read_whole(std::get<0>(opened), 100, &too_large);
  ASSERT_EQ(read.index(), 1u);
  EXPECT_TRUE(too_large);
  // Up to the limit it reads what is there, also past the size first seen.
  auto again = open_regular_file(path("growing.pdf"), 1000);
  ASSERT_EQ(again.index(), 0u);
  std::ofstream(path("growing.pdf"), std::ios::app) << "z";
  auto whole = read_whole(std::get<0>(again), 1000);
  ASSERT_EQ(whole.index(), 0u);
  // The 150 bytes seen at opening plus the one added afterwards.
  EXPECT_EQ(std::get<0>(whole).size(), 151u);
}

TEST_F(FileCommands, WriteFileDecodesAPercentEncodedUtf8Path) {
  const std::string encoded = percent_encoded_path("d%C3%A9j%C3%A0.pdf");
  EXPECT_EQ(error_of(write_file(encoded, std::string("%PDF"), false)), "(ok)");
  EXPECT_EQ(slurp(path("déjà.pdf")), "%PDF");
  // An empty body is still a file's bytes.
  EXPECT_EQ(error_of(write_file(path("empty.txt"), std::string(), false)), "(ok)");
  EXPECT_TRUE(fs::exists(path("empty.txt")));
}

TEST_F(FileCommands, WriteFileFailuresCreateNoFile) {
  const std::string ok = path("out.pdf");
  struct Case {
    std::optional<std::string> header;
    std::optional<std::string> body;
    bool json;
    std::string error;
  };
  // The raw UTF-8 bytes of the fifth case are refused, as a header value has to arrive
  // percent-encoded. `%FF` gets past that check and fails after decoding, since no UTF-8 sequence
  // holds the byte 0xff; the index in the message counts decoded bytes, here the length of the
  // path up to `bad`.
  const Case cases[] = {
      {ok, std::string("{\"a\":1}"), true, "Expected the file's bytes"},
      {ok, std::nullopt, false, "Expected the file's bytes"},
      {std::nullopt, std::string("x"), false, "No path"},
      {ok + "\n", std::string("x"), false, "No path"},
      {path("d\xC3\xA9.pdf"), std::string("x"), false, "No path"},
      {path("bad%FF.pdf"), std::string("x"), false,
       "invalid utf-8 sequence of 1 bytes from index " + std::to_string(path("bad").size())},
      {path("tool.exe"), std::string("x"), false, "This kind of file can't be saved"},
      {path("noextension"), std::string("x"), false, "This kind of file can't be saved"},
      {path(".pdf"), std::string("x"), false, "This kind of file can't be saved"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(write_file(c.header, c.body, c.json)), c.error) << c.header.value_or("(none)");
  }
  EXPECT_TRUE(listing().empty());
}

TEST_F(FileCommands, WriteFileRemovesItsTemporaryFileWhenTheRenameFails) {
  // A folder as the target is refused at once; a folder that appears there while the bytes are
  // written makes the rename fail, and the temporary file goes.
  fs::create_directory(path("taken.pdf"));
  EXPECT_EQ(error_of(write_file(path("taken.pdf"), std::string("%PDF"), false)), "Is a directory (os error 21)");
  fs::remove(path("taken.pdf"));
  for (const bool unnamed : {true, false}) {
    auto begun = FileReplacement::begin(path("late.pdf"), unnamed);
    ASSERT_EQ(begun.index(), 0u);
    auto& replacement = std::get<0>(begun);
    EXPECT_EQ(replacement.write("%PDF"), std::nullopt);
    fs::create_directory(path("late.pdf"));
    fs::create_directory(path("late.pdf/inside"));
    const auto problem = replacement.commit();
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(problem->text, "Is a directory (os error 21)");
    // `replacement` is still alive here, so the failed commit itself must have removed the
    // temporary file, not the destructor.
    EXPECT_EQ(listing(), std::vector<std::string>{"late.pdf"});
    fs::remove_all(path("late.pdf"));
  }
}

TEST_F(FileCommands, WriteFileReportsACreateFailure) {
  EXPECT_EQ(error_of(write_file(path("no-such-folder/a.pdf"), std::string("%PDF"), false)),
            "No such file or directory (os error 2)");
}

// ---- a save that begins with the original file ----------------------------------------------

class FileUpdates : public FileCommands {
 protected:
  // The original as the interface knows it; binary and larger than one copy step of memory.
  void SetUp() override {
    FileCommands::SetUp();
    original_ = "%PDF-1.7\n";
    for (int i = 0; original_.size() < 3'000'000; ++i) original_ += static_cast<char>(i * 7919 % 251);
    put(path("lease.pdf"), original_);
  }
  // Describes the given bytes rather than the file now at `name`, so a test can keep an old
  // description while the disk moves on.
  BaseHeaders base_of(const std::string& name, const std::string& bytes) const {
    return {path(name), std::to_string(bytes.size()), sha256_hex(bytes)};
  }
  // `changed` is the sign that the original no longer matches its description. Success and
  // refusals for another reason must leave it false, which is why some tests start it at true.
  Outcome<WrittenFile> update(const std::string& target, const BaseHeaders& base, bool* changed = nullptr,
                              bool unnamed = true) const {
    return write_file_update(path(target), base, std::string(kUpdate), false, changed, unnamed);
  }

  static constexpr std::string_view kUpdate = "\n9 0 obj\n<< >>\nendobj\n%%EOF\n";
  std::string original_;
};

TEST_F(FileUpdates, WritesTheOriginalFollowedByTheUpdateBesideItOrOverIt) {
  for (const bool unnamed : {true, false}) {
    for (const std::string target : {"lease - signed.pdf", "lease.pdf"}) {
      // Read anew for each target: in the second pass `lease.pdf` is both the original and the
      // target, so the save reads from the file it is about to replace.
      const std::string before = slurp(path("lease.pdf"));
      bool changed = true;
      const auto written = update(target, base_of("lease.pdf", before), &changed, unnamed);
      ASSERT_EQ(error_of(written), "(ok)") << target;
      EXPECT_FALSE(changed);
      const std::string after = slurp(path(target));
      EXPECT_EQ(after, before + std::string(kUpdate)) << target;
      // The answer describes the whole copy, so the next save can append to it without reading it.
      EXPECT_EQ(std::get<0>(written).size, after.size()) << target;
      EXPECT_EQ(std::get<0>(written).sha256, sha256_hex(after)) << target;
    }
    // The copy made in the first pass still holds a single update; saving over `lease.pdf` must
    // not have reached it.
    EXPECT_EQ(slurp(path("lease - signed.pdf")), original_ + std::string(kUpdate));
    EXPECT_EQ(listing(), (std::vector<std::string>{"lease - signed.pdf", "lease.pdf"}));
    // The inner loop left the update in `lease.pdf`; the next round starts from the plain original
    // again.
    put(path("lease.pdf"), original_);
  }
}

TEST_F(FileUpdates, ASavedCopyIsAppendedToByWhatTheSaveAnswered) {
  // Signed, saved, signed again: the second update builds on the first answer alone.
  const auto first = update("copy.pdf", base_of("lease.pdf", original_));
  ASSERT_EQ(error_of(first), "(ok)");
  const WrittenFile& copy = std::get<0>(first);
  // Built from the answer alone. The original has 3,000,000 bytes and the update 28, so the size
  // named here is 3,000,028.
  const BaseHeaders answered{path("copy.pdf"), std::to_string(copy.size), copy.sha256};
  const auto second = update("copy - signed.pdf", answered);
  ASSERT_EQ(error_of(second), "(ok)");
  const std::string twice = original_ + std::string(kUpdate) + std::string(kUpdate);
  EXPECT_EQ(slurp(path("copy - signed.pdf")), twice);
  EXPECT_EQ(std::get<0>(second).sha256, sha256_hex(twice));

  // The copy changed on disk in between: refused, and the interface writes the whole file instead.
  ASSERT_EQ(error_of(write_file(path("copy.pdf"), std::string("%PDF-1.7 rewritten"), false)), "(ok)");
  bool changed = false;
  // The path is right, but the answered size and digest no longer describe the file there.
  EXPECT_EQ(error_of(update("again.pdf", answered, &changed)), kBaseChangedText);
  EXPECT_TRUE(changed);
}

TEST_F(FileUpdates, AnOriginalThatChangedIsRefusedAndNothingIsWritten) {
  const BaseHeaders known = base_of("lease.pdf", original_);
  std::string same_size = original_;
  // Flips one bit at byte 1,500,000. The size stays the same, so only the digest can reveal this
  // change.
  same_size[original_.size() / 2] ^= 1;
  const struct {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"grown", [&] { put(path("lease.pdf"), original_ + "\n"); }},
      {"shrunk", [&] { put(path("lease.pdf"), original_.substr(0, 100)); }},
      {"one byte in the middle", [&] { put(path("lease.pdf"), same_size); }},
      {"gone", [&] { fs::remove(path("lease.pdf")); }},
      {"a folder now",
       [&] {
         fs::remove(path("lease.pdf"));
         fs::create_directory(path("lease.pdf"));
       }},
  };
  for (const auto& c : cases) {
    c.change();
    // Tried beside the original and over it, since a stale original must stop the save in both
    // places.
    for (const std::string target : {"copy.pdf", "lease.pdf"}) {
      bool changed = false;
      EXPECT_EQ(error_of(update(target, known, &changed)), kBaseChangedText) << c.what;
      EXPECT_TRUE(changed) << c.what;
    }
    // Only the (changed) original is there: no copy, no temporary file.
    const std::vector<std::string> only_original =
        fs::exists(path("lease.pdf")) ? std::vector<std::string>{"lease.pdf"} : std::vector<std::string>{};
    // In the `gone` case the folder must stay empty: a refused save over `lease.pdf` may not bring
    // it back.
    EXPECT_EQ(listing(), only_original) << c.what;
    // `remove_all` because one case leaves a folder under this name.
    fs::remove_all(path("lease.pdf"));
    put(path("lease.pdf"), original_);
  }
}

TEST_F(FileUpdates, FollowsTheRulesOfWriteFile) {
  put(path("locked.pdf"), "old");
  fs::permissions(path("locked.pdf"), static_cast<fs::perms>(0444));
  bool changed = true;
  // The original is fine here and only the target is locked, so the refusal must not be reported
  // as a changed original.
  EXPECT_EQ(error_of(update("locked.pdf", base_of("lease.pdf", original_), &changed)), kReadOnlyText);
  EXPECT_FALSE(changed);
  EXPECT_EQ(slurp(path("locked.pdf")), "old");
  // A read-only original may be read; the copy keeps the mode of the file it replaces.
  fs::permissions(path("lease.pdf"), static_cast<fs::perms>(0444));
  EXPECT_EQ(error_of(update("copy.pdf", base_of("lease.pdf", original_))), "(ok)");
  // The file that could just be read as the original is refused once it is also the target.
  EXPECT_EQ(error_of(update("lease.pdf", base_of("lease.pdf", original_))), kReadOnlyText);
  fs::permissions(path("lease.pdf"), static_cast<fs::perms>(0644));

  const BaseHeaders good = base_of("lease.pdf", original_);
  // The base is checked strictly: `12x` and `-1` are not plain decimal sizes, and 64 times `A` has
  // the length of a SHA-256 digest but not its lowercase form. A missing path and a missing size
  // have different texts.
  const struct {
    std::optional<std::string> target;
    BaseHeaders base;
    bool json;
    std::string error;
  } cases[] = {
      {path("a.pdf"), good, true, "Expected the file's bytes"},
      {path("a.exe"), good, false, "This kind of file can't be saved"},
      {std::nullopt, good, false, "No path"},
      {path("a.pdf"), {std::nullopt, good.size, good.sha256}, false, "No path"},
      {path("a.pdf"), {path("notes.txt"), good.size, good.sha256}, false, "Only PDF files can be opened"},
      {path("a.pdf"), {good.path, std::nullopt, good.sha256}, false, std::string(kNoBaseText)},
      {path("a.pdf"), {good.path, "12x", good.sha256}, false, std::string(kNoBaseText)},
      {path("a.pdf"), {good.path, "-1", good.sha256}, false, std::string(kNoBaseText)},
      {path("a.pdf"), {good.path, good.size, std::string(64, 'A')}, false, std::string(kNoBaseText)},
      {path("a.pdf"), {good.path, good.size, "abc"}, false, std::string(kNoBaseText)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(write_file_update(c.target, c.base, std::string("x"), c.json)), c.error) << c.error;
  }
  // `copy.pdf` comes from the save that succeeded above; none of the refused cases has left an
  // `a.pdf`.
  EXPECT_EQ(listing(), (std::vector<std::string>{"copy.pdf", "lease.pdf", "locked.pdf"}));
}

TEST_F(FileUpdates, AFailedWriteLeavesNoTemporaryFileAndTheTargetUntouched) {
  // A file size limit fails the copy part-way, as a full disk does.
  put(path("a.pdf"), "old");
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // The limit falls inside the 3,000,000 bytes of the original, so the save fails before the
  // update's own bytes are reached.
  small.rlim_cur = 1'000'000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::vector<std::string> errors;
  for (const bool unnamed : {true, false}) {
    errors.push_back(error_of(update("a.pdf", base_of("lease.pdf", original_), nullptr, unnamed)));
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous_handler);
  EXPECT_EQ(errors, std::vector<std::string>(2, "File too large (os error 27)"));
  EXPECT_EQ(slurp(path("a.pdf")), "old");
  EXPECT_EQ(listing(), (std::vector<std::string>{"a.pdf", "lease.pdf"}));
}

TEST_F(FileUpdates, CopiesAnOriginalFromAnotherFileSystem) {
  // /dev/shm is a memory file system: the copy cannot be shared on disk there and goes through memory.
  const fs::path elsewhere = fs::path("/dev/shm") / ("nibora-update-" + std::to_string(::getpid()) + ".pdf");
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  put(elsewhere, original_);
  const BaseHeaders base{elsewhere.string(), std::to_string(original_.size()), sha256_hex(original_)};
  EXPECT_EQ(error_of(write_file_update(path("copy.pdf"), base, std::string(kUpdate), false)), "(ok)");
  fs::remove(elsewhere);
  EXPECT_EQ(slurp(path("copy.pdf")), original_ + std::string(kUpdate));
}

TEST_F(FileCommands, TheRecentListIsReplacedWholeAndOnlyAListIsKept) {
  EXPECT_EQ(read_recent(dir_), std::nullopt);  // none yet
  const std::string first = R"([{"path":"/docs/a.pdf","name":"a.pdf","openedAt":1}])";
  // An empty optional means success from `write_recent`, which returns a problem, but no list from
  // `read_recent`.
  ASSERT_EQ(write_recent(dir_, first), std::nullopt);
  EXPECT_EQ(read_recent(dir_), first);
  ASSERT_EQ(write_recent(dir_, "[]"), std::nullopt);
  EXPECT_EQ(read_recent(dir_), "[]");
  // Private like everything else of the app, whatever the user's umask; nothing left beside it.
  struct stat st {};
  ASSERT_EQ(::stat(path("recent.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(listing(), std::vector<std::string>{"recent.json"});

  // An object instead of a list, JSON that breaks off, nothing at all, and a well-formed list that
  // is 4 bytes over the limit because of its brackets and quotes.
  for (const std::string& refused : {std::string("{\"path\":\"/a.pdf\"}"), std::string("[1,"), std::string(""),
                                     "[\"" + std::string(kMaxRecentBytes, 'x') + "\"]"}) {
    EXPECT_TRUE(write_recent(dir_, refused).has_value()) << refused.substr(0, 40);
  }
  EXPECT_EQ(read_recent(dir_), "[]");  // the refused writes left the list as it was

  // A damaged file, or something other than a regular file in its place, reads as no list.
  put(dir_ / "recent.json", "[{\"path\":");
  EXPECT_EQ(read_recent(dir_), std::nullopt);
  fs::remove(dir_ / "recent.json");
  ASSERT_EQ(::mkfifo(path("recent.json").c_str(), 0600), 0);
  // Opening a FIFO to read normally waits for a writer, and there is none, so it matters here that
  // the call returns at all.
  EXPECT_EQ(read_recent(dir_), std::nullopt);
}

}  // namespace
}  // namespace nibora

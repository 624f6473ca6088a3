/*
 * Checks how command-line arguments become the list of PDF files waiting to be opened. Files and
 * links are made in a per-test folder, launch_pdf_paths gets an argument list and a base
 * directory, and the returned strings are compared exactly, since order, spelling and repeats all
 * matter. The last test goes one layer up: accept_launch_arguments puts the kept paths into a
 * PendingFiles queue, calls the announcement if there were some, and returns their number.
 */
#include "lib/launch_files.hpp"

#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "temp_folder.hpp"

namespace fs = std::filesystem;
using nibora::accept_launch_arguments;
using nibora::launch_pdf_paths;
using nibora::PendingFiles;

namespace {

class LaunchFilesTest : public nibora::tests::TempFolderTest {
 protected:
  // Returns the full path as text, so the same string can serve as an argument and as the expected
  // result.
  std::string touch(const std::string& name) {
    const fs::path path = dir_ / name;
    std::ofstream(path) << "%PDF-1.4\n";
    return path.string();
  }
};

TEST_F(LaunchFilesTest, KeepsExistingPdfFilesInCommandLineOrder) {
  const std::string a = touch("A.PDF");
  const std::string b = touch("B.txt");
  const std::string c = touch("C.pdf");
  EXPECT_EQ(launch_pdf_paths({"/usr/bin/nibora", a, b, c}, "/"), (std::vector<std::string>{a, c}));
}

TEST_F(LaunchFilesTest, DropsTheProgramPathFoldersMissingFilesAndOtherExtensions) {
  // This file exists and has the right extension, so its place at index 0 is what keeps it out of
  // the result.
  const std::string pdf = touch("real.pdf");
  // A folder with a PDF name shows that existence and extension together are not enough.
  fs::create_directories(dir_ / "x.pdf");
  touch("archive.pdf.bak");
  const std::vector<std::string> args = {pdf,  // the program's own path is never queued
                                         (dir_ / "x.pdf").string(), (dir_ / "missing.pdf").string(),
                                         (dir_ / "archive.pdf.bak").string(), ""};
  EXPECT_TRUE(launch_pdf_paths(args, "/").empty());
}

TEST_F(LaunchFilesTest, FollowsLinksAndDropsDanglingOnes) {
  const std::string target = touch("target.pdf");
  fs::create_symlink(target, dir_ / "link.pdf");
  fs::create_symlink(dir_ / "gone.pdf", dir_ / "dangling.pdf");
  // The kept string names the link itself, not the target.pdf behind it.
  EXPECT_EQ(launch_pdf_paths({"nibora", (dir_ / "link.pdf").string(), (dir_ / "dangling.pdf").string()}, "/"),
            (std::vector<std::string>{(dir_ / "link.pdf").string()}));
}

TEST_F(LaunchFilesTest, ResolvesRelativePathsAgainstTheSendersDirectory) {
  fs::create_directories(dir_ / "sub");
  std::ofstream(dir_ / "sub" / "contract.pdf") << "%PDF";
  // Both spellings come out as the same absolute path, and the repeat is kept: two arguments give
  // two entries.
  EXPECT_EQ(
      launch_pdf_paths({"nibora", "contract.pdf", "./contract.pdf"}, dir_ / "sub"),
      (std::vector<std::string>{(dir_ / "sub" / "contract.pdf").string(), (dir_ / "sub" / "contract.pdf").string()}));
  EXPECT_TRUE(launch_pdf_paths({"nibora", "contract.pdf"}, dir_).empty());
}

TEST_F(LaunchFilesTest, QueuesTheFileThatWasTestedWhenAParentStepCrossesALinkedFolder) {
  // real/inner/../doc.pdf is real/doc.pdf; a lexical shortcut of link/../doc.pdf would name dir/doc.pdf.
  fs::create_directories(dir_ / "real" / "inner");
  std::ofstream(dir_ / "real" / "doc.pdf") << "%PDF";
  fs::create_directory_symlink(dir_ / "real" / "inner", dir_ / "link");
  const auto kept = launch_pdf_paths({"nibora", "./link/../doc.pdf"}, dir_);
  ASSERT_EQ(kept.size(), 1u);
  // The leading ./ is gone but link/.. stays, so the system still walks through the link and
  // reaches real/doc.pdf.
  EXPECT_EQ(kept[0], (dir_ / "link" / ".." / "doc.pdf").string());
  EXPECT_TRUE(fs::equivalent(kept[0], dir_ / "real" / "doc.pdf"));
}

TEST_F(LaunchFilesTest, ReplacesInvalidUtf8InKeptPaths) {
  const std::string name = std::string("bad\xFF") + "name.pdf";
  const std::string path = touch(name);
  const auto kept = launch_pdf_paths({"nibora", path}, "/");
  ASSERT_EQ(kept.size(), 1u);
  // The single byte FF becomes the three bytes EF BF BD (U+FFFD), so the kept text no longer
  // matches the name on disk byte for byte.
  EXPECT_EQ(kept[0], (dir_ / "bad\xEF\xBF\xBDname.pdf").string());
}

TEST_F(LaunchFilesTest, AcceptingQueuesBeforeAnnouncingAndTakeEmptiesTheList) {
  PendingFiles pending;
  const std::string a = touch("a.pdf");
  std::vector<std::string> seen_at_announce;
  int announced = 0;
  const auto announce = [&] {
    ++announced;
    // Taking the list shows what was queued at this moment. It is put back because the checks at
    // the end expect to find it.
    seen_at_announce = pending.take();
    pending.append(seen_at_announce);
  };
  EXPECT_EQ(accept_launch_arguments(pending, {"nibora", a}, "/", announce), 1u);
  EXPECT_EQ(announced, 1);
  EXPECT_EQ(seen_at_announce, (std::vector<std::string>{a}));

  // Nothing kept: no announcement.
  EXPECT_EQ(accept_launch_arguments(pending, {"nibora"}, "/", announce), 0u);
  EXPECT_EQ(announced, 1);

  EXPECT_EQ(pending.take(), (std::vector<std::string>{a}));
  EXPECT_TRUE(pending.take().empty());
}

}  // namespace

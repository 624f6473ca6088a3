// A fresh temporary folder for each test, and the small file helpers the tests of file operations use.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace nibora::tests {

class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Suite, process id and test name together keep tests that run at the same time in separate
    // folders.
    dir_ = std::filesystem::temp_directory_path() /
           ("nibora-" + std::string(test->test_suite_name()) + "-" + std::to_string(::getpid()) + "-" + test->name());
    // Process ids are reused, so a folder left by an interrupted run may still be here.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Only joins the name to the folder; nothing is created.
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // A file that cannot be opened gives an empty string, so a test that must tell missing from
  // empty has to check existence too.
  static std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Replaces existing content. The temporary stream closes at the end of the statement, so the
  // bytes can be read right after; the parent folder must exist.
  static void put(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
  // The folder's names, sorted.
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so sorting makes the result comparable.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::filesystem::path dir_;
};

}  // namespace nibora::tests

// Benchmark helper: one write_file_update, as the host runs it for the interface, timed.
// nibora_write_update <target> <original> <original size> <original sha256> <file holding the update>
// Prints the milliseconds it took, or the command's error text with exit status 1.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "lib/file_commands.hpp"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s target original size sha256 update-file\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[5], std::ios::binary);
  const std::string update{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto start = std::chrono::steady_clock::now();
  const auto result = nibora::write_file_update(
      std::string(argv[1]), {std::string(argv[2]), std::string(argv[3]), std::string(argv[4])}, update, false);
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  if (result.index() == 1) {
    std::fprintf(stderr, "%s\n", std::get<1>(result).text.c_str());
    return 1;
  }
  std::printf("%.1f\n", took.count());
  return 0;
}

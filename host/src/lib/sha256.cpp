/*
 * Computes SHA-256 digests piece by piece through OpenSSL, from memory or from an open file. A
 * failed step clears `ok_` for good, so update() reports nothing itself and hex() gives nullopt in
 * the end.
 */
#include "lib/sha256.hpp"

#include <algorithm>
#include <cerrno>
#include <unistd.h>
#include <vector>

#include <openssl/evp.h>

namespace nibora {

Sha256::Sha256() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
  ok_ = context_ && EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) == 1;
}

void Sha256::update(std::string_view bytes) {
  ok_ = ok_ && EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) == 1;
}

std::optional<std::string> Sha256::hex() const {
  if (!ok_) return std::nullopt;
  // Finishing a copy leaves this one open for more.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> copy(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!copy || EVP_MD_CTX_copy_ex(copy.get(), context_.get()) != 1 ||
      EVP_DigestFinal_ex(copy.get(), digest, &length) != 1) {
    return std::nullopt;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: the byte 0xAF becomes "af", so 32 bytes give 64 digits.
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 15];
  }
  return text;
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 sha;
  sha.update(bytes);
  // An empty text stands for a library failure; a real digest is never empty.
  return sha.hex().value_or("");
}

// Reads at most 1 MiB at a time and advances by what pread returned, so short reads are harmless.
// Bytes fed before an error or an early end stay in `sha`.
int hash_file_start(int fd, std::uint64_t size, Sha256& sha) {
  std::vector<char> buffer(1u << 20);
  std::uint64_t done = 0;
  while (done < size) {
    const ssize_t n =
        ::pread(fd, buffer.data(), std::min<std::uint64_t>(buffer.size(), size - done), static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return -1;
    sha.update({buffer.data(), static_cast<std::size_t>(n)});
    done += static_cast<std::uint64_t>(n);
  }
  return 0;
}

}  // namespace nibora

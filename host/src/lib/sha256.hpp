// SHA-256 (OpenSSL, which uses the processor's SHA instructions where there are any). Depends on
// nothing else of the project, so that the web-process extension builds it too.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace nibora {

// SHA-256 fed piece by piece.
class Sha256 {
 public:
  Sha256();
  void update(std::string_view bytes);
  // The digest of everything fed so far as 64 lower-case hexadecimal digits; feeding may go on.
  // Nullopt when the library failed.
  std::optional<std::string> hex() const;

 private:
  std::unique_ptr<::evp_md_ctx_st, void (*)(::evp_md_ctx_st*)> context_;
  bool ok_ = false;
};

// SHA-256 of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// Feeds the first `size` bytes of the open file `fd`, read where they are (its offset stays), to
// `sha`. 0, the errno of a failed read, or -1 when the file holds fewer bytes.
int hash_file_start(int fd, std::uint64_t size, Sha256& sha);

}  // namespace nibora

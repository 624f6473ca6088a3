/*
 * Reads minisign public keys and checks signature files with libsodium. Both entry points take a
 * plain file or the same file wrapped in Base64, split it into lines, decode the Base64 line they
 * need and cut the bytes at fixed offsets: two of algorithm, eight of key id, then the key or the
 * signature. Verification goes from the format to the key id, the data's signature and the trusted
 * comment's signature. It stops at the first step that fails and returns its text, so an empty
 * optional is the one success.
 */
#include "lib/minisign.hpp"

#include <algorithm>
#include <cstring>
#include <sodium.h>
#include <vector>

namespace nibora {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
// The trailing space is part of the prefix, because the signed comment text starts right after it.
constexpr std::string_view kTrusted = "trusted comment: ";

// sodium_init answers 1 when the library was already started, which counts as ready. The static
// runs it once, also when several threads arrive together.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// Decoded bytes are never longer than their Base64 text, so a buffer of the text's size is enough.
// Because an end pointer is passed, libsodium does not treat stopping early as an error; comparing
// end with the end of the text is what refuses trailing characters.
std::optional<std::string> base64_decode(std::string_view text) {
  const std::string clean = trim(text);
  if (clean.empty()) return std::nullopt;
  std::string out(clean.size(), '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), clean.data(), clean.size(), " \r\n\t",
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != clean.data() + clean.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// Empty lines inside the text are kept so that callers can index by position; those at the end are
// dropped so that size() counts real lines. "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = text.find('\n', start);
    std::string line(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// The file itself, or the file given as one Base64 text.
std::optional<std::string> minisign_file(std::string_view text) {
  const std::string trimmed = trim(text);
  if (trimmed.starts_with(kUntrusted)) return trimmed;
  // A bare key line may decode as well, but its bytes do not start with the prefix, so
  // parse_minisign_key goes on with the line itself.
  if (auto decoded = base64_decode(trimmed); decoded && decoded->starts_with(kUntrusted)) return decoded;
  return std::nullopt;
}

}  // namespace

std::optional<MinisignKey> parse_minisign_key(std::string_view text) {
  std::string line = trim(text);
  if (auto file = minisign_file(text)) {
    const auto lines = split_lines(*file);
    if (lines.size() < 2) return std::nullopt;
    line = trim(lines[1]);
  }
  const auto bytes = base64_decode(line);
  // 42 bytes are 2 of algorithm, 8 of key id and 32 of public key. The size test must come before
  // the copies below, which read at fixed offsets.
  if (!bytes || bytes->size() != 42 || bytes->compare(0, 2, "Ed") != 0) return std::nullopt;
  MinisignKey key;
  std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
  std::memcpy(key.public_key.data(), bytes->data() + 10, 32);
  return key;
}

std::optional<std::string> minisign_verify(const MinisignKey& key, std::string_view signature, std::string_view data) {
  if (!sodium_ready()) return "the signature library could not start";
  const auto file = minisign_file(signature);
  if (!file) return "the signature is not a minisign signature";
  const auto lines = split_lines(*file);
  // Four lines are needed: the untrusted comment, the signature, the trusted comment and the
  // signature over that comment.
  if (lines.size() < 4 || !lines[2].starts_with(kTrusted)) return "the signature is not a minisign signature";
  const auto sig = base64_decode(lines[1]);
  // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature.
  if (!sig || sig->size() != 74) return "the signature could not be decoded";
  const std::string algorithm = sig->substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return "the signature uses an unknown algorithm";
  // The key id only selects a clearer message; the proof is the signature check below.
  if (std::memcmp(sig->data() + 2, key.key_id.data(), 8) != 0) {
    return "the signature was made with another key than the update key";
  }
  const auto* signature_bytes = reinterpret_cast<const unsigned char*>(sig->data() + 10);

  int verified = -1;
  // "ED" signs the 64-byte BLAKE2b hash of the data, "Ed" the data itself. The hash length is part
  // of the BLAKE2b result, so a shorter buffer would give another hash and no match.
  if (algorithm == "ED") {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(signature_bytes, hash, sizeof hash, key.public_key.data());
  } else {
    verified = crypto_sign_verify_detached(signature_bytes, reinterpret_cast<const unsigned char*>(data.data()),
                                           data.size(), key.public_key.data());
  }
  if (verified != 0) return "the signature does not match the downloaded file";

  // The trusted comment is signed together with the file's signature, so it cannot be edited either.
  const auto global = base64_decode(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES) return "the signature's comment signature could not be decoded";
  // The signed message is the 64 raw signature bytes followed directly by the comment text without
  // its prefix, which ties the comment to this one signature.
  std::string signed_comment(sig->data() + 10, 64);
  signed_comment += lines[2].substr(kTrusted.size());
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(),
                                  key.public_key.data()) != 0) {
    return "the signature's trusted comment does not verify";
  }
  return std::nullopt;
}

}  // namespace nibora

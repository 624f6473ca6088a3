// minisign signatures (Ed25519 through libsodium): the update public key and the signature of a download.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace nibora {

struct MinisignKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> public_key{};
};

// Accepts the key line ("RWQ…"), or a public-key file, or that file as one Base64 text (the form the
// build setting holds). Nullopt when it holds none.
std::optional<MinisignKey> parse_minisign_key(std::string_view text);

// Nullopt when `signature` (a .minisig file, or that file as one Base64 text) is a valid signature of
// `data` by `key`, both the file's signature (legacy "Ed" or prehashed "ED") and the trusted comment's;
// otherwise the reason.
std::optional<std::string> minisign_verify(const MinisignKey& key, std::string_view signature, std::string_view data);

}  // namespace nibora

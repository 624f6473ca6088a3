// The rules of self-update that need no network: the feed address, version order, the feed document.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace nibora {

struct FeedVariables {
  std::string target;           // "linux"
  std::string arch;             // "x86_64"
  std::string current_version;  // "0.1.15"
  std::string bundle_type;      // the kind of package this installation came from, e.g. "tar.gz"
};

// Replaces {{target}}, {{arch}}, {{current_version}} and {{bundle_type}}, also written percent-encoded
// (%7B%7Btarget%7D%7D, either case), with their values percent-encoded where an address needs it.
std::string fill_feed_template(std::string_view address, const FeedVariables& variables);

// A semantic version (major.minor.patch, optional pre-release; build metadata is kept but not ordered).
struct Version {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // dot-separated identifiers; empty for a release
};
std::optional<Version> parse_version(std::string_view text);
// <0, 0, >0 as a is older than, equal to, newer than b (pre-releases come before their release).
int compare_versions(const Version& a, const Version& b);

// Nullopt when `text` is an RFC 3339 date-time, otherwise the reason it is not.
std::optional<std::string> rfc3339_error(std::string_view text);

// The platform keys looked up in `platforms`, in order.
std::vector<std::string> platform_keys(std::string_view target, std::string_view arch, std::string_view bundle_type);

// What a feed offers this installation.
struct FeedOffer {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;
  nlohmann::json raw;
};

// Reads a feed document: nullopt when it offers nothing newer than `current_version`, the offer, or
// throws std::runtime_error with the text the interface shows.
std::optional<FeedOffer> read_feed(std::string_view body, const std::string& current_version,
                                   const std::vector<std::string>& keys);

}  // namespace nibora

/*
 * Decides from text alone whether a feed offers a newer build and where to get it.
 * fill_feed_template builds the address to ask and platform_keys the names to look for; read_feed
 * then parses the reply, orders the versions through parse_version and compare_versions, checks
 * the date with rfc3339_error and returns one complete offer. The parsers report bad input by
 * their return value and read_feed turns that into exceptions, so nullopt from read_feed means
 * only that nothing newer is offered.
 */
#include "lib/update_rules.hpp"

#include <array>
#include <charconv>
#include <stdexcept>

#include "lib/text.hpp"

namespace nibora {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Rejects leading zeros, so "01" fails while "0" passes, and requires from_chars to consume the
// whole text. A value too large for unsigned long long gives nullopt instead of wrapping.
std::optional<unsigned long long> parse_number(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  unsigned long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool is_identifier(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!is_digit(c) && !(c >= 'A' && c <= 'Z') && !(c >= 'a' && c <= 'z') && c != '-') return false;
  }
  return true;
}

bool all_digits(std::string_view text) {
  for (const char c : text) {
    if (!is_digit(c)) return false;
  }
  return !text.empty();
}

// Keeps empty pieces: "1..2" yields three parts and empty text yields one empty part. Callers rely
// on this to reject stray dots, since is_identifier and parse_number refuse empty text. The views
// point into the caller's characters and must not outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// A missing field and an explicit null both read as nullopt; any other value that is not a text
// throws and names the field.
std::optional<std::string> optional_text(const nlohmann::json& document, const char* field) {
  const auto it = document.find(field);
  if (it == document.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw std::runtime_error(std::string("invalid type for `") + field + "`: expected a text");
  return it->get<std::string>();
}

}  // namespace

// Walks the address once, trying each placeholder at the current position and copying one
// character when none fits. Inserted values are not scanned again, so a value containing a
// placeholder is not expanded. With target "linux" and arch "x86_64", "/{{target}}/{{arch}}"
// becomes "/linux/x86_64".
std::string fill_feed_template(std::string_view address, const FeedVariables& variables) {
  const std::array<std::pair<std::string_view, const std::string*>, 4> names{{
      {"target", &variables.target},
      {"arch", &variables.arch},
      {"current_version", &variables.current_version},
      {"bundle_type", &variables.bundle_type},
  }};
  std::string out;
  std::size_t i = 0;
  while (i < address.size()) {
    bool replaced = false;
    for (const auto& [name, value] : names) {
      const std::string plain = "{{" + std::string(name) + "}}";
      const std::string encoded = "%7B%7B" + std::string(name) + "%7D%7D";
      for (const std::string& form : {plain, encoded}) {
        // Near the end of the address substr returns a shorter piece, which the size check in
        // equal_ignoring_case rejects. Ignoring case covers the placeholder name as well as the
        // hexadecimal digits, so {{TARGET}} matches too.
        if (equal_ignoring_case(address.substr(i, form.size()), form)) {
          out += percent_encode(*value);
          i += form.size();
          replaced = true;
          break;
        }
      }
      if (replaced) break;
    }
    if (!replaced) out += address[i++];
  }
  return out;
}

std::optional<Version> parse_version(std::string_view text) {
  // Build metadata is cut off first because it may itself contain "-": in "1.2.3+a-b" the dash
  // belongs to the metadata and does not start a pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    for (const auto part : split(text.substr(plus + 1), '.')) {
      if (!is_identifier(part)) return std::nullopt;
    }
    text = text.substr(0, plus);
  }
  std::string_view pre;
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    text = text.substr(0, dash);
    // An empty pre-release must fail here, because further down an empty `pre` means a release:
    // "1.2.3-" would otherwise pass as "1.2.3".
    if (pre.empty()) return std::nullopt;
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  Version version;
  const auto major = parse_number(core[0]), minor = parse_number(core[1]), patch = parse_number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  if (!pre.empty()) {
    for (const auto part : split(pre, '.')) {
      // Purely numeric identifiers may not have leading zeros; compare_versions relies on this
      // when it orders them by length.
      if (!is_identifier(part) || (all_digits(part) && part.size() > 1 && part[0] == '0')) return std::nullopt;
      version.pre.emplace_back(part);
    }
  }
  return version;
}

int compare_versions(const Version& a, const Version& b) {
  auto order = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = order(a.major, b.major)) return c;
  if (int c = order(a.minor, b.minor)) return c;
  if (int c = order(a.patch, b.patch)) return c;
  // A release is newer than any of its pre-releases.
  if (a.pre.empty() || b.pre.empty()) return order(a.pre.empty() ? 1 : 0, b.pre.empty() ? 1 : 0);
  for (std::size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
    const std::string& x = a.pre[i];
    const std::string& y = b.pre[i];
    const bool x_number = all_digits(x), y_number = all_digits(y);
    // Comparing the digits as text avoids overflow for long identifiers: "9" against "10" is
    // settled by length, and "10" against "12" by character order, which equals numeric order at
    // the same length.
    if (x_number && y_number) {
      if (int c = order(x.size(), y.size())) return c;  // no leading zeros: longer is larger
      if (int c = order(x, y)) return c;
    } else if (x_number != y_number) {
      return x_number ? -1 : 1;  // numeric identifiers sort before alphanumeric ones
    } else if (int c = order(x, y)) {
      return c;
    }
  }
  // The shared identifiers are all equal here, so the longer list is newer: 1.0.0-beta is older
  // than 1.0.0-beta.1.
  return order(a.pre.size(), b.pre.size());
}

// Moves one cursor, `at`, through the text; digits and literal advance it only on success, and the
// first failure ends the check with its reason. Ranges are checked after the date and time have
// been read in full, so a bad separator in the time is reported before a month of 13.
std::optional<std::string> rfc3339_error(std::string_view text) {
  // date-time = YYYY-MM-DD ("T" | "t" | " ") hh:mm:ss [.fraction] ("Z" | "z" | ("+" | "-") hh:mm)
  std::size_t at = 0;
  auto digits = [&](std::size_t count, const char* what) -> std::variant<int, std::string> {
    if (at + count > text.size()) return std::string("premature end of input");
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = text[at + i];
      if (!is_digit(c)) return "the " + std::string(what) + " component could not be parsed";
      value = value * 10 + (c - '0');
    }
    at += count;
    return value;
  };
  auto literal = [&](std::string_view allowed, const char* what) -> std::optional<std::string> {
    if (at >= text.size()) return std::string("premature end of input");
    if (allowed.find(text[at]) == std::string_view::npos) return "a " + std::string(what) + " separator was expected";
    ++at;
    return std::nullopt;
  };
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  struct Field {
    int* out;
    std::size_t count;
    const char* what;
    std::string_view after;
    const char* separator;
  };
  const Field fields[] = {{&year, 4, "year", "-", "date"},      {&month, 2, "month", "-", "date"},
                          {&day, 2, "day", "Tt ", "date-time"}, {&hour, 2, "hour", ":", "time"},
                          {&minute, 2, "minute", ":", "time"},  {&second, 2, "second", "", ""}};
  // The seconds have an empty `after` because either a fraction or the offset may follow them;
  // both are handled after the range checks.
  for (const Field& f : fields) {
    auto value = digits(f.count, f.what);
    if (auto* error = std::get_if<std::string>(&value)) return *error;
    *f.out = std::get<int>(value);
    if (!f.after.empty()) {
      if (auto error = literal(f.after, f.separator)) return error;
    }
  }
  if (month < 1 || month > 12) return std::string("the month component is out of range");
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month check must come first, as it keeps the kDays index within 0 to 11. 2024-02-29 passes
  // because 2024 is a leap year; 1900-02-29 fails because 1900 is divisible by 100 but not by 400.
  if (day < 1 || day > kDays[month - 1] + (month == 2 && leap ? 1 : 0))
    return std::string("the day component is out of range");
  if (hour > 23) return std::string("the hour component is out of range");
  if (minute > 59) return std::string("the minute component is out of range");
  // 60 is accepted for a leap second, whatever the hour and minute.
  if (second > 60) return std::string("the second component is out of range");
  if (at < text.size() && text[at] == '.') {
    ++at;
    const std::size_t start = at;
    while (at < text.size() && is_digit(text[at])) ++at;
    if (at == start) return std::string("the subsecond component could not be parsed");
  }
  if (at >= text.size()) return std::string("premature end of input");
  if (text[at] == 'Z' || text[at] == 'z') {
    ++at;
  } else if (text[at] == '+' || text[at] == '-') {
    ++at;
    auto offset_hour = digits(2, "offset hour");
    if (auto* error = std::get_if<std::string>(&offset_hour)) return *error;
    if (auto error = literal(":", "offset")) return error;
    auto offset_minute = digits(2, "offset minute");
    if (auto* error = std::get_if<std::string>(&offset_minute)) return *error;
    if (std::get<int>(offset_hour) > 23 || std::get<int>(offset_minute) > 59) {
      return std::string("the offset component is out of range");
    }
  } else {
    return std::string("the offset component could not be parsed");
  }
  if (at != text.size()) return std::string("unexpected trailing characters");
  return std::nullopt;
}

// The package-specific key comes first so that read_feed prefers it: "linux", "x86_64" and
// "tar.gz" give "linux-x86_64-tar.gz", then "linux-x86_64".
std::vector<std::string> platform_keys(std::string_view target, std::string_view arch, std::string_view bundle_type) {
  const std::string base = std::string(target) + "-" + std::string(arch);
  std::vector<std::string> keys;
  if (!bundle_type.empty()) keys.push_back(base + "-" + std::string(bundle_type));
  keys.push_back(base);
  return keys;
}

std::optional<FeedOffer> read_feed(std::string_view body, const std::string& current_version,
                                   const std::vector<std::string>& keys) {
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(std::string("the update response is not JSON: ") + e.what());
  }
  if (!document.is_object()) throw std::runtime_error("the update response is not a JSON object");

  const auto version_text = optional_text(document, "version");
  if (!version_text) throw std::runtime_error("the `version` field was not set on the updater response");
  const auto offered = parse_version(*version_text);
  if (!offered)
    throw std::runtime_error("invalid value for `version`: " + *version_text + " is not a semantic version");
  const auto running = parse_version(current_version);
  if (!running) throw std::runtime_error("the running version " + current_version + " is not a semantic version");

  FeedOffer offer;
  offer.version = *version_text;
  offer.notes = optional_text(document, "notes");
  offer.pub_date = optional_text(document, "pub_date");
  if (offer.pub_date) {
    if (auto error = rfc3339_error(*offer.pub_date))
      throw std::runtime_error("invalid value for `pub_date`: " + *error);
  }

  // A bad version or date has already thrown, so a malformed feed is an error even when it offers
  // nothing newer. The download fields are read only beyond this point, so a feed without an entry
  // for this platform is no error while the installation is up to date.
  if (compare_versions(*offered, *running) <= 0) return std::nullopt;

  // One platform's download at top level, or one entry per platform key.
  const nlohmann::json* entry = &document;
  // Either field at top level selects the single-download form and `platforms` is then ignored; if
  // the other field is missing, the checks below throw.
  if (!document.contains("url") && !document.contains("signature")) {
    const auto platforms = document.find("platforms");
    if (platforms == document.end() || !platforms->is_object()) {
      throw std::runtime_error("the `platforms` field was not set on the updater response");
    }
    entry = nullptr;
    for (const auto& key : keys) {
      // A key whose value is not an object is passed over and the next key is tried.
      if (const auto it = platforms->find(key); it != platforms->end() && it->is_object()) {
        entry = &*it;
        break;
      }
    }
    if (!entry) {
      throw std::runtime_error("none of the platforms " + nlohmann::json(keys).dump() +
                               " was found on the response `platforms` object");
    }
  }
  const auto url = optional_text(*entry, "url");
  if (!url || url->empty()) throw std::runtime_error("the `url` field was not set on the updater response");
  const auto signature = optional_text(*entry, "signature");
  if (!signature || signature->empty()) {
    throw std::runtime_error("the `signature` field was not set on the updater response");
  }
  offer.url = *url;
  offer.signature = *signature;
  // `entry` points into `document`, so this move must stay after the url and signature have been
  // copied out.
  offer.raw = std::move(document);
  return offer;
}

}  // namespace nibora

/*
 * Parses strict semantic versions, orders them and writes them back as text. Parsing cuts off the
 * build part, then the pre-release, then reads the core as exactly three numbers, and stops at the
 * first failure with its code. Two orders are offered: precedence, which ignores build metadata,
 * and a total order that uses it to break ties.
 */
#include "native/core/semver.h"

#include <algorithm>

namespace orvane {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

tl::expected<std::uint64_t, VersionError> parse_number(std::string_view s) {
  if (s.empty()) return tl::make_unexpected(VersionError::MissingPart);
  for (char c : s) {
    if (!is_digit(c)) return tl::make_unexpected(VersionError::UnexpectedCharacter);
  }
  // A lone "0" is valid; "01" is not.
  if (s.size() > 1 && s[0] == '0') return tl::make_unexpected(VersionError::LeadingZero);
  std::uint64_t value = 0;
  for (char c : s) {
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned overflow would wrap silently. With value
    // 1844674407370955161 a next digit of 5 just fits the 64-bit maximum, and 6 is refused.
    if (value > (UINT64_MAX - d) / 10) return tl::make_unexpected(VersionError::NumberTooLarge);
    value = value * 10 + d;
  }
  return value;
}

// Gives at least one piece: an empty text yields one empty piece and "a..b" an empty middle one,
// which the callers then refuse.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const auto dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

tl::expected<void, VersionError> check_identifier(std::string_view id) {
  if (id.empty()) return tl::make_unexpected(VersionError::EmptyIdentifier);
  for (char c : id) {
    if (!is_ident_char(c)) return tl::make_unexpected(VersionError::UnexpectedCharacter);
  }
  return {};
}

// Maps the result by sign, because compare promises no particular magnitude.
std::strong_ordering compare_bytes(std::string_view a, std::string_view b) {
  const int c = a.compare(b);
  return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

std::strong_ordering compare_pre(const std::vector<PrereleaseIdentifier>& a,
                                 const std::vector<PrereleaseIdentifier>& b) {
  // A version without pre-release has the higher precedence.
  if (a.empty() && b.empty()) return std::strong_ordering::equal;
  if (a.empty()) return std::strong_ordering::greater;
  if (b.empty()) return std::strong_ordering::less;
  const auto n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto& x = a[i];
    const auto& y = b[i];
    // Numbers compare by value, so 2 comes before 10, where comparing text would put "10" first. A
    // numeric identifier ranks below a textual one.
    if (x.numeric && y.numeric) {
      if (auto c = x.number <=> y.number; c != 0) return c;
    } else if (x.numeric != y.numeric) {
      return x.numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = compare_bytes(x.text, y.text); c != 0) {
      return c;
    }
  }
  // When all shared identifiers are equal, the longer list is greater: "alpha" comes before
  // "alpha.1".
  return a.size() <=> b.size();
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), is_digit);
}

std::strong_ordering compare_build_identifier(std::string_view x, std::string_view y) {
  const bool xn = all_digits(x);
  const bool yn = all_digits(y);
  if (xn && yn) {
    // Build numbers may have any length, so they are compared as text rather than converted.
    // Without leading zeros the longer one is larger: "007" and "10" become "7" and "10", and one
    // digit is less than two.
    const auto strip = [](std::string_view s) {
      const auto nz = s.find_first_not_of('0');
      return nz == std::string_view::npos ? std::string_view{} : s.substr(nz);
    };
    const auto xs = strip(x);
    const auto ys = strip(y);
    if (auto c = xs.size() <=> ys.size(); c != 0) return c;
    if (auto c = compare_bytes(xs, ys); c != 0) return c;
    return x.size() <=> y.size();  // equal value: fewer leading zeros first
  }
  if (xn != yn) return xn ? std::strong_ordering::less : std::strong_ordering::greater;
  return compare_bytes(x, y);
}

}  // namespace

tl::expected<Version, VersionError> parse_version(std::string_view text) {
  if (text.empty()) return tl::make_unexpected(VersionError::Empty);
  Version v;
  std::string_view rest = text;
  std::string_view build;
  // The "+" is looked for first because build metadata may itself contain "-", as in "1.2.0+a-b".
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    build = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
    // Refused here because an empty build is treated further down as no build at all.
    if (build.empty()) return tl::make_unexpected(VersionError::EmptyIdentifier);
  }
  std::string_view pre;
  bool has_pre = false;
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    pre = rest.substr(dash + 1);
    rest = rest.substr(0, dash);
    // Remembers that a "-" was seen, so "1.0.0-" reaches the identifier check and fails instead of
    // passing as a plain release.
    has_pre = true;
  }
  const auto core = split_dots(rest);
  if (core.size() != 3) {
    if (core.size() > 3) return tl::make_unexpected(VersionError::UnexpectedCharacter);
    return tl::make_unexpected(VersionError::MissingPart);
  }
  auto major = parse_number(core[0]);
  if (!major) return tl::make_unexpected(major.error());
  auto minor = parse_number(core[1]);
  if (!minor) return tl::make_unexpected(minor.error());
  auto patch = parse_number(core[2]);
  if (!patch) return tl::make_unexpected(patch.error());
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;

  if (has_pre) {
    for (auto id : split_dots(pre)) {
      if (auto ok = check_identifier(id); !ok) return tl::make_unexpected(ok.error());
      PrereleaseIdentifier p;
      p.text = std::string(id);
      // An all-digit identifier must also be a valid number, so "1.0.0-01" is refused. Build
      // identifiers skip this step and may keep leading zeros.
      if (all_digits(id)) {
        auto n = parse_number(id);
        if (!n) return tl::make_unexpected(n.error());
        p.numeric = true;
        p.number = *n;
      }
      v.pre.push_back(std::move(p));
    }
  }
  if (!build.empty()) {
    for (auto id : split_dots(build)) {
      if (auto ok = check_identifier(id); !ok) return tl::make_unexpected(ok.error());
      v.build.emplace_back(id);
    }
  }
  return v;
}

std::strong_ordering compare_precedence(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  return compare_pre(a.pre, b.pre);
}

// Gives equal only when the build identifiers match as well: "1.0.0" comes before "1.0.0+1",
// though their precedence is equal.
std::strong_ordering compare_total(const Version& a, const Version& b) {
  if (auto c = compare_precedence(a, b); c != 0) return c;
  const auto n = std::min(a.build.size(), b.build.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto c = compare_build_identifier(a.build[i], b.build[i]); c != 0) return c;
  }
  return a.build.size() <=> b.build.size();
}

// Identifiers are written from their stored text and the core admits no leading zeros, so a parsed
// version comes back exactly as it was read.
std::string to_string(const Version& v) {
  std::string out = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  for (std::size_t i = 0; i < v.pre.size(); ++i) {
    out += (i == 0 ? "-" : ".");
    out += v.pre[i].text;
  }
  for (std::size_t i = 0; i < v.build.size(); ++i) {
    out += (i == 0 ? "+" : ".");
    out += v.build[i];
  }
  return out;
}

}  // namespace orvane

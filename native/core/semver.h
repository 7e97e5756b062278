#pragma once
// Semantic versions (SemVer 2.0.0): strict parsing, precedence and equality.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native/core/expected.h"

namespace orvane {

// One dot-separated pre-release identifier: numeric (no leading zero) or alphanumeric.
struct PrereleaseIdentifier {
  bool numeric = false;
  std::uint64_t number = 0;  // when numeric
  std::string text;          // the identifier as written (both kinds)

  friend bool operator==(const PrereleaseIdentifier& a, const PrereleaseIdentifier& b) { return a.text == b.text; }
};

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<PrereleaseIdentifier> pre;  // empty: a release version
  std::vector<std::string> build;         // build metadata identifiers, as written

  // Equality includes build metadata.
  friend bool operator==(const Version&, const Version&) = default;
};

// Why a text is not a semantic version.
enum class VersionError : std::uint8_t {
  Empty,
  UnexpectedCharacter,
  LeadingZero,
  NumberTooLarge,
  MissingPart,
  EmptyIdentifier,
};

// Strict SemVer 2.0.0: "MAJOR.MINOR.PATCH[-PRE][+BUILD]", no leading "v", no white space.
tl::expected<Version, VersionError> parse_version(std::string_view text);

// SemVer precedence: build metadata is ignored; a pre-release orders below its release.
std::strong_ordering compare_precedence(const Version& a, const Version& b);

// Precedence, then build metadata when everything else is equal: identifiers in turn,
// numeric ones by value (equal value: fewer leading zeros first) and below alphanumeric
// ones, alphanumeric ones by their bytes, and a shorter list first. A total order.
std::strong_ordering compare_total(const Version& a, const Version& b);

inline bool precedes(const Version& a, const Version& b) { return compare_precedence(a, b) < 0; }

// The canonical text: major.minor.patch[-pre][+build].
std::string to_string(const Version& v);

}  // namespace orvane

#pragma once
// The checks every reader of release metadata applies to names, download addresses and links,
// the addresses built from a repository, and the release-page fallback's builders. All are
// pure functions: a refused value makes a check answer false, nothing throws or logs.

#include <string>
#include <string_view>
#include <vector>

#include "native/release/release.h"

namespace orvane::release {

// The web origin of the code-hosting service: release pages and downloads live under it.
inline constexpr std::string_view kWebOrigin = "https://github.com";

// Limits of release metadata taken from the service.
inline constexpr std::size_t kMaxReleaseNameBytes = 120;
inline constexpr std::size_t kMaxNotesBytes = 65536;
inline constexpr std::size_t kMaxServiceMessageBytes = 200;
inline constexpr std::size_t kMaxTagBytes = 64;
inline constexpr std::size_t kMaxFileNameBytes = 200;
inline constexpr std::size_t kMaxLinkBytes = 2000;

inline constexpr std::string_view kChecksumDocumentName = "SHA256SUMS.txt";
// U+FEFF in UTF-8: skipped once at the start of a checksum document.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// web origin + "/" + repo + "/releases"
std::string release_page_base(std::string_view repo);
// web origin + "/" + repo + "/releases/download/"
std::string download_base(std::string_view repo);
// web origin + "/" + repo + "/releases/tag/"
std::string tag_page_prefix(std::string_view repo);

// A file name that is safe to use as one path component on every system: 1 to 200 bytes of
// valid UTF-8, not beginning with ".", without control characters and without any of
// * / : < > ? | " and the backslash.
bool is_safe_release_name(std::string_view text);

// A download address of exactly one release file under `prefix` (a download base):
// prefix + tag + "/" + file, without "#", "?", backslashes or escaped slashes.
bool is_release_download_url(std::string_view url, std::string_view prefix);

// An address strictly under `base` without "#", "?", backslashes, dot components or escaped
// slashes after the base.
bool is_under_feed_base(std::string_view url, std::string_view base);

// A link that may be handed to the desktop to open: https, a plain authority, at most 2,000
// bytes, no white space, no control characters, no "%" and none of ! $ & ' ( ) * ; < > [ ] ^
// { | } " and the grave accent.
bool is_safe_https_url(std::string_view text);

// The tag that a release-page redirect names: Location = tag-page prefix + 1 to 64 bytes of
// letters, digits and + - . _ ("." and ".." are refused: they would move the addresses built
// from the tag up the path).
std::optional<std::string> tag_from_release_location(std::string_view location, std::string_view repo);

struct ChecksumEntry {
  std::string sha256;  // 64 lowercase hex digits
  std::string name;    // passes is_safe_release_name

  friend bool operator==(const ChecksumEntry&, const ChecksumEntry&) = default;
};

// The (digest, file name) lines of a checksum document, read leniently: lines that do not fit
// are skipped, repeated names are kept.
std::vector<ChecksumEntry> read_checksum_entries(std::string_view text);

// The release that the release pages can prove: the tag, its version, its page and one asset
// per checksum entry (size 0) followed by the checksum document itself.
Release github_release_page_urls(std::string_view repo, std::string_view tag,
                                 const std::vector<ChecksumEntry>& entries);

}  // namespace orvane::release

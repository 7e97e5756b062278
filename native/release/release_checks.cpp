/*
 * Builds a repository's release addresses and decides whether names, addresses and tags have an
 * accepted form. The builders all extend release_page_base, so the prefix that
 * tag_from_release_location strips is the one github_release_page_urls puts back. That last
 * function joins a tag and the entries of read_checksum_entries into addresses by plain
 * concatenation, without checking or escaping, so its inputs must have passed the checks here
 * first. The functions share no state.
 */
#include "native/release/release_checks.h"

#include "native/catalog/release_tags.h"
#include "native/core/ascii_case.h"
#include "native/release/hex_digit.h"
#include "native/release/unicode_text.h"

namespace orvane::release {
namespace {

bool contains_any(std::string_view text, std::string_view chars) {
  return text.find_first_of(chars) != std::string_view::npos;
}

// "%2f" or "%5c" in any letter case: an escaped slash or backslash.
bool has_escaped_separator(std::string_view text) {
  // Adding to i instead of subtracting from the size keeps the unsigned bound from wrapping on
  // texts shorter than three bytes. Only the last character needs lowering, since '2' and '5' have
  // no case.
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    if (text[i] != '%') continue;
    const char a = text[i + 1];
    const char b = ascii_lower(text[i + 2]);
    if ((a == '2' && b == 'f') || (a == '5' && b == 'c')) return true;
  }
  return false;
}

using detail::is_hex_digit;

bool is_hex_text(std::string_view text, std::size_t length) {
  if (text.size() != length) return false;
  for (char c : text) {
    if (!is_hex_digit(c)) return false;
  }
  return true;
}

}  // namespace

std::string release_page_base(std::string_view repo) {
  std::string out(kWebOrigin);
  out += '/';
  out += repo;
  out += "/releases";
  return out;
}

std::string download_base(std::string_view repo) { return release_page_base(repo) + "/download/"; }

std::string tag_page_prefix(std::string_view repo) { return release_page_base(repo) + "/tag/"; }

bool is_safe_release_name(std::string_view text) {
  // The empty test must come first because front() needs at least one byte. Refusing a leading dot
  // also covers "." and "..".
  if (text.empty() || text.size() > kMaxFileNameBytes || text.front() == '.') return false;
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Step c = decode_utf8_step(text, pos);
    // A step without a code point is invalid UTF-8 and refuses the whole name.
    if (!c.code_point || is_control_character(*c.code_point)) return false;
    pos += c.length;
  }
  // These characters are all ASCII, and the text is known to be valid UTF-8 by now, so a byte
  // search can't match inside a multi-byte character.
  return !contains_any(text, "*/:<>?|\"\\");
}

bool is_release_download_url(std::string_view url, std::string_view prefix) {
  // The prefix has to end in "/", as download_base does. After it, "v1.2/tool.zip" splits at the
  // first slash into tag "v1.2" and file "tool.zip"; a second slash is refused.
  if (!url.starts_with(prefix)) return false;
  const std::string_view rest = url.substr(prefix.size());
  // A server may decode an escaped slash, which would add a path component that the split below
  // doesn't see.
  if (contains_any(rest, "#?\\") || has_escaped_separator(rest)) return false;
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view tag = rest.substr(0, slash);
  const std::string_view file = rest.substr(slash + 1);
  if (file.find('/') != std::string_view::npos) return false;
  // Dot tags are refused because address normalisation would drop them or climb above the prefix.
  if (tag.empty() || tag.size() > kMaxTagBytes || tag == "." || tag == "..") return false;
  return is_safe_release_name(file);
}

bool is_under_feed_base(std::string_view url, std::string_view base) {
  if (!url.starts_with(base) || url.size() <= base.size()) return false;
  if (contains_any(url, "#?\\")) return false;
  const std::string_view rest = url.substr(base.size());
  if (has_escaped_separator(rest)) return false;
  std::size_t start = 0;
  // Each turn tests one component. After a trailing slash, start equals the size, which substr
  // accepts, so the last part is empty and the loop ends with true.
  while (true) {
    const std::size_t slash = rest.find('/', start);
    const std::string_view part = rest.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

bool is_safe_https_url(std::string_view text) {
  constexpr std::string_view kScheme = "https://";
  if (!text.starts_with(kScheme) || text.size() > kMaxLinkBytes) return false;
  const std::string_view after = text.substr(kScheme.size());
  const std::string_view authority = after.substr(0, after.find_first_of("/?#"));
  if (authority.empty() || contains_any(authority, "@\\")) return false;
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Step c = decode_utf8_step(text, pos);
    if (!c.code_point) return false;
    const char32_t cp = *c.code_point;
    if (cp <= 0x20 || is_control_character(cp) || is_unicode_white_space(cp)) return false;
    pos += c.length;
  }
  // The percent sign is in this set, so escapes are refused outright and need no decoding.
  return !contains_any(text, "!$%&'()*;<>[]^{|}\"`");
}

std::optional<std::string> tag_from_release_location(std::string_view location, std::string_view repo) {
  const std::string prefix = tag_page_prefix(repo);
  if (!location.starts_with(prefix)) return std::nullopt;
  const std::string_view tag = location.substr(prefix.size());
  if (tag.empty() || tag.size() > kMaxTagBytes || tag == "." || tag == "..") return std::nullopt;
  // This alphabet has no "/", "?", "#" or "%", so an accepted tag stays one path component when it
  // is put into an address unescaped.
  for (char c : tag) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '+' || c == '-' || c == '.' || c == '_';
    if (!ok) return std::nullopt;
  }
  return std::string(tag);
}

std::vector<ChecksumEntry> read_checksum_entries(std::string_view text) {
  std::vector<ChecksumEntry> entries;
  // Documents written by some tools begin with a byte-order mark; one is skipped.
  if (text.starts_with(kUtf8ByteOrderMark)) text.remove_prefix(kUtf8ByteOrderMark.size());
  std::size_t start = 0;
  // The bound includes the size so that text after the last newline is still read; a line without
  // a newline sets start to size + 1, which ends the loop. For "a\n", start goes 0, 2, 3, and the
  // second line is empty.
  while (start <= text.size()) {
    const std::size_t newline = text.find('\n', start);
    std::string_view line = text.substr(start, newline == std::string_view::npos ? std::string_view::npos : newline - start);
    start = newline == std::string_view::npos ? text.size() + 1 : newline + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim_unicode_white_space(line);
    if (line.empty()) continue;
    // The digest runs up to the first white-space character.
    std::size_t split = std::string_view::npos;
    // The line is decoded by character because Unicode white space can take several bytes, such as
    // U+00A0 or U+3000.
    for (std::size_t pos = 0; pos < line.size();) {
      const Utf8Step c = decode_utf8_step(line, pos);
      if (c.code_point && is_unicode_white_space(*c.code_point)) {
        split = pos;
        break;
      }
      pos += c.length;
    }
    if (split == std::string_view::npos) continue;
    const std::string_view token = line.substr(0, split);
    // Checksum tools put "*" before the name of a file read in binary mode. It has to go before
    // the name check, which refuses "*": " *tool.zip" becomes "tool.zip".
    std::string_view name = trim_unicode_white_space(line.substr(split));
    while (!name.empty() && name.front() == '*') name.remove_prefix(1);
    if (!is_hex_text(token, 64) || !is_safe_release_name(name)) continue;
    // Lowercasing gives digests one spelling, so they can be compared as plain strings.
    entries.push_back({ascii_lowercase(token), std::string(name)});
  }
  return entries;
}

Release github_release_page_urls(std::string_view repo, std::string_view tag,
                                 const std::vector<ChecksumEntry>& entries) {
  const std::string base = download_base(repo);
  Release r;
  r.tag = std::string(tag);
  r.version = catalog::parse_tag_version(tag);
  r.name = std::string(tag);
  r.html_url = tag_page_prefix(repo) + std::string(tag);
  r.assets.reserve(entries.size() + 1);
  for (const ChecksumEntry& e : entries) {
    r.assets.push_back({e.name, 0, base + std::string(tag) + "/" + e.name, e.sha256});
  }
  // The checksum document comes last and has no digest, being itself the source of the others.
  r.assets.push_back({std::string(kChecksumDocumentName), 0,
                      base + std::string(tag) + "/" + std::string(kChecksumDocumentName), std::nullopt});
  return r;
}

}  // namespace orvane::release

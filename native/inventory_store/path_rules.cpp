/*
 * Converts path text into comparison keys: components joined by NUL, led on absolute paths by the
 * platform name and, on Windows, by a drive or "unc" anchor. Text is checked first, then split,
 * then each component is validated, and the key is built last. Windows keys treat both slashes
 * alike and fold ASCII case; the other platforms keep the bytes as written. The ordinary parsers
 * refuse a bare root, so path_comparison_key recognises roots itself before handing the rest to
 * them.
 */
#include "native/inventory_store/path_rules.h"

#include <vector>

#include "native/core/ascii_case.h"
#include "native/inventory_store/text_rules.h"
#include "native/core/utf8.h"

namespace orvane::inventory {
namespace {

// A drive anchor ends in a colon, as in "c:", so it cannot be mistaken for this one.
constexpr std::string_view kUncAnchor = "unc";
constexpr std::string_view kWindowsRoot = "windows";
// Also begins with kVerbatim and with two backslashes, so it has to be tested before either;
// otherwise "UNC" would be left in the path as a component.
constexpr std::string_view kVerbatimUnc = "\\\\?\\UNC\\";
constexpr std::string_view kVerbatim = "\\\\?\\";

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

void append_lower(std::string& out, std::string_view text) {
  // Folding starts at the old end, so what the key already holds stays as it is. Bytes of
  // multi-byte UTF-8 characters lie outside A to Z and pass unchanged.
  const std::size_t at = out.size();
  out.append(text);
  for (std::size_t i = at; i < out.size(); ++i) out[i] = ascii_lower(out[i]);
}

// Splits at every separator; an empty text gives one empty piece. Refuses more than 128
// pieces before any piece is copied.
InventoryResult<std::vector<std::string_view>> split_components(std::string_view rest, char separator) {
  std::size_t count = 1;
  for (char c : rest) {
    if (c == separator) ++count;
  }
  if (count > kMaxPathComponents) return fail(InventoryError::limit_exceeded(labels::kPathComponents));
  std::vector<std::string_view> out;
  out.reserve(count);
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = rest.find(separator, start);
    if (at == std::string_view::npos) {
      out.push_back(rest.substr(start));
      return out;
    }
    out.push_back(rest.substr(start, at - start));
    start = at + 1;
  }
}

std::string slashes_to_backslashes(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

// "C:/Apps/Tool" becomes "windows", "c:", "apps", "tool" joined by NUL, and the relative
// "Bin/A.exe" becomes "bin", "a.exe". The segments are views into `copy`, which must live until
// the key is complete.
InventoryResult<std::string> parse_windows(std::string_view text, bool absolute) {
  const std::string copy = slashes_to_backslashes(text);
  std::string_view rest = copy;
  std::string anchor;
  if (absolute) {
    if (rest.size() >= kVerbatimUnc.size() && rest.starts_with(kVerbatimUnc)) {
      anchor = kUncAnchor;
      rest.remove_prefix(kVerbatimUnc.size());
    } else {
      if (rest.starts_with(kVerbatim)) rest.remove_prefix(kVerbatim.size());
      if (rest.starts_with("\\\\")) {
        anchor = kUncAnchor;
        rest.remove_prefix(2);
      } else if (rest.size() >= 3 && is_ascii_letter(rest[0]) && rest[1] == ':' && rest[2] == '\\') {
        anchor += ascii_lower(rest[0]);
        anchor += ':';
        rest.remove_prefix(3);
      } else {
        return fail(InventoryError::invalid_path(reasons::kExpectedDriveOrUnc));
      }
    }
  }
  const auto segments = ORVANE_TRY(split_components(rest, '\\'));
  // Server and share are the first two segments, so at least one more is needed to name something
  // below the share. A drive root fails later instead: "C:\" leaves one empty segment.
  if (anchor == kUncAnchor && segments.size() < 3) {
    return fail(InventoryError::invalid_path(reasons::kUncAnchorBelowShare));
  }
  for (std::string_view segment : segments) ORVANE_TRY_VOID(check_windows_path_segment(segment));
  std::string key;
  key.reserve(copy.size() + kWindowsRoot.size() + anchor.size() + 2);
  if (absolute) {
    key += kWindowsRoot;
    key += '\0';
    key += anchor;
  }
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (absolute || i > 0) key += '\0';
    append_lower(key, segments[i]);
  }
  return key;
}

// No case is folded, on macOS either, so "/opt/Tool" and "/opt/tool" get different keys. A doubled
// or trailing slash yields an empty segment and is refused, and so is "/" alone.
InventoryResult<std::string> parse_unix(std::string_view text, Os os, bool absolute) {
  std::string_view rest = text;
  if (absolute) {
    if (!rest.starts_with('/')) return fail(InventoryError::invalid_path(reasons::kExpectedUnixPath));
    rest.remove_prefix(1);
  }
  const auto segments = ORVANE_TRY(split_components(rest, '/'));
  for (std::string_view segment : segments) {
    if (segment.empty() || segment == "." || segment == "..") {
      return fail(InventoryError::invalid_path(reasons::kEmptyOrDotSegment));
    }
  }
  std::string key;
  const std::string_view name = name_of(os);
  key.reserve(text.size() + name.size() + 1);
  if (absolute) key += name;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (absolute || i > 0) key += '\0';
    key += segments[i];
  }
  return key;
}

// Must give the same bytes parse_windows puts in front of a drive path, so that the root's key is
// a prefix of the keys below it.
std::string windows_drive_key(char letter) {
  std::string key(kWindowsRoot);
  key += '\0';
  key += ascii_lower(letter);
  key += ':';
  return key;
}

}  // namespace

// The stored format's list, not the file service's (platform's is_valid_windows_name, the names
// Win32 opens as a device): it also refuses CONIN$, CONOUT$ and COM or LPT with a superscript
// digit, and takes a stem that ends in a space ("con ") as no device name, where Win32 drops
// that space first. The format fixes its own list, so neither follows the other.
bool is_reserved_record_device_name(std::string_view stem) {
  static constexpr std::string_view kFixed[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view name : kFixed) {
    if (equals_ignoring_ascii_case(stem, name)) return true;
  }
  // Three bytes leave no room for a port number, so plain "COM" and "LPT" are ordinary names. With
  // one, "com1" is reserved, while "COM0" and "COM10" are not.
  if (stem.size() < 4) return false;
  const std::string_view head = stem.substr(0, 3);
  if (!equals_ignoring_ascii_case(head, "COM") && !equals_ignoring_ascii_case(head, "LPT")) return false;
  const std::string_view tail = stem.substr(3);
  if (tail.size() == 1) return tail[0] >= '1' && tail[0] <= '9';
  // Superscript one, two and three: U+00B9, U+00B2, U+00B3.
  return tail == "\xC2\xB9" || tail == "\xC2\xB2" || tail == "\xC2\xB3";
}

InventoryResult<void> check_windows_path_segment(std::string_view segment) {
  const auto invalid = [] { return fail(InventoryError::invalid_path(reasons::kInvalidWindowsSegment)); };
  if (segment.empty() || segment == "." || segment == "..") return invalid();
  // Win32 drops trailing spaces and dots, so "app." and "app" would open the same file under two
  // different keys. The test for an empty segment has to come first, as back() needs a byte.
  if (segment.back() == ' ' || segment.back() == '.') return invalid();
  if (segment.find_first_of("<>:\"|?*") != std::string_view::npos) return invalid();
  // The extension does not matter: "nul.txt" and "nul.tar.gz" both have the stem "nul". A name
  // that starts with a dot has an empty stem and skips the device test.
  const std::string_view stem = segment.substr(0, segment.find('.'));
  if (!stem.empty() && is_reserved_record_device_name(stem)) {
    return fail(InventoryError::invalid_path(reasons::kReservedDeviceName));
  }
  return {};
}

InventoryResult<std::string> parse_inventory_path(std::string_view text, Os os, bool absolute) {
  ORVANE_TRY_VOID(check_text_field(text, kPathTextBytes));
  if (os == Os::Windows) return parse_windows(text, absolute);
  return parse_unix(text, os, absolute);
}

InventoryResult<std::string> path_comparison_key(std::string_view text, Os os, bool allow_roots) {
  if (!allow_roots) return parse_inventory_path(text, os, true);
  ORVANE_TRY_VOID(check_text_field(text, kPathTextBytes));
  if (os != Os::Windows) {
    // Handled before the trailing slash is cut, which would leave nothing. Only one slash is
    // removed, so "/opt/" equals "/opt" while "/opt//" still fails as an empty segment.
    if (text == "/") return std::string(name_of(os));
    if (text.ends_with('/')) text.remove_suffix(1);
    return parse_inventory_path(text, os, true);
  }
  std::string copy = slashes_to_backslashes(text);
  // Drive root, plain or verbatim.
  {
    std::string_view examined = copy;
    // A drive root has three characters, so longer text qualifies only with the verbatim prefix
    // taken off: "C:\" and "\\?\C:\" give the same key, and "C:\Apps" goes on to the parser.
    bool qualifies = examined.size() < 4;
    if (!qualifies && examined.starts_with(kVerbatim)) {
      examined.remove_prefix(kVerbatim.size());
      qualifies = true;
    }
    if (qualifies && examined.size() == 3 && is_ascii_letter(examined[0]) && examined[1] == ':' &&
        examined[2] == '\\') {
      return windows_drive_key(examined[0]);
    }
  }
  // UNC share root.
  {
    std::string_view rest;
    bool unc = false;
    if (copy.size() >= kVerbatimUnc.size() && std::string_view(copy).starts_with(kVerbatimUnc)) {
      rest = std::string_view(copy).substr(kVerbatimUnc.size());
      unc = true;
    } else if (std::string_view(copy).starts_with("\\\\")) {
      rest = std::string_view(copy).substr(2);
      unc = true;
    }
    if (unc) {
      if (rest.ends_with('\\')) rest.remove_suffix(1);
      const std::size_t first = rest.find('\\');
      // Exactly one backslash left means server and share alone: "\\srv\share" and "\\srv\share\"
      // both end here. Deeper paths fall through to the parser, among them "\\?\C:\Apps", whose
      // remainder "?\C:\Apps" has three pieces.
      const bool two_pieces = first != std::string_view::npos && rest.find('\\', first + 1) == std::string_view::npos;
      if (two_pieces) {
        const std::string_view server = rest.substr(0, first);
        const std::string_view share = rest.substr(first + 1);
        ORVANE_TRY_VOID(check_windows_path_segment(server));
        ORVANE_TRY_VOID(check_windows_path_segment(share));
        std::string key(kWindowsRoot);
        key += '\0';
        key += kUncAnchor;
        key += '\0';
        append_lower(key, server);
        key += '\0';
        append_lower(key, share);
        return key;
      }
    }
  }
  // "C:\" has already returned above, so this cannot cut a drive root down to "C:".
  if (copy.ends_with('\\')) copy.pop_back();
  return parse_inventory_path(copy, os, true);
}

InventoryResult<void> charge_key_bytes(std::uint64_t& counter, std::uint64_t bytes) {
  // Written as a subtraction because counter + bytes could wrap; the first test keeps the
  // subtraction from going below zero. Reaching the budget exactly is allowed, and a refused
  // charge leaves the counter unchanged.
  if (bytes > kComparisonKeyBudget || counter > kComparisonKeyBudget - bytes) {
    return fail(InventoryError::limit_exceeded(labels::kComparisonKeyBytes));
  }
  counter += bytes;
  return {};
}

InventoryResult<std::string> comparison_key(std::uint64_t& counter, std::string_view namespace_key,
                                            std::string_view path_key) {
  // Each length is below the budget's range of size_t, so the sum of the three cannot wrap.
  const std::uint64_t charge = std::uint64_t{namespace_key.size()} + path_key.size() + 1;
  ORVANE_TRY_VOID(charge_key_bytes(counter, charge));
  // An empty namespace adds no leading NUL, so the key equals the path key. The separator byte is
  // charged all the same.
  if (namespace_key.empty()) return std::string(path_key);
  std::string key;
  key.reserve(charge);
  key += namespace_key;
  key += '\0';
  key += path_key;
  return key;
}

InventoryResult<std::string> inventory_path_text(std::u16string_view native) {
  std::string out;
  for (std::size_t i = 0; i < native.size(); ++i) {
    char32_t unit = native[i];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // A high surrogate needs a low one right after it, and the length is tested first so that
      // nothing past the end is read.
      if (i + 1 >= native.size() || native[i + 1] < 0xDC00 || native[i + 1] > 0xDFFF) {
        return fail(InventoryError::invalid_path(reasons::kNonUnicodePath));
      }
      // For example D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of `i`
      // then passes over the low half, which on its own would be refused.
      unit = 0x10000 + ((unit - 0xD800) << 10) + (native[i + 1] - 0xDC00);
      ++i;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return fail(InventoryError::invalid_path(reasons::kNonUnicodePath));
    }
    append_utf8(out, unit);
  }
  // The limit counts UTF-8 bytes, known only after conversion: one UTF-16 unit can become three
  // bytes.
  if (out.size() > kPathTextBytes) return fail(InventoryError::limit_exceeded(labels::kPathBytes));
  return out;
}

InventoryResult<std::string> inventory_path_text(std::string_view native) {
  // Tested before the length, as in the UTF-16 overload, so text that is both invalid and too long
  // reports the encoding. Accepted text is returned byte for byte.
  if (!is_valid_utf8(native)) return fail(InventoryError::invalid_path(reasons::kNonUnicodePath));
  if (native.size() > kPathTextBytes) return fail(InventoryError::limit_exceeded(labels::kPathBytes));
  return std::string(native);
}

}  // namespace orvane::inventory

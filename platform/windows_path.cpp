/*
 * Parses Windows path text into a prefix, a root flag and components, and formats such a parsed
 * path back into text. Normalising, building comparison keys and converting to or from the
 * verbatim form all parse first, change the prefix or the components, and then format. The
 * verbatim prefixes take a separate course throughout: only a backslash splits them, and their dot
 * components are names that must not be resolved. The functions share no state and pass failures
 * on as results or as the unchanged text.
 */
#include "platform/windows_path.h"

#include "native/core/ascii_case.h"
#include "native/core/try.h"
#include "native/core/utf8.h"

#include <algorithm>
#include <cstdint>

namespace orvane::platform {

namespace {

bool is_sep(char c) { return c == '\\' || c == '/'; }

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Splits at separators, dropping empty pieces. `slash` says whether "/" separates.
std::vector<std::string> split_components(std::string_view text, bool slash) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    // The end of the text counts as a separator, so the last component is emitted by the same
    // branch: "a\\b" gives "a" and "b", the empty piece between the two separators being dropped.
    bool end = i == text.size() || text[i] == '\\' || (slash && text[i] == '/');
    if (!end) continue;
    if (i > start) out.emplace_back(text.substr(start, i - start));
    start = i + 1;
  }
  return out;
}

// Takes one component ending at a separator, from `pos`; advances `pos` past it.
std::string_view take_component(std::string_view text, std::size_t& pos, bool slash) {
  std::size_t start = pos;
  while (pos < text.size() && !(text[pos] == '\\' || (slash && text[pos] == '/'))) ++pos;
  // On return `pos` stands on the separator itself or at the end of the text. The parser relies on
  // this, since the remaining text must still begin with the separator for the path to count as
  // rooted.
  return text.substr(start, pos - start);
}

// Maps one code point to one code point by fixed ranges, independent of any locale. Characters
// outside the ranges come back unchanged.
std::uint32_t upper_code_point(std::uint32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c < 0x80) return c;
  // Small letters here lie 0x20 above their capitals; 0xF7 is the division sign and has no case.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    // These five break the alternating pairs of this block, so they are left alone before the
    // parity rules below.
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    // In these two stretches the capitals are odd, so 0x13A becomes 0x139; in the rest of the
    // block they are even, so 0x101 becomes 0x100.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 0) ? c - 1 : c;
    return (c % 2 == 1) ? c - 1 : c;
  }
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
  // Final sigma shares the capital of ordinary sigma; subtracting 0x20 would give 0x3A2, which is
  // no letter.
  if (c == 0x3C2) return 0x3A3;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

// The device names Win32 opens in place of a file of that name, after it drops the spaces at
// the stem's end ("CON .txt" is the console): CON, PRN, AUX, NUL, COM1-9, LPT1-9. The owned
// inventory's rule (inventory_store's is_reserved_record_device_name) is its stored format's
// and wider (CONIN$, CONOUT$, superscript digits, "con " kept as a name); this one says what
// the file service takes, which must not change with it.
bool is_win32_device_stem(std::string_view stem) {
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  static constexpr std::string_view kDevices[] = {"CON", "PRN", "AUX", "NUL"};
  for (auto d : kDevices) {
    if (equals_ignoring_ascii_case(stem, d)) return true;
  }
  return stem.size() == 4 &&
         (equals_ignoring_ascii_case(stem.substr(0, 3), "COM") ||
          equals_ignoring_ascii_case(stem.substr(0, 3), "LPT")) &&
         stem[3] >= '1' && stem[3] <= '9';
}

bool is_verbatim(PathPrefix p) {
  return p == PathPrefix::VerbatimDrive || p == PathPrefix::VerbatimUnc || p == PathPrefix::Verbatim;
}

}  // namespace

bool WindowsPath::is_absolute() const {
  switch (prefix) {
    // Even a rooted "\x" is not absolute, because it depends on the current drive.
    case PathPrefix::None: return false;
    case PathPrefix::Drive: return rooted;
    default: return true;
  }
}

Result<WindowsPath> parse_windows_path(std::string_view text) {
  if (text.empty() || text.find('\0') != std::string_view::npos) return fail(win32::invalid_name);
  WindowsPath path;
  std::size_t pos = 0;
  bool slash = true;
  // The forms are tested from the most specific to the least: verbatim and device texts also begin
  // with two separators and would otherwise be read as UNC.
  if (text.size() >= 4 && text[0] == '\\' && text[1] == '\\' && text[2] == '?' && text[3] == '\\') {
    // Verbatim: only "\" separates, nothing is normalised.
    slash = false;
    pos = 4;
    auto rest = text.substr(4);
    // The colon must end the text or be followed by "\". "\\?\C:x" therefore falls through to the
    // general verbatim form, with "C:x" as its name.
    if (rest.size() >= 2 && is_letter(rest[0]) && rest[1] == ':' && (rest.size() == 2 || rest[2] == '\\')) {
      path.prefix = PathPrefix::VerbatimDrive;
      path.drive = ascii_upper(rest[0]);
      pos += 2;
    } else if (rest.size() >= 3 && equals_ignoring_ascii_case(rest.substr(0, 3), "UNC") &&
               (rest.size() == 3 || rest[3] == '\\')) {
      path.prefix = PathPrefix::VerbatimUnc;
      pos += 3;
      // Exactly one separator is skipped before the server and one before the share. For
      // "\\?\UNC\s\h\x", `pos` goes from 7 to 8, the server ends at 9, the share is read from 10
      // to 11, and "\x" remains. A doubled separator leaves a name empty and the path is refused.
      if (pos < text.size()) ++pos;
      path.server = std::string(take_component(text, pos, false));
      if (pos < text.size()) ++pos;
      path.share = std::string(take_component(text, pos, false));
      if (path.server.empty() || path.share.empty()) return fail(win32::invalid_name);
    } else {
      path.prefix = PathPrefix::Verbatim;
      path.verbatim = std::string(take_component(text, pos, false));
      if (path.verbatim.empty()) return fail(win32::invalid_name);
    }
  } else if (text.size() >= 4 && is_sep(text[0]) && is_sep(text[1]) && text[2] == '.' && is_sep(text[3])) {
    path.prefix = PathPrefix::Device;
    pos = 4;
    path.verbatim = std::string(take_component(text, pos, true));
    if (path.verbatim.empty()) return fail(win32::invalid_name);
  } else if (text.size() >= 2 && is_sep(text[0]) && is_sep(text[1])) {
    path.prefix = PathPrefix::Unc;
    pos = 2;
    // A third leading separator makes the server empty and fails below, whereas a run of
    // separators between server and share counts as one.
    path.server = std::string(take_component(text, pos, true));
    while (pos < text.size() && is_sep(text[pos])) ++pos;
    path.share = std::string(take_component(text, pos, true));
    if (path.server.empty() || path.share.empty()) return fail(win32::invalid_name);
    // "\\?/" and the like: a device form written with the wrong separators.
    if (path.server == "?" || path.server == ".") return fail(win32::invalid_name);
  } else if (text.size() >= 2 && is_letter(text[0]) && text[1] == ':') {
    path.prefix = PathPrefix::Drive;
    path.drive = ascii_upper(text[0]);
    pos = 2;
  }
  auto rest = text.substr(pos);
  path.rooted = !rest.empty() && (rest[0] == '\\' || (slash && rest[0] == '/'));
  // Only a plain drive or a text without prefix can be unrooted; "C:x" stays drive-relative
  // because no separator follows its colon.
  if (path.prefix != PathPrefix::None && path.prefix != PathPrefix::Drive) path.rooted = true;
  path.components = split_components(rest, slash);
  return path;
}

std::string format_windows_path(const WindowsPath& path) {
  std::string out;
  switch (path.prefix) {
    case PathPrefix::None: break;
    case PathPrefix::Drive:
      out += path.drive;
      out += ':';
      break;
    case PathPrefix::Unc: out += "\\\\" + path.server + "\\" + path.share; break;
    case PathPrefix::VerbatimDrive:
      out += "\\\\?\\";
      out += path.drive;
      out += ':';
      break;
    case PathPrefix::VerbatimUnc: out += "\\\\?\\UNC\\" + path.server + "\\" + path.share; break;
    case PathPrefix::Verbatim: out += "\\\\?\\" + path.verbatim; break;
    case PathPrefix::Device: out += "\\\\.\\" + path.verbatim; break;
  }
  // "C:" and "C:\" mean different things, so drives keep a bare root. The share, verbatim-name and
  // device forms get a separator only when components follow, so "\\s\h" is written without a
  // trailing one.
  bool needs_root = path.rooted && (path.prefix == PathPrefix::None || path.prefix == PathPrefix::Drive ||
                                    path.prefix == PathPrefix::VerbatimDrive || !path.components.empty());
  if (needs_root) out += '\\';
  for (std::size_t i = 0; i < path.components.size(); ++i) {
    if (i > 0) out += '\\';
    out += path.components[i];
  }
  return out;
}

std::vector<std::string> resolve_dots(const std::vector<std::string>& components) {
  std::vector<std::string> out;
  for (const auto& c : components) {
    if (c == ".") continue;
    if (c == "..") {
      // With nothing left to remove, ".." is simply dropped: "a", "..", "..", "b" leaves "b".
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(c);
  }
  return out;
}

Result<std::string> normalize_windows_path(std::string_view text) {
  auto parsed = ORVANE_TRY(parse_windows_path(text));
  if (is_verbatim(parsed.prefix)) return std::string(text);
  if (parsed.rooted || parsed.prefix != PathPrefix::None) {
    parsed.components = resolve_dots(parsed.components);
  } else {
    // A relative path keeps leading ".." (nothing to resolve them against).
    std::vector<std::string> out;
    for (const auto& c : parsed.components) {
      if (c == ".") continue;
      // Only a real name can be cancelled. In "a\..\..\b" the first ".." removes "a", the second
      // finds nothing and is kept, and the result is "..\b".
      if (c == ".." && !out.empty() && out.back() != "..") {
        out.pop_back();
        continue;
      }
      out.push_back(c);
    }
    // Keep ".\" before a first name that would read as a drive ("c:x").
    if (!out.empty() && out[0].size() >= 2 && is_letter(out[0][0]) && out[0][1] == ':') out.insert(out.begin(), ".");
    parsed.components = std::move(out);
  }
  auto text_out = format_windows_path(parsed);
  if (text_out.empty()) return std::string(".");  // a relative path that cancels out
  return text_out;
}

bool is_valid_windows_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    // Compared as unsigned, because bytes of multi-byte UTF-8 characters can be negative as char
    // and would pass for control characters.
    if (u < 0x20) return false;
    switch (c) {
      case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*':
        return false;
      default: break;
    }
  }
  if (name.back() == '.' || name.back() == ' ') return false;
  // The stem ends at the first dot, so "con.tar.gz" is refused too; without a dot, the whole name
  // is tested.
  return !is_win32_device_stem(name.substr(0, name.find('.')));
}

std::string windows_upper(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = decode_utf8(text, i);
    if (!c) {
      out += text[i];
      ++i;
      continue;
    }
    append_utf8(out, static_cast<char32_t>(upper_code_point(c->code_point)));
    i += c->length;
  }
  return out;
}

Result<std::string> windows_path_key(std::string_view text) {
  auto parsed = ORVANE_TRY(parse_windows_path(text));
  WindowsPath p = std::move(parsed);
  // Verbatim drives and shares only change prefix; their dots are not resolved. Trailing
  // separators need no handling, since parsing has already dropped empty components: "c:\a\" and
  // "C:/A" both give "C:\A".
  if (p.prefix == PathPrefix::VerbatimDrive) {
    p.prefix = PathPrefix::Drive;
    p.rooted = true;
  } else if (p.prefix == PathPrefix::VerbatimUnc) {
    p.prefix = PathPrefix::Unc;
  } else if (!is_verbatim(p.prefix)) {
    if (p.rooted || p.prefix != PathPrefix::None) p.components = resolve_dots(p.components);
  }
  return windows_upper(format_windows_path(p));
}

bool windows_paths_equal(std::string_view a, std::string_view b) {
  auto ka = windows_path_key(a);
  auto kb = windows_path_key(b);
  // A text that cannot be parsed equals nothing, not even itself.
  return ka && kb && *ka == *kb;
}

namespace {

// MAX_PATH counts UTF-16 units: a lead byte of UTF-8 is one, a four-byte sequence's is two
// (a surrogate pair), continuation bytes none.
std::size_t utf16_length(std::string_view utf8) {
  std::size_t units = 0;
  for (const unsigned char byte : utf8) {
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

}  // namespace

std::string strip_verbatim_prefix(std::string_view text) {
  auto parsed = parse_windows_path(text);
  if (!parsed) return std::string(text);
  WindowsPath p = *parsed;
  if (p.prefix == PathPrefix::VerbatimDrive) {
    p.prefix = PathPrefix::Drive;
    p.rooted = true;
  } else if (p.prefix == PathPrefix::VerbatimUnc) {
    p.prefix = PathPrefix::Unc;
    // Server and share go through the same name test as the components, since the plain form would
    // otherwise be read differently.
    if (!is_valid_windows_name(p.server) || !is_valid_windows_name(p.share)) return std::string(text);
  } else {
    return std::string(text);
  }
  for (const auto& c : p.components) {
    // A name such as "a.", ".." or one containing "/" is literal in the verbatim form but would be
    // changed or split in the plain one, so the prefix has to stay.
    if (!is_valid_windows_name(c)) return std::string(text);
  }
  auto plain = format_windows_path(p);
  if (utf16_length(plain) >= 260) return std::string(text);
  return plain;
}

Result<std::string> to_verbatim_path(std::string_view text) {
  auto parsed = ORVANE_TRY(parse_windows_path(text));
  if (is_verbatim(parsed.prefix)) return std::string(text);
  // Device forms count as absolute, so they need a refusal of their own.
  if (!parsed.is_absolute() || parsed.prefix == PathPrefix::Device) return fail(win32::invalid_name);
  WindowsPath p = parsed;
  // Dots must be resolved before the prefix changes, because in the verbatim form they would
  // become literal names.
  p.components = resolve_dots(p.components);
  if (p.prefix == PathPrefix::Drive) {
    p.prefix = PathPrefix::VerbatimDrive;
  } else {
    // Only UNC can reach this branch: relative, device and verbatim paths have already returned.
    p.prefix = PathPrefix::VerbatimUnc;
  }
  p.rooted = true;
  return format_windows_path(p);
}

std::string join_windows_path(std::string_view base, std::string_view relative) {
  std::string out(base);
  if (relative.empty()) return out;
  while (!relative.empty() && is_sep(relative.front())) relative.remove_prefix(1);
  // A bare "C:" gets no separator, so joining it with "x" gives the drive-relative "C:x" rather
  // than "C:\x".
  if (!out.empty() && !is_sep(out.back()) && !(out.size() == 2 && out[1] == ':')) out += '\\';
  out += relative;
  return out;
}

std::optional<std::string> windows_parent(std::string_view text) {
  auto parsed = parse_windows_path(text);
  if (!parsed || parsed->components.empty()) return std::nullopt;
  // Only a lone relative name is without a parent here: "\a" gives "\" and "C:a" gives "C:".
  if (parsed->prefix == PathPrefix::None && !parsed->rooted && parsed->components.size() == 1) return std::nullopt;
  parsed->components.pop_back();
  return format_windows_path(*parsed);
}

std::optional<std::string> windows_file_name(std::string_view text) {
  auto parsed = parse_windows_path(text);
  if (!parsed || parsed->components.empty()) return std::nullopt;
  // Empty components were dropped in parsing, so "C:\a\" also answers "a".
  return parsed->components.back();
}

}  // namespace orvane::platform

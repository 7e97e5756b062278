#pragma once
// Windows path grammar: drive letters, "\\?\" and UNC forms, "." and "..", "/" read as "\",
// and case-insensitive comparison keys. Pure text work; nothing here touches the disk.
// Texts are UTF-8.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace orvane::platform {

enum class PathPrefix {
  None,           // "name\x" or "\x" (relative, or rooted on the current drive)
  Drive,          // "C:" (with a root "C:\x", without "C:x" = drive-relative)
  Unc,            // "\\server\share"
  VerbatimDrive,  // "\\?\C:"
  VerbatimUnc,    // "\\?\UNC\server\share"
  Verbatim,       // "\\?\anything-else" (a volume or object name)
  Device,         // "\\.\name"
};

struct WindowsPath {
  PathPrefix prefix = PathPrefix::None;
  char drive = 0;              // upper-case letter for Drive and VerbatimDrive
  std::string server, share;   // Unc and VerbatimUnc
  std::string verbatim;        // Verbatim: the text after "\\?\" up to the first "\"; Device: the device name
  bool rooted = false;         // a separator follows the prefix
  // Components as written (empty ones dropped). In verbatim forms "/" is an ordinary
  // character and "." and ".." are names; elsewhere they are kept here as written.
  std::vector<std::string> components;

  // Absolute in the Windows sense: a prefix and a root (UNC, verbatim and device forms are
  // always absolute).
  bool is_absolute() const;
};

// Splits `text` into its parts. Fails (invalid_name) only on an empty text, an embedded NUL,
// or a UNC/verbatim form without its server or share.
Result<WindowsPath> parse_windows_path(std::string_view text);

// The path as text: prefix, "\" separators, components joined by "\".
std::string format_windows_path(const WindowsPath& path);

// The components with "." dropped and each ".." taking the one before it away (never above
// the root).
std::vector<std::string> resolve_dots(const std::vector<std::string>& components);

// Lexical normalisation as the Win32 layer does it for non-verbatim paths: "/" becomes "\",
// repeated separators collapse, "." disappears and ".." removes the previous component (never
// above the root). Verbatim paths are returned as written. The drive letter is upper-cased.
Result<std::string> normalize_windows_path(std::string_view text);

// True when `name` is a file name Windows stores unchanged: not empty, not "." or "..", no
// control character, none of <>:"/\|?*, no trailing dot or space, and not a reserved device
// name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, also with an extension).
bool is_valid_windows_name(std::string_view name);

// Upper-cases `text` the way Windows compares names (ASCII, Latin-1, Latin Extended-A,
// Greek and Cyrillic letters; other characters unchanged). Invalid UTF-8 bytes stay as they are.
std::string windows_upper(std::string_view text);

// Comparison key: the normalised path, upper-cased, without a trailing separator (except at a
// root), and with "\\?\C:\x" keyed like "C:\x" and "\\?\UNC\s\h\x" like "\\s\h\x".
// Two paths name the same file on Windows when their keys are equal.
Result<std::string> windows_path_key(std::string_view text);
bool windows_paths_equal(std::string_view a, std::string_view b);

// "\\?\C:\x" -> "C:\x" and "\\?\UNC\s\h\x" -> "\\s\h\x" when the plain form names the same
// path (every component a valid name, the result within MAX_PATH: at most 259 UTF-16 units,
// the terminating NUL being the 260th); otherwise the text unchanged.
std::string strip_verbatim_prefix(std::string_view text);

// "C:\x" -> "\\?\C:\x", "\\s\h\x" -> "\\?\UNC\s\h\x" (after normalisation); verbatim texts
// unchanged. Fails like normalize_windows_path, and on relative paths (invalid_name).
Result<std::string> to_verbatim_path(std::string_view text);

// `base` + "\" + `relative` (no separator doubled). Does not normalise.
std::string join_windows_path(std::string_view base, std::string_view relative);

// The parent path ("C:\a\b" -> "C:\a", "C:\a" -> "C:\"), none at a root or for a single name.
std::optional<std::string> windows_parent(std::string_view text);

// The last component, none at a root.
std::optional<std::string> windows_file_name(std::string_view text);

}  // namespace orvane::platform

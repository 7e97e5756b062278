#pragma once
// The one grammar of recorded paths and their comparison keys.
//
// A comparison key is a path's components joined by NUL. Absolute Windows keys start with
// "windows" and the anchor (the drive letter in lower case with its colon, or "unc" followed
// by server and share); every Windows component is folded to lower case in ASCII only.
// Absolute keys of the other platforms start with the platform's name ("MacOs", "Linux",
// "FreeBsd") and keep their case. Relative keys are the components alone. Since no component
// holds NUL, one location lies below another exactly when its key starts with the other's
// key followed by NUL.

#include <cstdint>
#include <string>
#include <string_view>

#include "native/core/vocabulary.h"
#include "native/inventory_store/store_reasons.h"

namespace orvane::inventory {

inline constexpr std::size_t kMaxPathComponents = 128;
inline constexpr std::uint64_t kComparisonKeyBudget = 134'217'728;

// Checks a recorded path for the platform, absolute or relative, and gives its key.
InventoryResult<std::string> parse_inventory_path(std::string_view text, Os os, bool absolute);

// One Windows segment: not empty, "." or "..", no trailing space or period, none of
// < > : " | ? *, and its stem (before the first period) no reserved device name.
InventoryResult<void> check_windows_path_segment(std::string_view segment);

// The device names a recorded Windows path may not hold as a stem: CON, PRN, AUX, NUL, CONIN$,
// CONOUT$, COM1-9, LPT1-9 and COM/LPT with a superscript 1, 2 or 3, letters in any ASCII case.
bool is_reserved_record_device_name(std::string_view stem);

// The key of an absolute path that may also be a root (drive, UNC share, "/") and may end
// with one separator. Without roots it is parse_inventory_path for an absolute path.
InventoryResult<std::string> path_comparison_key(std::string_view text, Os os, bool allow_roots);

// The namespace key, NUL and the path key (the path key alone for an empty namespace key),
// charging both lengths plus 1 to `counter`; over the budget the counter stays unchanged.
InventoryResult<std::string> comparison_key(std::uint64_t& counter, std::string_view namespace_key,
                                            std::string_view path_key);

// Adds `bytes` to the running key charge, refusing a total above the budget (or an overflow).
InventoryResult<void> charge_key_bytes(std::uint64_t& counter, std::uint64_t bytes);

// A path as the operating system gave it, as inventory text: UTF-16 (Windows names; an
// unpaired surrogate has no UTF-8 form) or bytes (which must be UTF-8). At most 32,768 bytes
// of UTF-8 ("path bytes"); an empty path stays empty.
InventoryResult<std::string> inventory_path_text(std::u16string_view native);
InventoryResult<std::string> inventory_path_text(std::string_view native);

}  // namespace orvane::inventory

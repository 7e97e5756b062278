#pragma once
// Bounded reading of an untrusted document into a value tree: a string pre-scan (escapes,
// control characters, decoded length) and a budgeted parse that bounds depth, values,
// object members, array length and string length, and refuses a repeated member name. It
// is built on the text reader's lexical steps; the recursion and every bound are its own.
// Its faults are plain values here; the inventory store turns them into its own errors.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "native/core/expected.h"

#include "native/json/error.h"
#include "native/json/reader.h"
#include "native/json/value.h"

namespace orvane::json {

struct BoundedLimits {
  std::size_t string_bytes = 32'768;  // decoded bytes of one string or member name
  std::uint32_t depth = 32;           // the root is depth 0
  std::uint64_t nodes = 4'000'000;    // every value counts, member names do not
  std::size_t object_fields = 32;
  std::size_t array_values = 250'000;
};

// Labels of the bounds, as the store's limit message names them.
inline constexpr std::string_view kLabelStringBytes = "JSON string bytes";
inline constexpr std::string_view kLabelDepth = "JSON depth";
inline constexpr std::string_view kLabelNodes = "JSON nodes";
inline constexpr std::string_view kLabelObjectFields = "JSON object fields";
inline constexpr std::string_view kLabelArrayValues = "JSON array values";

// Texts of the pre-scan's faults.
inline constexpr std::string_view kMalformedEscape = "malformed JSON string escape";
inline constexpr std::string_view kShortUnicodeEscape = "short Unicode escape";
inline constexpr std::string_view kNonhexUnicodeEscape = "nonhexadecimal Unicode escape";

struct BoundedFault {
  enum class Kind : std::uint8_t {
    Syntax,          // a fault of the text reader, with its position (`syntax`)
    StringFault,     // a pre-scan fault (`text`: one of the three texts above)
    LimitExceeded,   // `text`: one of the labels above
    DuplicateField,  // `text`: the repeated member name, decoded
  };
  Kind kind = Kind::Syntax;
  Error syntax;
  std::string text;

  friend bool operator==(const BoundedFault&, const BoundedFault&) = default;
};

// Reads four hex digits at `pos` (just after "\u") and advances past them.
tl::expected<std::uint16_t, BoundedFault> parse_hex4_escape(std::string_view text, std::size_t& pos);

// One pass over the raw bytes: every string's escapes must be well-formed, no raw control
// character may stand in it, and its decoded length must stay within the bound.
std::optional<BoundedFault> prescan_strings(std::string_view text, std::size_t string_bytes = 32'768);

// State shared by every level of one bounded parse.
struct JsonBudget {
  BoundedLimits limits;
  std::optional<BoundedFault> error;  // the rejection recorded by the parse
  std::uint64_t nodes = 0;
};

// The message with which a rejection unwinds the parse; the recorded fault is reported.
inline constexpr std::string_view kRejected = "inventory parse rejected";

// The bounded parse of one value at `depth`.
Result<Value> parse_budgeted_json_value(JsonBudget& budget, std::uint32_t depth, Reader& reader);

// The whole bounded read of a document: pre-scan, bounded parse from depth 0, then only
// whitespace may follow. A recorded rejection wins over the reader's own failure.
tl::expected<Value, BoundedFault> read_bounded_json(std::string_view text, const BoundedLimits& limits = {});

}  // namespace orvane::json

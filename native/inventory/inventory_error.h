#pragma once
// The one error of the owned-inventory store, `InventoryError`: ten forms with nine fixed
// sentences, the reason and limit-label constants the store's rules share, the small
// constructors for I/O, JSON reader and bounded-reader faults, and the rendering of an
// error as the sentence the user sees.

#include <cstdint>
#include <string>
#include <string_view>

#include "native/core/error.h"
#include "native/json/bounded.h"
#include "native/json/error.h"
#include "platform/error.h"

namespace orvane::inventory {

// Reasons of InvalidRecord and InvalidPath.
namespace reasons {
inline constexpr std::string_view kMissingSchemaVersion = "missing integer schema_version";
inline constexpr std::string_view kEmptyOrControlText = "empty or control-containing text";
inline constexpr std::string_view kExpectedDriveOrUnc = "expected an absolute drive or UNC path";
inline constexpr std::string_view kUncAnchorBelowShare = "a UNC namespace anchor must be below its share";
inline constexpr std::string_view kExpectedUnixPath = "expected absolute Unix path";
inline constexpr std::string_view kEmptyOrDotSegment = "empty or dot path segment";
inline constexpr std::string_view kInvalidWindowsSegment = "invalid Windows path segment or alternate stream";
inline constexpr std::string_view kReservedDeviceName = "reserved Windows device name";
inline constexpr std::string_view kNonUnicodePath = "non-Unicode native path is unsupported by schema v1";
}  // namespace reasons

// Labels of LimitExceeded.
namespace labels {
inline constexpr std::string_view kEncodedSnapshotBytes = "encoded snapshot bytes";
inline constexpr std::string_view kRecordCount = "record count";
inline constexpr std::string_view kJsonStringBytes = json::kLabelStringBytes;
inline constexpr std::string_view kJsonObjectFields = json::kLabelObjectFields;
inline constexpr std::string_view kJsonArrayValues = json::kLabelArrayValues;
inline constexpr std::string_view kJsonNodes = json::kLabelNodes;
inline constexpr std::string_view kJsonDepth = json::kLabelDepth;
inline constexpr std::string_view kPathBytes = "path bytes";
inline constexpr std::string_view kFieldBytes = "field bytes";
inline constexpr std::string_view kPathComponents = "path components";
inline constexpr std::string_view kComparisonKeyBytes = "comparison key bytes";
inline constexpr std::string_view kTotalEntries = "total entries";
inline constexpr std::string_view kEntriesPerRecord = "entries per record";
inline constexpr std::string_view kPackageLocations = "package locations";
inline constexpr std::string_view kRegistrationEffects = "registration effects";
inline constexpr std::string_view kDescriptors = "preserved-data/integration descriptors";
inline constexpr std::string_view kDeclaredFileByteTotals = "declared file byte totals";
inline constexpr std::string_view kLinkTargetComponents = "link target components";
inline constexpr std::string_view kResolvedLinkBytes = "resolved link bytes";
inline constexpr std::string_view kSymlinkExpansions = "symlink expansions";
inline constexpr std::string_view kResolvedLinkComponents = "resolved link components";
inline constexpr std::string_view kSymlinkTraversalWork = "symlink traversal work";
}  // namespace labels

struct InventoryError {
  enum class Kind : std::uint8_t {
    ReadFailed,
    InvalidJson,
    DuplicateField,
    UnsupportedSchema,
    InvalidRecord,
    InvalidPath,
    LimitExceeded,
    UnsupportedEntryType,
    NotRegularFile,
    ChangedWhileReading,
  };

  Kind kind = Kind::InvalidJson;
  // ReadFailed: the system's description; InvalidJson: the fault; DuplicateField: the name.
  std::string text;
  // InvalidRecord and InvalidPath: the reason; LimitExceeded: the label (program constants).
  std::string_view reason;
  std::uint64_t schema_version = 0;  // UnsupportedSchema
  std::uint32_t io_kind = 0;         // ReadFailed: the platform's error code

  static InventoryError read_failed(std::string message, std::uint32_t io_kind);
  static InventoryError invalid_json(std::string fault);
  static InventoryError duplicate_field(std::string name);
  static InventoryError unsupported_schema(std::uint64_t version);
  static InventoryError invalid_record(std::string_view reason);
  static InventoryError invalid_path(std::string_view reason);
  static InventoryError limit_exceeded(std::string_view label);
  static InventoryError unsupported_entry_type();
  static InventoryError not_regular_file();
  static InventoryError changed_while_reading();

  friend bool operator==(const InventoryError&, const InventoryError&) = default;
};

// Appends the error's sentence to `sink`.
void fmt_inventory_error(const InventoryError& error, std::string& sink);
std::string inventory_error_text(InventoryError error);
// The sentence as an Error; a read failure keeps the system's description as its cause.
Error inventory_failure(InventoryError error);

// ReadFailed with the system's own description (with its code) and the code as the kind.
InventoryError inventory_io_error(const platform::Error& error);
// InvalidJson with the reader's text: "{} at line {} column {}" when it has a position.
InventoryError inventory_json_error(const json::Error& error);
// InvalidJson "malformed JSON string escape".
InventoryError malformed_escape_error();
// The store's error for a fault of the bounded reader.
InventoryError inventory_error_from(const json::BoundedFault& fault);

}  // namespace orvane::inventory

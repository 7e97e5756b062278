#pragma once
// The owned-inventory snapshot "owned-inventory-v1.json": loading it from disk without the
// operation lock, the one decoder of its bytes (UTF-8, string pre-scan, bounded parse,
// schema, record count, typed read, validation; the first failing step decides), and the one
// canonical encoding:
//   {"schema_version":1,"records":[<record>,<record>,...]}
// with no whitespace, no byte order mark and no final line feed. Readers accept any JSON
// text within the bounds that holds the same content; only the writer is canonical. The
// store never writes the file: the executors stage the encoded bytes and publish them.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "native/inventory/record.h"
#include "native/inventory_store/store_reasons.h"
#include "native/json/error.h"
#include "native/json/value.h"
#include "platform/files.h"
#include "platform/machine.h"

namespace orvane::inventory {

inline constexpr std::string_view kSnapshotFileName = "owned-inventory-v1.json";
inline constexpr std::uint64_t kMaxSnapshotBytes = 67'108'864;
inline constexpr std::uint64_t kSchemaVersion = 1;

// The snapshot document: the schema version (only 1 is accepted and written) and the records.
struct Envelope {
  std::uint64_t schema_version = kSchemaVersion;
  std::vector<RecordInput> records;
};

struct InventorySnapshot {
  std::vector<RecordInput> records;  // in file order, validated
  std::string revision;              // lowercase hex SHA-256 of the exact raw bytes decoded
  std::uint64_t byte_length = 0;     // number of raw bytes decoded

  friend bool operator==(const InventorySnapshot&, const InventorySnapshot&) = default;
};

InventoryResult<InventorySnapshot> decode_inventory(std::string_view bytes);

// The typed read of the parsed root: members in the tree's (name) order; an undeclared
// member is refused; a missing "records", then a missing "schema_version", is refused.
json::Result<Envelope> read_envelope_value(json::Value& root);

// The records unchanged when every record rule holds and their canonical encoding fits.
InventoryResult<std::vector<RecordInput>> validate_inventory_records(std::vector<RecordInput> records);

// The canonical bytes, or LimitExceeded "encoded snapshot bytes". Does not validate.
InventoryResult<std::string> encode_inventory(std::span<const RecordInput> records);

// One read step of the load: fills some of `buffer` from the handle, 0 at the end. The load
// uses FileHandle::read unless a test puts another step in its place.
using SnapshotReadStep =
    std::function<platform::Result<std::size_t>(const platform::FileHandle&, std::span<std::uint8_t>)>;

struct LoadOptions {
  SnapshotReadStep read;
};

// Nothing when the file or a folder on its path does not exist. A link, a directory or any
// other non-regular file is NotRegularFile; a size or modification time that changes while
// the file is read, or a byte count that differs from the size, is ChangedWhileReading (no
// retry: the caller decides).
InventoryResult<std::optional<InventorySnapshot>> load_inventory_file(const platform::Machine& machine,
                                                                      std::string_view path,
                                                                      const LoadOptions& options = {});

}  // namespace orvane::inventory

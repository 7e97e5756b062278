/*
 * Turns the snapshot file into validated records and validated records back into bytes.
 * load_inventory_file reads one unchanged copy of the file and hands it to decode_inventory, which
 * parses, checks the schema, reads the typed envelope and passes the records to
 * validate_inventory_records. That function and encode_inventory share write_inventory, one with a
 * writer that only counts and one with a writer that keeps the bytes, so the size check and the
 * real encoding follow the same path. No state is kept between calls.
 */
#include "native/inventory_store/snapshot.h"

#include <array>

#include "native/core/sha256.h"
#include "native/inventory/snapshot_writer.h"
#include "native/inventory_store/validation.h"
#include "native/json/bounded.h"
#include "native/json/record.h"
#include "native/core/utf8.h"

namespace orvane::inventory {
namespace {

// The order matters: read_envelope_value takes index 0 as the schema version and the other index
// as the records, so a change here must be made there too.
constexpr std::array<std::string_view, 2> kEnvelopeFields{"schema_version", "records"};
constexpr json::RecordShape kEnvelopeShape{"struct Envelope", kEnvelopeFields, 0b11};

// One error for three cases: raw bytes to decode, a file on disk and a canonical encoding that
// goes over the cap.
InventoryError too_large() { return InventoryError::limit_exceeded(labels::kEncodedSnapshotBytes); }

// The schema check: a non-negative 64-bit integer schema_version, and only 1.
InventoryResult<void> check_schema(const json::Value& root) {
  // A root that is not an object takes the same path as an absent member, so both end as a missing
  // schema version. This check runs before the typed read, so a document with another version is
  // reported as unsupported even when its other members are unknown here.
  const json::Value* version = root.as_object() ? root.find("schema_version") : nullptr;
  if (!version || version->kind() != json::Value::Kind::U64) {
    return fail(InventoryError::invalid_record(reasons::kMissingSchemaVersion));
  }
  if (*version->as_u64() != kSchemaVersion) return fail(InventoryError::unsupported_schema(*version->as_u64()));
  return {};
}

bool is_missing_file(std::uint32_t code) {
  return code == platform::win32::file_not_found || code == platform::win32::path_not_found;
}

// The attributes are tested beside the kind, so an entry reported as a plain file but marked as a
// reparse point is refused as well.
bool is_link_or_directory(const platform::FileInfo& info) {
  return info.kind != platform::FileKind::File || (info.attributes & platform::file_attribute::reparse_point) ||
         (info.attributes & platform::file_attribute::directory);
}

}  // namespace

json::Result<Envelope> read_envelope_value(json::Value& root) {
  Envelope envelope;
  // The flags are needed because Envelope's defaults look valid: without them an absent version
  // would pass as 1 and absent records as an empty inventory.
  bool seen_version = false;
  bool seen_records = false;
  auto read = json::read_record(root, kEnvelopeShape, [&](json::Value& node, std::size_t index) -> json::Result<void> {
    if (index == 0) {
      envelope.schema_version = ORVANE_TRY(json::read_u64(node));
      seen_version = true;
    } else {
      envelope.records = ORVANE_TRY(read_record_inputs(node));
      seen_records = true;
    }
    return {};
  });
  if (!read) return json::fail(std::move(read.error()));
  if (!seen_records) return json::fail(json::missing_field("records"));
  if (!seen_version) return json::fail(json::missing_field("schema_version"));
  return envelope;
}

InventoryResult<InventorySnapshot> decode_inventory(std::string_view bytes) {
  if (bytes.size() > kMaxSnapshotBytes) return fail(too_large());
  auto parsed = json::read_bounded_json(bytes);
  if (!parsed) {
    // A document the reader takes whole is UTF-8 (it checks every string, and nothing else
    // may be anything but ASCII), so the whole-text check is needed only to name a failure.
    if (const auto fault = find_utf8_fault(bytes)) return fail(InventoryError::invalid_json(fault->description()));
    return fail(inventory_error_from(parsed.error()));
  }
  json::Value& root = *parsed;
  ORVANE_TRY_VOID(check_schema(root));
  // The count is checked on the parsed tree, before any RecordInput is built. A "records" that is
  // absent or not an array passes here and is left to read_envelope_value.
  if (const json::Value* records = root.find("records")) {
    if (const auto* list = records->as_array(); list && list->size() > kMaxRecords) {
      return fail(InventoryError::limit_exceeded(labels::kRecordCount));
    }
  }
  auto envelope = read_envelope_value(root);
  if (!envelope) return fail(inventory_json_error(envelope.error()));
  InventorySnapshot snapshot;
  snapshot.records = ORVANE_TRY(validate_inventory_records(std::move(envelope->records)));
  // The hash covers the input bytes, not the canonical encoding, so two files with the same
  // records but different whitespace have different revisions.
  snapshot.revision = sha256_hex(bytes);
  snapshot.byte_length = bytes.size();
  return snapshot;
}

namespace {

// The snapshot's bytes into `writer`, or the cap's error.
InventoryResult<void> write_inventory(SnapshotWriter& writer, std::span<const RecordInput> records) {
  SnapshotJson json(writer);
  // The lambda gives the stream macros a function that returns StreamResult. Whatever step fails
  // inside it, the caller sees only the cap's error.
  auto written = [&]() -> StreamResult {
    OpenObject object = ORVANE_TRY(begin_object_stream(json));
    ORVANE_TRY_VOID(write_u64_field_stream(object, "schema_version", kSchemaVersion));
    ORVANE_TRY_VOID(member_step_stream(object, "records"));
    OpenArray array = ORVANE_TRY(begin_array_stream(json, records.size()));
    ORVANE_TRY_VOID(write_snapshot_records(records, array));
    ORVANE_TRY_VOID(end_array_stream(json, array.state));
    return end_object_stream(json, object.state);
  }();
  if (!written) return fail(too_large());
  return {};
}

}  // namespace

InventoryResult<std::vector<RecordInput>> validate_inventory_records(std::vector<RecordInput> records) {
  ORVANE_TRY_VOID(validate_inventory(records));
  // Whether their encoding fits the cap; the bytes themselves are not needed.
  SnapshotWriter counter = SnapshotWriter::counting();
  ORVANE_TRY_VOID(write_inventory(counter, records));
  return records;
}

InventoryResult<std::string> encode_inventory(std::span<const RecordInput> records) {
  SnapshotWriter writer;
  ORVANE_TRY_VOID(write_inventory(writer, records));
  return writer.take_bytes();
}

InventoryResult<std::optional<InventorySnapshot>> load_inventory_file(const platform::Machine& machine,
                                                                      std::string_view path,
                                                                      const LoadOptions& options) {
  platform::OpenOptions open;
  open.read = true;
  open.creation = platform::Creation::OpenExisting;
  open.follow_links = false;
  // Others may write, replace or delete the file while it is open here, which is why its info is
  // taken before and after the read loop and compared.
  open.share_mode = platform::file_share::read | platform::file_share::write | platform::file_share::del;
  auto handle = platform::open_path(machine, path, open);
  if (!handle) {
    const std::uint32_t code = handle.error().code;
    // Only a missing path gives an empty result. A file of zero bytes exists, so it goes on to
    // decode_inventory.
    if (is_missing_file(code)) return std::optional<InventorySnapshot>();
    if (code == platform::win32::stopped_on_symlink) return fail(InventoryError::not_regular_file());
    // A directory cannot be opened as a file here; tell it apart from a real refusal.
    if (code == platform::win32::access_denied) {
      if (auto info = platform::stat_path(machine, path, false); info && is_link_or_directory(*info)) {
        return fail(InventoryError::not_regular_file());
      }
    }
    return fail(inventory_io_error(handle.error()));
  }

  auto before = handle->info();
  if (!before) return fail(inventory_io_error(before.error()));
  // Checked again on the open handle, because this describes the object that will be read,
  // whatever the path names by now.
  if (is_link_or_directory(*before)) return fail(InventoryError::not_regular_file());
  if (before->size > kMaxSnapshotBytes) return fail(too_large());

  // Never more than one byte beyond the bound: a growing file costs at most the bound.
  const std::size_t cap = kMaxSnapshotBytes + 1;
  std::string bytes;
  // The extra byte lets an unchanged file finish without a resize: for 100 bytes the buffer holds
  // 101, the data fills 100, and the next read into the last byte returns 0. It also keeps the
  // buffer from being empty for an empty file.
  bytes.resize(static_cast<std::size_t>(before->size) + 1);
  std::size_t total = 0;
  for (;;) {
    if (total == bytes.size()) {
      // A buffer filled to the cap already holds one byte too many, so reading stops and the test
      // after the loop refuses it.
      if (bytes.size() >= cap) break;
      bytes.resize(std::min(cap, bytes.size() * 2));
    }
    std::span<std::uint8_t> room(reinterpret_cast<std::uint8_t*>(bytes.data()) + total, bytes.size() - total);
    auto got = options.read ? options.read(*handle, room) : handle->read(room);
    if (!got) return fail(inventory_io_error(got.error()));
    if (*got == 0) break;
    // A read step may be supplied through the options, so its count is held to the room it was
    // given and total cannot pass the buffer's end.
    total += std::min(*got, room.size());
  }
  if (total > kMaxSnapshotBytes) return fail(too_large());
  bytes.resize(total);

  auto after = handle->info();
  if (!after) return fail(inventory_io_error(after.error()));
  // A rewrite of equal length leaves both sizes and the byte count alike and shows only in the
  // modification time.
  if (before->size != after->size || before->size != total || before->last_write_time != after->last_write_time) {
    return fail(InventoryError::changed_while_reading());
  }
  handle->close();
  auto snapshot = ORVANE_TRY(decode_inventory(bytes));
  return std::optional<InventorySnapshot>(std::move(snapshot));
}

}  // namespace orvane::inventory

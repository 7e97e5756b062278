/*
 * Converts a transaction header to JSON text and back, finds the pending marker on disk, and tests
 * a decoded header against its proof and inventory records. The writer and the reader both follow
 * the member order of kHeaderFields, so those three places must change together. One template
 * serves both input sources, which keeps a header decoded from held-back content equal to one read
 * straight from text. The check functions are independent of each other and take an already
 * decoded header; the proof check runs the writer again, so it depends on the writer's exact
 * bytes.
 */
#include "native/transaction/header.h"

#include "native/core/hex.h"
#include "native/core/sha256.h"
#include "native/core/try.h"
#include "native/inventory/record_writer.h"
#include "native/json/record.h"
#include "native/json/writer.h"
#include "native/transaction/journal_file.h"

namespace orvane::transaction {
namespace {

// Members 13 to 16 may be left out.
constexpr json::RecordShape kHeaderShape{"struct Header", kHeaderFields, 0xFull << 13};

// The position of the matched name is cast straight to the enum, so kTransactionActionNames must
// list its names in enumerator order.
template <class Src>
json::Result<TransactionAction> read_action_in(Src& src) {
  const std::size_t i = ORVANE_TRY(json::read_unit_enum(src, kTransactionActionNames));
  return static_cast<TransactionAction>(i);
}

// The record reader hands over each member's index in kHeaderFields, and the switch stores the
// value in the matching field. A failure in any member ends the whole read with that error.
template <class Src>
json::Result<Header> read_header_in(Src& src) {
  // Optional members start empty, so one of the four that may be left out (before, inventory_id,
  // prior, artifact) reads the same as an explicit null.
  Header h;
  ORVANE_TRY_VOID(json::read_record(src, kHeaderShape, [&](auto& v, std::size_t index) -> json::Result<void> {
    switch (index) {
      case 0: h.schema = ORVANE_TRY(json::read_u32(v)); break;
      case 1: h.id = ORVANE_TRY(json::read_string(v)); break;
      case 2: h.app = ORVANE_TRY(json::read_string(v)); break;
      case 3: h.action = ORVANE_TRY(read_action_in(v)); break;
      case 4: h.actor = ORVANE_TRY(members::principal(v)); break;
      case 5: h.state = ORVANE_TRY(json::read_string(v)); break;
      case 6: h.state_id = ORVANE_TRY(members::identity(v)); break;
      case 7: h.anchor = ORVANE_TRY(json::read_string(v)); break;
      case 8: h.anchor_id = ORVANE_TRY(members::identity(v)); break;
      case 9: h.target = ORVANE_TRY(json::read_string(v)); break;
      case 10: h.suffix = ORVANE_TRY(json::read_string(v)); break;
      case 11: h.transaction = ORVANE_TRY(json::read_string(v)); break;
      case 12: h.transaction_id = ORVANE_TRY(members::identity(v)); break;
      case 13: h.before = ORVANE_TRY(read_optional_bytes(v)); break;
      case 14: h.inventory_id = ORVANE_TRY(read_optional_identity(v)); break;
      case 15: h.prior = ORVANE_TRY(json::read_optional(v, [](auto& s) { return members::record(s); })); break;
      // Index 16, the artifact, lands here. A member added to the table without its own case would
      // also land here and be parsed as an artifact.
      default: h.artifact = ORVANE_TRY(json::read_optional(v, [](auto& s) { return members::artifact(s); })); break;
    }
    return {};
  }));
  return h;
}

}  // namespace

// The member order and the explicit nulls are part of the contract, because check_pending_proof
// hashes this text. Any change here invalidates proofs taken earlier.
void write_header(std::string& out, const Header& h) {
  json::ObjectWriter object(out);
  json::write_u64_field(object, "schema", h.schema);
  json::write_str_field(object, "id", h.id);
  json::write_str_field(object, "app", h.app);
  json::write_str_field(object, "action", name_of(h.action));
  inventory::write_principal(object, "actor", h.actor);
  json::write_str_field(object, "state", h.state);
  // The key goes through the object writer and the value straight into the same buffer, so nothing
  // may be written between the two calls.
  object.key("state_id");
  write_identity(out, h.state_id);
  json::write_str_field(object, "anchor", h.anchor);
  object.key("anchor_id");
  write_identity(out, h.anchor_id);
  json::write_str_field(object, "target", h.target);
  json::write_str_field(object, "suffix", h.suffix);
  json::write_str_field(object, "transaction", h.transaction);
  object.key("transaction_id");
  write_identity(out, h.transaction_id);
  // An absent value is written as null and not skipped, although the reader accepts both. Text
  // that left the member out therefore does not come back byte for byte.
  object.key("before");
  write_optional_bytes(out, h.before);
  object.key("inventory_id");
  write_optional_identity(out, h.inventory_id);
  object.key("prior");
  if (h.prior) {
    inventory::write_record_input(out, *h.prior);
  } else {
    json::write_null(out);
  }
  object.key("artifact");
  if (h.artifact) {
    inventory::write_artifact_identity(out, *h.artifact);
  } else {
    json::write_null(out);
  }
  object.finish();
}

// An absent header yields the four characters null, not an empty string. The reserve is only a
// starting capacity and sets no limit on the length.
std::string serialize_header(const std::optional<Header>& header) {
  std::string out;
  out.reserve(128);
  if (header) {
    write_header(out, *header);
  } else {
    json::write_null(out);
  }
  return out;
}

json::Result<Header> read_header(json::Reader& reader) { return read_header_in(reader); }
json::Result<Header> read_header_content(json::Content& content) { return read_header_in(content); }
json::Result<Header> read_header_text(std::string_view text) {
  return json::read_document(text, [](json::Reader& r) { return read_header(r); }, kRecordDepthLimit);
}

// The comparison is exact and case-sensitive, and the result is the index that the reader's switch
// uses: "app" gives 2.
json::Result<std::size_t> header_field_from_str(std::string_view name) {
  for (std::size_t i = 0; i < kHeaderFields.size(); ++i) {
    if (kHeaderFields[i] == name) return i;
  }
  return json::fail(json::unknown_field(name, kHeaderFields));
}

json::Result<std::size_t> header_field_from_bytes(std::span<const std::uint8_t> name) {
  return header_field_from_str(name_from_bytes(name));
}

json::Result<TransactionAction> read_transaction_action(json::Reader& reader) { return read_action_in(reader); }
json::Result<TransactionAction> read_transaction_action_content(json::Content& content) { return read_action_in(content); }

json::Result<TransactionAction> transaction_action_from_str(std::string_view name) {
  const std::size_t i = ORVANE_TRY(json::variant_from_str(name, kTransactionActionNames));
  return static_cast<TransactionAction>(i);
}

json::Result<TransactionAction> transaction_action_from_bytes(std::span<const std::uint8_t> name) {
  return transaction_action_from_str(name_from_bytes(name));
}

json::Result<std::uint32_t> read_schema_number(json::Reader& reader) { return json::read_u32(reader); }

// The outer result carries failure and the inner optional carries absence, so callers must test
// both levels.
Result<std::optional<Header>> probe_pending_marker(const platform::FileHandle& state_directory) {
  platform::OpenOptions options;
  options.read = true;
  options.follow_links = false;
  // Sharing only reads stops others from opening the marker for writing while this handle is held.
  options.share_mode = platform::file_share::read;
  auto file = platform::open_at(state_directory, kPendingMarkerName, options);
  // Only this one code means that no marker exists. Other open errors, such as denied access, go
  // on to the next line and fail the probe.
  if (!file && file.error().code == platform::win32::file_not_found) return std::optional<Header>();
  if (!file) return fail(io_failure(file.error()));
  const std::string text = ORVANE_TRY(read_file_bounded(*file, kMetadataByteLimit, 2));
  auto header = read_header_text(text);
  if (!header) return fail_text(header.error().text());
  return std::optional<Header>(std::move(*header));
}

Result<void> check_recovery_identity(const Header& header) {
  if (header.schema != kHeaderSchema || !is_lower_hex(header.id, kRecordTokenLength)) {
    return fail_text(std::string(kInvalidRecoveryIdentity));
  }
  return {};
}

// The proof is compared with the text rebuilt from the decoded header, so it holds only if the
// proven bytes had the writer's exact form. A differing length settles the answer before any
// hashing.
Result<void> check_pending_proof(const Header& header, const Evidence& proof) {
  const std::string text = serialize_header(header);
  if (proof.bytes != text.size() || proof.sha256 != sha256_hex(text)) return fail_text(std::string(kPendingProofUnbound));
  return {};
}

Result<void> check_prior_record(const Header& header, std::span<const inventory::RecordInput> before_records) {
  const inventory::RecordInput* found = nullptr;
  for (const auto& record : before_records) {
    if (record.app_id == header.app) {
      found = &record;
      break;
    }
  }
  const bool both_or_neither = header.before.has_value() == header.inventory_id.has_value();
  // With a record for the app, the header must carry an equal prior and any action but Install.
  // Without one, it must carry no prior and the action must be Install. An Uninstall for an app
  // missing from the snapshot therefore fails.
  const bool agrees = found ? header.prior && *header.prior == *found && header.action != TransactionAction::Install
                            : !header.prior && header.action == TransactionAction::Install;
  if (!agrees || !both_or_neither) return fail_text(std::string(kPriorDisagrees));
  return {};
}

// Only the uninstall case is restricted; a missing artifact under another action passes here.
Result<void> check_uninstall_artifact(const Header& header) {
  if (header.action == TransactionAction::Uninstall && header.artifact) return fail_text(std::string(kUninstallWithArtifact));
  return {};
}

}  // namespace orvane::transaction

#pragma once
// The header of a portable transaction: who runs it, on which app, with which action, in
// which directories, against which owned-inventory snapshot, with which prior record and
// which release asset. Written as the "header" of the journal's first record and as the
// whole pending marker ".orvane-pending.json"; both copies are re-serialised and compared
// byte for byte, so the writer is exact: seventeen members, always all of them, in order,
// absent values as null.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "native/core/vocabulary.h"
#include "native/inventory/artifact.h"
#include "native/inventory/record.h"
#include "native/inventory/scope.h"
#include "native/json/content.h"
#include "native/json/error.h"
#include "native/json/reader.h"
#include "native/transaction/record_members.h"
#include "native/transaction/evidence.h"
#include "platform/files.h"

namespace orvane::transaction {

inline constexpr std::string_view kPendingMarkerName = ".orvane-pending.json";
inline constexpr std::uint64_t kMetadataByteLimit = 67'108'864;
inline constexpr std::uint32_t kHeaderSchema = 1;

struct Header {
  std::uint32_t schema = kHeaderSchema;
  std::string id;
  std::string app;
  TransactionAction action = TransactionAction::Install;
  inventory::PrincipalInput actor;
  std::string state;
  Identity state_id;
  std::string anchor;
  Identity anchor_id;
  std::string target;
  std::string suffix;
  std::string transaction;
  Identity transaction_id;
  std::optional<Bytes> before;
  std::optional<Identity> inventory_id;
  std::optional<inventory::RecordInput> prior;
  std::optional<inventory::ArtifactIdentityInput> artifact;

  friend bool operator==(const Header&, const Header&) = default;
};

inline constexpr std::array<std::string_view, 17> kHeaderFields{
    "schema", "id",         "app",         "action",  "actor",        "state",        "state_id", "anchor",  "anchor_id",
    "target", "suffix",     "transaction", "transaction_id", "before", "inventory_id", "prior",    "artifact"};

void write_header(std::string& out, const Header& header);
// The header alone in a new buffer; an absent header is null.
std::string serialize_header(const std::optional<Header>& header);

json::Result<Header> read_header(json::Reader& reader);
json::Result<Header> read_header_content(json::Content& content);
// The marker's whole text: one header, then only whitespace.
json::Result<Header> read_header_text(std::string_view text);

json::Result<std::size_t> header_field_from_str(std::string_view name);
json::Result<std::size_t> header_field_from_bytes(std::span<const std::uint8_t> name);
json::Result<TransactionAction> read_transaction_action(json::Reader& reader);
json::Result<TransactionAction> read_transaction_action_content(json::Content& content);
json::Result<TransactionAction> transaction_action_from_str(std::string_view name);
json::Result<TransactionAction> transaction_action_from_bytes(std::span<const std::uint8_t> name);
json::Result<std::uint32_t> read_schema_number(json::Reader& reader);

// The marker probe: nothing when ".orvane-pending.json" is absent beneath the held state
// directory; else it must be a regular file with at most two links (its stage may still
// exist) and at most 64 MiB, holding one header. A marker that cannot be read fails the
// probe, so a damaged marker blocks new operations like a valid one.
Result<std::optional<Header>> probe_pending_marker(const platform::FileHandle& state_directory);

// What recovery requires of a header before it relies on it.
inline constexpr std::string_view kInvalidRecoveryIdentity = "Invalid recovery operation identity.";
inline constexpr std::string_view kPendingProofUnbound =
    "Pending proof does not bind the exact raw header on the state filesystem.";
inline constexpr std::string_view kPriorDisagrees = "Recovery prior record disagrees with its raw inventory snapshot.";
inline constexpr std::string_view kUninstallWithArtifact = "Uninstall recovery contains an installation artifact.";

// Schema 1 and an id of 32 characters 0-9, a-f.
Result<void> check_recovery_identity(const Header& header);
// The proof's byte count and SHA-256 are those of the header's own text.
Result<void> check_pending_proof(const Header& header, const Evidence& proof);
// Against the records decoded from `before` (none when it is null): the first record of
// the header's app must be `prior`, the action must fit, and `before` and `inventory_id`
// must be both present or both null.
Result<void> check_prior_record(const Header& header, std::span<const inventory::RecordInput> before_records);
Result<void> check_uninstall_artifact(const Header& header);

}  // namespace orvane::transaction

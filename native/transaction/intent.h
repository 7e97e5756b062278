#pragma once
// The intent of an MSI transaction: who runs it, in which state directory, for which
// destination, with which recipe and release asset, which receipt it replaces, against
// which owned-inventory snapshot and what the installed executable looked like. Written as
// the "intent" of the MSI journal's first step and as the whole pending pointer
// ".orvane-ai-pending.json"; recovery compares the two by serialising both again, so the
// writer is exact: fourteen members, always all of them, in order, absent values as null.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "native/core/vocabulary.h"
#include "native/inventory/artifact.h"
#include "native/inventory/scope.h"
#include "native/json/content.h"
#include "native/json/error.h"
#include "native/json/reader.h"
#include "native/transaction/receipt.h"
#include "native/transaction/record_members.h"
#include "native/transaction/evidence.h"

namespace orvane::transaction {

inline constexpr std::string_view kPendingPointerName = ".orvane-ai-pending.json";

struct Intent {
  std::string id;
  inventory::PrincipalInput actor;
  std::string state;
  Identity state_id;
  std::string destination;
  std::string canonical_destination;
  Recipe recipe;
  OperationKind action = OperationKind::Install;
  inventory::ArtifactIdentityInput artifact;
  std::optional<Ownership> prior;
  std::optional<Bytes> before;
  std::optional<Identity> before_id;
  std::optional<Evidence> backup;
  std::optional<Evidence> before_executable;

  friend bool operator==(const Intent&, const Intent&) = default;
};

inline constexpr std::array<std::string_view, 14> kIntentFields{
    "id",       "actor",  "state", "state_id",  "destination", "canonical_destination", "recipe",
    "action",   "artifact", "prior", "before", "before_id",   "backup",                "before_executable"};

void write_intent(std::string& out, const Intent& intent);
std::string serialize_intent(const Intent& intent);

json::Result<Intent> read_intent(json::Reader& reader);
json::Result<Intent> read_intent_content(json::Content& content);
// The pointer's whole text: one intent, then only whitespace.
json::Result<Intent> read_intent_text(std::string_view text);

json::Result<std::size_t> intent_field_from_str(std::string_view name);
json::Result<std::size_t> intent_field_from_bytes(std::span<const std::uint8_t> name);
json::Result<OperationKind> read_operation_kind(json::Reader& reader);
json::Result<OperationKind> read_operation_kind_content(json::Content& content);
json::Result<OperationKind> operation_kind_from_str(std::string_view name);
json::Result<OperationKind> operation_kind_from_bytes(std::span<const std::uint8_t> name);
json::Result<std::optional<Ownership>> read_optional_ownership(json::Reader& reader);

inline constexpr std::string_view kPointerNotOurs =
    "Pending MSI recovery belongs to another state directory or Windows account.";
inline constexpr std::string_view kMissingJournalIntent = "Missing MSI journal intent.";
inline constexpr std::string_view kJournalPointerDisagree = "The MSI journal and pending pointer disagree.";
inline constexpr std::string_view kUnlaunchedMarkerNotOurs = "The unlaunched MSI marker does not belong to this caller.";
inline constexpr std::string_view kInvalidJournalId = "Invalid MSI journal id.";

// Recovery's view of a pointer found in a state directory: its `state` is that directory's
// path text, its `state_id` the identity held, its `actor` the current account, and its id
// 32 hex digits (either case).
Result<void> check_pointer_owner(const Intent& pointer, std::string_view state_path, const Identity& state_identity,
                                     const inventory::PrincipalInput& current_actor);
// An MSI item of the queue that failed before any installer ran cleans up its own pointer
// only when the raw pointer bytes are its own intent's text, for this account and this
// state directory; then (after the snapshot check) its id must name a journal.
Result<void> check_unlaunched_pointer(std::string_view pointer_bytes, const Intent& own,
                                          const inventory::PrincipalInput& current_actor,
                                          const Identity& state_identity);
Result<void> check_msi_journal_id(std::string_view id);

// ".orvane-ai-{id}.journal" and the other files named by the transaction id.
std::string msi_journal_name(std::string_view id);

}  // namespace orvane::transaction

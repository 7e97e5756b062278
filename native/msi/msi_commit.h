#pragma once
// The MSI app's ownership commit: the receipt ".orvane-ai-owned-{generation}.json" checked or
// written once, the next owned-inventory snapshot staged as ".orvane-ai-{id}.inventory",
// journalled as `Publish`, linked as "owned-inventory-v1.json", then `Committed`. Recovery
// repeats it from any point, so every step accepts only byte-identical earlier work.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "native/msi/byte_source.h"
#include "native/transaction/state.h"
#include "native/transaction/intent.h"
#include "native/transaction/journal.h"
#include "native/transaction/receipt.h"
#include "platform/files.h"
#include "platform/machine.h"

namespace orvane::msi {

inline constexpr std::string_view kInventoryChangedBeforeCommitText =
    "Inventory changed before the MSI ownership commit.";
inline constexpr std::string_view kInventoryChangedOutsideText =
    "Inventory changed outside the pending MSI transaction.";
inline constexpr std::string_view kStageDiffersText = "The MSI inventory stage differs from its observed result.";
inline constexpr std::string_view kStageChangedText = "The MSI inventory stage changed.";

// Called after every durable write of a transaction (journal append, pointer, backup,
// receipt, stage, link, delete) with what was written; the crash tests stop the process
// there. Empty in the product.
using DurableWriteHook = std::function<void(std::string_view what)>;

Result<std::string> parse_owned_msi_generation(std::string_view generation);

Result<transaction::Ownership> check_msi_ownership_receipt(const platform::Machine& machine,
                                                           const platform::FileHandle& state_directory,
                                                           const inventory::RecordInput& record);

// `verified` is absent after an uninstall. Returns the owned inventory as read after publication.
Result<transaction::OwnedInventoryRead> commit_msi_inventory_receipt(const platform::FileHandle& state_directory,
                                                                  const transaction::Intent& intent,
                                                                  std::optional<transaction::Ownership> verified,
                                                                  transaction::JournalWriter& journal,
                                                                  const DurableWriteHook& hook = {});

Result<void> publish_msi_inventory_stage(const platform::FileHandle& state_directory,
                                         const transaction::Intent& intent, std::string_view after,
                                         const transaction::Evidence& proof, const DurableWriteHook& hook = {});

// True when the held file is absent and the intent recorded none, or present with the
// recorded bytes and identity.
bool inventory_matches_intent(const transaction::OwnedInventoryRead& read, const transaction::Intent& intent);

}  // namespace orvane::msi

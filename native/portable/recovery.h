#pragma once
// Whether the records of a portable journal form a sequence the portable transaction can
// have written, each consistent with the header, the staged manifest and the state file
// system. Looks at the records only; every prefix of a valid sequence passes.

#include <span>
#include <string_view>

#include "native/transaction/state.h"
#include "native/transaction/events.h"

namespace orvane::portable {

inline constexpr std::string_view kReorderedText =
    "Recovery journal has duplicate, reordered or unsupported phases; preserve all material.";
inline constexpr std::string_view kContradictoryIntentText =
    "Unfinished or contradictory namespace intent; preserve material.";
inline constexpr std::string_view kInterruptedIntentText =
    "Namespace creation was interrupted before identity was recorded; preserve material.";
inline constexpr std::string_view kMissingHeaderText = "Missing prepared header.";
inline constexpr std::string_view kInvalidManifestText = "Invalid staged recovery manifest.";
inline constexpr std::string_view kInvalidStageNameText = "Invalid staged filename.";
inline constexpr std::string_view kAmbiguousStageNameText = "Ambiguous staged filename.";
inline constexpr std::string_view kInvalidIdentityDigestText = "Invalid recovery identity/digest.";
inline constexpr std::string_view kByteBudgetText = "Recovery byte budget exceeded.";
inline constexpr std::string_view kBackupDisagreesText = "Recovery backup disagrees with actual prior bytes.";
inline constexpr std::string_view kNamespaceEffectPhaseText = "Namespace effect in the wrong recovery phase.";
inline constexpr std::string_view kDuplicateNamespaceText = "Duplicate namespace creation.";
inline constexpr std::string_view kNamespaceObservationPhaseText = "Namespace observation in the wrong recovery phase.";
inline constexpr std::string_view kNamespaceIdentityChangedText = "Namespace identity changed in journal.";
inline constexpr std::string_view kInventoryStageUnboundText =
    "Inventory stage does not bind the exact after snapshot on the state filesystem.";
inline constexpr std::string_view kPublishedIdentityText = "Published identity disagrees with immutable stage.";

inline constexpr std::uint64_t kRecoveryEvidenceBytes = 12'884'901'888;  // 12 GiB
inline constexpr std::uint64_t kMaxStageNumber = 127;

Result<void> validate_portable_recovery(std::span<const transaction::Event> records);

}  // namespace orvane::portable

#pragma once
// The semantic check of a snapshot's records: identifiers, scopes, artifacts, installation
// forms that suit their package kinds, owned paths claimed once and never below a file or
// link, declared links resolved inside their installation, registrations without conflict
// and no owned path inside preserved user data. Records are walked in stored order, the
// rules applied in a fixed order, and the first broken rule is the result. Pure: no file is
// read and nothing is kept between calls.

#include <cstdint>
#include <span>

#include "native/inventory/record.h"
#include "native/inventory_store/store_reasons.h"

namespace orvane::inventory {

inline constexpr std::size_t kMaxRecords = 16;
inline constexpr std::size_t kMaxDescriptors = 128;
inline constexpr std::size_t kMaxEntriesPerRecord = 100'000;
inline constexpr std::uint64_t kMaxTotalEntries = 250'000;
inline constexpr std::size_t kMaxEffects = 128;
inline constexpr std::size_t kMaxLocations = 128;
inline constexpr std::size_t kMaxLinkTargetComponents = 128;

InventoryResult<void> validate_inventory(std::span<const RecordInput> records);

}  // namespace orvane::inventory

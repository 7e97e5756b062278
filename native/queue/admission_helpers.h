#pragma once
// The small steps the portable and the uninstall admission share: budget sums that stay
// unknown once they overflow, and an app's record in the owned inventory.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "native/inventory/record.h"

namespace orvane::queue::detail {

inline std::optional<std::uint64_t> add(std::optional<std::uint64_t> a, std::uint64_t b) {
  if (!a || *a > UINT64_MAX - b) return std::nullopt;
  return *a + b;
}

inline const inventory::RecordInput* record_of(std::span<const inventory::RecordInput> records, std::string_view app) {
  for (const auto& record : records) {
    if (record.app_id == app) return &record;
  }
  return nullptr;
}

}  // namespace orvane::queue::detail

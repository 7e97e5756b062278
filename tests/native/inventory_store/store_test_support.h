#pragma once
// Helpers of the store's tests: keys written as their components, and the expected errors.

#include <initializer_list>
#include <string>
#include <string_view>

#include "native/inventory/inventory_error.h"

namespace orvane::inventory::testing {

inline std::string key(std::initializer_list<std::string_view> components) {
  std::string out;
  bool first = true;
  for (std::string_view c : components) {
    if (!first) out += '\0';
    out += c;
    first = false;
  }
  return out;
}

inline InventoryError record_error(std::string_view reason) { return InventoryError::invalid_record(reason); }
inline InventoryError path_error(std::string_view reason) { return InventoryError::invalid_path(reason); }
inline InventoryError limit_error(std::string_view label) { return InventoryError::limit_exceeded(label); }

}  // namespace orvane::inventory::testing

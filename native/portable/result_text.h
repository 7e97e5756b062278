/*
 * Two wrappers turn an IoResult or InventoryResult into a Result, passing errors through
 * io_failure or inventory_failure and moving values out, so callers can unwrap both kinds alike.
 */
#pragma once
// Turning the lower layers' failures into this module's sentences.

#include <string>
#include <utility>

#include "native/inventory/inventory_error.h"
#include "native/inventory_store/store_reasons.h"
#include "native/transaction/state.h"
#include "native/transaction/io_error.h"

namespace orvane::portable {

template <class T>
Result<T> io_text(transaction::IoResult<T> result) {
  if (!result) return fail(transaction::io_failure(std::move(result.error())));
  // A void result has no value to move, so the branch is chosen at compile time.
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

template <class T>
Result<T> inventory_text(inventory::InventoryResult<T> result) {
  if (!result) return fail(inventory::inventory_failure(std::move(result.error())));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

}  // namespace orvane::portable

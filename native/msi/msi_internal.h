#pragma once
// Failure helpers, limits and small checks shared by several files of the MSI module
// (module-internal: nothing outside native/msi/ includes it).

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "native/core/expected.h"
#include "native/core/vocabulary.h"
#include "native/msi/byte_source.h"
#include "native/msi/msi_commit.h"
#include "native/transaction/io_error.h"
#include "platform/error.h"

namespace orvane::msi::detail {

inline constexpr std::uint64_t kMetadataLimit = 67'108'864;
inline constexpr std::uint64_t kBackupLimit = 4'294'967'296;
inline constexpr std::uint64_t kWitnessMetadataBudget = 262'144;

// An operating-system failure as the text it is shown with.
inline tl::unexpected<Error> fail_os(const platform::Error& error) {
  return fail(transaction::io_failure(error));
}

template <class T>
Result<T> io(transaction::IoResult<T> result) {
  if (!result) return fail(transaction::io_failure(std::move(result).error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

inline void wrote(const DurableWriteHook& hook, std::string_view what) {
  if (hook) hook(what);
}

inline bool cancelled(const CancelCheck& cancel) { return cancel && cancel(); }

inline bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

}  // namespace orvane::msi::detail

#pragma once
// The failure values shared by the operations_fs and staging files (module-internal).

#include <string>
#include <string_view>

#include "native/core/expected.h"
#include "native/transaction/io_error.h"

namespace orvane::transaction::detail {

inline tl::unexpected<std::string> fail_text(std::string_view text) { return tl::make_unexpected(std::string(text)); }
inline tl::unexpected<std::string> fail_platform(const platform::Error& error) {
  return tl::make_unexpected(io_error_message(error));
}

}  // namespace orvane::transaction::detail

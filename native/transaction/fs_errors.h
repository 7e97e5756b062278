#pragma once
// The failure values shared by the operations_fs and staging files (module-internal).

#include <string>
#include <string_view>

#include "native/core/expected.h"
#include "native/transaction/io_error.h"

namespace orvane::transaction::detail {

inline tl::unexpected<Error> fail_text(std::string_view text) { return fail(text); }
inline tl::unexpected<Error> fail_platform(const platform::Error& error) { return fail(io_failure(error)); }

}  // namespace orvane::transaction::detail

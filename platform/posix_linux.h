#pragma once
// What the Linux implementations share. Only platform/*_linux.cpp include this.

#include <cerrno>
#include <cstdint>

#include "platform/error.h"

namespace orvane::platform::detail {

// FILETIME's 1601 epoch to the Unix epoch, in 100 ns ticks.
inline constexpr std::uint64_t kFiletimeUnixEpoch = 116444736000000000ULL;

// The Error of the errno the last failed call left.
inline tl::unexpected<Error> errno_error() { return tl::make_unexpected(error_from_errno(errno)); }

}  // namespace orvane::platform::detail

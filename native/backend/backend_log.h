#pragma once
// The log target the backend object, its commands and its workers write under.

#include <string_view>

namespace orvane::backend::detail {

inline constexpr std::string_view kLogTarget = "belmuth_launcher_native::backend";

}  // namespace orvane::backend::detail

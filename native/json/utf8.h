#pragma once
// The UTF-8 checks moved to native/core/utf8.h; these names keep older callers compiling.
#include "native/core/utf8.h"

namespace orvane::json {
using orvane::append_utf8;
using orvane::decode_utf8;
using orvane::find_utf8_fault;
using orvane::is_valid_utf8;
using orvane::Utf8Char;
using orvane::Utf8Fault;
}  // namespace orvane::json

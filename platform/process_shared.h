#pragma once
// What process.cpp asks of each system's process_<system>.cpp.

#include <cstdint>

namespace orvane::platform {

// The system's own immediate end of the process: no exit handler, no destructor.
[[noreturn]] void end_without_teardown(std::uint32_t code);

}  // namespace orvane::platform

#pragma once
// Names the calling thread for debuggers and system tools (SetThreadDescription). Linux keeps
// at most 15 bytes of a name, so the name is cut there, at a character boundary; callers keep
// the full logical name in their own log lines.

#include <string>
#include <string_view>

namespace orvane::platform {

inline constexpr std::size_t kMaxThreadNameBytes = 15;

// The name as the system keeps it: at most 15 bytes, never a partial UTF-8 character.
std::string system_thread_name(std::string_view name);

// Best effort: a name the system refuses leaves the thread unnamed.
void set_current_thread_name(std::string_view name);

}  // namespace orvane::platform

#pragma once
// What machine_linux.cpp and machine_windows.cpp take from machine.cpp, the part of the
// machine that both systems share. Platform-internal.

#include <optional>
#include <string>
#include <string_view>

namespace orvane::platform {

// ASCII letters upper-cased: the key of a variable name, which Windows compares without case.
std::string upper_ascii(std::string_view text);

// The machine's own value of a variable of its Windows environment (`key` upper-cased), as a
// test machine and the Linux model have them from their drive C: and account; none for a
// variable they leave to the host.
std::optional<std::string> own_environment_value(std::string_view key, const std::string& user_name);

}  // namespace orvane::platform

#pragma once
// What both registry implementations share: key paths and their 32-bit view rule, the
// decoding of typed values, and the standard keys a machine starts with. Internal to
// platform/.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace orvane::platform::registry_rules {

// Bytes of UTF-8 in a key name of at most 255 UTF-16 units.
inline constexpr std::size_t kMaxKeyNameBytes = 255 * 3;

// The names of a key path; empty names (doubled, leading or trailing "\") are dropped.
std::vector<std::string> split_key_path(std::string_view path);
std::string join_key_path(const std::vector<std::string>& parts);
// A subkey path beneath a key's path ("" stands for the key itself).
std::string join_relative(const std::string& base, std::string_view path);
// The same, refusing names the registry cannot hold (a NUL, too long): invalid_parameter.
Result<std::vector<std::string>> checked_key_parts(std::string_view path);

// The 32-bit view of HKLM\SOFTWARE\x is HKLM\SOFTWARE\WOW6432Node\x, unless the path names
// WOW6432Node already; everything else is the same in both views.
std::vector<std::string> redirect_view(RegistryRoot root, RegistryView view, std::vector<std::string> parts);

// The typed reads of RegistryKey (see registry.h).
Result<std::string> string_value(const RegistryValue& value);
Result<std::vector<std::string>> multi_string_value(const RegistryValue& value);
Result<std::uint32_t> dword_value(const RegistryValue& value);
Result<std::uint64_t> qword_value(const RegistryValue& value);

// One standard key of a new machine, with one value unless `name` is empty and `value` has
// type none (the key alone). Roots: CurrentUser or LocalMachine; paths as stored (the
// 32-bit view's keys spelled with WOW6432Node).
struct StandardEntry {
  RegistryRoot root;
  std::string path;
  std::string name;
  RegistryValue value;
};
std::vector<StandardEntry> standard_entries(const std::string& user_name);

}  // namespace orvane::platform::registry_rules

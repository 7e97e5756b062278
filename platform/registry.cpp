// The registry's part that both systems share: values, key paths, the view rule, the standard
// keys, and the typed reads and writes over a key's own query_value and set_value.
#include "platform/registry.h"

#include "native/core/try.h"
#include "platform/registry_rules.h"
#include "platform/windows_path.h"

namespace orvane::platform {

// The two zero bytes are one UTF-16 NUL unit: "A" becomes 41 00 00 00, and empty text still gives
// 00 00.
RegistryValue RegistryValue::string(std::string_view utf8, std::uint32_t type) {
  RegistryValue v{type, utf8_to_utf16le(utf8)};
  v.data.push_back(0);
  v.data.push_back(0);
  return v;
}

// {"a", "b"} becomes a, NUL, b, NUL, NUL in UTF-16 units, 10 bytes; an empty list is the final NUL
// alone. An empty string among the others reads back as the end of the list.
RegistryValue RegistryValue::multi_string(const std::vector<std::string>& utf8) {
  RegistryValue v{reg_type::multi_sz, {}};
  for (const auto& s : utf8) {
    auto units = utf8_to_utf16le(s);
    v.data.insert(v.data.end(), units.begin(), units.end());
    v.data.push_back(0);
    v.data.push_back(0);
  }
  v.data.push_back(0);
  v.data.push_back(0);
  return v;
}

RegistryValue RegistryValue::dword(std::uint32_t value) {
  RegistryValue v{reg_type::dword, {}};
  // Lowest byte first whatever the host's order: 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) v.data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return v;
}

RegistryValue RegistryValue::qword(std::uint64_t value) {
  RegistryValue v{reg_type::qword, {}};
  for (int i = 0; i < 8; ++i) v.data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return v;
}

RegistryValue RegistryValue::binary(std::vector<std::uint8_t> bytes) {
  return RegistryValue{reg_type::binary, std::move(bytes)};
}

// Goes through info(), so it has that call's errors and sets off the same query hook.
Result<std::uint64_t> RegistryKey::last_write_time() const {
  auto i = ORVANE_TRY(info());
  return i.last_write_time;
}

// and_then passes a failed query on untouched, so a missing value stays file_not_found and just
// the converter adds bad_file_type. The other typed reads work the same way.
Result<std::string> RegistryKey::read_string(std::string_view name) const {
  return query_value(name).and_then(registry_rules::string_value);
}

Result<std::vector<std::string>> RegistryKey::read_multi_string(std::string_view name) const {
  return query_value(name).and_then(registry_rules::multi_string_value);
}

Result<std::uint32_t> RegistryKey::read_dword(std::string_view name) const {
  return query_value(name).and_then(registry_rules::dword_value);
}

Result<std::uint64_t> RegistryKey::read_qword(std::string_view name) const {
  return query_value(name).and_then(registry_rules::qword_value);
}

// The typed setters only encode the value; the write and its errors belong to each system's
// set_value.
Result<void> RegistryKey::set_string(std::string_view name, std::string_view utf8) const {
  return set_value(name, RegistryValue::string(utf8));
}
Result<void> RegistryKey::set_expand_string(std::string_view name, std::string_view utf8) const {
  return set_value(name, RegistryValue::string(utf8, reg_type::expand_sz));
}
Result<void> RegistryKey::set_multi_string(std::string_view name, const std::vector<std::string>& utf8) const {
  return set_value(name, RegistryValue::multi_string(utf8));
}
Result<void> RegistryKey::set_dword(std::string_view name, std::uint32_t value) const {
  return set_value(name, RegistryValue::dword(value));
}
Result<void> RegistryKey::set_qword(std::string_view name, std::uint64_t value) const {
  return set_value(name, RegistryValue::qword(value));
}
Result<void> RegistryKey::set_binary(std::string_view name, std::vector<std::uint8_t> bytes) const {
  return set_value(name, RegistryValue::binary(std::move(bytes)));
}

namespace registry_rules {

// Empty pieces are dropped: "\A\\B\" gives {A, B}, and "" or "\" gives no parts, which stands for
// the root itself.
std::vector<std::string> split_key_path(std::string_view path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Runs one step past the end so that the last piece is taken without a closing backslash.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '\\') {
      if (i > start) out.emplace_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// Puts back together what split_key_path took apart: {A, B} gives "A\B" and no parts give "".
std::string join_key_path(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += '\\';
    out += p;
  }
  return out;
}

// An empty base is a root and an empty path is the key itself; neither may leave a stray backslash
// at an end.
std::string join_relative(const std::string& base, std::string_view path) {
  if (base.empty()) return std::string(path);
  if (path.empty()) return base;
  return base + "\\" + std::string(path);
}

// The limit holds for each part, in UTF-8 bytes, not for the whole path. A NUL is refused because
// a Win32 name ends there. An empty path passes, with no parts.
Result<std::vector<std::string>> checked_key_parts(std::string_view path) {
  auto parts = split_key_path(path);
  for (const auto& p : parts) {
    if (p.size() > kMaxKeyNameBytes || p.find('\0') != std::string::npos) return fail(win32::invalid_parameter);
  }
  return parts;
}

// In the 32-bit view SOFTWARE\Microsoft becomes SOFTWARE\WOW6432Node\Microsoft, and SOFTWARE alone
// becomes SOFTWARE\WOW6432Node. A path already redirected comes back unchanged, so applying the
// rule twice does no harm.
std::vector<std::string> redirect_view(RegistryRoot root, RegistryView view, std::vector<std::string> parts) {
  if (root == RegistryRoot::LocalMachine && view == RegistryView::View32 && !parts.empty() &&
      windows_upper(parts[0]) == "SOFTWARE" && (parts.size() < 2 || windows_upper(parts[1]) != "WOW6432NODE")) {
    parts.insert(parts.begin() + 1, "WOW6432Node");
  }
  return parts;
}

// The terminator is optional: data without one reads the same, and data of nothing but NULs gives
// "". A NUL inside the text stays.
Result<std::string> string_value(const RegistryValue& v) {
  if (v.type != reg_type::sz && v.type != reg_type::expand_sz) return fail(win32::bad_file_type);
  auto text = utf16le_to_utf8(v.data);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

Result<std::vector<std::string>> multi_string_value(const RegistryValue& v) {
  if (v.type != reg_type::multi_sz) return fail(win32::bad_file_type);
  auto text = utf16le_to_utf8(v.data);
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\0', start);
    // The last string may lack its NUL; it then runs to the end of the data.
    if (end == std::string::npos) end = text.size();
    if (end == start) break;  // an empty string ends the list
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The type decides the byte order: 00 00 00 01 is 1 as big-endian and 0x01000000 as a plain DWORD.
Result<std::uint32_t> dword_value(const RegistryValue& v) {
  if (v.type != reg_type::dword && v.type != reg_type::dword_big_endian) return fail(win32::bad_file_type);
  if (v.data.size() != 4) return fail(win32::invalid_data);
  const auto& d = v.data;
  if (v.type == reg_type::dword) {
    // The top byte is made unsigned before its shift; as an int, 0x80 or more would be shifted
    // into the sign bit.
    return static_cast<std::uint32_t>(d[0] | (d[1] << 8) | (d[2] << 16)) | (static_cast<std::uint32_t>(d[3]) << 24);
  }
  return static_cast<std::uint32_t>(d[3] | (d[2] << 8) | (d[1] << 16)) | (static_cast<std::uint32_t>(d[0]) << 24);
}

Result<std::uint64_t> qword_value(const RegistryValue& v) {
  if (v.type != reg_type::qword) return fail(win32::bad_file_type);
  if (v.data.size() != 8) return fail(win32::invalid_data);
  std::uint64_t out = 0;
  // Starts at the last byte, so data[7] is pushed up to the top and data[0] stays lowest.
  for (int i = 7; i >= 0; --i) out = (out << 8) | v.data[static_cast<std::size_t>(i)];
  return out;
}

// The keys every Windows 10 machine has and that Orvane reads.
std::vector<StandardEntry> standard_entries(const std::string& user_name) {
  const auto lm = RegistryRoot::LocalMachine;
  const auto cu = RegistryRoot::CurrentUser;
  // An empty name with a value of type none asks for the key alone; without that mark the seeding
  // would add an unnamed value to it.
  const auto key = [](RegistryRoot root, std::string path) { return StandardEntry{root, std::move(path), "", {}}; };
  const auto text = [](std::string_view s) { return RegistryValue::string(s); };
  const std::string cv = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
  // Written out in full because an entry carries no view. A reader in the 32-bit view arrives here
  // through redirect_view and so finds the x86 folder as ProgramFilesDir.
  const std::string wow = "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion";
  const std::string nt = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  const std::string user_cv = "Software\\Microsoft\\Windows\\CurrentVersion";
  return {
      {lm, cv, "ProgramFilesDir", text("C:\\Program Files")},
      {lm, cv, "ProgramFilesDir (x86)", text("C:\\Program Files (x86)")},
      {lm, cv, "ProgramW6432Dir", text("C:\\Program Files")},
      {lm, cv, "CommonFilesDir", text("C:\\Program Files\\Common Files")},
      key(lm, cv + "\\Uninstall"),
      key(lm, cv + "\\App Paths"),
      {lm, wow, "ProgramFilesDir", text("C:\\Program Files (x86)")},
      {lm, wow, "ProgramFilesDir (x86)", text("C:\\Program Files (x86)")},
      {lm, wow, "ProgramW6432Dir", text("C:\\Program Files")},
      key(lm, wow + "\\Uninstall"),
      {lm, nt, "InstallationType", text("Client")},
      {lm, nt, "ProductName", text("Windows 10 Pro")},
      {lm, nt, "CurrentMajorVersionNumber", RegistryValue::dword(10)},
      {lm, nt, "CurrentMinorVersionNumber", RegistryValue::dword(0)},
      {lm, nt, "CurrentBuildNumber", text("19045")},
      {lm, nt, "CurrentBuild", text("19045")},
      {lm, nt, "DisplayVersion", text("22H2")},
      key(lm, "SOFTWARE\\Classes"),
      key(cu, "Software\\Classes"),
      key(cu, user_cv + "\\Run"),
      key(cu, user_cv + "\\Uninstall"),
      {cu, user_cv + "\\Internet Settings", "ProxyEnable", RegistryValue::dword(0)},
      {cu, "Control Panel\\Desktop", "UserPreferencesMask",
       RegistryValue::binary({0x9E, 0x1E, 0x07, 0x80, 0x12, 0x00, 0x00, 0x00})},
      {cu, "Volatile Environment", "USERNAME", text(user_name)},
  };
}

}  // namespace registry_rules
}  // namespace orvane::platform

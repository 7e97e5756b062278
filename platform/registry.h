#pragma once
// The registry: HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE (64-bit and 32-bit views) and
// HKEY_CLASSES_ROOT, with typed values and Win32 error codes. Key and value names compare
// without case.
//
// On Windows it is the Win32 registry. A test machine (a Machine opened with a root) keeps
// its registry in a key of its own, HKCU\Software\Orvane test machines\<id>\{HKLM,HKCU},
// where this layer applies the view and HKCR rules below, as on Linux; the running Windows
// applies its own.
//
// On Linux it is one file under the machine root shared by every process: writers take a
// file lock, re-read the file, change it and replace it atomically; readers see either the
// old or the new file, never a mix. The file is <root>/registry.txt (lock:
// <root>/registry.lock).
//
// Either way a machine's registry gets the standard keys of a Windows 10 machine on first
// use (the running Windows has them already).
//
// Views: in the 32-bit view, HKLM\SOFTWARE\x is HKLM\SOFTWARE\WOW6432Node\x (except a path
// that already names WOW6432Node); HKCU is the same in both views. HKCR reads
// HKCU\Software\Classes\x when that key exists, else HKLM\SOFTWARE\Classes\x (where new keys
// are created).

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/machine.h"
#include "platform/utf16le.h"

namespace orvane::platform {

enum class RegistryRoot { ClassesRoot, CurrentUser, LocalMachine };

// Default, KEY_WOW64_64KEY (0x0100) or KEY_WOW64_32KEY (0x0200). Orvane is a 64-bit
// program, so Default is the 64-bit view.
enum class RegistryView { Default, View64, View32 };

// REG_* type numbers.
namespace reg_type {
inline constexpr std::uint32_t none = 0;
inline constexpr std::uint32_t sz = 1;
inline constexpr std::uint32_t expand_sz = 2;
inline constexpr std::uint32_t binary = 3;
inline constexpr std::uint32_t dword = 4;
inline constexpr std::uint32_t dword_big_endian = 5;
inline constexpr std::uint32_t link = 6;
inline constexpr std::uint32_t multi_sz = 7;
inline constexpr std::uint32_t qword = 11;
}  // namespace reg_type

// A value as RegQueryValueEx gives it: its type and raw data. Strings are UTF-16LE with a
// terminating NUL unit (MULTI_SZ: each string NUL-terminated, then one more NUL).
struct RegistryValue {
  std::uint32_t type = reg_type::none;
  std::vector<std::uint8_t> data;

  static RegistryValue string(std::string_view utf8, std::uint32_t type = reg_type::sz);
  static RegistryValue multi_string(const std::vector<std::string>& utf8);
  static RegistryValue dword(std::uint32_t value);
  static RegistryValue qword(std::uint64_t value);
  static RegistryValue binary(std::vector<std::uint8_t> bytes);
};

// RegQueryInfoKey. Name lengths in UTF-16 units without the NUL; data lengths in bytes.
struct RegistryKeyInfo {
  std::uint32_t subkey_count = 0;
  std::uint32_t max_subkey_name_length = 0;
  std::uint32_t value_count = 0;
  std::uint32_t max_value_name_length = 0;
  std::uint32_t max_value_data_length = 0;
  std::uint64_t last_write_time = 0;  // FILETIME; changes with every change of the key's
                                      // values or direct subkeys
};

struct RegistryValueEntry {
  std::string name;  // "" is the default (unnamed) value
  RegistryValue value;
};

// The text of a registry file read as the Linux store reads it and written back as it writes
// it; baddb when the text is damaged. For checks of the file reader (Linux only).
Result<std::string> rewrite_registry_text(std::string_view text);

class RegistryKey;
struct RegistryKeyHandle;  // the system's open key (Windows)

// Last-write times come from `clock` (FILETIME units); by default the system clock. Linux
// only: Windows stamps its keys itself.
using FiletimeClock = std::function<std::uint64_t()>;

class Registry {
 public:
  explicit Registry(Machine machine, FiletimeClock clock = {});

  // RegOpenKeyEx: file_not_found when the key or a part of its path does not exist. An
  // empty path opens the root itself.
  Result<RegistryKey> open_key(RegistryRoot root, std::string_view path,
                               RegistryView view = RegistryView::Default) const;
  // RegCreateKeyEx: opens the key, creating it and its missing parents.
  Result<RegistryKey> create_key(RegistryRoot root, std::string_view path,
                                 RegistryView view = RegistryView::Default) const;
  // RegDeleteKeyEx: the key must have no subkeys (access_denied otherwise).
  Result<void> delete_key(RegistryRoot root, std::string_view path,
                          RegistryView view = RegistryView::Default) const;
  // RegDeleteTree: the key with everything below it.
  Result<void> delete_tree(RegistryRoot root, std::string_view path,
                           RegistryView view = RegistryView::Default) const;

  // Test seams. The hook runs after every value or information query of a key opened from
  // this registry (info, last_write_time, query_value and the typed reads, values), so a
  // test can change the key between two reads through another Registry. The denied mark is
  // kept in the file (other processes see it): opening that key fails with access_denied.
  void set_after_query_hook(std::function<void()> hook) const;
  Result<void> set_access_denied(RegistryRoot root, std::string_view path, RegistryView view, bool denied) const;

  struct Store;  // shared by the keys opened from this registry

 private:
  friend class RegistryKey;
  explicit Registry(std::shared_ptr<Store> store) : store_(std::move(store)) {}
  std::shared_ptr<Store> store_;
};

// An open key. It names the key it was opened on: once that key is deleted, operations fail
// with key_deleted, even when a key of the same name is created again.
class RegistryKey {
 public:
  // Relative opens below this key, same view rules as Registry.
  Result<RegistryKey> open_subkey(std::string_view path) const;
  Result<RegistryKey> create_subkey(std::string_view path) const;

  Result<RegistryKeyInfo> info() const;
  Result<std::uint64_t> last_write_time() const;

  // RegQueryValueEx: file_not_found for a missing value.
  Result<RegistryValue> query_value(std::string_view name) const;
  // Typed reads. Wrong type: bad_file_type; wrong size: invalid_data.
  // read_string takes SZ and EXPAND_SZ (not expanded) and drops trailing NULs;
  // read_multi_string takes MULTI_SZ; read_dword takes DWORD and DWORD_BIG_ENDIAN (4 bytes);
  // read_qword takes QWORD (8 bytes).
  Result<std::string> read_string(std::string_view name) const;
  Result<std::vector<std::string>> read_multi_string(std::string_view name) const;
  Result<std::uint32_t> read_dword(std::string_view name) const;
  Result<std::uint64_t> read_qword(std::string_view name) const;

  // RegSetValueEx (replaces a value of the same name, keeps its place in the order).
  Result<void> set_value(std::string_view name, const RegistryValue& value) const;
  Result<void> set_string(std::string_view name, std::string_view utf8) const;
  Result<void> set_expand_string(std::string_view name, std::string_view utf8) const;
  Result<void> set_multi_string(std::string_view name, const std::vector<std::string>& utf8) const;
  Result<void> set_dword(std::string_view name, std::uint32_t value) const;
  Result<void> set_qword(std::string_view name, std::uint64_t value) const;
  Result<void> set_binary(std::string_view name, std::vector<std::uint8_t> bytes) const;
  // RegDeleteValue: file_not_found for a missing value.
  Result<void> delete_value(std::string_view name) const;

  // Enumeration (RegEnumKeyEx / RegEnumValue): subkeys in name order, values in the order
  // they were first set (Windows' order; Wine lists them by name). Subkey names are read
  // into 2,048 UTF-16 units; a name that is no valid UTF-16 is left out, since it could not
  // be opened by its UTF-8 form. `values` stops after `limit` values.
  Result<std::vector<std::string>> subkey_names() const;
  Result<std::vector<RegistryValueEntry>> values(std::size_t limit = SIZE_MAX) const;

  // The full name of the key after view redirection, e.g.
  // "HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Microsoft".
  const std::string& path() const { return path_; }

 private:
  friend class Registry;
  std::shared_ptr<Registry::Store> store_;
  std::shared_ptr<const RegistryKeyHandle> handle_;
  RegistryRoot root_ = RegistryRoot::LocalMachine;  // after HKCR, LocalMachine or CurrentUser
                                                    // (the running Windows keeps ClassesRoot)
  RegistryView view_ = RegistryView::Default;
  std::string path_;          // full name
  std::string relative_;      // path below the root (after redirection)
  bool classes_root_ = false;  // opened through HKCR
  std::uint64_t key_id_ = 0;  // which key this is; a re-created key has another id
};

}  // namespace orvane::platform

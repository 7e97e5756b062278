#include "platform/registry.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

#include "native/core/sha256.h"
#include "native/core/try.h"
#include "platform/registry_rules.h"
#include "platform/win32_windows.h"
#include "platform/windows_path.h"

namespace orvane::platform {

using registry_rules::join_key_path;

// An open key; closed with its last copy. Predefined roots are never held here.
struct RegistryKeyHandle {
  explicit RegistryKeyHandle(HKEY k, bool w) : key(k), writable(w) {}
  ~RegistryKeyHandle() { ::RegCloseKey(key); }
  RegistryKeyHandle(const RegistryKeyHandle&) = delete;
  RegistryKeyHandle& operator=(const RegistryKeyHandle&) = delete;
  HKEY key;
  bool writable;  // opened for writing (create_key); otherwise writes reopen it
};

namespace {

using KeyHandle = RegistryKeyHandle;

// Subkey names are read into this many UTF-16 units (Windows' own limit is 255).
constexpr DWORD kSubkeyNameUnits = 2048;
// Tries of a read whose size grew between asking and reading.
constexpr int kSizeTries = 8;

tl::unexpected<Error> fail_status(LONG status) {
  return tl::make_unexpected(windows_error(static_cast<std::uint32_t>(status)));
}

using detail::wide;

// Value names are read as the system has them, an unpaired surrogate as U+FFFD: every value
// counts (a bounded read sees one too many), and no rule asks for a name that is not Unicode.
std::string lossy_name(const wchar_t* text, std::size_t units) { return win32_text::to_utf8_lossy({text, units}); }

Result<std::wstring> value_name(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return fail(win32::invalid_parameter);
  return wide(name);
}

Result<std::wstring> key_path(const std::vector<std::string>& parts) { return wide(join_key_path(parts)); }

std::uint64_t filetime_value(const FILETIME& t) {
  return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

REGSAM view_flag(RegistryView view) {
  switch (view) {
    case RegistryView::View64:
      return KEY_WOW64_64KEY;
    case RegistryView::View32:
      return KEY_WOW64_32KEY;
    case RegistryView::Default:
      break;
  }
  return 0;
}

const char* root_name(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::CurrentUser:
      return "HKEY_CURRENT_USER";
    case RegistryRoot::LocalMachine:
      return "HKEY_LOCAL_MACHINE";
    case RegistryRoot::ClassesRoot:
      break;
  }
  return "HKEY_CLASSES_ROOT";
}

// The kernel's name of an open key ("\REGISTRY\MACHINE\SOFTWARE\..."), through NtQueryKey's
// KeyNameInformation: the spelling as stored, after every redirection. None when ntdll does
// not answer.
std::optional<std::string> kernel_key_name(HKEY key) {
  using NtQueryKeyFn = LONG(NTAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
  static const auto query = [] {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    const FARPROC proc = ntdll ? ::GetProcAddress(ntdll, "NtQueryKey") : nullptr;
    return reinterpret_cast<NtQueryKeyFn>(reinterpret_cast<void (*)()>(proc));
  }();
  if (!query) return std::nullopt;
  constexpr int kKeyNameInformation = 3;
  std::vector<std::uint8_t> buffer(512);
  for (int attempt = 0; attempt < kSizeTries; ++attempt) {
    ULONG needed = 0;
    const LONG status = query(key, kKeyNameInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
    if (status >= 0) {
      ULONG bytes = 0;  // KEY_NAME_INFORMATION: the name's length in bytes, then the name
      std::memcpy(&bytes, buffer.data(), sizeof bytes);
      if (bytes > buffer.size() - sizeof bytes) return std::nullopt;
      std::span<const std::uint8_t> name(buffer.data() + sizeof bytes, bytes);
      return utf16le_to_utf8(name);
    }
    constexpr LONG kBufferTooSmall = static_cast<LONG>(0xC0000023), kBufferOverflow = static_cast<LONG>(0x80000005);
    if ((status != kBufferTooSmall && status != kBufferOverflow) || needed <= buffer.size()) return std::nullopt;
    buffer.resize(needed);
  }
  return std::nullopt;
}

// `name` without `prefix` (compared without case), when it starts with it at a name boundary.
std::optional<std::string> strip_key_prefix(const std::string& name, const std::string& prefix) {
  if (name.size() < prefix.size() || windows_upper(name.substr(0, prefix.size())) != windows_upper(prefix)) {
    return std::nullopt;
  }
  std::string rest = name.substr(prefix.size());
  if (!rest.empty() && rest[0] != '\\') return std::nullopt;
  return rest;
}

// The running Windows' kernel names in the form of registry.h: \REGISTRY\MACHINE is HKLM,
// \REGISTRY\USER\<sid> HKCU and \REGISTRY\USER\<sid>_Classes HKCU\Software\Classes.
std::optional<std::string> user_form(const std::string& kernel) {
  if (auto rest = strip_key_prefix(kernel, "\\REGISTRY\\MACHINE")) return "HKEY_LOCAL_MACHINE" + *rest;
  auto rest = strip_key_prefix(kernel, "\\REGISTRY\\USER");
  if (!rest || rest->empty()) return std::nullopt;
  const auto end = rest->find('\\', 1);
  const std::string hive = rest->substr(1, end == std::string::npos ? std::string::npos : end - 1);
  const std::string below = end == std::string::npos ? "" : rest->substr(end);
  if (windows_upper(hive).ends_with("_CLASSES")) return "HKEY_CURRENT_USER\\Software\\Classes" + below;
  return "HKEY_CURRENT_USER" + below;
}

// Where a key lives: the key the path is relative to, the path (after our redirection on a
// test machine), and the root it names.
struct Place {
  HKEY base = nullptr;
  REGSAM view = 0;
  RegistryRoot root = RegistryRoot::LocalMachine;
  std::vector<std::string> parts;
};

}  // namespace

// A test machine's sandbox: HKCU\Software\Orvane test machines\<id>, the id made from the
// machine's root, so that every process on the same root (a child of a test executable,
// through the machine-root switch of test_switches.h) meets the same keys.
struct Registry::Store {
  explicit Store(Machine m) : machine(std::move(m)) {
    if (machine.root().empty()) return;
    const auto root = machine.root().u8string();
    const auto id = sha256_hex(windows_upper(std::string(root.begin(), root.end()))).substr(0, 32);
    sandbox = "Software\\Orvane test machines\\" + id;
  }

  Machine machine;
  std::string sandbox;  // empty: the running Windows
  std::function<void()> after_query;

  std::mutex mutex;                              // guards the sandbox handles
  std::shared_ptr<const KeyHandle> user;         // <sandbox>\HKCU
  std::shared_ptr<const KeyHandle> machine_key;  // <sandbox>\HKLM
  std::string kernel_prefix;                     // the kernel name of <sandbox>

  void queried() const {
    if (after_query) after_query();
  }

  // The sandbox's two roots, made and given the standard keys on first use.
  Result<void> ready() {
    if (sandbox.empty()) return {};
    std::lock_guard lock(mutex);
    if (user) return {};
    HKEY top = nullptr;
    const auto sandbox_name = ORVANE_TRY(wide(sandbox));
    LONG status = ::RegCreateKeyExW(HKEY_CURRENT_USER, sandbox_name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                    KEY_READ | KEY_WRITE, nullptr, &top, nullptr);
    if (status != ERROR_SUCCESS) return fail_status(status);
    const KeyHandle top_handle(top, true);
    // Written last by the process that writes the standard keys; another process that
    // finds no mark writes the missing ones too (never replacing a value).
    const bool seeded = ::RegQueryValueExW(top, L"standard keys", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    auto open_root = [&](const wchar_t* name) -> Result<std::shared_ptr<const KeyHandle>> {
      HKEY key = nullptr;
      const LONG s = ::RegCreateKeyExW(top, name, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr,
                                       &key, nullptr);
      if (s != ERROR_SUCCESS) return fail_status(s);
      return std::make_shared<const KeyHandle>(key, true);
    };
    auto cu = ORVANE_TRY(open_root(L"HKCU"));
    auto lm = ORVANE_TRY(open_root(L"HKLM"));
    if (!seeded) {
      for (const auto& entry : registry_rules::standard_entries(machine.user_name())) {
        const HKEY base = entry.root == RegistryRoot::CurrentUser ? cu->key : lm->key;
        HKEY key = nullptr;
        const auto path = ORVANE_TRY(wide(entry.path));
        status = ::RegCreateKeyExW(base, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                                   nullptr, &key, nullptr);
        if (status != ERROR_SUCCESS) return fail_status(status);
        const KeyHandle made(key, true);
        if (entry.name.empty() && entry.value.type == reg_type::none) continue;
        const auto name = ORVANE_TRY(wide(entry.name));
        if (::RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) continue;
        status = ::RegSetValueExW(key, name.c_str(), 0, entry.value.type, entry.value.data.data(),
                                  static_cast<DWORD>(entry.value.data.size()));
        if (status != ERROR_SUCCESS) return fail_status(status);
      }
      const DWORD one = 1;
      status = ::RegSetValueExW(top, L"standard keys", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
      if (status != ERROR_SUCCESS) return fail_status(status);
    }
    kernel_prefix = kernel_key_name(top).value_or("");
    user = std::move(cu);
    machine_key = std::move(lm);
    return {};
  }

  // Where (root, view, parts) lives. The running Windows redirects by itself; a test
  // machine applies the rules of registry.h inside its sandbox.
  Result<Place> place(RegistryRoot root, RegistryView view, std::vector<std::string> parts) {
    ORVANE_TRY_VOID(ready());
    if (sandbox.empty()) {
      const HKEY base = root == RegistryRoot::CurrentUser    ? HKEY_CURRENT_USER
                        : root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE
                                                             : HKEY_CLASSES_ROOT;
      return Place{base, view_flag(view), root, std::move(parts)};
    }
    if (root == RegistryRoot::ClassesRoot) {
      std::vector<std::string> classes{"Software", "Classes"};
      classes.insert(classes.end(), parts.begin(), parts.end());
      HKEY probe = nullptr;
      const auto name = ORVANE_TRY(key_path(classes));
      const LONG status = ::RegOpenKeyExW(user->key, name.c_str(), 0, KEY_QUERY_VALUE, &probe);
      if (status == ERROR_SUCCESS) ::RegCloseKey(probe);
      if (status == ERROR_SUCCESS || status == ERROR_ACCESS_DENIED) {
        return Place{user->key, 0, RegistryRoot::CurrentUser, std::move(classes)};
      }
      classes[0] = "SOFTWARE";
      return Place{machine_key->key, 0, RegistryRoot::LocalMachine, std::move(classes)};
    }
    auto redirected = registry_rules::redirect_view(root, view, std::move(parts));
    return Place{root == RegistryRoot::CurrentUser ? user->key : machine_key->key, 0, root, std::move(redirected)};
  }

  RegistryKey make_key(const std::shared_ptr<Store>& self, std::shared_ptr<const KeyHandle> handle, const Place& where,
                       RegistryView view) const {
    RegistryKey key;
    key.store_ = self;
    key.handle_ = std::move(handle);
    key.root_ = where.root;
    key.view_ = view;
    key.relative_ = join_key_path(where.parts);
    key.path_ = key_name(key.handle_->key, where);
    key.classes_root_ = where.root == RegistryRoot::ClassesRoot;
    return key;
  }

  // The name of an open key as registry.h gives it.
  std::string key_name(HKEY key, const Place& where) const {
    if (auto kernel = kernel_key_name(key)) {
      if (sandbox.empty()) {
        if (auto name = user_form(*kernel)) return *name;
      } else if (!kernel_prefix.empty()) {
        const bool cu = where.root == RegistryRoot::CurrentUser;
        if (auto rest = strip_key_prefix(*kernel, kernel_prefix + (cu ? "\\HKCU" : "\\HKLM"))) {
          return root_name(where.root) + *rest;
        }
      }
    }
    std::string name = root_name(where.root);
    for (const auto& p : where.parts) name += "\\" + p;
    return name;
  }
};

Registry::Registry(Machine machine, FiletimeClock) : store_(std::make_shared<Store>(std::move(machine))) {}

Result<RegistryKey> Registry::open_key(RegistryRoot root, std::string_view path, RegistryView view) const {
  auto parts = ORVANE_TRY(registry_rules::checked_key_parts(path));
  const auto where = ORVANE_TRY(store_->place(root, view, std::move(parts)));
  const auto name = ORVANE_TRY(key_path(where.parts));
  HKEY key = nullptr;
  const LONG status = ::RegOpenKeyExW(where.base, name.c_str(), 0, KEY_READ | where.view, &key);
  if (status != ERROR_SUCCESS) return fail_status(status);
  return store_->make_key(store_, std::make_shared<const KeyHandle>(key, false), where, view);
}

Result<RegistryKey> Registry::create_key(RegistryRoot root, std::string_view path, RegistryView view) const {
  auto parts = ORVANE_TRY(registry_rules::checked_key_parts(path));
  if (parts.empty()) return open_key(root, path, view);
  const auto where = ORVANE_TRY(store_->place(root, view, std::move(parts)));
  const auto name = ORVANE_TRY(key_path(where.parts));
  HKEY key = nullptr;
  const LONG status = ::RegCreateKeyExW(where.base, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        KEY_READ | KEY_WRITE | where.view, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return fail_status(status);
  return store_->make_key(store_, std::make_shared<const KeyHandle>(key, true), where, view);
}

Result<void> Registry::delete_key(RegistryRoot root, std::string_view path, RegistryView view) const {
  auto parts = ORVANE_TRY(registry_rules::checked_key_parts(path));
  if (parts.empty()) return fail(win32::access_denied);  // a root is never deleted
  const auto where = ORVANE_TRY(store_->place(root, view, std::move(parts)));
  const auto name = ORVANE_TRY(key_path(where.parts));
  const LONG status = ::RegDeleteKeyExW(where.base, name.c_str(), where.view, 0);
  if (status != ERROR_SUCCESS) return fail_status(status);
  return {};
}

namespace {

// Deletes every key below `key` (opened with KEY_ENUMERATE_SUB_KEYS), deepest first. Our own
// walk rather than RegDeleteTree, which opens each key for reading: a key whose values are
// denied (the test seam's mark) is still deleted, as on Linux. Values go with their key.
Result<void> delete_below(HKEY key) {
  std::vector<wchar_t> name(kSubkeyNameUnits);
  for (;;) {
    DWORD units = kSubkeyNameUnits;
    LONG status = ::RegEnumKeyExW(key, 0, name.data(), &units, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) return {};
    if (status != ERROR_SUCCESS) return fail_status(status);
    HKEY child = nullptr;
    status = ::RegOpenKeyExW(key, name.data(), 0, KEY_ENUMERATE_SUB_KEYS | DELETE, &child);
    if (status != ERROR_SUCCESS) return fail_status(status);
    {
      const KeyHandle held(child, false);
      ORVANE_TRY_VOID(delete_below(child));
    }
    status = ::RegDeleteKeyExW(key, name.data(), 0, 0);
    if (status != ERROR_SUCCESS) return fail_status(status);
  }
}

}  // namespace

Result<void> Registry::delete_tree(RegistryRoot root, std::string_view path, RegistryView view) const {
  auto parts = ORVANE_TRY(registry_rules::checked_key_parts(path));
  if (parts.empty()) return fail(win32::access_denied);
  const auto where = ORVANE_TRY(store_->place(root, view, std::move(parts)));
  const auto name = ORVANE_TRY(key_path(where.parts));
  HKEY key = nullptr;
  LONG status = ::RegOpenKeyExW(where.base, name.c_str(), 0, KEY_ENUMERATE_SUB_KEYS | DELETE | where.view, &key);
  if (status != ERROR_SUCCESS) return fail_status(status);
  {
    const KeyHandle held(key, false);
    ORVANE_TRY_VOID(delete_below(key));
  }
  status = ::RegDeleteKeyExW(where.base, name.c_str(), where.view, 0);
  if (status != ERROR_SUCCESS) return fail_status(status);
  return {};
}

void Registry::set_after_query_hook(std::function<void()> hook) const { store_->after_query = std::move(hook); }

// The mark is a real one: an entry at the head of the key's DACL that denies everyone the
// reading of values, so opening the key (which asks for KEY_READ) fails as a key the user
// may not read does. Enumerating and deleting stay allowed, so delete_tree still removes
// the key, and the owner keeps the right to change the DACL back.
Result<void> Registry::set_access_denied(RegistryRoot root, std::string_view path, RegistryView view,
                                         bool denied) const {
  auto parts = ORVANE_TRY(registry_rules::checked_key_parts(path));
  const auto where = ORVANE_TRY(store_->place(root, view, std::move(parts)));
  const auto name = ORVANE_TRY(key_path(where.parts));
  HKEY raw = nullptr;
  LONG status = ::RegOpenKeyExW(where.base, name.c_str(), 0, READ_CONTROL | WRITE_DAC | where.view, &raw);
  if (status != ERROR_SUCCESS) return fail_status(status);
  const KeyHandle key(raw, false);

  DWORD size = 0;
  status = ::RegGetKeySecurity(key.key, DACL_SECURITY_INFORMATION, nullptr, &size);
  if (status != ERROR_INSUFFICIENT_BUFFER) return fail_status(status);
  std::vector<std::uint8_t> old_sd(size);
  status = ::RegGetKeySecurity(key.key, DACL_SECURITY_INFORMATION, old_sd.data(), &size);
  if (status != ERROR_SUCCESS) return fail_status(status);
  BOOL present = FALSE, defaulted = FALSE;
  PACL old_dacl = nullptr;
  if (!::GetSecurityDescriptorDacl(old_sd.data(), &present, &old_dacl, &defaulted)) return fail_last_error();

  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  if (!::AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone)) {
    return fail_last_error();
  }
  const std::unique_ptr<void, decltype(&::FreeSid)> everyone_owner(everyone, &::FreeSid);
  constexpr ACCESS_MASK kDeniedRights = KEY_QUERY_VALUE;

  // The new DACL: our entry (when denied), then every other entry of the old one. Without a
  // DACL the key was open to everyone; an explicit allow entry keeps it so.
  const DWORD sid_size = ::GetLengthSid(everyone);
  const DWORD entry_size = sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + sid_size;
  const DWORD old_size = present && old_dacl ? old_dacl->AclSize : 0;
  std::vector<std::uint8_t> acl_bytes(sizeof(ACL) + 2 * entry_size + old_size);
  auto* acl = reinterpret_cast<PACL>(acl_bytes.data());
  if (!::InitializeAcl(acl, static_cast<DWORD>(acl_bytes.size()), ACL_REVISION)) return fail_last_error();
  if (denied && !::AddAccessDeniedAce(acl, ACL_REVISION, kDeniedRights, everyone)) return fail_last_error();
  if (present && old_dacl) {
    for (DWORD i = 0; i < old_dacl->AceCount; ++i) {
      void* ace = nullptr;
      if (!::GetAce(old_dacl, i, &ace)) return fail_last_error();
      const auto* header = static_cast<const ACE_HEADER*>(ace);
      if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
        const auto* deny = static_cast<const ACCESS_DENIED_ACE*>(ace);
        if (deny->Mask == kDeniedRights && ::EqualSid(const_cast<DWORD*>(&deny->SidStart), everyone)) continue;
      }
      if (!::AddAce(acl, ACL_REVISION, MAXDWORD, ace, header->AceSize)) return fail_last_error();
    }
  } else if (!::AddAccessAllowedAce(acl, ACL_REVISION, KEY_ALL_ACCESS, everyone)) {
    return fail_last_error();
  }
  SECURITY_DESCRIPTOR sd{};
  if (!::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) ||
      !::SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE)) {
    return fail_last_error();
  }
  status = ::RegSetKeySecurity(key.key, DACL_SECURITY_INFORMATION, &sd);
  if (status != ERROR_SUCCESS) return fail_status(status);
  return {};
}

// ---- RegistryKey ----

namespace {

// A handle of `key` that may set values: the key itself, or the key opened again for it.
Result<std::shared_ptr<const KeyHandle>> writable(const std::shared_ptr<const KeyHandle>& key) {
  if (key->writable) return key;
  HKEY again = nullptr;
  const LONG status = ::RegOpenKeyExW(key->key, L"", 0, KEY_SET_VALUE, &again);
  if (status != ERROR_SUCCESS) return fail_status(status);
  return std::make_shared<const KeyHandle>(again, true);
}

// Whether the key is still there (a deleted key answers key_deleted).
Result<void> alive(HKEY key) {
  const LONG status = ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr);
  if (status != ERROR_SUCCESS) return fail_status(status);
  return {};
}

}  // namespace

// Below a key by name from its root, as on Linux, so that a test machine's view rule holds
// for the whole path; the key itself must still be there.
Result<RegistryKey> RegistryKey::open_subkey(std::string_view path) const {
  ORVANE_TRY_VOID(alive(handle_->key));
  return Registry(store_).open_key(root_, registry_rules::join_relative(relative_, path), view_);
}

Result<RegistryKey> RegistryKey::create_subkey(std::string_view path) const {
  ORVANE_TRY_VOID(alive(handle_->key));
  return Registry(store_).create_key(root_, registry_rules::join_relative(relative_, path), view_);
}

Result<RegistryKeyInfo> RegistryKey::info() const {
  DWORD subkeys = 0, max_subkey = 0, values = 0, max_value_name = 0, max_value_data = 0;
  FILETIME written{};
  const LONG status = ::RegQueryInfoKeyW(handle_->key, nullptr, nullptr, nullptr, &subkeys, &max_subkey, nullptr,
                                         &values, &max_value_name, &max_value_data, nullptr, &written);
  if (status != ERROR_SUCCESS) return fail_status(status);
  store_->queried();
  return RegistryKeyInfo{subkeys, max_subkey, values, max_value_name, max_value_data, filetime_value(written)};
}

Result<RegistryValue> RegistryKey::query_value(std::string_view name) const {
  const auto wname = ORVANE_TRY(value_name(name));
  RegistryValue value;
  value.data.resize(256);
  LONG status = ERROR_MORE_DATA;
  for (int attempt = 0; attempt < kSizeTries && status == ERROR_MORE_DATA; ++attempt) {
    DWORD type = 0;
    auto size = static_cast<DWORD>(value.data.size());
    status = ::RegQueryValueExW(handle_->key, wname.c_str(), nullptr, &type, value.data.data(), &size);
    if (status == ERROR_SUCCESS) {
      value.type = type;
      value.data.resize(size);
    } else if (status == ERROR_MORE_DATA) {
      value.data.resize(std::max<std::size_t>(size, value.data.size() * 2));
    }
  }
  if (status == ERROR_KEY_DELETED) return fail_status(status);
  store_->queried();
  if (status != ERROR_SUCCESS) return fail_status(status);
  return value;
}

Result<void> RegistryKey::set_value(std::string_view name, const RegistryValue& value) const {
  const auto wname = ORVANE_TRY(value_name(name));
  if (value.data.size() > MAXDWORD) return fail(win32::invalid_parameter);
  const auto key = ORVANE_TRY(writable(handle_));
  const LONG status = ::RegSetValueExW(key->key, wname.c_str(), 0, value.type, value.data.data(),
                                       static_cast<DWORD>(value.data.size()));
  if (status != ERROR_SUCCESS) return fail_status(status);
  return {};
}

Result<void> RegistryKey::delete_value(std::string_view name) const {
  const auto wname = ORVANE_TRY(value_name(name));
  const auto key = ORVANE_TRY(writable(handle_));
  const LONG status = ::RegDeleteValueW(key->key, wname.c_str());
  if (status != ERROR_SUCCESS) return fail_status(status);
  return {};
}

// By index until the system has no more. A name longer than the buffer or no valid UTF-16
// is passed over; any other failure (the key deleted, ...) ends the enumeration with it.
Result<std::vector<std::string>> RegistryKey::subkey_names() const {
  std::vector<std::string> out;
  std::vector<wchar_t> name(kSubkeyNameUnits);
  for (DWORD index = 0;; ++index) {
    DWORD units = kSubkeyNameUnits;
    const LONG status = ::RegEnumKeyExW(handle_->key, index, name.data(), &units, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) return fail_status(status);
    if (auto text = win32_text::to_utf8({name.data(), units})) out.push_back(std::move(*text));
  }
  return out;
}

// By index, with buffers as large as the key's longest name and data; a value that grew
// since is read again with larger ones.
Result<std::vector<RegistryValueEntry>> RegistryKey::values(std::size_t limit) const {
  std::vector<RegistryValueEntry> out;
  std::vector<wchar_t> name;
  std::vector<std::uint8_t> data;
  auto size_buffers = [&]() -> Result<void> {
    DWORD max_name = 0, max_data = 0;
    const LONG status = ::RegQueryInfoKeyW(handle_->key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                           &max_name, &max_data, nullptr, nullptr);
    if (status != ERROR_SUCCESS) return fail_status(status);
    name.resize(std::max<std::size_t>(name.size(), max_name + 1));
    data.resize(std::max<std::size_t>({data.size(), max_data, 1}));
    return {};
  };
  ORVANE_TRY_VOID(size_buffers());
  int regrown = 0;
  for (DWORD index = 0; out.size() < limit;) {
    auto name_units = static_cast<DWORD>(name.size());
    auto data_size = static_cast<DWORD>(data.size());
    DWORD type = 0;
    const LONG status =
        ::RegEnumValueW(handle_->key, index, name.data(), &name_units, nullptr, &type, data.data(), &data_size);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status == ERROR_MORE_DATA && ++regrown < kSizeTries) {
      ORVANE_TRY_VOID(size_buffers());
      continue;
    }
    if (status != ERROR_SUCCESS) return fail_status(status);
    RegistryValueEntry entry;
    entry.name = lossy_name(name.data(), name_units);
    entry.value.type = type;
    entry.value.data.assign(data.begin(), data.begin() + data_size);
    out.push_back(std::move(entry));
    ++index;
  }
  store_->queried();
  return out;
}

}  // namespace orvane::platform

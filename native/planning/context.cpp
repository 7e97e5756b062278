/*
 * Gathers the facts a plan is built from into one PlanningContext: the owned inventory, the acting
 * account, the default install folders and the settings handed in by the caller.
 * discover_owned_installations drives the work and loads the inventory before it asks for the
 * account or a folder, so an unusable inventory ends the run first. The home, state and programs
 * folders pass through inventory_path_text, whose refusal is reported as an unavailable inventory.
 * The registry default is treated more leniently: when it cannot be read, the context just lacks
 * the machine-wide MSI folder.
 */
#include "native/planning/context.h"


#include "native/core/utf8.h"

#include "native/inventory_store/path_rules.h"
#include "native/inventory_store/snapshot.h"
#include "native/planning/plan_error.h"
#include "platform/account.h"
#include "platform/files.h"
#include "platform/known_folders.h"

namespace orvane::planning {
namespace {

// Compared with the raw byte count before the final NUL is dropped, so the limit equals 32,768
// UTF-16 units.
constexpr std::size_t kMaxProgramFilesBytes = 65536;

// UTF-16LE units to UTF-8; an unpaired surrogate fails (the lenient decoder would replace it).
std::optional<std::string> strict_utf16le(std::span<const std::uint8_t> bytes) {
  std::string out;
  // The division ignores a trailing odd byte, so callers must refuse odd lengths beforehand, as
  // read_windows_install_defaults does.
  const std::size_t units = bytes.size() / 2;
  // Joining the bytes by hand, low byte first, avoids depending on the buffer's alignment or the
  // host's byte order.
  const auto unit = [&](std::size_t i) { return static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)); };
  for (std::size_t i = 0; i < units; ++i) {
    const char16_t u = unit(i);
    char32_t cp = u;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= units) return std::nullopt;
      const char16_t low = unit(i + 1);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // Worked example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra
      // increment below skips the low half, which would otherwise be refused as unpaired on the
      // next pass.
      cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    }
    append_utf8(out, cp);
  }
  return out;
}

}  // namespace

bool running_in_flatpak(const platform::Machine& machine) {
  if (machine.environment_variable("FLATPAK_ID")) return true;
  // Under Wine's default drive mapping Z: is the Unix root, so this looks for /.flatpak-info from
  // the Windows side.
  return platform::stat_path(machine, "Z:\\.flatpak-info", true).has_value();
}

std::optional<std::string> read_windows_install_defaults(const platform::Registry& registry) {
  // The explicit 64-bit view keeps a 32-bit process from being redirected to the 32-bit branch,
  // which names a different folder.
  const auto key = registry.open_key(platform::RegistryRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                                     platform::RegistryView::View64);
  if (!key) return std::nullopt;
  const auto value = key->query_value("ProgramFilesDir");
  // An expandable string is refused too, because nothing here would expand the variables inside
  // it.
  if (!value || value->type != platform::reg_type::sz) return std::nullopt;
  std::span<const std::uint8_t> data = value->data;
  if (data.size() > kMaxProgramFilesBytes || data.size() % 2 != 0) return std::nullopt;
  // Registry strings may be stored with or without a terminator. The bytes 43 00 3A 00 00 00
  // become "C:", and so do the first four alone.
  if (data.size() >= 2 && data[data.size() - 2] == 0 && data[data.size() - 1] == 0) data = data.first(data.size() - 2);
  return strict_utf16le(data);
}

tl::expected<PrincipalInput, errors::RequestError> current_account_sid(const platform::Machine& machine) {
  auto sid = platform::current_account_sid(machine);
  if (!sid) {
    return errors::fail(unavailable_error("", std::move(sid.error().message)));
  }
  return PrincipalInput::windows_sid(std::move(*sid));
}

tl::expected<PlanningContext, errors::RequestError> discover_owned_installations(
    const PlanningHost& host, std::string_view state_directory, Os os, Arch arch, catalog::BackendSettings settings,
    std::string settings_revision, std::set<std::string> installed_apps) {
  if (os != Os::Windows) {
    return errors::fail(unavailable_error("", "The requested platform cannot be inspected on this computer."));
  }
  const auto& machine = host.machine;
  std::string inventory_path(state_directory);
  // Both "C:\state" and "C:\state\" lead to "C:\state\owned-inventory-v1.json"; a trailing forward
  // slash is accepted as it is.
  if (inventory_path.empty() || (inventory_path.back() != '\\' && inventory_path.back() != '/')) inventory_path += '\\';
  inventory_path += kOwnedInventoryFile;
  auto inventory = inventory::load_inventory_file(machine, inventory_path);
  if (!inventory) return tl::make_unexpected(inventory_unavailable(std::move(inventory).error()));

  auto actor = ORVANE_TRY(planning::current_account_sid(machine));

  // A known folder whose name is not Unicode exists but cannot be recorded: the inventory's
  // refusal, not the answer for a folder the system does not have.
  const auto not_unicode = [](const auto& folder) {
    return !folder && folder.error().code == platform::win32::no_unicode_translation;
  };
  const auto non_unicode_error = [] {
    return tl::make_unexpected(
        inventory_unavailable(inventory::InventoryError::invalid_path(inventory::reasons::kNonUnicodePath)));
  };

  // Stays empty when the profile folder is missing for a reason other than its name, and planning
  // goes on without a home.
  std::optional<std::string> home;
  const auto profile = platform::known_folder(machine, platform::KnownFolder::Profile);
  if (not_unicode(profile)) return non_unicode_error();
  if (profile) {
    auto text = inventory::inventory_path_text(std::string_view(*profile));
    if (!text) return tl::make_unexpected(inventory_unavailable(std::move(text).error()));
    home = std::move(*text);
  }
  auto state_text = inventory::inventory_path_text(state_directory);
  if (!state_text) return tl::make_unexpected(inventory_unavailable(std::move(state_text).error()));

  const auto local = platform::known_folder(machine, platform::KnownFolder::LocalAppData);
  if (not_unicode(local)) return non_unicode_error();
  // Unlike the profile, this folder is required, since the per-user default below is built from
  // it.
  if (!local) return errors::fail(unavailable_error("", "The current user's programs folder is unavailable."));
  std::string programs = *local;
  if (programs.empty() || programs.back() != '\\') programs += '\\';
  programs += "Programs";
  auto programs_text = inventory::inventory_path_text(std::string_view(programs));
  if (!programs_text) return tl::make_unexpected(inventory_unavailable(std::move(programs_text).error()));

  PlanningContext context;
  // The actor is copied here and again for tarball_root, so the move into context.actor has to
  // stay after both.
  context.defaults.push_back({std::move(*programs_text), ScopeInput::user(actor), PackageKind::PortableZip});
  if (auto program_files = read_windows_install_defaults(host.registry)) {
    context.defaults.push_back({std::move(*program_files), ScopeInput::machine(), PackageKind::Msi});
  }
  context.context_revision = random_token(host.random, 32);
  context.captured_sandbox = running_in_flatpak(machine);
  context.accepted_kinds = {PackageKind::Msi, PackageKind::PortableZip};
  context.tarball_root = ScopedFolder{std::move(*state_text), ScopeInput::user(actor)};
  context.actor = std::move(actor);
  context.home = std::move(home);
  context.os = Os::Windows;
  context.arch = arch;
  context.settings = std::move(settings);
  context.settings_revision = std::move(settings_revision);
  context.inventory = std::move(*inventory);
  context.installed_apps = std::move(installed_apps);
  return context;
}

}  // namespace orvane::planning

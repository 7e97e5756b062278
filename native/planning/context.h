#pragma once
// The planning facts of this computer and account, gathered once per review preparation:
// the owned inventory, the acting account, the default install folders, the accepted
// package kinds and the settings copy with its revision.

#include <optional>
#include <set>
#include <string>

#include "native/catalog/backend_settings.h"
#include "native/errors/request_error.h"
#include "native/core/expected.h"
#include "native/core/random.h"
#include "native/planning/plan_records.h"
#include "platform/machine.h"
#include "platform/registry.h"

namespace orvane::planning {

inline constexpr std::string_view kOwnedInventoryFile = "owned-inventory-v1.json";

// Inside a Flatpak sandbox (FLATPAK_ID set, or the sandbox's info file present).
bool running_in_flatpak(const platform::Machine& machine);

// HKLM (64-bit view) ...\CurrentVersion "ProgramFilesDir": REG_SZ only, even length up to
// 65,536 bytes, one final NUL unit dropped, unpaired surrogates refused. None on any failure.
std::optional<std::string> read_windows_install_defaults(const platform::Registry& registry);

// The WindowsSid principal of the account the machine runs as.
tl::expected<PrincipalInput, errors::RequestError> current_account_sid(const platform::Machine& machine);

struct PlanningHost {
  const platform::Machine& machine;
  const platform::Registry& registry;
  RandomSource random;
};

tl::expected<PlanningContext, errors::RequestError> discover_owned_installations(
    const PlanningHost& host, std::string_view state_directory, Os os, Arch arch, catalog::BackendSettings settings,
    std::string settings_revision, std::set<std::string> installed_apps);

}  // namespace orvane::planning

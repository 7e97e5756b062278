#pragma once
// Verdicts on the machine after (or before) Windows Installer ran: is the product
// registered exactly as the manager would own it, did an install, update, repair or
// uninstall do what it should (and which ownership follows), does the installed executable
// carry the selected version, did a failed run leave the folder and the executable as they
// were, and are the registrations as they were. All read-only; every handle is closed on
// every path.

#include <optional>
#include <string>
#include <string_view>

#include "native/msi/msi_registry.h"
#include "native/msi/msi_verdict_inputs.h"
#include "platform/machine.h"
#include "platform/registry.h"

namespace orvane::msi {

inline constexpr std::string_view kNotRegisteredText = "The exact MSI product is not registered.";
inline constexpr std::string_view kRegistrationDiffersText =
    "MSI product, version, scope or destination differs from this owned operation.";
inline constexpr std::string_view kRemainsAfterUninstallText =
    "The owned MSI product remains registered after uninstall.";
inline constexpr std::string_view kRemovedRedirectedText =
    "The removed MSI destination was redirected; preserve ownership and recovery evidence.";
inline constexpr std::string_view kRemovedRootReplacedText =
    "The removed MSI root was replaced; preserve recovery evidence.";
inline constexpr std::string_view kExecutableRemainsText =
    "The owned MSI executable remains after uninstall. Restart if requested, then recheck the pending transaction.";
inline constexpr std::string_view kPreviousRemainsText =
    "The previous owned MSI product remains registered after replacement.";
inline constexpr std::string_view kDirectoryMissingText = "The MSI installation directory is missing.";
inline constexpr std::string_view kDirectoryOutsideText =
    "The installed MSI directory resolves outside its reviewed destination.";
inline constexpr std::string_view kExecutableSizeText = "Installed executable size differs from the selected MSI.";
inline constexpr std::string_view kInvalidApplicationPathText = "Invalid application path.";
inline constexpr std::string_view kExecutableVersionText =
    "Installed executable version differs from the selected MSI.";
inline constexpr std::string_view kRollbackRedirectedText = "The rollback destination was redirected.";
inline constexpr std::string_view kRollbackRootGoneText = "MSI rollback did not restore the owned installation root.";
inline constexpr std::string_view kRollbackRootChangedText = "MSI rollback changed the owned installation root.";
inline constexpr std::string_view kRollbackBytesText =
    "MSI rollback did not restore the pre-installation executable bytes. Keep the pending transaction and backups.";
inline constexpr std::string_view kLeftoverProductText =
    "An MSI product remains after an unsuccessful operation; keep recovery evidence.";

inline constexpr std::string_view kMsiAppId = "belmuth";
inline constexpr std::string_view kMsiProductNamespace = "MSI/Product";

// Where the checks look: the machine's disk and its registry.
struct MsiMachine {
  const platform::Machine& machine;
  const platform::Registry& registry;
};

Result<MsiRegistration> check_exact_msi_product_registered(std::optional<MsiRegistration> registration,
                                                           const Recipe& recipe, std::string_view folder);

// The new ownership after an install, update or repair; none after an uninstall.
Result<std::optional<Ownership>> verify_msi_outcome(const MsiMachine& at, const Intent& intent);
// Recovery proves a crashed run with the very same steps.
inline Result<std::optional<Ownership>> verify_msi_outcome_for_recovery(const MsiMachine& at, const Intent& intent) {
  return verify_msi_outcome(at, intent);
}

Result<void> check_installed_executable_version(const platform::Machine& machine, std::string_view path,
                                                std::string_view expected_version);
Result<void> verify_msi_rollback(const MsiMachine& at, const Intent& intent);
Result<void> check_msi_leftover_product(const MsiMachine& at, const Intent& intent);

// The comparison key of a recorded Windows path (absolute), or the inventory error's text.
Result<std::string> check_recorded_path(std::string_view text);

}  // namespace orvane::msi

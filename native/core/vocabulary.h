#pragma once
// The shared vocabulary of every subsystem: small enums whose order (the index stored in
// one byte) and written names are fixed by the stored formats.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

enum class Os : std::uint8_t { Windows, MacOs, Linux, FreeBsd };
enum class Arch : std::uint8_t { X64, X86, Arm64, Riscv64 };
enum class PackageKind : std::uint8_t { Msi, PortableZip, Dmg, AppImage, Deb, Rpm, ArchPkg, Flatpak, TarGz };
enum class PackageSystem : std::uint8_t { Msi, Deb, Rpm, Flatpak, ArchPkg };
enum class TransactionAction : std::uint8_t { Install, Update, Downgrade, Repair, Uninstall };
enum class OperationKind : std::uint8_t { Install, Update, Repair, Uninstall };

inline constexpr std::array<std::string_view, 4> kOsNames{"Windows", "MacOs", "Linux", "FreeBsd"};
inline constexpr std::array<std::string_view, 4> kArchNames{"X64", "X86", "Arm64", "Riscv64"};
inline constexpr std::array<std::string_view, 9> kPackageKindNames{
    "Msi", "PortableZip", "Dmg", "AppImage", "Deb", "Rpm", "ArchPkg", "Flatpak", "TarGz"};
inline constexpr std::array<std::string_view, 5> kPackageSystemNames{"Msi", "Deb", "Rpm", "Flatpak", "ArchPkg"};
inline constexpr std::array<std::string_view, 5> kTransactionActionNames{"Install", "Update", "Downgrade",
                                                                         "Repair", "Uninstall"};
inline constexpr std::array<std::string_view, 4> kOperationKindNames{"Install", "Update", "Repair", "Uninstall"};

// The written name of a variant.
std::string_view name_of(Os v);
std::string_view name_of(Arch v);
std::string_view name_of(PackageKind v);
std::string_view name_of(PackageSystem v);
std::string_view name_of(TransactionAction v);
std::string_view name_of(OperationKind v);

// Exact, case-sensitive lookups by written name.
std::optional<Os> os_from_name(std::string_view name);
std::optional<Arch> arch_from_name(std::string_view name);
std::optional<PackageKind> package_kind_from_name(std::string_view name);
std::optional<TransactionAction> transaction_action_from_name(std::string_view name);
std::optional<OperationKind> operation_kind_from_name(std::string_view name);

// Polled by long operations; true means stop.
using CancelCheck = std::function<bool()>;

// How one installer run ended. `Failed` carries the installer's exit code as a signed
// 32-bit value; the other outcomes carry nothing (exit_code is 0 for them).
struct TransactionOutcome {
  enum class Kind : std::uint8_t { Completed, Cancelled, Busy, RestartRequired, RestartInitiated, Failed, Interrupted };

  Kind kind = Kind::Completed;
  std::int32_t exit_code = 0;

  static TransactionOutcome completed() { return {Kind::Completed, 0}; }
  static TransactionOutcome cancelled() { return {Kind::Cancelled, 0}; }
  static TransactionOutcome busy() { return {Kind::Busy, 0}; }
  static TransactionOutcome restart_required() { return {Kind::RestartRequired, 0}; }
  static TransactionOutcome restart_initiated() { return {Kind::RestartInitiated, 0}; }
  static TransactionOutcome failed(std::int32_t code) { return {Kind::Failed, code}; }
  static TransactionOutcome interrupted() { return {Kind::Interrupted, 0}; }

  friend bool operator==(const TransactionOutcome&, const TransactionOutcome&) = default;
};

inline constexpr std::array<std::string_view, 7> kTransactionOutcomeNames{
    "Completed", "Cancelled", "Busy", "RestartRequired", "RestartInitiated", "Failed", "Interrupted"};

std::string_view name_of(TransactionOutcome::Kind v);
std::optional<TransactionOutcome::Kind> transaction_outcome_kind_from_name(std::string_view name);

// The outcome as messages show it: its name, and for `Failed` the code in parentheses
// ("Failed(1603)", "Failed(-1)").
std::string fmt_transaction_outcome(const TransactionOutcome& outcome);

}  // namespace orvane

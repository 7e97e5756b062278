#pragma once
// Starting a native installer: where msiexec lives, its command line byte for byte, the
// verbose log file it writes into, and the wait that turns the installer's exit code into a
// `TransactionOutcome`. An installer is never killed: a cancel request only changes the phase
// the user is shown while the process runs to its own end.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "native/core/vocabulary.h"
#include "native/msi/byte_source.h"
#include "native/transaction/state.h"
#include "platform/files.h"
#include "platform/machine.h"

namespace orvane::msi {

inline constexpr std::string_view kDestinationNotUnicodeText = "MSI destination is not Unicode.";
inline constexpr std::string_view kInvalidDestinationText = "Invalid MSI destination.";
inline constexpr std::string_view kLogLeafChangedText = "The owned MSI log leaf changed before launch.";

inline constexpr std::string_view kWaitPhase = "native-wait";
inline constexpr std::string_view kCancelPendingPhase = "native-cancel-pending";

// The three empty properties that keep the package's finish dialog from starting the app.
inline constexpr std::string_view kMsiPropertyTail =
    "AUTOLAUNCHAPP=\"\" LAUNCHAPPARGS=\"\" WIXUI_EXITDIALOGOPTIONALCHECKBOX=\"\"";
static_assert(kMsiPropertyTail.size() == 69);

inline constexpr std::uint32_t kCreateNoWindow = 0x08000000;
inline constexpr std::chrono::milliseconds kInstallerPollInterval{100};

struct CommandArgument {
  std::string text;
  bool raw = false;  // written verbatim; otherwise quoted by the command-line rules
  friend bool operator==(const CommandArgument&, const CommandArgument&) = default;
};

// A prepared installer command. Standard input, output and error go to the null device.
struct NativeCommand {
  std::string program;
  std::vector<CommandArgument> arguments;
  std::uint32_t creation_flags = kCreateNoWindow;

  // The program in quotes, then " " and each argument.
  std::string command_line() const;
};

// The system directory joined with "msiexec.exe".
Result<std::string> msiexec_path(const platform::Machine& machine);

// The package path is not used for an uninstall, which names the product instead.
Result<NativeCommand> msiexec_command(std::string_view msiexec, std::string_view package,
                                      std::string_view destination, std::string_view product_code,
                                      OperationKind action, std::string_view log_path);

// Creates the log file new beneath the state directory and returns a second handle on it,
// proved to be the same file; the caller holds it until the installer has ended.
Result<platform::FileHandle> create_msi_log_leaf(const platform::FileHandle& state_directory,
                                                 std::string_view name);

TransactionOutcome outcome_for_exit_code(std::int32_t code);

using InstallerSleep = std::function<void(std::chrono::milliseconds)>;

// Starts the installer and polls it every round until it ends, reporting "native-wait" (or
// "native-cancel-pending" once a cancel was asked) for the app before each sleep.
Result<TransactionOutcome> wait_native_installer(const platform::Machine& machine, const NativeCommand& command,
                                                 const CancelCheck& cancel,
                                                 const transaction::StatusCallback& progress,
                                                 const InstallerSleep& sleep = {});

}  // namespace orvane::msi

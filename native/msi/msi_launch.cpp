/*
 * Builds the msiexec command line, prepares the log file and runs the installer to its end. The
 * product code and destination are checked while the command is built, because the destination
 * later goes into the command line without escaping. The log file is created beforehand and its
 * returned handle stays open during the run. The wait loop then polls the process, reports a phase
 * each round and maps the exit code to an outcome.
 */
#include "native/msi/msi_launch.h"

#include <thread>

#include "native/core/try.h"
#include "native/core/utf8.h"
#include "native/msi/msi_guid.h"
#include "native/msi/msi_internal.h"
#include "native/msi/msi_verdicts.h"
#include "native/transaction/io_error.h"
#include "native/transaction/operations_fs.h"
#include "platform/command_line.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "platform/windows_path.h"

namespace orvane::msi {
namespace {


// INSTALLDIR is written raw, so nothing in it may end or escape its quotes: no quote, no
// control character, and no backslash right before the closing quote (which would make that
// quote a literal and pull the following arguments into the value).
Result<void> check_destination(std::string_view destination) {
  // Has to come first: the loop below dereferences each decoded character without testing it,
  // which needs valid UTF-8.
  if (!is_valid_utf8(destination)) return fail(kDestinationNotUnicodeText);
  auto parsed = platform::parse_windows_path(destination);
  if (!parsed || !parsed->is_absolute()) return fail(kInvalidDestinationText);
  if (destination.ends_with('\\')) return fail(kInvalidDestinationText);
  for (std::size_t at = 0; at < destination.size();) {
    const auto c = *decode_utf8(destination, at);
    // The test works on code points, not bytes, because the controls from U+0080 to U+009F take
    // two bytes in UTF-8; U+0085 is C2 85.
    if (c.code_point == U'"' || c.code_point < 0x20 || (c.code_point >= 0x7F && c.code_point <= 0x9F)) {
      return fail(kInvalidDestinationText);
    }
    at += c.length;
  }
  return {};
}

// Install and update both use "/i". In "/fav", "a" reinstalls all files and "v" runs from the
// source package and refreshes the cached copy.
std::string_view action_switch(OperationKind action) {
  switch (action) {
    case OperationKind::Uninstall: return "/x";
    case OperationKind::Repair: return "/fav";
    case OperationKind::Install:
    case OperationKind::Update: break;
  }
  return "/i";
}

}  // namespace

// Raw arguments skip quoting because msiexec expects quotes around a property's value, not around
// the whole NAME="value" pair. Their text must therefore be checked before it gets here.
std::string NativeCommand::command_line() const {
  std::string line = "\"" + program + "\"";
  for (const auto& argument : arguments) {
    line += ' ';
    line += argument.raw ? argument.text : platform::quote_argument(argument.text);
  }
  return line;
}

Result<std::string> msiexec_path(const platform::Machine& machine) {
  auto system = platform::known_folder(machine, platform::KnownFolder::System32);
  if (!system) return detail::fail_os(system.error());
  return platform::join_windows_path(*system, "msiexec.exe");
}

Result<NativeCommand> msiexec_command(std::string_view msiexec, std::string_view package,
                                      std::string_view destination, std::string_view product_code,
                                      OperationKind action, std::string_view log_path) {
  // The product code must be valid for each action, although only an uninstall puts it on the
  // command line, in its upper-case form.
  const std::string product = ORVANE_TRY(parse_msi_product_code(product_code));
  ORVANE_TRY_VOID(check_destination(destination));
  const auto normal = [](std::string_view text) { return CommandArgument{std::string(text), false}; };
  NativeCommand command;
  command.program = std::string(msiexec);
  // A destination of C:\Apps\One is written as INSTALLDIR="C:\Apps\One". Both property arguments
  // are raw because they carry their own quotes.
  command.arguments = {
      normal(action_switch(action)),
      normal(action == OperationKind::Uninstall ? std::string_view(product) : package),
      normal("/qb"),
      normal("/norestart"),
      normal("/L*V"),
      normal(log_path),
      CommandArgument{"INSTALLDIR=\"" + std::string(destination) + "\"", true},
      CommandArgument{std::string(kMsiPropertyTail), true},
  };
  return command;
}

Result<platform::FileHandle> create_msi_log_leaf(const platform::FileHandle& state_directory,
                                                 std::string_view name) {
  using transaction::confined_open;
  using transaction::ConfinedOpenRequest;
  const auto wrap = [](auto result) -> Result<typename decltype(result)::value_type> {
    if (!result) return detail::fail_os(result.error());
    return std::move(*result);
  };
  // Write sharing lets the installer write to the log while our handle is open. Delete sharing is
  // left out, so the file can't be deleted or renamed as long as a handle is held.
  constexpr std::uint32_t share = platform::file_share::read | platform::file_share::write;

  ConfinedOpenRequest create;
  create.read = true;
  create.write = true;
  // An existing file of this name makes the call fail instead of being reused.
  create.create_new = true;
  create.share_mode = share;
  platform::FileHandle created = ORVANE_TRY(wrap(confined_open(state_directory, name, create)));
  ORVANE_TRY_VOID(transaction::check_regular_file(created, 1));
  const transaction::Identity first = ORVANE_TRY(transaction::file_identity(created));
  if (auto flushed = created.flush(); !flushed) return detail::fail_os(flushed.error());

  ConfinedOpenRequest reopen;
  reopen.read = true;
  reopen.share_mode = share;
  // The first handle is still open here and closes only on return, so the file is held without a
  // gap. The new handle is read-only, and comparing identities shows that the name still leads to
  // the file just created.
  platform::FileHandle again = ORVANE_TRY(wrap(confined_open(state_directory, name, reopen)));
  const transaction::Identity second = ORVANE_TRY(transaction::file_identity(again));
  if (second != first) return fail(kLogLeafChangedText);
  ORVANE_TRY_VOID(transaction::check_regular_file(again, 1));
  return again;
}

// Both restart codes have outcomes of their own and don't count as failures. A code not listed
// keeps its number, so 1603 becomes failed(1603).
TransactionOutcome outcome_for_exit_code(std::int32_t code) {
  switch (code) {
    case 0: return TransactionOutcome::completed();
    case 1602: return TransactionOutcome::cancelled();
    case 1618: return TransactionOutcome::busy();
    case 3010: return TransactionOutcome::restart_required();
    case 1641: return TransactionOutcome::restart_initiated();
    default: return TransactionOutcome::failed(code);
  }
}

Result<TransactionOutcome> wait_native_installer(const platform::Machine& machine, const NativeCommand& command,
                                                 const CancelCheck& cancel,
                                                 const transaction::StatusCallback& progress,
                                                 const InstallerSleep& sleep) {
  platform::ProcessCommand start;
  start.program = command.program;
  start.command_line = command.command_line();
  auto process = platform::start_process(machine, start);
  if (!process) return detail::fail_os(process.error());
  while (true) {
    // A zero timeout only asks whether the process has ended. Asking before the progress report
    // means that no waiting phase is shown once the end has been seen.
    auto ended = process->wait(std::chrono::milliseconds(0));
    if (!ended) return detail::fail_os(ended.error());
    if (*ended) return outcome_for_exit_code(static_cast<std::int32_t>(**ended));
    // Asked again each round, so the phase follows the current answer; the loop itself goes on
    // until the process ends or the wait fails.
    const bool cancelling = cancel && cancel();
    if (progress) progress(kMsiAppId, cancelling ? kCancelPendingPhase : kWaitPhase);
    // A caller can supply its own sleep; otherwise the thread sleeps 100 ms, so the end of the
    // installer may be noticed about that much later.
    if (sleep) {
      sleep(kInstallerPollInterval);
    } else {
      std::this_thread::sleep_for(kInstallerPollInterval);
    }
  }
}

}  // namespace orvane::msi

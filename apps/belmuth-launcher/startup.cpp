#include "apps/belmuth-launcher/startup.h"

#include <fmt/format.h>

#include "apps/belmuth-launcher/logging.h"
#include "native/core/ascii_case.h"
#include "native/core/utf8.h"
#include "native/core/log.h"
#include "native/storage/file_helpers.h"
#include "platform/files.h"
#include "platform/windows_path.h"

namespace orvane::launcher {

std::pair<Os, Arch> detect_host_platform(const platform::Machine& machine) {
  auto value = machine.environment_variable("PROCESSOR_ARCHITEW6432");
  if (!value || !is_valid_utf8(*value)) value = machine.environment_variable("PROCESSOR_ARCHITECTURE");
  Arch arch = Arch::X64;
  if (value && is_valid_utf8(*value) && equals_ignoring_ascii_case(*value, "arm64")) arch = Arch::Arm64;
  return {Os::Windows, arch};
}

std::optional<SelfUpdateError> take_self_update_error(const platform::Machine& machine, const AppDirs& dirs) {
  // A logs folder that is a link is no logs folder of ours: nothing in it is read or removed.
  const auto folder = platform::stat_path(machine, logs_dir(dirs), false);
  if (!folder || folder->kind != platform::FileKind::Directory) return std::nullopt;
  const auto path = platform::join_windows_path(logs_dir(dirs), "self-update-error.txt");
  auto read = storage::read_file(machine, path, kSelfUpdateErrorLimit);
  if (!read) return std::nullopt;
  // A cut may split the last character; only what was read has to be UTF-8.
  std::string_view text = read->bytes;
  if (read->cut) text = drop_cut_utf8_tail(text);
  if (!is_valid_utf8(text)) return std::nullopt;
  (void)storage::remove_file(machine, path);  // a report that stays is shown again next time
  return SelfUpdateError{std::string(text), read->cut};
}

std::string self_update_error_text(const SelfUpdateError& error) {
  if (!error.cut) return error.text;
  return fmt::format("{} [cut after {} bytes]", error.text, kSelfUpdateErrorLimit);
}

void report_self_update_error(const platform::Machine& machine) {
  const auto dirs = app_dirs(machine);
  if (!dirs) return;
  if (const auto report = take_self_update_error(machine, *dirs)) {
    log::warn(kLauncherTarget, "the last self-update didn't install: {}", self_update_error_text(*report));
  }
}

tl::expected<AppDirs, std::string> resolve_backend_dirs(const platform::Machine& machine) {
  auto dirs = app_dirs(machine);
  if (dirs) return dirs;
  log::error(kBackendTarget, "{}; keeping files in the temporary folder", dirs.error());
  auto temporary = temporary_dirs(machine);
  if (!temporary) log::error(kBackendTarget, "{}", temporary.error());
  return temporary;
}

}  // namespace orvane::launcher

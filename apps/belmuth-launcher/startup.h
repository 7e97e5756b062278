#pragma once
// The two small helpers of start-up: the host platform for the backend, and the one-shot
// report a failed self-update leaves behind.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "apps/belmuth-launcher/launcher_dirs.h"
#include "native/core/vocabulary.h"
#include "platform/machine.h"

namespace orvane::launcher {

// Always Windows; Arm64 when the processor variable says "arm64" (any case), else X64. The
// variable of a 32-bit process on a 64-bit system (PROCESSOR_ARCHITEW6432) wins when present.
std::pair<Os, Arch> detect_host_platform(const platform::Machine& machine);

// The self-updater is another program: its report is read only up to this size.
inline constexpr std::size_t kSelfUpdateErrorLimit = 4096;

struct SelfUpdateError {
  std::string text;
  bool cut = false;  // the file was longer; `text` is its beginning
};

// "logs\self-update-error.txt" in the data folder: its text (then the file is deleted), or
// none when it can't be read as UTF-8 (the file then stays).
std::optional<SelfUpdateError> take_self_update_error(const platform::Machine& machine, const AppDirs& dirs);

// The message argument for the start-up warning: the text as read, with a note when cut.
std::string self_update_error_text(const SelfUpdateError& error);

// The start-up's self-update report (docs/startup.md): when the folders are found, logs "the last self-update didn't install: {}"
// for a report left behind (a folder error is passed over in silence).
void report_self_update_error(const platform::Machine& machine);

// The start-up's backend folders (docs/startup.md): without per-user folders it logs "{}; keeping
// files in the temporary folder" and uses "orvane" in the temporary folder.
tl::expected<AppDirs, std::string> resolve_backend_dirs(const platform::Machine& machine);

}  // namespace orvane::launcher

// The entry point: builds every long-lived object in a fixed order and hands over to the
// window run. Steps whose subsystems are not built yet are marked where they go; until the
// window run exists the process ends after the first backend events would have started.

#include <cstdio>
#include <string>
#include <vector>

#include "apps/belmuth-launcher/command_line.h"
#include "apps/belmuth-launcher/launcher_dirs.h"
#include "apps/belmuth-launcher/logging.h"
#include "apps/belmuth-launcher/startup.h"
#include "native/core/log.h"
#include "platform/error.h"
#include "platform/machine.h"

namespace launcher = orvane::launcher;
namespace olog = orvane::log;
namespace platform = orvane::platform;

int main(int argc, char** argv) {
  // 1-2. Logging first, so every later step's records are kept; the terminate handler is
  // installed even when the logger could not be.
  const auto sink = launcher::init_logging();

  // 3. Nothing else happens for the self-updater's hand-over.
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  if (launcher::wants_finish_update(args)) return 1;

  // 4. The locale probe and the link-handler probe start here (their threads work on their
  // own; nothing waits for them).

  // 5. "--version" wins over "--hidden", whatever their order.
  const auto command_line = launcher::read_command_line(args);
  if (command_line.print_version) {
    std::fputs(launcher::kVersionLine, stdout);
    std::fputc('\n', stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  [[maybe_unused]] const bool start_hidden = command_line.start_hidden;

  // The Windows services (folders, files, environment) of this machine.
  auto machine = platform::Machine::open();
  if (!machine) {
    olog::error(launcher::kLauncherTarget, "the Windows machine root is unavailable: {}",
               platform::os_error_text(machine.error()));
    return 1;
  }

  // 6. The single-instance check goes here: with the empty show-hook cell, it either learns
  // that a running instance took over (return 0) or keeps the show-request receiver.

  // 7. The log file, which also receives everything logged so far.
  if (sink) launcher::open_log_file(*sink, *machine);

  // 8. The report of a failed self-update, once.
  launcher::report_self_update_error(*machine);

  // 9. Wake plumbing: the wake channel (capacity 1), the UiWaker over its sender, and the
  // show-hook cell filled (if still empty) with a callback that wakes through it
  // (native/backend/wake.h).

  // 10. The settings file, for the tray-only loop.
  [[maybe_unused]] const auto settings_path = launcher::settings_file_path(*machine);

  // 11. The backend's folders, under the temporary folder when there is no per-user one.
  [[maybe_unused]] const auto backend_dirs = launcher::resolve_backend_dirs(*machine);

  // 12. The backend object, in this order: the WakeFn over the UiWaker; the shared state with
  // the empty event queue, the review store (16 reviews, 32 apps each, 900 s; 16 running
  // executions) and the install manifest from manifest_path(); the host platform; the
  // stale-download sweep flag; the HTTP client ("HTTPS unavailable: {}" at error level,
  // then no client and no release source), and the release source over a copy of the
  // client and release_cache_path().
  [[maybe_unused]] const auto host = launcher::detect_host_platform(*machine);

  // 13. The first events: publish the cached releases, then start installed-app detection.

  // 14-16 (the boxed backend, the App with the default settings, the ShellState and the
  // window run) follow with the window.
  return 0;
}

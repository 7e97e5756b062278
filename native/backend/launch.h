#pragma once
// Starting other programs: an installed app, the file manager showing a file, the file
// manager opening a link (with a fallback link). Every child is started detached, without a
// shell, with no window and its standard streams on the null device; a waiting thread per
// child collects it when it ends. Failures are one English sentence.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native/planning/context.h"

#include "native/backend/backend.h"
#include "platform/machine.h"
#include "platform/process.h"

namespace orvane::backend {

inline constexpr std::string_view kProcessLogTarget = "belmuth_launcher_native::process";

struct LaunchServices {
  platform::Machine machine;
  // Starts the waiting thread of each child; default: a detached thread.
  ThreadStarter start_thread;
  // The file manager and the sandbox's host-spawn tool, as programs to start.
  std::string file_manager = "explorer";
  std::string flatpak_spawn = "flatpak-spawn";
  // Default: running_in_flatpak on the machine.
  std::function<bool()> in_flatpak;
};

// True when FLATPAK_ID is set (to anything) or "/.flatpak-info" exists.
using planning::running_in_flatpak;

// Starts the prepared command; "couldn't start it ({})" with the system's text on failure.
// The child is left to a waiting thread; one that cannot start never ends this program.
std::optional<std::string> spawn_detached(const LaunchServices& services, const platform::ProcessCommand& command);

// The executable itself (through "flatpak-spawn --host" inside a sandbox) with the
// arguments, in the executable's folder.
std::optional<std::string> spawn_on_flatpak_host(const LaunchServices& services, std::string_view executable,
                                                 const std::vector<std::string>& arguments);

// True when `location` can name a program without any search: an absolute path that goes
// through no "." or ".." component.
bool is_launchable_location(std::string_view location);

// Starts the app's recorded executable: "{name} isn't where it was installed ({location})"
// when it is missing (or no absolute path), "Couldn't open {name}: {reason}" when it can't
// start.
std::optional<std::string> launch_installed_app(const LaunchServices& services, const catalog::CatalogApp& app,
                                                const InstalledApp& installation);

// The file manager's one argument: /select,"<path with \ separators>"; none for a path that
// is not UTF-8 or holds a double quote.
std::optional<std::string> reveal_argument(std::string_view path);

// Opens the folder with the file selected; "{path} isn't a usable path" or the start failure.
std::optional<std::string> reveal_in_explorer(const LaunchServices& services, std::string_view path);

// The file manager with the target (a path or a link) as its one argument.
std::optional<std::string> open_in_explorer(const LaunchServices& services, std::string_view target);

// On its own thread: the primary target, and the fallback only when the file manager for the
// primary could not be started.
void open_with_fallback(const LaunchServices& services, std::string primary, std::string fallback);

// The launch slot and the reveal slot of the backend (the reveal checks the location first:
// "it isn't a file on this computer").
void fill_launch_workers(BackendWorkers& workers, LaunchServices services);

}  // namespace orvane::backend

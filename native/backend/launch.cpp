/*
 * Builds the command lines for installed apps and the file manager and sends each through
 * spawn_detached, which starts the process and leaves the waiting to another thread. Throughout, a
 * returned string is the failure text and an empty optional means the process was started, not
 * that the program then did its work. The thread starter follows the same convention.
 * fill_launch_workers puts one shared copy of the services behind the backend's launch and reveal
 * slots.
 */
#include "native/backend/launch.h"

#include <memory>
#include <utility>

#include <fmt/format.h>

#include "native/core/log.h"
#include "native/core/utf8.h"
#include "platform/command_line.h"
#include "platform/files.h"
#include "platform/windows_path.h"

namespace orvane::backend {
namespace {

// The default is chosen at each call, so an unset start_thread is valid in any LaunchServices.
ThreadStarter starter_of(const LaunchServices& services) {
  return services.start_thread ? services.start_thread : detached_thread_starter();
}

bool in_flatpak(const LaunchServices& services) {
  return services.in_flatpak ? services.in_flatpak() : running_in_flatpak(services.machine);
}

}  // namespace

std::optional<std::string> spawn_detached(const LaunchServices& services, const platform::ProcessCommand& command) {
  auto started = platform::start_process(services.machine, command);
  if (!started) return fmt::format("couldn't start it ({})", platform::os_error_text(started.error()));
  // Shared between the waiting thread's closure and this function, because the child must still be
  // reachable here for detach() when the thread cannot start.
  auto child = std::make_shared<platform::Process>(std::move(*started));
  const auto failure = starter_of(services)("", [child] {
    // An exception that leaves a thread's function ends the whole program, so whatever wait()
    // throws stops here.
    try {
      (void)child->wait();  // the exit code is not looked at
    } catch (...) {
    }
  });
  if (failure) {
    // Without our waiting thread the platform layer collects the child as best it can; the
    // program itself goes on.
    log::warn(kProcessLogTarget, "couldn't start the waiting thread of a started program: {}", *failure);
    child->detach();
  }
  return std::nullopt;
}

// Inside the sandbox, "/x/app" with the argument "-a" becomes: flatpak-spawn --host /x/app -a.
// Outside it, the executable is the program itself. The working folder is the executable's own
// folder in both cases.
std::optional<std::string> spawn_on_flatpak_host(const LaunchServices& services, std::string_view executable,
                                                 const std::vector<std::string>& arguments) {
  platform::ProcessCommand command;
  std::vector<std::string> args;
  if (in_flatpak(services)) {
    command.program = services.flatpak_spawn;
    args.emplace_back("--host");
    args.emplace_back(executable);
  } else {
    command.program = std::string(executable);
  }
  // The caller's arguments come after the executable, so flatpak-spawn hands them on instead of
  // reading them as its own options.
  args.insert(args.end(), arguments.begin(), arguments.end());
  command.command_line = platform::build_command_line(command.program, args);
  command.working_folder = platform::windows_parent(executable);
  return spawn_detached(services, command);
}

// "C:\Apps\a.exe" passes; "a.exe", "Apps\a.exe" and "C:\Apps\..\a.exe" do not. Device paths are
// refused, and so is an absolute path with nothing after its root.
bool is_launchable_location(std::string_view location) {
  const auto parsed = platform::parse_windows_path(location);
  if (!parsed || !parsed->is_absolute() || parsed->prefix == platform::PathPrefix::Device) return false;
  for (const std::string& part : parsed->components) {
    if (part == "." || part == "..") return false;
  }
  return !parsed->components.empty();
}

std::optional<std::string> launch_installed_app(const LaunchServices& services, const catalog::CatalogApp& app,
                                                const InstalledApp& installation) {
  const std::string& location = installation.location;
  // A bare name or a relative path would be found through the working folder or a search
  // path, which is never what was installed.
  if (!is_launchable_location(location) || !platform::stat_path(services.machine, location, true)) {
    return fmt::format("{} isn't where it was installed ({})", app.name, location);
  }
  if (auto error = spawn_on_flatpak_host(services, location, {})) {
    // The inner failure text becomes the reason, as in "Couldn't open Name: couldn't start it
    // (...)".
    return fmt::format("Couldn't open {}: {}", app.name, *error);
  }
  return std::nullopt;
}

// A double quote is refused because it would end the quoted path early. For example, "C:/a
// b/c.txt" gives /select,"C:\a b\c.txt".
std::optional<std::string> reveal_argument(std::string_view path) {
  if (!is_valid_utf8(path) || path.find('"') != std::string_view::npos) return std::nullopt;
  std::string argument = "/select,\"";
  // Going byte by byte is enough for UTF-8, where the value of '/' never occurs inside a longer
  // character.
  for (char c : path) argument += c == '/' ? '\\' : c;
  argument += '"';
  return argument;
}

// The argument already has its own quotes around the path, so it is appended to the finished
// command line rather than passed as an argument to be quoted again.
std::optional<std::string> reveal_in_explorer(const LaunchServices& services, std::string_view path) {
  const auto argument = reveal_argument(path);
  if (!argument) return fmt::format("{} isn't a usable path", path);
  platform::ProcessCommand command;
  command.program = services.file_manager;
  // The argument goes on the command line exactly as built.
  command.command_line = platform::build_command_line(command.program, {}) + " " + *argument;
  return spawn_detached(services, command);
}

// Success means only that the file manager started; a target it cannot open is not noticed here.
std::optional<std::string> open_in_explorer(const LaunchServices& services, std::string_view target) {
  platform::ProcessCommand command;
  command.program = services.file_manager;
  command.command_line = platform::build_command_line(command.program, {std::string(target)});
  return spawn_detached(services, command);
}

void open_with_fallback(const LaunchServices& services, std::string primary, std::string fallback) {
  // Everything is captured by value, since the thread may still run after the caller has returned
  // and its strings are gone.
  auto body = [services, primary = std::move(primary), fallback = std::move(fallback)] {
    if (open_in_explorer(services, primary)) {
      log::warn(kProcessLogTarget, "couldn't open {}; falling back to {}", primary, fallback);
      (void)open_in_explorer(services, fallback);
    }
  };
  // The body is passed without being moved, so it can still be called here if the starter reports
  // a failure.
  if (starter_of(services)("", body)) body();  // no thread: open it here, the start is short
}

void fill_launch_workers(BackendWorkers& workers, LaunchServices services) {
  // Both slots hold this one constant copy, which lives as long as either of them.
  auto shared = std::make_shared<const LaunchServices>(std::move(services));
  workers.launch_installed_app = [shared](const catalog::CatalogApp& app, const InstalledApp& installation) {
    return launch_installed_app(*shared, app, installation);
  };
  workers.reveal_location = [shared](const std::string& location) -> std::optional<std::string> {
    if (!platform::stat_path(shared->machine, location, true)) return std::string("it isn't a file on this computer");
    return reveal_in_explorer(*shared, location);
  };
}

}  // namespace orvane::backend

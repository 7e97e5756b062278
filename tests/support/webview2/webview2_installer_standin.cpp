// Stands in for Microsoft's WebView2 runtime installer (tests copy it into a fixture bundle as
// MicrosoftEdgeWebView2RuntimeInstallerX64.exe). It accepts exactly the two arguments
// "/silent" "/install" (anything else: 1639), appends its command line to
// <machine root>/webview2-installer-standin.log, installs a runtime and exits.
// The scenario file <machine root>/webview2-installer-standin.scenario (lines "<key> [<value>]")
// bends a run:
//   place machine|user   where the runtime goes: "pv" in the 32-bit machine view and the
//                        executable under ProgramFilesDir (x86) (default), or the current
//                        user's key and LocalAppData
//   version <text>       the runtime's version (default 156.0.4314.42)
//   pv <text>            "pv" as written, instead of the version (malformed, 0.0.0.0, ...)
//   nothing              installs nothing
//   exit <code>          the exit code (default 0), or "no-channel": ends without reporting
//                        a 32-bit code
// The executable is an x64 image with the runtime's version strings; its catalogue signer is
// Microsoft.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/command_line.h"
#include "platform/known_folders.h"
#include "platform/machine.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "tests/support/webview2/webview2_fixtures.h"

using namespace orvane;
using namespace orvane::platform;

namespace {

constexpr std::uint32_t kInvalidCommandLine = 1639;
constexpr std::string_view kClientKey =
    "SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

std::map<std::string, std::string> read_scenario(const Machine& machine) {
  std::map<std::string, std::string> out;
  std::ifstream in(machine.root() / "webview2-installer-standin.scenario");
  std::string line;
  while (std::getline(in, line)) {
    const auto space = line.find(' ');
    out[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
  }
  return out;
}

std::string value_or(const std::map<std::string, std::string>& scenario, const std::string& key, std::string fallback) {
  auto it = scenario.find(key);
  return it == scenario.end() ? fallback : it->second;
}

int install(const Machine& machine, const std::map<std::string, std::string>& scenario) {
  const bool user = value_or(scenario, "place", "machine") == "user";
  const std::string version = value_or(scenario, "version", "156.0.4314.42");
  Registry registry(machine);
  std::string base;
  if (user) {
    auto local = known_folder(machine, KnownFolder::LocalAppData);
    if (!local) return 4;
    base = *local;
  } else {
    auto key = registry.open_key(RegistryRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                                 RegistryView::View64);
    if (!key) return 4;
    auto folder = key->read_string("ProgramFilesDir (x86)");
    if (!folder) return 4;
    base = *folder;
  }
  test::webview2::write_runtime(machine, base, version, test::webview2::runtime_image(version));
  auto key = registry.create_key(user ? RegistryRoot::CurrentUser : RegistryRoot::LocalMachine, kClientKey,
                                 user ? RegistryView::Default : RegistryView::View32);
  if (!key || !key->set_string("pv", value_or(scenario, "pv", version))) return 4;
  return 0;
}

}  // namespace

int main() {
  auto machine = Machine::open();  // the parent's machine, through ORVANE_MACHINE_ROOT
  if (!machine) return 3;
  const std::string line = current_command_line();
  {
    std::ofstream log(machine->root() / "webview2-installer-standin.log", std::ios::binary | std::ios::app);
    log << line << '\n';
  }
  const auto args = split_command_line(line);
  if (args.size() != 3 || args[1] != "/silent" || args[2] != "/install") exit_process(kInvalidCommandLine);
  const auto scenario = read_scenario(*machine);
  if (!scenario.contains("nothing")) {
    if (const int failed = install(*machine, scenario); failed != 0) return failed;
  }
  const std::string exit = value_or(scenario, "exit", "0");
  if (exit == "no-channel") return 0;
  exit_process(static_cast<std::uint32_t>(std::stoul(exit)));
}

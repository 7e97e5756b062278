// Stands in for msiexec.exe (tests copy it to C:\Windows\System32\msiexec.exe). It appends
// its exact command line and the SHA-256 of the package it read to
// C:\Windows\Temp\msiexec-standin.log, refuses any line but the installer's own form with
// 1639, and for /i installs what the package's tables say: the one file of FileSize bytes
// under INSTALLDIR, the Uninstall key (64-bit machine view), the UpgradeCodes entry, the
// current user's Registry rows and its verbose log.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "native/core/sha256.h"
#include "native/msi/msi_guid.h"
#include "native/msi/msi_metadata.h"
#include "platform/command_line.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/process.h"
#include "platform/registry.h"

using namespace orvane;
using namespace orvane::platform;

namespace {

constexpr std::uint32_t kInvalidCommandLine = 1639;
constexpr std::uint32_t kInstallFailure = 1603;

std::ofstream call_log(const Machine& machine) {
  auto folder = *machine.to_host_path("C:\\Windows\\Temp");
  std::filesystem::create_directories(folder);
  return std::ofstream(folder / "msiexec-standin.log", std::ios::binary | std::ios::app);
}

const std::string* text(const msi::MsiRow& row, const std::string& column) {
  auto it = row.find(column);
  return it == row.end() ? nullptr : std::get_if<std::string>(&it->second);
}

// Formatted registry text: "#n" is a DWORD; [NAME] takes the property's value.
RegistryValue formatted(const std::string& value, const std::map<std::string, std::string>& properties) {
  if (value.size() > 1 && value[0] == '#' && value[1] != '#') return RegistryValue::dword(std::stoul(value.substr(1)));
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto close = value.find(']', i);
    if (value[i] == '[' && close != std::string::npos) {
      auto it = properties.find(value.substr(i + 1, close - i - 1));
      if (it != properties.end()) out += it->second;
      i = close;
    } else {
      out += value[i];
    }
  }
  return RegistryValue::string(out);
}

std::uint32_t install(const Machine& machine, std::ofstream& log, const std::string& package_path,
                      const std::string& log_path, const std::string& destination) {
  auto file = open_path(machine, package_path, OpenOptions{});
  if (!file) return log << "error: " << file.error().message << '\n', kInstallFailure;
  Sha256 digest;
  std::vector<std::uint8_t> buffer(65536);
  while (true) {
    auto n = file->read(buffer);
    if (!n || *n == 0) break;
    digest.update(std::span<const std::uint8_t>(buffer.data(), *n));
  }
  log << "sha256: " << digest.finish_hex() << '\n';
  auto metadata = msi::read_msi_metadata(*file, {});
  if (!metadata) return log << "error: " << metadata.error() << '\n', kInstallFailure;

  auto properties = metadata->properties;
  properties["INSTALLDIR"] = destination.ends_with('\\') ? destination : destination + "\\";
  const auto product = *msi::parse_msi_product_code(properties["ProductCode"]);
  Registry registry(machine);
  bool wrote_all = true;
  const auto keep = [&](const orvane::platform::Result<void>& written) { wrote_all = wrote_all && written.has_value(); };

  const auto& files = metadata->tables["File"];
  if (files.size() != 1) return kInstallFailure;
  std::string name = *text(files[0], "FileName");
  name = name.substr(name.rfind('|') == std::string::npos ? 0 : name.rfind('|') + 1);
  const auto size = std::get<std::int32_t>(files[0].at("FileSize"));
  auto folder = *machine.to_host_path(destination);
  std::filesystem::create_directories(folder);
  std::ofstream(folder / name, std::ios::binary) << std::string(static_cast<std::size_t>(size), '\x4D');

  auto uninstall = registry.create_key(RegistryRoot::LocalMachine,
                                       "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + product,
                                       RegistryView::View64);
  if (!uninstall) return kInstallFailure;
  keep(uninstall->set_dword("WindowsInstaller", 1));
  keep(uninstall->set_string("DisplayName", properties["ProductName"]));
  keep(uninstall->set_string("DisplayVersion", properties["ProductVersion"]));
  keep(uninstall->set_string("InstallLocation", properties["INSTALLDIR"]));
  if (properties.contains("Manufacturer")) keep(uninstall->set_string("Publisher", properties["Manufacturer"]));

  auto upgrade = registry.create_key(RegistryRoot::LocalMachine,
                                     "SOFTWARE\\Classes\\Installer\\UpgradeCodes\\" +
                                         *msi::pack_msi_guid(properties["UpgradeCode"]),
                                     RegistryView::View64);
  if (!upgrade) return kInstallFailure;
  keep(upgrade->set_string(*msi::pack_msi_guid(product), ""));

  for (const auto& row : metadata->tables["Registry"]) {
    if (row.at("Root") != msi::MsiCell(1)) continue;
    auto key = registry.create_key(RegistryRoot::CurrentUser, *text(row, "Key"));
    if (!key) return kInstallFailure;
    const auto* value_name = text(row, "Name");
    const auto* value = text(row, "Value");
    keep(key->set_value(value_name ? *value_name : "", formatted(value ? *value : "", properties)));
  }

  if (!wrote_all) return kInstallFailure;

  std::ofstream(*machine.to_host_path(log_path), std::ios::binary | std::ios::trunc)
      << "=== Verbose logging started ===\n"
      << "MSI (s): Product: " << properties["ProductName"] << " -- Installation completed successfully.\n"
      << "=== Verbose logging stopped ===\n";
  return 0;
}

}  // namespace

int main() {
  auto machine = Machine::open();  // the parent's machine, through ORVANE_MACHINE_ROOT
  if (!machine) return 3;
  const std::string line = current_command_line();
  auto log = call_log(*machine);
  log << "line: " << line << '\n';
  const auto args = split_command_line(line);
  // The only form accepted: the program in quotes, /i <package> /qb /norestart /L*V <log>,
  // then the raw INSTALLDIR="<folder>" and the three empty properties.
  if (args.size() != 11 || args[1] != "/i" || !args[7].starts_with("INSTALLDIR=")) {
    log.flush();
    exit_process(kInvalidCommandLine);
  }
  const std::string destination = args[7].substr(11);
  const std::string expected = "\"" + args[0] + "\" /i " + quote_argument(args[2]) + " /qb /norestart /L*V " +
                               quote_argument(args[6]) + " INSTALLDIR=\"" + destination +
                               "\" AUTOLAUNCHAPP=\"\" LAUNCHAPPARGS=\"\" WIXUI_EXITDIALOGOPTIONALCHECKBOX=\"\"";
  if (line != expected) {
    log.flush();
    exit_process(kInvalidCommandLine);
  }
  const auto code = install(*machine, log, args[2], args[6], destination);
  log.flush();
  exit_process(code);
}

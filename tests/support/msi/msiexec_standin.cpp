// Stands in for msiexec.exe (tests copy it to C:\Windows\System32\msiexec.exe). It appends
// its exact command line (and, when it reads a package, the package's SHA-256) to
// C:\Windows\Temp\msiexec-standin.log and refuses any line but the installer's own three
// forms with 1639:
//   /i <package>  installs what the package's tables say: the one file of FileSize bytes under
//                 INSTALLDIR (a PE image whose version resource carries ProductVersion), the
//                 Uninstall key (64-bit machine view), InstallProperties with LocalPackage (a
//                 copy of the package under C:\Windows\Installer), the UpgradeCodes entry, the
//                 current user's Registry rows and its verbose log;
//   /fav <package> does the same again (the executable is rewritten as a new file);
//   /x <product>  removes what /i wrote, reading the cached LocalPackage.
// The scenario file <machine root>/msiexec-standin.scenario (lines "<key> [<value>]") bends
// a run: "exit <code>" (signed, default 0) or "exit no-channel" (ends without reporting a
// 32-bit code: the parent sees status 0); a failing code rolls everything back (nothing is
// changed) unless "leave-product"; "register-32" also registers the product in the 32-bit
// view; "display-version <text>"; "product-version <text>" (the executable's resource);
// "leave-after-uninstall executable|folder" (/x leaves the file, or an empty folder of its
// name); "replace-folder" (the install folder is moved aside and made anew first); "edit-file"
// (the executable's last byte is changed after it is written); "wait-for <Windows path>" (the
// run waits until that file exists, at most a minute, before it does anything);
// "try-write-package" (/i and /fav: logs "package write: <code>", the system error code of
// opening the package for writing while the caller holds it, 0 when it opened).
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "native/core/sha256.h"
#include "native/msi/msi_guid.h"
#include "native/msi/msi_metadata.h"
#include "platform/command_line.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "tests/support/pe/pe_builder.h"

using namespace orvane;
using namespace orvane::platform;

namespace {

constexpr std::uint32_t kInvalidCommandLine = 1639;
constexpr std::uint32_t kInstallFailure = 1603;
constexpr std::uint32_t kUnknownProduct = 1605;
const std::string kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const std::string kProducts = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Products\\";
const std::string kUpgradeCodes = "SOFTWARE\\Classes\\Installer\\UpgradeCodes\\";

using Scenario = std::map<std::string, std::string>;

Scenario read_scenario(const Machine& machine) {
  Scenario out;
  std::ifstream in(machine.root() / "msiexec-standin.scenario");
  std::string line;
  while (std::getline(in, line)) {
    const auto space = line.find(' ');
    out[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
  }
  return out;
}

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

struct Package {
  msi::MsiMetadata metadata;
  std::string executable;  // the long file name
  std::int32_t size = 0;
};

std::optional<Package> read_package(const Machine& machine, std::ofstream& log, const std::string& path,
                                    bool log_digest) {
  auto file = open_path(machine, path, OpenOptions{});
  if (!file) return log << "error: " << file.error().message << '\n', std::nullopt;
  Sha256 digest;
  std::vector<std::uint8_t> buffer(65536);
  while (true) {
    auto n = file->read(buffer);
    if (!n || *n == 0) break;
    digest.update(std::span<const std::uint8_t>(buffer.data(), *n));
  }
  if (log_digest) log << "sha256: " << digest.finish_hex() << '\n';
  auto metadata = msi::read_msi_metadata(*file, {});
  if (!metadata) return log << "error: " << metadata.error() << '\n', std::nullopt;
  const auto& files = metadata->tables["File"];
  if (files.size() != 1) return std::nullopt;
  Package out{std::move(*metadata), *text(files[0], "FileName"), std::get<std::int32_t>(files[0].at("FileSize"))};
  if (const auto bar = out.executable.rfind('|'); bar != std::string::npos)
    out.executable = out.executable.substr(bar + 1);
  return out;
}

void write_executable(const std::filesystem::path& file, const std::string& version, std::int32_t size, bool edit) {
  auto bytes = test::pe::build_pe(test::pe::product_version_spec(version), static_cast<std::uint64_t>(size)).bytes;
  if (edit) bytes.back() ^= 0x5A;
  auto temp = file;
  temp += ".standin-tmp";
  std::ofstream(temp, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  std::filesystem::rename(temp, file);  // a new file, as a reinstall writes it
}

std::uint32_t install(const Machine& machine, const Scenario& scenario, std::ofstream& log,
                      const std::string& package_path, const std::string& log_path, const std::string& destination) {
  auto package = read_package(machine, log, package_path, true);
  if (!package) return kInstallFailure;
  if (scenario.contains("try-write-package")) {
    OpenOptions writer;
    writer.write = true;
    writer.share_mode = file_share::read | file_share::write | file_share::del;
    const auto opened = open_path(machine, package_path, writer);
    log << "package write: " << (opened ? 0 : opened.error().code) << '\n';
  }
  auto properties = package->metadata.properties;
  properties["INSTALLDIR"] = destination.ends_with('\\') ? destination : destination + "\\";
  const auto product = *msi::parse_msi_product_code(properties["ProductCode"]);
  const auto packed = *msi::pack_msi_guid(product);
  Registry registry(machine);
  bool wrote_all = true;
  const auto keep = [&](const orvane::platform::Result<void>& written) { wrote_all = wrote_all && written.has_value(); };

  auto folder = *machine.to_host_path(destination);
  if (scenario.contains("replace-folder")) {
    // Moved aside rather than removed, so that the new folder cannot get the old one's file id.
    auto aside = folder;
    aside += ".standin-replaced";
    std::filesystem::remove_all(aside);
    std::filesystem::rename(folder, aside);
  }
  std::filesystem::create_directories(folder);
  const auto version =
      scenario.contains("product-version") ? scenario.at("product-version") : properties["ProductVersion"];
  write_executable(folder / package->executable, version, package->size, scenario.contains("edit-file"));

  const std::string cached = "C:\\Windows\\Installer\\" + packed + ".msi";
  std::filesystem::create_directories(machine.to_host_path(cached)->parent_path());
  // Removed first: mingw's copy_file takes two files of one drive for the same file (Windows
  // gives it no inode numbers) and will not overwrite.
  std::filesystem::remove(*machine.to_host_path(cached));
  std::filesystem::copy_file(*machine.to_host_path(package_path), *machine.to_host_path(cached));

  std::vector<RegistryView> views{RegistryView::View64};
  if (scenario.contains("register-32")) views.push_back(RegistryView::View32);
  for (auto view : views) {
    auto uninstall = registry.create_key(RegistryRoot::LocalMachine, kUninstall + product, view);
    if (!uninstall) return kInstallFailure;
    keep(uninstall->set_dword("WindowsInstaller", 1));
    keep(uninstall->set_string("DisplayName", properties["ProductName"]));
    keep(uninstall->set_string("DisplayVersion", scenario.contains("display-version") ? scenario.at("display-version")
                                                                                 : properties["ProductVersion"]));
    keep(uninstall->set_string("InstallLocation", properties["INSTALLDIR"]));
    if (properties.contains("Manufacturer")) keep(uninstall->set_string("Publisher", properties["Manufacturer"]));
  }
  auto install_properties =
      registry.create_key(RegistryRoot::LocalMachine, kProducts + packed + "\\InstallProperties", RegistryView::View64);
  if (!install_properties) return kInstallFailure;
  keep(install_properties->set_string("LocalPackage", cached));

  auto upgrade = registry.create_key(
      RegistryRoot::LocalMachine, kUpgradeCodes + *msi::pack_msi_guid(properties["UpgradeCode"]), RegistryView::View64);
  if (!upgrade) return kInstallFailure;
  keep(upgrade->set_string(packed, ""));

  for (const auto& row : package->metadata.tables["Registry"]) {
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

std::uint32_t uninstall(const Machine& machine, const Scenario& scenario, std::ofstream& log,
                        const std::string& product_text, const std::string& destination) {
  const auto product = msi::parse_msi_product_code(product_text);
  if (!product) return kInvalidCommandLine;
  const auto packed = *msi::pack_msi_guid(*product);
  Registry registry(machine);
  auto properties =
      registry.open_key(RegistryRoot::LocalMachine, kProducts + packed + "\\InstallProperties", RegistryView::View64);
  if (!properties) return kUnknownProduct;
  const auto cached = properties->read_string("LocalPackage");
  if (!cached) return kUnknownProduct;
  auto package = read_package(machine, log, *cached, false);
  if (!package) return kInstallFailure;

  const auto folder = *machine.to_host_path(destination);
  const auto executable = folder / package->executable;
  const auto leave = scenario.contains("leave-after-uninstall") ? scenario.at("leave-after-uninstall") : "";
  if (leave != "executable") std::filesystem::remove(executable);
  if (leave == "folder") std::filesystem::create_directory(executable);
  std::error_code ignored;
  std::filesystem::remove(folder, ignored);  // only when empty

  for (auto view : {RegistryView::View64, RegistryView::View32}) {
    (void)registry.delete_tree(RegistryRoot::LocalMachine, kUninstall + *product, view);
  }
  (void)registry.delete_tree(RegistryRoot::LocalMachine, kProducts + packed, RegistryView::View64);
  const auto upgrade_path = kUpgradeCodes + *msi::pack_msi_guid(package->metadata.properties["UpgradeCode"]);
  if (auto upgrade = registry.open_key(RegistryRoot::LocalMachine, upgrade_path, RegistryView::View64)) {
    (void)upgrade->delete_value(packed);
    if (upgrade->values() && upgrade->values()->empty()) {
      (void)registry.delete_key(RegistryRoot::LocalMachine, upgrade_path, RegistryView::View64);
    }
  }
  for (const auto& row : package->metadata.tables["Registry"]) {
    if (row.at("Root") == msi::MsiCell(1)) (void)registry.delete_tree(RegistryRoot::CurrentUser, *text(row, "Key"));
  }
  std::filesystem::remove(*machine.to_host_path(*cached), ignored);
  return 0;
}

bool succeeded(std::uint32_t code) { return code == 0 || code == 3010 || code == 1641; }

int run() {
  auto machine = Machine::open();  // the parent's machine, through ORVANE_MACHINE_ROOT
  if (!machine) return 3;
  const std::string line = current_command_line();
  auto log = call_log(*machine);
  log << "line: " << line << '\n';
  const auto args = split_command_line(line);
  // The only forms accepted: the program in quotes, /i <package>, /fav <package> or
  // /x <ProductCode>, then /qb /norestart /L*V <log>, the raw INSTALLDIR="<folder>" and the
  // three empty properties.
  if (args.size() != 11 || (args[1] != "/i" && args[1] != "/fav" && args[1] != "/x") ||
      !args[7].starts_with("INSTALLDIR=")) {
    log.flush();
    exit_process(kInvalidCommandLine);
  }
  const std::string destination = args[7].substr(11);
  const std::string expected = "\"" + args[0] + "\" " + args[1] + " " + quote_argument(args[2]) +
                               " /qb /norestart /L*V " + quote_argument(args[6]) + " INSTALLDIR=\"" + destination +
                               "\" AUTOLAUNCHAPP=\"\" LAUNCHAPPARGS=\"\" WIXUI_EXITDIALOGOPTIONALCHECKBOX=\"\"";
  if (line != expected) {
    log.flush();
    exit_process(kInvalidCommandLine);
  }
  const auto scenario = read_scenario(*machine);
  if (scenario.contains("wait-for")) {
    const auto gate = machine->to_host_path(scenario.at("wait-for"));
    for (int round = 0; gate && round < 6000 && !std::filesystem::exists(*gate); ++round) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  std::uint32_t code = 0;
  const bool no_channel = scenario.contains("exit") && scenario.at("exit") == "no-channel";
  if (scenario.contains("exit") && !no_channel) code = static_cast<std::uint32_t>(std::stol(scenario.at("exit")));
  if (succeeded(code) || scenario.contains("leave-product")) {
    const auto done = args[1] == "/x" ? uninstall(*machine, scenario, log, args[2], destination)
                                      : install(*machine, scenario, log, args[2], args[6], destination);
    if (done != 0) code = done;
  }
  log.flush();
  if (no_channel) return 0;
  exit_process(code);
}

}  // namespace

// A failure of the stand-in itself is logged and ends the run as a failed install, never as
// an abort whose code would read as the installer's.
int main() {
  try {
    return run();
  } catch (const std::exception& e) {
    if (auto machine = Machine::open()) call_log(*machine) << "exception: " << e.what() << '\n';
    exit_process(kInstallFailure);
  }
}

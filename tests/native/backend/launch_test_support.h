#pragma once
// Launching and revealing with a recording stand-in program (a Windows program in the Windows
// build) on a machine of the test's own. The waiting thread runs inline, so every started
// child has ended when the call returns.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "native/backend/launch.h"
#include "native/catalog/catalog.h"
#include "tests/support/test_support.h"

namespace orvane::backend::test {

inline constexpr std::string_view kLumivarExe = "C:\\Apps\\Lumivar\\lumivar.exe";

// How the stand-in was started once, as it recorded it.
struct Start {
  std::string cwd;
  std::string line;
  std::vector<std::string> args;
  bool operator==(const Start&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Start& s) {
  out << "{cwd=" << s.cwd << " line=" << s.line;
  for (const auto& a : s.args) out << " arg=" << a;
  return out << "}";
}

struct Launching : ::testing::Test {
  orvane::test::TempDir dir;
  platform::Machine machine = *platform::Machine::open({.root = dir.path(), .user_name = std::string("tester")});
  LaunchServices services{machine};
  const catalog::CatalogApp& lumivar = *catalog::catalog_entry("lumivar");
  int reaper_refusals = 0;

  Launching() {
    services.start_thread = [](const std::string&, std::function<void()> body) -> std::optional<std::string> {
      body();
      return std::nullopt;
    };
    services.in_flatpak = [] { return false; };
    install(kLumivarExe);
  }
  // Puts the stand-in at a Windows path; answers its host path.
  std::filesystem::path install(std::string_view windows_path) {
    const std::filesystem::path host = *machine.to_host_path(windows_path);
    std::filesystem::create_directories(host.parent_path());
    // Removed first: mingw's copy_file takes two files of one drive for the same file and will
    // not overwrite.
    std::filesystem::remove(host);
    std::filesystem::copy_file(ORVANE_RECORD_STANDIN, host);
    return host;
  }
  // The stand-in as a tool of the machine (C:\Tools\<name>); answers its Windows path.
  std::string tool(std::string_view name) {
    const std::string path = "C:\\Tools\\" + std::string(name);
    install(path);
    return path;
  }
  // Every start the stand-in at `windows_path` recorded, oldest first.
  std::vector<Start> starts(std::string_view windows_path) {
    const std::filesystem::path file(machine.to_host_path(windows_path)->string() + ".record");
    std::vector<Start> out;
    if (!std::filesystem::exists(file)) return out;
    std::istringstream in(orvane::test::read_file(file));
    Start current;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("cwd=", 0) == 0) current.cwd = line.substr(4);
      if (line.rfind("line=", 0) == 0) current.line = line.substr(5);
      if (line.rfind("arg=", 0) == 0) current.args.push_back(line.substr(4));
      if (line == "end") out.push_back(std::exchange(current, Start{}));
    }
    return out;
  }
  // The host folder of a Windows folder, as a started program sees its working folder.
  std::string host_folder(std::string_view windows_path) { return machine.to_host_path(windows_path)->string(); }
  InstalledApp at(std::string location, std::uint8_t kind = kInstalledOwned) {
    return InstalledApp{std::move(location), std::nullopt, std::nullopt, kind};
  }
};

}  // namespace orvane::backend::test

#pragma once
// A private simulated machine for the launcher's tests: its root in a temporary folder, with a
// fake executable folder in its drive C: (a Windows name on both systems; on Windows the real
// drive outside a test machine's drive_c has none).

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/machine.h"
#include "tests/support/test_support.h"

namespace orvane::launcher::testing_support {

struct TestMachine {
  test::TempDir temp;
  std::filesystem::path exe_dir = temp.path() / "machine" / "drive_c" / "Programs" / "Orvane";
  std::optional<platform::Machine> machine;

  explicit TestMachine(platform::MachineOptions options = {}) {
    std::filesystem::create_directories(exe_dir);
    test::write_file(exe_dir / "orvane", "");
    options.root = temp.path() / "machine";
    options.user_name = "tester";
    options.executable = exe_dir / "orvane";
    auto opened = platform::Machine::open(std::move(options));
    if (!opened) ADD_FAILURE() << "machine: " << opened.error().message;
    machine.emplace(std::move(*opened));
  }
  const platform::Machine& operator*() const { return *machine; }
  const platform::Machine* operator->() const { return &*machine; }

  // Host path of a Windows name on this machine.
  std::filesystem::path host(const std::string& windows_path) const {
    auto path = machine->to_host_path(windows_path);
    if (!path) ADD_FAILURE() << "no host path for " << windows_path;
    return path ? *path : std::filesystem::path();
  }
  std::string windows(const std::filesystem::path& host_path) const {
    auto path = machine->to_windows_path(host_path);
    if (!path) ADD_FAILURE() << "no Windows name for " << host_path;
    return path ? *path : std::string();
  }
  std::filesystem::path local_app_data() const { return host("C:\\Users\\tester\\AppData\\Local"); }
};

}  // namespace orvane::launcher::testing_support

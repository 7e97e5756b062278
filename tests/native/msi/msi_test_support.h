#pragma once
// Shared pieces of the MSI tests: the golden package built once, held handles on packages,
// and cases that run again in a process of their own.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "native/msi/msi_metadata.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "tests/support/msi/msi_tables.h"
#include "tests/support/test_support.h"

namespace orvane::test::msi {

// A machine and a folder for the packages of one test binary.
struct MsiWorld {
  TempDir temp;
  std::optional<platform::Machine> machine;
  std::filesystem::path packages;  // the folder of the packages, on the machine's drive C:
  std::filesystem::path golden;  // the package msibuild built
  std::string golden_error;      // msibuild's complaint, empty when it built

  static MsiWorld& get();
  platform::FileHandle open(const std::filesystem::path& host) const;
  std::filesystem::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
  // Writes the bytes and reads them through a held handle.
  orvane::Result<orvane::msi::MsiMetadata> read(const std::vector<std::uint8_t>& bytes,
                                                const CancelCheck& cancel = {}) const;
  orvane::msi::MsiMetadata golden_metadata() const;
};

// Runs this test executable again on `machine` (through platform's start_process, as the
// product starts its children) for the one case `test` ("Suite.DISABLED_Name": such cases run
// only when asked for), with `variables` added to its environment; returns its exit code. A
// case that ends its process early (std::_Exit) is how the crash tests stop in the middle.
std::uint32_t run_case_in_child(const platform::Machine& machine, const std::string& test,
                                const std::vector<std::pair<std::string, std::string>>& variables);
// A variable the parent gave this process; none outside such a run.
std::optional<std::string> child_variable(const std::string& name);

// The error of a result, empty when it holds a value.
template <class T>
std::string error_of(const orvane::Result<T>& r) {
  return r ? "" : r.error().message();
}

}  // namespace orvane::test::msi

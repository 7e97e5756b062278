#pragma once
// Shared pieces of the MSI tests: the golden package built once, held handles on packages.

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
  std::filesystem::path golden;  // the package msibuild built
  std::string golden_error;      // msibuild's complaint, empty when it built

  static MsiWorld& get();
  platform::FileHandle open(const std::filesystem::path& host) const;
  std::filesystem::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
  // Writes the bytes and reads them through a held handle.
  orvane::msi::MsiResult<orvane::msi::MsiMetadata> read(const std::vector<std::uint8_t>& bytes,
                                                        const CancelCheck& cancel = {}) const;
  orvane::msi::MsiMetadata golden_metadata() const;
};

}  // namespace orvane::test::msi

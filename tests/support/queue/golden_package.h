#pragma once
// The golden installer package of the tests that take it through the queue and the backend,
// built by msibuild (msitools; in the Windows build, with the build: msi_tables.h). Built once
// per test binary.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/msi/msi_tables.h"
#include "tests/support/test_support.h"

namespace orvane::test::msi {

inline const std::string& golden_package_bytes() {
  static const std::string bytes = [] {
    const TempDir folder;
    const std::filesystem::path path = folder.path() / "golden.msi";
    EXPECT_EQ(build_with_msibuild(golden_package(), path.string()), "");
    return std::filesystem::exists(path) ? read_file(path) : std::string();
  }();
  return bytes;
}

}  // namespace orvane::test::msi

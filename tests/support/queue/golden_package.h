#pragma once
// The golden installer package of the tests that take it through the queue and the backend:
// built by msibuild (msitools) in the Linux build; in the Windows build, whose tests have no
// msibuild, written by our own writer from the same table description. Built once per test
// binary.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/msi/msi_tables.h"
#include "tests/support/msi/msi_writer.h"
#include "tests/support/test_support.h"

namespace orvane::test::msi {

inline const std::string& golden_package_bytes() {
  static const std::string bytes = [] {
#ifdef _WIN32
    const auto image = write_msi_package(golden_package());
    return std::string(image.bytes.begin(), image.bytes.end());
#else
    const TempDir folder;
    const std::filesystem::path path = folder.path() / "golden.msi";
    EXPECT_EQ(build_with_msibuild(golden_package(), path.string()), "");
    return std::filesystem::exists(path) ? read_file(path) : std::string();
#endif
  }();
  return bytes;
}

}  // namespace orvane::test::msi

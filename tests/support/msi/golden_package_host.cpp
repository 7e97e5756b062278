// Built with the build machine's own compiler for the Windows build, whose tests cannot start
// msitools: builds the golden package and the other packages of build_time_packages() with
// msibuild exactly as the Linux tests do, and keeps msiinfo's export of each of the golden
// package's tables beside them, the oracle of golden_package_test.
// Usage: golden_package_host <folder>  (writes the packages and golden-<table>.idt there)
#include <cstdio>
#include <filesystem>

#include "tests/support/msi/msi_tables.cpp"
#include "tests/support/run_program_posix.cpp"
#include "tests/support/test_support.cpp"

int main(int argc, char** argv) {
  using namespace orvane::test;
  if (argc != 2) return std::fputs("usage: golden_package_host <folder>\n", stderr), 2;
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  for (const auto& built : msi::build_time_packages()) {
    const auto path = folder / built.file;
    std::filesystem::remove(path);
    if (const auto complaint = msi::build_with_msibuild(built.description, path.string()); !complaint.empty()) {
      return std::fprintf(stderr, "%s: %s\n", built.file.c_str(), complaint.c_str()), 1;
    }
  }
  const auto package = folder / "golden.msi";
  for (const auto& table : msi::golden_package().tables) {
    const auto exported = run_program("/usr/bin/msiinfo", {"export", package.string(), table.name});
    if (exported.exit_code != 0) return std::fprintf(stderr, "msiinfo export %s: %s\n", table.name.c_str(), exported.err.c_str()), 1;
    write_file(folder / ("golden-" + table.name + ".idt"), exported.out);
  }
  return 0;
}

// Built with the build machine's own compiler for the Windows build, whose tests cannot start
// msitools: builds the golden package with msibuild exactly as the Linux tests do, and keeps
// msiinfo's export of each of its tables beside it, the oracle of golden_package_test.
// Usage: golden_package_host <folder>  (writes golden.msi and golden-<table>.idt there)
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
  const auto package = folder / "golden.msi";
  std::filesystem::remove(package);
  if (const auto complaint = msi::build_with_msibuild(msi::golden_package(), package.string()); !complaint.empty()) {
    return std::fprintf(stderr, "%s\n", complaint.c_str()), 1;
  }
  for (const auto& table : msi::golden_package().tables) {
    const auto exported = run_program("/usr/bin/msiinfo", {"export", package.string(), table.name});
    if (exported.exit_code != 0) return std::fprintf(stderr, "msiinfo export %s: %s\n", table.name.c_str(), exported.err.c_str()), 1;
    write_file(folder / ("golden-" + table.name + ".idt"), exported.out);
  }
  return 0;
}

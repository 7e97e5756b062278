// The package reader on any bytes, through a held handle: no crash or hang; an accepted
// package is within every bound, and the internal limit text never comes out.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "native/msi/msi_metadata.h"
#include "native/msi/msi_recipe.h"
#include "platform/files.h"
#include "platform/machine.h"

namespace {

using namespace orvane;

// Aborts so that the fuzzer records the input as a crash; unlike assert, it also works in builds
// that define NDEBUG.
void check(bool ok) {
  if (!ok) std::abort();
}

// host and windows name the same file: the input is written through the first and opened through
// the second.
struct World {
  std::optional<platform::Machine> machine;
  std::string host;
  std::string windows;
};

// Built on the first call and reused for all later inputs, so setting up the machine is paid for
// once per process.
World& world() {
  static World w = [] {
    World x;
    // The process id keeps fuzzers running side by side from overwriting each other's package.
    const std::string base = "/tmp/orvane-fuzz-msi-" + std::to_string(::getpid());
    platform::MachineOptions options;
    options.root = base + "/windows";
    options.user_name = "fuzz";
    x.machine = *platform::Machine::open(options);
    // On the machine's drive C:, which has a Windows name on both systems.
    x.host = (x.machine->drive_c() / "package.msi").string();
    x.windows = "C:\\package.msi";
    return x;
  }();
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& w = world();
  {
    // The enclosing block closes the stream, which flushes the bytes before the file is opened for
    // reading.
    std::ofstream out(w.host, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto file = platform::open_path(*w.machine, w.windows, platform::OpenOptions{});
  check(file.has_value());
  auto result = msi::read_msi_metadata(*file, {});
  if (!result) {
    // A refusal is fine, but its message must not be the internal limit text.
    check(result.error().message() != msi::kMsiLimitText);
    return 0;
  }
  std::size_t total = 0;
  for (const auto& table : msi::msi_table_list()) {
    auto it = result->tables.find(std::string(table.table));
    // An accepted package may lack a listed table.
    if (it == result->tables.end()) continue;
    check(it->second.size() <= msi::msi_bounds::table_rows);
    for (const auto& row : it->second) {
      check(row.size() == table.columns.size());
      for (const auto& [name, cell] : row) {
        if (const auto* t = std::get_if<std::string>(&cell)) {
          check(t->size() <= msi::msi_bounds::text_cell);
          // Summed over all tables, because the total bound applies to the package and not to a
          // single cell.
          total += t->size();
        }
      }
    }
  }
  check(total <= msi::msi_bounds::text_total);
  // A fixed identity is enough: the recipe step is run on the accepted package and its result is
  // discarded.
  inventory::ArtifactIdentityInput asset;
  asset.repo = "quorvale/belmuth";
  asset.tag = "belmuth-3.0.7";
  (void)msi::derive_msi_recipe(*result, asset);
  return 0;
}

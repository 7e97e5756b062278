// The golden package, built by msitools from the one table description, read through a held
// handle; msiinfo is the independent oracle for the rows and their order.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "native/msi/msi_recipe.h"
#include "tests/native/msi/msi_test_support.h"

namespace orvane::test::msi {
namespace {

using orvane::msi::MsiCell;
using orvane::msi::MsiNull;

std::string render(const MsiCell& cell) {
  if (std::holds_alternative<MsiNull>(cell)) return "";
  if (const auto* n = std::get_if<std::int32_t>(&cell)) return std::to_string(*n);
  return std::get<std::string>(cell);
}

std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, sep)) out.push_back(field);
  if (!line.empty() && line.back() == sep) out.push_back("");
  return out;
}

// msiinfo's export of one table of the golden package: run now on Linux; the Windows build's
// tests start no program of the build machine, so there it was made with the build.
std::string msiinfo_export(const std::filesystem::path& package, std::string_view table) {
#ifdef ORVANE_GOLDEN_PACKAGE_DIR
  (void)package;
  return read_file(std::filesystem::path(ORVANE_GOLDEN_PACKAGE_DIR) / ("golden-" + std::string(table) + ".idt"));
#else
  auto exported = run_program("/usr/bin/msiinfo", {"export", package.string(), std::string(table)});
  EXPECT_EQ(exported.exit_code, 0) << exported.err;
  return exported.out;
#endif
}

TEST(GoldenPackage, ReadsThroughAHeldHandleToItsRecipe) {
  auto& world = MsiWorld::get();
  ASSERT_EQ(world.golden_error, "");
  const auto metadata = world.golden_metadata();
  EXPECT_EQ(metadata.architecture, "x64");
  EXPECT_EQ(metadata.properties.at("ProductCode"), kGoldenProductCode);
  EXPECT_EQ(metadata.tables.size(), 14u);
  auto recipe = orvane::msi::derive_msi_recipe(metadata, golden_asset());
  ASSERT_TRUE(recipe.has_value()) << recipe.error();
  EXPECT_EQ(*recipe, golden_recipe());
}

TEST(GoldenPackage, RowsAndTheirOrderMatchMsiinfo) {
  auto& world = MsiWorld::get();
  ASSERT_EQ(world.golden_error, "");
  const auto metadata = world.golden_metadata();
  for (const auto& table : orvane::msi::msi_table_list()) {
    SCOPED_TRACE(std::string(table.table));
    std::vector<std::string> lines;
    std::istringstream in(msiinfo_export(world.golden, table.table));
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    ASSERT_GE(lines.size(), 3u);
    const auto names = split(lines[0], '\t');
    const auto& rows = metadata.tables.at(std::string(table.table));
    ASSERT_EQ(rows.size(), lines.size() - 3);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const auto values = split(lines[r + 3], '\t');
      ASSERT_EQ(values.size(), names.size());
      EXPECT_EQ(rows[r].size(), table.columns.size());
      for (const auto column : table.columns) {
        const auto at = std::find(names.begin(), names.end(), column) - names.begin();
        ASSERT_LT(static_cast<std::size_t>(at), names.size()) << column;
        EXPECT_EQ(render(rows[r].at(std::string(column))), values[at]) << column << " row " << r;
      }
    }
  }
}

}  // namespace
}  // namespace orvane::test::msi

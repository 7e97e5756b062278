#pragma once
// One description of MSI tables that feeds both msibuild (the golden package) and our own
// writer (hostile packages), and the golden package's layout with the Recipe it must read to.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "native/inventory/artifact.h"
#include "native/msi/msi_recipe.h"

namespace orvane::test::msi {

enum class ColumnKind { String, Short, Long, Binary };

struct ColumnSpec {
  std::string name;
  ColumnKind kind = ColumnKind::String;
  int size = 72;  // string length (0: unlimited)
  bool nullable = false;
  bool key = false;
  bool localizable = false;
  // The type word _Columns stores for this column.
  std::uint16_t type() const;
  // The column's definition in msibuild's SQL.
  std::string sql() const;
};

using CellSpec = std::variant<std::monostate, std::int32_t, std::string>;
using RowSpec = std::vector<CellSpec>;

struct TableSpec {
  std::string name;
  std::vector<ColumnSpec> columns;
  std::vector<RowSpec> rows;

  std::string create_sql() const;
  std::string insert_sql(const RowSpec& row) const;
  // Index of a column by name (aborts the test when there is none).
  std::size_t column(const std::string& name) const;
};

struct PackageSpec {
  std::string template_text = "x64;1033";
  std::vector<TableSpec> tables;
  TableSpec& table(const std::string& name);
  const TableSpec* find(const std::string& name) const;
  // Sets `column` of the first row whose first column is `key`.
  void set(const std::string& table, const std::string& key, const std::string& column, CellSpec value);
};

inline constexpr std::string_view kGoldenProductCode = "{3f2504e0-4f89-41d3-9a0c-0305e82c3301}";
inline constexpr std::string_view kGoldenComponentPath = "{9B1E7C0D-5A4F-4E2B-8C3D-1F0A2B3C4D5E}";
inline constexpr std::int32_t kGoldenExecutableBytes = 48'213;

// The one supported layout, as WiX would build it for release 3.0.7.
PackageSpec golden_package();
orvane::msi::Recipe golden_recipe();
inventory::ArtifactIdentityInput golden_asset();
// The golden layout under the UpgradeCode of another product family.
PackageSpec foreign_family_package();

struct BuiltPackage {
  std::string file;  // its name in the build's package folder
  PackageSpec description;
};
// The packages msibuild makes with the Windows build (golden_package_host.cpp).
std::vector<BuiltPackage> build_time_packages();

// Builds `spec` with msibuild at `path` (one option per call). Returns msibuild's complaint,
// empty on success. The Windows build's tests cannot start msibuild: there the package of a
// description of build_time_packages() is copied from what the build made, and any other
// description is refused with a complaint.
std::string build_with_msibuild(const PackageSpec& spec, const std::string& path);

}  // namespace orvane::test::msi

#pragma once
// Our reader of Windows Installer databases over a compound file: the package kind (from the
// root storage's class id), the summary information's template, the string pool, the table
// catalog (_Tables, _Columns) and column queries of stored tables.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "native/msi/compound_file.h"

namespace orvane::msi {

enum class MsiPackageKind { Database, Patch, Transform };

// Class ids of the root storage, as stored (GUID fields little-endian).
inline constexpr std::array<std::uint8_t, 16> kClsidInstallerDatabase{0x84, 0x10, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                                      0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
inline constexpr std::array<std::uint8_t, 16> kClsidPatch{0x86, 0x10, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                          0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
inline constexpr std::array<std::uint8_t, 16> kClsidTransform{0x82, 0x10, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                              0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// The summary information stream's name: U+0005 then "SummaryInformation".
inline constexpr std::string_view kSummaryInformationName = "\x05SummaryInformation";

// Column types as _Columns stores them: the low byte is the size; 0x0C00 picks the category.
namespace column_type {
inline constexpr std::uint16_t size_mask = 0x00FF;
inline constexpr std::uint16_t category_mask = 0x0C00;
inline constexpr std::uint16_t long_integer = 0x0000;
inline constexpr std::uint16_t short_integer = 0x0400;
inline constexpr std::uint16_t binary = 0x0800;
inline constexpr std::uint16_t string = 0x0C00;
}  // namespace column_type

struct MsiValue {
  enum class Kind { Null, Integer, Text, Binary };
  Kind kind = Kind::Null;
  std::int32_t integer = 0;
  std::string text;
};

class MsiDatabase {
 public:
  // Opens the compound file and reads the catalog. A patch or transform is opened only far
  // enough to report its kind.
  static Result<MsiDatabase> open(MsiByteSource& source);

  MsiPackageKind kind() const { return kind_; }
  // The summary template's text before its first ";", when the template is a text.
  const std::optional<std::string>& architecture() const { return architecture_; }
  bool has_table(std::string_view name) const { return tables_.contains(std::string(name)); }
  // Every stored row of `table`, one value per requested column in the requested order.
  Result<std::vector<std::vector<MsiValue>>> query(std::string_view table,
                                                   std::span<const std::string_view> columns);

 private:
  struct Column {
    std::string name;
    std::uint16_t type = 0;
  };
  explicit MsiDatabase(CompoundFile file) : file_(std::move(file)) {}
  Result<std::string> pool_string(std::uint32_t id) const;

  CompoundFile file_;
  MsiPackageKind kind_ = MsiPackageKind::Database;
  std::optional<std::string> architecture_;
  bool utf8_pool_ = false;
  std::size_t reference_width_ = 2;
  std::vector<std::uint8_t> string_data_;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> strings_;  // offset, length; id 1 first
  std::set<std::string> tables_;
  std::map<std::string, std::vector<Column>> columns_;
};

// Windows-1252 bytes (code pages other than UTF-8) as UTF-8.
std::string windows1252_to_utf8(std::string_view bytes);

}  // namespace orvane::msi

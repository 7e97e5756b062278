#pragma once
// A small reader of TrueType / OpenType files and collections: faces, tables and names.
// Every read is bounds-checked; a file that doesn't parse reads as having no such face.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::ui::theme {

class SfntFace {
 public:
  // Face `index` of a font file or collection ("ttcf"); none when it isn't a readable face.
  static std::optional<SfntFace> open(std::span<const std::uint8_t> file, int index);
  std::optional<std::span<const std::uint8_t>> table(std::string_view tag) const;
  // Every name-table string with this name id, any platform and language, as UTF-8.
  std::vector<std::string> names(std::uint16_t name_id) const;

 private:
  std::span<const std::uint8_t> file_;
  std::size_t directory_ = 0;
  std::uint16_t tables_ = 0;
};

}  // namespace orvane::ui::theme

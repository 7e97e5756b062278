/*
 * Answers property and lowercase queries from generated tables. `record` maps a code point to its
 * table record, from which the property functions read a category or flag. `full_lowercase` uses
 * the same record, either adding its delta or, when flagged, searching a separate list of longer
 * mappings.
 */
#include "native/core/unicode.h"

#include <algorithm>
#include <iterator>

// Generated into the build tree (native/core/CMakeLists.txt).
#include "unicode_tables.inc"

namespace orvane {
namespace {

namespace t = unicode_tables;

static_assert(t::final_sigma_capital == capital_sigma && t::final_sigma_small == final_small_sigma);

constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr t::Record kBeyond{0, static_cast<std::uint8_t>(GeneralCategory::Cn), 0};

const t::Record& record(char32_t c) {
  if (c > kLastCodePoint) return kBeyond;
  // The high bits select a block, the low bits a place within it. With a shift of 8, for example,
  // U+0130 would use index entry 1 and offset 0x30.
  const std::size_t block = t::block_index[c >> t::block_shift];
  const std::size_t in_block = c & ((char32_t{1} << t::block_shift) - 1);
  return t::records[t::block_records[(block << t::block_shift) + in_block]];
}

}  // namespace

GeneralCategory general_category(char32_t c) { return static_cast<GeneralCategory>(record(c).category); }
bool is_grapheme_extend(char32_t c) { return (record(c).flags & t::flag_grapheme_extend) != 0; }
bool is_cased(char32_t c) { return (record(c).flags & t::flag_cased) != 0; }
bool is_case_ignorable(char32_t c) { return (record(c).flags & t::flag_case_ignorable) != 0; }

Lowercase full_lowercase(char32_t c) {
  const t::Record& r = record(c);
  Lowercase out;
  if (r.flags & t::flag_special_lowercase) {
    // The result is dereferenced without an end check: each flagged code point needs an entry, and
    // the list must be sorted by code_point.
    const auto* found = std::lower_bound(std::begin(t::special_lowercase), std::end(t::special_lowercase), c,
                                         [](const t::SpecialLowercase& s, char32_t v) { return s.code_point < v; });
    for (const char32_t m : found->mapping) {
      if (m != 0) out.code_points[out.size++] = m;
    }
    return out;
  }
  // Signed arithmetic lets a delta be negative; zero returns the code point itself.
  out.code_points[0] = static_cast<char32_t>(static_cast<std::int64_t>(c) + r.lowercase_delta);
  out.size = 1;
  return out;
}

std::string_view unicode_tables_version() { return t::version; }

}  // namespace orvane

/*
 * Composes the message texts for JSON errors and the number and string formatting they rest on.
 * The type and value builders pass a Found through describe, which hands doubles to format_double
 * and strings to debug_quote, while the unknown-name builders list the permitted names through
 * one_of. Every builder ends in custom_error, so a new error has no position, and text() adds one
 * only after line has been set.
 */
#include "native/json/error.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "native/core/utf8.h"

namespace orvane::json {

std::string Error::text() const {
  if (line == 0) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

// std::to_chars supplies the shortest digits that round-trip; the rest only rearranges them,
// moving the decimal point without any further rounding.
std::string format_double(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Ample room: the shortest scientific form of a double takes at most 24 characters, which is why
  // the result code is not examined.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  // The sign is set aside first so that the digit count below covers digits alone. Negative zero
  // keeps its sign and comes out as -0.0.
  if (!sci.empty() && sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  // sci is d[.ddd]e(+|-)xx
  std::string digits;
  std::size_t e_at = sci.find('e');
  for (std::size_t i = 0; i < e_at; ++i) {
    if (sci[i] != '.') digits.push_back(sci[i]);
  }
  int exp10 = 0;
  // std::from_chars accepts a minus but not a plus, so a plus is stepped over while a minus is
  // left in place to be parsed.
  std::from_chars(sci.data() + e_at + (sci[e_at + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp10);
  const long length = static_cast<long>(digits.size());
  // For 1234.5 the digits are 12345 and exp10 is 3, so length is 5, k is -1 and kk, the number of
  // digits before the point, is 4.
  const long k = exp10 - (length - 1);  // value = digits * 10^k
  const long kk = length + k;           // 10^(kk-1) <= value < 10^kk
  // Whole numbers: 1500 has digits 15 and k 2, so two zeros are appended, giving 1500.0. At 1e16
  // kk is 17 and the exponent form takes over.
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(kk - length), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    // Here k is negative, so there are more digits than kk and the fraction is never empty: 12345
    // with kk 4 becomes 1234.5.
    out.append(digits, 0, static_cast<std::size_t>(kk));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    // Small fractions: 0.00015 has kk -3, hence three zeros after the point. The last power of ten
    // written this way is 1e-5, as 0.00001; 1e-6 has kk -5 and falls through.
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else if (length == 1) {
    // A lone digit gets no point: 1e300, not 1.0e300.
    out += digits;
    out += fmt::format("e{}", kk - 1);
  } else {
    // The exponent counts from the first digit: 1.5e-7 has kk -6, and kk - 1 restores -7.
    out.push_back(digits[0]);
    out.push_back('.');
    out.append(digits, 1);
    out += fmt::format("e{}", kk - 1);
  }
  return out;
}

namespace {

// Both ends are inclusive.
struct Range {
  char32_t lo, hi;
};

// Characters a message shows as \u{x}: controls, format and separator characters, private
// use, non-characters and the common combining marks. A compact approximation of the
// printable set; it only decides how a name looks inside an error message.
constexpr Range kEscaped[] = {
    {0x0000, 0x001F}, {0x007F, 0x009F}, {0x00A0, 0x00A0}, {0x00AD, 0x00AD}, {0x0300, 0x036F},
    {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2}, {0x05C4, 0x05C5},
    {0x05C7, 0x05C7}, {0x0600, 0x0605}, {0x0610, 0x061A}, {0x061C, 0x061C}, {0x064B, 0x065F},
    {0x0670, 0x0670}, {0x06D6, 0x06DD}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED},
    {0x070F, 0x070F}, {0x0900, 0x0902}, {0x093A, 0x093A}, {0x093C, 0x093C}, {0x0941, 0x0948},
    {0x094D, 0x094D}, {0x0951, 0x0957}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E},
    {0x1680, 0x1680}, {0x180E, 0x180E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x2000, 0x200F},
    {0x2028, 0x202F}, {0x205F, 0x206F}, {0x20D0, 0x20FF}, {0x3000, 0x3000}, {0x302A, 0x302F},
    {0x3099, 0x309A}, {0xD800, 0xDFFF}, {0xE000, 0xF8FF}, {0xFDD0, 0xFDEF}, {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xFFF0, 0xFFFB}, {0xFFFE, 0xFFFF}, {0x1D173, 0x1D17A},
    {0xE0000, 0xE0FFF}, {0xF0000, 0x10FFFF},
};

// The early exit relies on kEscaped being sorted and free of overlaps; an entry out of order could
// be missed. The letter A leaves at the second range, since 0x41 is below 0x7F.
bool shown_escaped(char32_t c) {
  if ((c & 0xFFFF) >= 0xFFFE) return true;  // the last two code points of every plane
  for (const auto& r : kEscaped) {
    if (c < r.lo) return false;
    if (c <= r.hi) return true;
  }
  return false;
}

}  // namespace

std::string debug_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    const auto dec = decode_utf8(text, i);
    if (!dec) {  // not UTF-8: show the byte itself
      // Just one byte is consumed, so decoding resumes at the very next byte and valid text after
      // a bad byte is still shown: 0xFF becomes \xff.
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    const char32_t c = dec->code_point;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default:
        if (shown_escaped(c)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
          out.append(text.substr(i, dec->length));
        }
    }
    i += dec->length;
  }
  out.push_back('"');
  return out;
}

std::string describe(const Found& f) {
  switch (f.kind) {
    case Found::Kind::Null: return "null";
    case Found::Kind::Bool: return f.b ? "boolean `true`" : "boolean `false`";
    case Found::Kind::Unsigned: return fmt::format("integer `{}`", f.u);
    case Found::Kind::Signed: return fmt::format("integer `{}`", f.i);
    // The fraction kept by format_double tells a float from an integer in the message: 1.0 against
    // 1.
    case Found::Kind::Float: return fmt::format("floating point `{}`", format_double(f.f));
    case Found::Kind::String: return "string " + debug_quote(f.s);
    case Found::Kind::Sequence: return "sequence";
    case Found::Kind::Map: return "map";
  }
  // Each enumerator returns above, so this serves only a kind outside the enumeration.
  return "map";
}

// An empty list would yield a bare "one of ", so callers deal with that case themselves.
std::string one_of(std::span<const std::string_view> names) {
  std::string out;
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

Error custom_error(std::string message) { return Error{std::move(message), 0, 0}; }

Error invalid_type(const Found& found, std::string_view expected) {
  return custom_error(fmt::format("invalid type: {}, expected {}", describe(found), expected));
}

Error invalid_value(const Found& found, std::string_view expected) {
  return custom_error(fmt::format("invalid value: {}, expected {}", describe(found), expected));
}

Error invalid_length(std::uint64_t length, std::string_view expected) {
  return custom_error(fmt::format("invalid length {}, expected {}", length, expected));
}

Error unknown_field(std::string_view name, std::span<const std::string_view> expected) {
  if (expected.empty()) return custom_error(fmt::format("unknown field `{}`, there are no fields", name));
  return custom_error(fmt::format("unknown field `{}`, expected {}", name, one_of(expected)));
}

Error unknown_variant(std::string_view name, std::span<const std::string_view> expected) {
  if (expected.empty()) return custom_error(fmt::format("unknown variant `{}`, there are no variants", name));
  return custom_error(fmt::format("unknown variant `{}`, expected {}", name, one_of(expected)));
}

Error missing_field(std::string_view name) { return custom_error(fmt::format("missing field `{}`", name)); }

Error duplicate_field(std::string_view name) { return custom_error(fmt::format("duplicate field `{}`", name)); }

// Zero takes the plural: "0 elements in sequence".
std::string elements_in_sequence(std::uint64_t count) {
  if (count == 1) return "1 element in sequence";
  return fmt::format("{} elements in sequence", count);
}

}  // namespace orvane::json

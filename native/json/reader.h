#pragma once
// The strict JSON text reader: a byte position over one document and the lexical steps
// every text reader is built from (whitespace, strings with checked UTF-8 and decoded
// escapes, exact 64-bit integers, literals, the punctuation of arrays and objects, a
// nesting guard), each failing with the exact syntax message and the line and column of
// the byte it names. Record readers, the value tree, buffered content, the bounded reader
// and the tagged-record key reader are all built on it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "native/json/error.h"

namespace orvane::json {

// Nesting guard of the text reader: the 128th open bracket or brace fails.
inline constexpr std::uint32_t kDefaultDepthLimit = 128;

// A JSON number as the literal classifies it: an integer that fits u64, a negative integer
// that fits i64, else a double (fractions, exponents, wider integers and -0).
struct Number {
  enum class Kind : std::uint8_t { U64, I64, F64 };
  Kind kind = Kind::U64;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;

  static Number of_u64(std::uint64_t v) { Number n; n.kind = Kind::U64; n.u = v; return n; }
  static Number of_i64(std::int64_t v) { Number n; n.kind = Kind::I64; n.i = v; return n; }
  static Number of_f64(double v) { Number n; n.kind = Kind::F64; n.f = v; return n; }
  Found found() const;
  friend bool operator==(const Number& a, const Number& b);
};

// Member state of an array or object being read: before its first element or after one.
struct ListState {
  bool first = true;
};

class Reader {
 public:
  explicit Reader(std::string_view text, std::uint32_t depth_limit = kDefaultDepthLimit)
      : text_(text), remaining_depth_(depth_limit) {}

  std::string_view text() const { return text_; }
  std::size_t offset() const { return pos_; }
  bool at_end() const { return pos_ >= text_.size(); }

  // Skips space, tab, line feed and carriage return; returns the next byte (not consumed)
  // or -1 at the end.
  int peek_ws() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
      ++pos_;
    }
    return -1;
  }
  void eat() { ++pos_; }

  // Errors at the last consumed byte, and at the next byte (column 0 before the first).
  Error error(std::string message) const;
  Error peek_error(std::string message) const;
  // Gives a record-rule error (no position) the position of the last consumed byte.
  Error fix_position(Error e) const;

  // After the first letter of a literal: the rest must follow ("expected ident" at a wrong
  // letter, "EOF while parsing a value" when cut short).
  Result<void> parse_ident(std::string_view rest);
  // After the opening quotation mark: the decoded text, valid until the next string is read.
  Result<std::string_view> parse_string();
  // At a minus sign or digit.
  Result<Number> parse_number();

  // Just after an opening bracket or brace was eaten: counts one level of nesting.
  Result<void> enter_nested();
  void leave_nested() { ++remaining_depth_; }

  // Array steps, after "[": whether another element follows (commas handled here).
  Result<bool> has_next_element(ListState& state);
  // Object steps, after "{": the next member name (decoded; valid until the next string is
  // read) or nothing at "}"; then the colon before its value.
  Result<std::optional<std::string_view>> next_key(ListState& state);
  Result<void> parse_object_colon();
  // The closing bracket or brace of a container whose elements were all read.
  Result<void> end_seq();
  Result<void> end_map();

  // Reads and checks one whole value of any shape, keeping nothing.
  Result<void> skip_value();
  // Only whitespace may follow the document's value ("trailing characters").
  Result<void> end();

  // The "invalid type: ..., expected {expected}" error for the value at the reader: reads a
  // scalar to describe it (a syntax error met there is returned instead), gives "expected
  // value" for a byte that starts no value.
  Error peek_invalid_type(std::string_view expected);

 private:
  Result<void> parse_escape();
  Result<std::uint16_t> decode_hex_escape();

  std::string_view text_;
  std::size_t pos_ = 0;
  std::uint32_t remaining_depth_;
  std::string scratch_;
};

// Answer of `next_key_is_phase_tag`.
struct TagKey {
  enum class Kind : std::uint8_t { Tag, Other, End };
  Kind kind = Kind::End;
  std::string name;  // for Other
};

// Reads the next member name of an object for the readers of records tagged by `tag`.
Result<TagKey> next_key_is_tag(Reader& reader, ListState& state, std::string_view tag);
inline Result<TagKey> next_key_is_phase_tag(Reader& reader, ListState& state) {
  return next_key_is_tag(reader, state, "phase");
}

}  // namespace orvane::json

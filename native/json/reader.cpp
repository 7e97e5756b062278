/*
 * Reads JSON in one forward pass: each step checks the byte at pos_ and moves pos_ on, and no step
 * moves it back. Positions in messages depend on this: error() names the byte just consumed, so a
 * step goes past a bad byte before calling it, while peek_error() names the byte still ahead. A
 * container is read by eating its bracket, then enter_nested, a loop over has_next_element or
 * next_key, leave_nested, and end_seq or end_map, which consumes the closing bracket the loop left
 * in place. Strings with escapes share scratch_, so the next one overwrites the last.
 */
#include "native/json/reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "native/core/utf8.h"
#include "native/json/scan.h"

namespace orvane::json {
namespace {

// Takes an int so that the -1 peek_ws gives at the end can be passed straight in and counts as no
// digit.
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Accepts both letter cases; -1 marks any other byte, and decode_hex_escape turns it into an
// error.
int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The line and column of byte `b`: 1 plus the line feeds before it, and the bytes of its
// line up to and including it.
Error error_naming_byte(std::string_view text, std::size_t b, std::string message) {
  std::uint64_t line = 1;
  std::size_t line_start = 0;
  const char* p = text.data();
  const char* end = p + b;
  while (p < end) {
    const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    if (!nl) break;
    ++line;
    p = static_cast<const char*>(nl) + 1;
    line_start = static_cast<std::size_t>(p - text.data());
  }
  return Error{std::move(message), line, b - line_start + 1};
}

// The end of the text: the line after the last line feed, with the bytes of that line.
Error error_at_end(std::string_view text, std::string message) {
  // Without this case size() - 1 would wrap around for an empty text.
  if (text.empty()) return Error{std::move(message), 1, 0};
  Error e = error_naming_byte(text, text.size() - 1, std::move(message));
  if (text.back() == '\n') {
    e.line += 1;
    e.column = 0;
  }
  return e;
}

}  // namespace

Found Number::found() const {
  switch (kind) {
    case Kind::U64: return Found::unsigned_integer(u);
    case Kind::I64: return Found::signed_integer(i);
    case Kind::F64: return Found::floating(f);
  }
  return Found::floating(f);
}

// The kinds must agree first, so the integer 1 and the double 1.0 are different numbers.
bool operator==(const Number& a, const Number& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Number::Kind::U64: return a.u == b.u;
    case Number::Kind::I64: return a.i == b.i;
    // The byte comparison makes a NaN equal to an identical NaN; the value comparison makes 0.0
    // equal to -0.0, whose bytes differ.
    case Number::Kind::F64: return std::memcmp(&a.f, &b.f, sizeof a.f) == 0 || a.f == b.f;
  }
  return false;
}

Error Reader::error(std::string message) const {
  if (pos_ == 0) return Error{std::move(message), 1, 0};
  // eat() moves pos_ without looking at the end of the text, so the position is clamped before the
  // last consumed byte is named.
  return error_naming_byte(text_, std::min(pos_, text_.size()) - 1, std::move(message));
}

Error Reader::peek_error(std::string message) const {
  if (pos_ < text_.size()) return error_naming_byte(text_, pos_, std::move(message));
  return error_at_end(text_, std::move(message));
}

Error Reader::fix_position(Error e) const {
  if (e.line != 0) return e;
  return error(std::move(e.message));
}

Result<void> Reader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (pos_ >= text_.size()) return fail(error("EOF while parsing a value"));
    // The byte is consumed before it is compared, so a mismatch is reported at the wrong letter:
    // "nulx" fails at column 4. What follows a complete literal is left to the next step, which is
    // where the x of "nullx" is refused.
    const char c = text_[pos_++];
    if (c != expected) return fail(error("expected ident"));
  }
  return {};
}

Result<std::uint16_t> Reader::decode_hex_escape() {
  // pos_ is at most the size here, so the subtraction cannot wrap. Moving to the end first makes
  // the error name the last byte of the text.
  if (text_.size() - pos_ < 4) {
    pos_ = text_.size();
    return fail(error("EOF while parsing a string"));
  }
  std::uint16_t n = 0;
  for (int k = 0; k < 4; ++k) {
    const int v = hex_value(static_cast<unsigned char>(text_[pos_]));
    ++pos_;
    if (v < 0) return fail(error("invalid escape"));
    // Each digit shifts the earlier ones up by four bits: "20AC" goes through 0x2, 0x20 and 0x20A
    // to 0x20AC. Four digits fill the 16 bits exactly.
    n = static_cast<std::uint16_t>((n << 4) | v);
  }
  return n;
}

// After the backslash: decodes one escape into scratch_.
Result<void> Reader::parse_escape() {
  if (pos_ >= text_.size()) return fail(error("EOF while parsing a string"));
  const char c = text_[pos_++];
  switch (c) {
    case '"': scratch_.push_back('"'); return {};
    case '\\': scratch_.push_back('\\'); return {};
    case '/': scratch_.push_back('/'); return {};
    case 'b': scratch_.push_back('\b'); return {};
    case 'f': scratch_.push_back('\f'); return {};
    case 'n': scratch_.push_back('\n'); return {};
    case 'r': scratch_.push_back('\r'); return {};
    case 't': scratch_.push_back('\t'); return {};
    case 'u': break;
    default: return fail(error("invalid escape"));
  }
  auto n1 = decode_hex_escape();
  if (!n1) return fail(std::move(n1.error()));
  // The range DC00 to DFFF is valid as the second half of a pair, so it cannot open one.
  if (*n1 >= 0xDC00 && *n1 <= 0xDFFF) return fail(error("lone leading surrogate in hex escape"));
  // Outside the surrogate range, one escape is a whole character.
  if (*n1 < 0xD800 || *n1 > 0xDBFF) {
    append_utf8(scratch_, *n1);
    return {};
  }
  // A leading surrogate: the trailing one must follow as a second escape.
  for (char expected : std::string_view("\\u")) {
    if (pos_ >= text_.size()) return fail(error("EOF while parsing a string"));
    if (text_[pos_] != expected) {
      // Steps onto the mismatched byte so that error() names it.
      ++pos_;
      return fail(error("unexpected end of hex escape"));
    }
    ++pos_;
  }
  auto n2 = decode_hex_escape();
  if (!n2) return fail(std::move(n2.error()));
  if (*n2 < 0xDC00 || *n2 > 0xDFFF) return fail(error("lone leading surrogate in hex escape"));
  const char32_t cp = ((char32_t(*n1 - 0xD800) << 10) | char32_t(*n2 - 0xDC00)) + 0x10000;
  append_utf8(scratch_, cp);
  return {};
}

Result<std::string_view> Reader::parse_string() {
  const std::size_t n = text_.size();
  const auto* p = reinterpret_cast<const unsigned char*>(text_.data());
  // Bytes from start to pos_ are checked but not yet copied. A string without escapes is returned
  // as a view of the document itself; the first escape switches to building the text in scratch_.
  std::size_t start = pos_;
  bool escaped = false;
  for (;;) {
    pos_ += detail::plain_run<true>(p + pos_, n - pos_);
    if (pos_ >= n) return fail(error("EOF while parsing a string"));
    const unsigned char c = p[pos_];
    if (c == '"') {
      if (!escaped) {
        std::string_view s = text_.substr(start, pos_ - start);
        ++pos_;
        return s;
      }
      // Appends the stretch after the last escape. For a\nb the buffer gets "a" at the backslash,
      // a line feed from parse_escape, and "b" here.
      scratch_.append(text_.data() + start, pos_ - start);
      ++pos_;
      return std::string_view(scratch_);
    }
    if (c == '\\') {
      if (!escaped) {
        // Clearing waits for the first escape of this string, because strings without one leave
        // scratch_ alone; later escapes must keep what was gathered.
        scratch_.clear();
        escaped = true;
      }
      scratch_.append(text_.data() + start, pos_ - start);
      ++pos_;
      auto r = parse_escape();
      if (!r) return fail(std::move(r.error()));
      // The next stretch starts after the escape, or its raw letters would be copied as well.
      start = pos_;
      continue;
    }
    if (c < 0x20) {
      ++pos_;
      return fail(error("control character (\\u0000-\\u001F) found while parsing a string"));
    }
    // A multi-byte character: it must be well-formed UTF-8. Two-byte characters (Latin,
    // Greek, Cyrillic, ...) are checked here; longer ones by the decoder.
    if (c >= 0xC2 && c <= 0xDF && pos_ + 1 < n && (p[pos_ + 1] & 0xC0) == 0x80) {
      pos_ += 2;
      continue;
    }
    const auto ch = decode_utf8(text_, pos_);
    if (!ch) {
      ++pos_;
      return fail(error("invalid unicode code point"));
    }
    // start stays where it was, so the character is copied or returned with the stretch around it.
    pos_ += ch->length;
  }
}

Result<Number> Reader::parse_number() {
  // One scan checks the grammar and gathers the integer digits exactly. Fractions, exponents and
  // integers beyond 64 bits are then converted from the same characters, start to pos_, as a
  // double.
  const std::size_t start = pos_;
  const std::size_t n = text_.size();
  bool negative = false;
  if (pos_ < n && text_[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  if (pos_ >= n) return fail(error("EOF while parsing a value"));
  const char first = text_[pos_++];
  std::uint64_t significand = 0;
  bool overflow = false;
  if (first == '0') {
    // A zero must stand alone before a fraction or exponent: "01" fails, with the 1 still
    // unconsumed and named by the error.
    if (pos_ < n && is_digit(text_[pos_])) return fail(peek_error("invalid number"));
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<std::uint64_t>(first - '0');
    while (pos_ < n && is_digit(text_[pos_])) {
      const auto digit = static_cast<std::uint64_t>(text_[pos_] - '0');
      // Tests before multiplying, since unsigned overflow would wrap silently. With
      // 1844674407370955161 gathered, a next digit 5 gives exactly UINT64_MAX and passes, while 6
      // lowers the bound to ...160 and sets overflow. Later digits are still consumed to reach the
      // literal's end.
      if (!overflow && (significand > (UINT64_MAX - digit) / 10)) overflow = true;
      if (!overflow) significand = significand * 10 + digit;
      ++pos_;
    }
  } else {
    return fail(error("invalid number"));
  }
  bool is_float = overflow;
  if (pos_ < n && text_[pos_] == '.') {
    is_float = true;
    ++pos_;
    if (pos_ >= n) return fail(peek_error("EOF while parsing a value"));
    if (!is_digit(text_[pos_])) return fail(peek_error("invalid number"));
    while (pos_ < n && is_digit(text_[pos_])) ++pos_;
  }
  if (pos_ < n && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    is_float = true;
    ++pos_;
    if (pos_ < n && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ >= n) return fail(error("EOF while parsing a value"));
    if (!is_digit(text_[pos_++])) return fail(error("invalid number"));
    while (pos_ < n && is_digit(text_[pos_])) ++pos_;
  }
  if (!is_float) {
    if (!negative) return Number::of_u64(significand);
    if (significand == 0) return Number::of_f64(-0.0);  // -0 is no negative integer
    // The bound is 2^63, not 2^63 - 1, because INT64_MIN has that magnitude. Negating in unsigned
    // arithmetic avoids signed overflow: 0 - 2^63 is again 2^63, whose bits are INT64_MIN.
    if (significand <= (std::uint64_t{1} << 63)) {
      return Number::of_i64(static_cast<std::int64_t>(0 - significand));
    }
    // The magnitude fits 64 bits but lies below INT64_MIN, so the number becomes a double.
    return Number::of_f64(-static_cast<double>(significand));
  }
  double value = 0;
  const char* b = text_.data() + start;
  const char* e = text_.data() + pos_;
  // from_chars accepts more than JSON does, such as "inf", but the scan above has already limited
  // the literal to JSON's grammar. It ignores the locale.
  const auto res = std::from_chars(b, e, value);
  if (res.ec == std::errc::result_out_of_range) {
    // Overflow is an error (there is no infinity in JSON); underflow reads as zero. The
    // decimal exponent of the leading digit tells the two apart.
    std::string_view lit(b, static_cast<std::size_t>(e - b));
    if (negative) lit.remove_prefix(1);
    const std::size_t epos = lit.find_first_of("eE");
    std::string_view mant = lit.substr(0, epos);
    long long exp10 = 0;
    if (epos != std::string_view::npos) {
      std::string_view ex = lit.substr(epos + 1);
      bool eneg = false;
      if (!ex.empty() && (ex[0] == '+' || ex[0] == '-')) {
        eneg = ex[0] == '-';
        ex.remove_prefix(1);
      }
      // The cap keeps a very long exponent from overflowing; a value that large decides the sign
      // of the magnitude just as well for literals of ordinary length.
      for (char c : ex) exp10 = std::min<long long>(exp10 * 10 + (c - '0'), 1'000'000'000);
      if (eneg) exp10 = -exp10;
    }
    const std::size_t dot = mant.find('.');
    std::string_view ip = mant.substr(0, dot);
    std::string_view fp = dot == std::string_view::npos ? std::string_view() : mant.substr(dot + 1);
    long long magnitude;
    const std::size_t nz = ip.find_first_not_of('0');
    if (nz != std::string_view::npos) {
      // For 1e400 the integer part has one digit, so the magnitude is 1 - 0 - 1 + 400 = 400:
      // overflow.
      magnitude = static_cast<long long>(ip.size() - nz) - 1 + exp10;
    } else {
      const std::size_t fz = fp.find_first_not_of('0');
      // For 0.001e-400 the first nonzero fraction digit has index 2, so the magnitude is -2 - 1 -
      // 400 = -403: underflow.
      magnitude = (fz == std::string_view::npos ? 0 : -static_cast<long long>(fz) - 1) + exp10;
    }
    // Doubles run out near 10^308 and 10^-324, far from magnitude 0, so the sign is enough to
    // decide.
    if (magnitude > 0) return fail(error("number out of range"));
    return Number::of_f64(negative ? -0.0 : 0.0);
  }
  if (res.ec != std::errc() || std::isinf(value)) return fail(error("number out of range"));
  return Number::of_f64(value);
}

Result<void> Reader::enter_nested() {
  // With the default 128, the first 127 levels lower the count to 1 and the next one fails here. A
  // caller whose enter_nested failed must not call leave_nested for that level.
  if (remaining_depth_ <= 1) {
    remaining_depth_ = 0;
    return fail(error("recursion limit exceeded"));
  }
  --remaining_depth_;
  return {};
}

Result<bool> Reader::has_next_element(ListState& state) {
  // The closing bracket is left unread for end_seq. A comma before the first element is not taken
  // as a separator: for "[,1]" this returns true and the value step then refuses the comma.
  int c = peek_ws();
  if (c == ']') return false;
  if (c == ',' && !state.first) {
    eat();
    c = peek_ws();
  } else if (c >= 0) {
    if (!state.first) return fail(peek_error("expected `,` or `]`"));
    state.first = false;
  } else {
    return fail(peek_error("EOF while parsing a list"));
  }
  // Reached with a bracket after a comma was eaten, as in "[1,]"; an empty array has returned
  // above.
  if (c == ']') return fail(peek_error("trailing comma"));
  if (c < 0) return fail(peek_error("EOF while parsing a value"));
  return true;
}

Result<std::optional<std::string_view>> Reader::next_key(ListState& state) {
  // Follows the same comma rules as has_next_element, but also reads the name, since a member must
  // begin with a string. A comma right after the brace therefore ends in "key must be a string".
  int c = peek_ws();
  if (c == '}') return std::optional<std::string_view>();
  if (c == ',' && !state.first) {
    eat();
    c = peek_ws();
  } else if (c >= 0) {
    if (!state.first) return fail(peek_error("expected `,` or `}`"));
    state.first = false;
  } else {
    return fail(peek_error("EOF while parsing an object"));
  }
  if (c == '"') {
    eat();
    auto s = parse_string();
    if (!s) return fail(std::move(s.error()));
    return std::optional<std::string_view>(*s);
  }
  if (c == '}') return fail(peek_error("trailing comma"));
  if (c < 0) return fail(peek_error("EOF while parsing a value"));
  return fail(peek_error("key must be a string"));
}

Result<void> Reader::parse_object_colon() {
  const int c = peek_ws();
  if (c == ':') {
    eat();
    return {};
  }
  if (c < 0) return fail(peek_error("EOF while parsing an object"));
  return fail(peek_error("expected `:`"));
}

Result<void> Reader::end_seq() {
  int c = peek_ws();
  if (c == ']') {
    eat();
    return {};
  }
  // A caller may stop before the array does, as with a record of fixed length. Reading two
  // elements of [1,2,3] leaves ",3]": the comma is eaten so that the error names the 3.
  if (c == ',') {
    eat();
    c = peek_ws();
    if (c == ']') return fail(peek_error("trailing comma"));
    return fail(peek_error("trailing characters"));
  }
  if (c < 0) return fail(peek_error("EOF while parsing a list"));
  return fail(peek_error("trailing characters"));
}

Result<void> Reader::end_map() {
  const int c = peek_ws();
  if (c == '}') {
    eat();
    return {};
  }
  // Unlike end_seq, the comma is not eaten, so the error names the comma itself.
  if (c == ',') return fail(peek_error("trailing comma"));
  if (c < 0) return fail(peek_error("EOF while parsing an object"));
  return fail(peek_error("trailing characters"));
}

Result<void> Reader::skip_value() {
  // Recurses once per level of nesting; enter_nested bounds the depth and so the stack used.
  // Strings and numbers go through the full parsers, so a skipped value meets the same syntax
  // rules as one that is kept.
  const int c = peek_ws();
  switch (c) {
    case -1: return fail(peek_error("EOF while parsing a value"));
    case 'n': eat(); return parse_ident("ull");
    case 't': eat(); return parse_ident("rue");
    case 'f': eat(); return parse_ident("alse");
    case '"': {
      eat();
      auto s = parse_string();
      if (!s) return fail(std::move(s.error()));
      return {};
    }
    case '[': {
      eat();
      if (auto r = enter_nested(); !r) return r;
      ListState st;
      for (;;) {
        auto more = has_next_element(st);
        if (!more) return fail(std::move(more.error()));
        if (!*more) break;
        if (auto r = skip_value(); !r) return r;
      }
      leave_nested();
      return end_seq();
    }
    case '{': {
      eat();
      if (auto r = enter_nested(); !r) return r;
      ListState st;
      for (;;) {
        auto key = next_key(st);
        if (!key) return fail(std::move(key.error()));
        // An absent key means the closing brace is next; the name itself is not needed.
        if (!*key) break;
        if (auto r = parse_object_colon(); !r) return r;
        if (auto r = skip_value(); !r) return r;
      }
      leave_nested();
      return end_map();
    }
    default:
      if (c == '-' || is_digit(c)) {
        auto num = parse_number();
        if (!num) return fail(std::move(num.error()));
        return {};
      }
      return fail(peek_error("expected value"));
  }
}

Result<void> Reader::end() {
  if (peek_ws() >= 0) return fail(peek_error("trailing characters"));
  return {};
}

Error Reader::peek_invalid_type(std::string_view expected) {
  // Scalars are consumed, so fix_position places the error at their last byte: 5 at the start of a
  // document gives column 1. An array or object is not entered, so the error gets the byte before
  // its bracket, or column 0 at the very start.
  const int c = peek_ws();
  Error err;
  switch (c) {
    case 'n': {
      eat();
      if (auto r = parse_ident("ull"); !r) return std::move(r.error());
      err = invalid_type(Found::null(), expected);
      break;
    }
    case 't': {
      eat();
      if (auto r = parse_ident("rue"); !r) return std::move(r.error());
      err = invalid_type(Found::boolean(true), expected);
      break;
    }
    case 'f': {
      eat();
      if (auto r = parse_ident("alse"); !r) return std::move(r.error());
      err = invalid_type(Found::boolean(false), expected);
      break;
    }
    case '"': {
      eat();
      auto s = parse_string();
      if (!s) return std::move(s.error());
      err = invalid_type(Found::string(*s), expected);
      break;
    }
    case '[': err = invalid_type(Found::sequence(), expected); break;
    case '{': err = invalid_type(Found::map(), expected); break;
    default:
      if (c == '-' || is_digit(c)) {
        auto num = parse_number();
        if (!num) return std::move(num.error());
        err = invalid_type(num->found(), expected);
        break;
      }
      // Covers the end of the text too, where c is -1.
      return peek_error("expected value");
  }
  return fix_position(std::move(err));
}

Result<TagKey> next_key_is_tag(Reader& reader, ListState& state, std::string_view tag) {
  auto key = reader.next_key(state);
  if (!key) return fail(std::move(key.error()));
  if (!*key) return TagKey{TagKey::Kind::End, {}};
  if (**key == tag) return TagKey{TagKey::Kind::Tag, {}};
  // The name is copied because the view from next_key is lost once another string is read. The
  // colon is still unread in both the Tag and Other cases.
  return TagKey{TagKey::Kind::Other, std::string(**key)};
}

}  // namespace orvane::json

/*
 * Writes text as an escaped, quoted literal and reads the same notation back through a cursor that
 * moves over a borrowed string. The token methods do not skip leading whitespace or comments, so a
 * caller runs skip_blank between tokens. skip_value picks a reader by the first byte and recurses
 * through skip_sequence for anything bracketed, with the depth passed down and checked by enter.
 * Error positions are computed from the cursor at the moment of failure, which is why several
 * methods move it back to the start of a token before they call fail.
 */
#include "apps/belmuth-launcher/notation.h"

#include <fmt/format.h>

#include "native/core/unicode.h"
#include "native/core/utf8.h"

namespace orvane::launcher::notation {
namespace {

// The length of the character at `pos` (0: not UTF-8); its code point goes to `cp`.
std::size_t decode(std::string_view s, std::size_t pos, char32_t& cp) {
  const auto c = decode_utf8(s, pos);
  if (!c) return 0;
  cp = c->code_point;
  return c->length;
}

// Characters a reader could not tell apart on screen, or that would fuse with the quote
// before them: controls, format characters, separators, unassigned and private code points,
// and grapheme extenders (combining marks).
bool needs_code_point_escape(char32_t cp) {
  switch (general_category(cp)) {
    case GeneralCategory::Cc:
    case GeneralCategory::Cf:
    case GeneralCategory::Cs:
    case GeneralCategory::Co:
    case GeneralCategory::Cn:
    case GeneralCategory::Zl:
    case GeneralCategory::Zp:
      return true;
    default:
      // A combining mark such as U+0301 is in none of the categories above; it is caught here.
      return is_grapheme_extend(cp);
  }
}

bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ident_char(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for anything that is not a hexadecimal digit, so callers use it both as a test and as
// a conversion.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The result is built in a local string and joined to `out` only at the end, so a decoding failure
// halfway leaves `out` untouched. Each escape written here has a matching case in Reader::escape;
// a new one needs both sides.
bool append_quoted(std::string& out, std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '"';
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t cp;
    const std::size_t len = decode(text, pos, cp);
    if (len == 0) return false;
    switch (cp) {
      case U'\\': quoted += "\\\\"; break;
      case U'"': quoted += "\\\""; break;
      case U'\'': quoted += "\\'"; break;
      case U'\t': quoted += "\\t"; break;
      case U'\n': quoted += "\\n"; break;
      case U'\r': quoted += "\\r"; break;
      case U'\0': quoted += "\\0"; break;
      default:
        if (needs_code_point_escape(cp)) {
          quoted += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
        } else {
          // The character's original bytes are copied, not re-encoded from the code point.
          quoted.append(text.substr(pos, len));
        }
    }
    pos += len;
  }
  quoted += '"';
  out += quoted;
  return true;
}

// Rescans from the start of the text, so the position costs nothing until an error is reported.
// Both numbers count from 1: in "a\nbc" with the cursor on 'c', the result starts with "2:2".
std::string Reader::error_here(std::string_view message) const {
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) {
    const auto b = static_cast<unsigned char>(text_[i]);
    if (b == '\n') {
      ++line;
      // UTF-8 continuation bytes (10xxxxxx) are left out below, so a column is one code point:
      // after "é" the column is 2, not 3.
      column = 1;
    } else if ((b & 0xC0) != 0x80) {
      ++column;
    }
  }
  return fmt::format("{}:{}: {}", line, column, message);
}

Reader::Status Reader::skip_blank() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++pos_;
    } else if (text_.substr(pos_, 2) == "//") {
      while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
    } else if (text_.substr(pos_, 2) == "/*") {
      const std::size_t start = pos_;
      pos_ += 2;
      // Nesting is counted rather than recursed into, so deep comments use no stack and kMaxDepth
      // does not apply to them.
      int open = 1;
      while (open > 0) {
        if (pos_ >= text_.size()) {
          pos_ = start;
          return fail("unterminated block comment");
        }
        if (text_.substr(pos_, 2) == "/*") {
          ++open, pos_ += 2;
        } else if (text_.substr(pos_, 2) == "*/") {
          --open, pos_ += 2;
        } else {
          ++pos_;
        }
      }
    } else {
      break;
    }
  }
  return {};
}

bool Reader::consume(char c) {
  if (!next_is(c)) return false;
  ++pos_;
  return true;
}

Reader::Status Reader::expect(char c) {
  if (consume(c)) return {};
  if (at_end()) return fail(fmt::format("expected '{}', found the end of the text", c));
  return fail(fmt::format("expected '{}'", c));
}

bool Reader::next_is_identifier() const {
  if (pos_ >= text_.size()) return false;
  // "r#" begins a name only when a letter or underscore follows, which keeps the raw text r#"..."
  // from passing as one.
  if (text_.substr(pos_, 2) == "r#") return pos_ + 2 < text_.size() && is_ident_start(text_[pos_ + 2]);
  return is_ident_start(text_[pos_]);
}

Reader::Result<std::string_view> Reader::identifier() {
  if (!next_is_identifier()) return fail(at_end() ? "expected a name, found the end of the text" : "expected a name");
  // The prefix is dropped: "r#type" gives "type". The returned view points into the reader's text,
  // so it is valid only as long as that buffer.
  if (text_[pos_] == 'r' && text_.substr(pos_, 2) == "r#") pos_ += 2;
  const std::size_t start = pos_;
  while (pos_ < text_.size() && is_ident_char(text_[pos_])) ++pos_;
  return text_.substr(start, pos_ - start);
}

Reader::Status Reader::enter(int depth) const {
  // `depth` is the level outside the new bracket: 127 passes and 128 fails. This bounds the
  // recursion between skip_value and skip_sequence.
  if (depth + 1 > kMaxDepth) return fail(fmt::format("values nest deeper than {} levels", kMaxDepth));
  return {};
}

// Must be called with the backslash already consumed, since the start is taken as one byte back.
// The decoded character is appended to `out`.
Reader::Status Reader::escape(std::string& out) {
  // The cursor stands on the character after the backslash; errors point at the backslash.
  const std::size_t start = pos_ - 1;
  const auto bad = [&](std::string_view message) {
    pos_ = start;
    return fail(message);
  };
  if (at_end()) return bad("unterminated text");
  const char c = text_[pos_++];
  switch (c) {
    case '\\': out += '\\'; return {};
    case '"': out += '"'; return {};
    case '\'': out += '\''; return {};
    case 'n': out += '\n'; return {};
    case 'r': out += '\r'; return {};
    case 't': out += '\t'; return {};
    case '0': out += '\0'; return {};
    case 'b': out += '\b'; return {};
    case 'f': out += '\f'; return {};
    case 'x': {
      if (pos_ + 2 > text_.size()) return bad("incomplete \\x escape");
      const int hi = hex_value(text_[pos_]);
      const int lo = hex_value(text_[pos_ + 1]);
      // The first digit stops at 7, so the value stays within one ASCII byte: \x41 gives 4 * 16 +
      // 1 = 65, 'A'.
      if (hi < 0 || lo < 0 || hi > 7) return bad("\\x escapes stand for ASCII characters only");
      pos_ += 2;
      out += static_cast<char>(hi * 16 + lo);
      return {};
    }
    case 'u': {
      if (!consume('{')) return bad("expected '{' after \\u");
      std::uint32_t cp = 0;
      int digits = 0;
      while (pos_ < text_.size() && hex_value(text_[pos_]) >= 0) {
        // Six digits keep the value below 2^24, so the multiplication cannot overflow; leading
        // zeros count towards the six.
        if (++digits > 6) return bad("too many digits in a \\u escape");
        cp = cp * 16 + static_cast<std::uint32_t>(hex_value(text_[pos_++]));
      }
      if (digits == 0) return bad("expected hexadecimal digits in a \\u escape");
      if (!consume('}')) return bad("expected '}' to close a \\u escape");
      // Surrogates are refused along with values past the last code point, as neither has a UTF-8
      // form.
      if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return bad("\\u escape names no character");
      append_utf8(out, cp);
      return {};
    }
    default:
      return bad("unknown escape");
  }
}

Reader::Result<std::string> Reader::raw_text() {
  // r, then n hashes, then a quote; ends at a quote followed by n hashes.
  const std::size_t start = pos_;
  ++pos_;
  std::size_t hashes = 0;
  while (consume('#')) ++hashes;
  if (!consume('"')) return fail("expected '\"' to open a raw text");
  // A quote followed by fewer hashes is content: in r##"a"#b"## the value is a"#b. Backslashes are
  // copied as they stand.
  const std::string closing = "\"" + std::string(hashes, '#');
  const std::size_t end = text_.find(closing, pos_);
  if (end == std::string_view::npos) {
    pos_ = start;
    return fail("unterminated text");
  }
  std::string value(text_.substr(pos_, end - pos_));
  pos_ = end + closing.size();
  return value;
}

Reader::Result<std::string> Reader::text() {
  if (next_is('r') && (text_.substr(pos_, 2) == "r\"" || text_.substr(pos_, 2) == "r#")) {
    // "r#ident" is a raw name, not a raw text.
    std::size_t p = pos_ + 1;
    while (p < text_.size() && text_[p] == '#') ++p;
    if (p < text_.size() && text_[p] == '"') return raw_text();
  }
  // Line breaks inside the quotes are accepted and kept as part of the value.
  if (!next_is('"')) return fail(at_end() ? "expected a text, found the end of the text" : "expected a text");
  const std::size_t start = pos_;
  ++pos_;
  std::string value;
  while (true) {
    if (at_end()) {
      pos_ = start;
      return fail("unterminated text");
    }
    const char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      return value;
    }
    if (c == '\\') {
      ++pos_;
      // The cursor is already on the offending backslash, so the error passes through with its own
      // position.
      if (auto ok = escape(value); !ok) return tl::unexpected(ok.error());
      continue;
    }
    // Copies a whole run at once. Stopping on a quote or backslash byte cannot split a character,
    // as multi-byte UTF-8 sequences contain no ASCII bytes.
    const std::size_t run_start = pos_;
    while (pos_ < text_.size() && text_[pos_] != '"' && text_[pos_] != '\\') ++pos_;
    value.append(text_.substr(run_start, pos_ - run_start));
  }
}

// Sign and magnitude stay separate, so the full unsigned 64-bit range is readable with either
// sign; fitting a narrower type is left to the caller. On failure the cursor returns to the sign
// or first digit.
Reader::Result<Integer> Reader::integer() {
  Integer result;
  const std::size_t start = pos_;
  if (consume('-')) {
    result.negative = true;
  } else {
    consume('+');
  }
  if (!next_is('0') && !(pos_ < text_.size() && is_digit(text_[pos_]))) {
    pos_ = start;
    return fail("expected a whole number");
  }
  bool overflow = false;
  while (pos_ < text_.size() && (is_digit(text_[pos_]) || text_[pos_] == '_')) {
    const char c = text_[pos_++];
    // Underscores only group digits: "1_000" reads as 1000. One cannot come first, as the check
    // above wants a digit.
    if (c == '_') continue;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying: with magnitude 1844674407370955161 a digit 5 still fits
    // (UINT64_MAX), while 6 lowers the limit to 1844674407370955160 and overflows. The flag is
    // kept until the end, so a malformed number is reported as such first.
    if (result.magnitude > (UINT64_MAX - digit) / 10) overflow = true;
    result.magnitude = result.magnitude * 10 + digit;
  }
  // Rejects "1.5", "0x10" and "12ab" instead of returning their leading digits.
  if (pos_ < text_.size() && (is_ident_char(text_[pos_]) || text_[pos_] == '.')) {
    pos_ = start;
    return fail("expected a whole number");
  }
  if (overflow) {
    pos_ = start;
    return fail("number out of range");
  }
  return result;
}

// Finds where a number ends without working out its value.
Reader::Status Reader::skip_number() {
  consume('+') || consume('-');
  // Reached after a sign, as in "-inf"; without one, skip_value takes these words as plain names.
  if (next_is_identifier()) {
    const auto name = identifier();
    if (name && (*name == "inf" || *name == "NaN")) return {};
    return fail("expected a number");
  }
  if (!(pos_ < text_.size() && (is_digit(text_[pos_]) || text_[pos_] == '.'))) return fail("expected a number");
  const bool hex = text_.substr(pos_, 2) == "0x";
  bool any_digit = false;
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (is_ident_char(c) || c == '.') {
      any_digit = any_digit || is_digit(c);
      // Letters are taken too, which covers exponents, hexadecimal digits and suffixes; a lone "."
      // is refused by the digit check.
      ++pos_;
    } else if ((c == '+' || c == '-') && !hex && (text_[pos_ - 1] == 'e' || text_[pos_ - 1] == 'E')) {
      // A sign continues the number only right after an exponent letter, as in "1e-5". In "0x1E+5"
      // the E is a digit, so the number ends before the '+'.
      ++pos_;
    } else {
      break;
    }
  }
  if (!any_digit) return fail("expected a number");
  return {};
}

Reader::Status Reader::skip_char_literal() {
  ++pos_;  // the opening quote
  if (at_end()) return fail("unterminated character");
  if (consume('\\')) {
    std::string ignored;
    if (auto ok = escape(ignored); !ok) return ok;
  } else {
    char32_t cp;
    const std::size_t len = decode(text_, pos_, cp);
    // An unescaped quote here means an empty literal, which is refused.
    if (len == 0 || cp == U'\'') return fail("expected a character");
    pos_ += len;
  }
  return expect('\'');
}

// Items up to `close`, separated by commas, a comma allowed after the last one. With
// `fields`, an item may be a name and a colon before its value (a record's field); in a
// map (close == '}') every item is a key, a colon and a value.
Reader::Status Reader::skip_sequence(char close, int depth, bool fields) {
  while (true) {
    if (auto ok = skip_blank(); !ok) return ok;
    // Tested before each item, so this accepts both "()" and the end after a trailing comma, as in
    // "(1,)".
    if (consume(close)) return {};
    if (fields && next_is_identifier()) {
      const std::size_t before = pos_;
      (void)identifier();
      if (auto ok = skip_blank(); !ok) return ok;
      // Without a colon the name was itself the value, or the start of one, as in "(Red, Some(1))"
      // or the r of a raw text, so it is read again from its first byte.
      if (!consume(':')) rewind(before);
      if (auto ok = skip_blank(); !ok) return ok;
    }
    if (auto ok = skip_value(depth); !ok) return ok;
    if (close == '}') {
      if (auto ok = skip_blank(); !ok) return ok;
      if (auto ok = expect(':'); !ok) return ok;
      if (auto ok = skip_blank(); !ok) return ok;
      if (auto ok = skip_value(depth); !ok) return ok;
    }
    if (auto ok = skip_blank(); !ok) return ok;
    if (consume(',')) continue;
    if (consume(close)) return {};
    return fail(at_end() ? fmt::format("expected ',' or '{}', found the end of the text", close)
                         : fmt::format("expected ',' or '{}'", close));
  }
}

Reader::Status Reader::skip_value(int depth) {
  if (at_end()) return fail("expected a value, found the end of the text");
  const char c = text_[pos_];
  // The map drops the decoded string and keeps the error, turning the result into a Status.
  if (c == '"') return text().map([](std::string&&) {});
  if (c == 'r' && (text_.substr(pos_, 2) == "r\"" || text_.substr(pos_, 3) == "r#\"" || text_.substr(pos_, 3) == "r##")) {
    return text().map([](std::string&&) {});
  }
  if (c == '\'') return skip_char_literal();
  if (c == '(' || c == '[' || c == '{') {
    if (auto ok = enter(depth); !ok) return ok;
    ++pos_;
    const char close = c == '(' ? ')' : c == '[' ? ']' : '}';
    // Only parentheses can hold named fields; the contents are one level deeper than the bracket
    // itself.
    return skip_sequence(close, depth + 1, c == '(');
  }
  if (is_digit(c) || c == '+' || c == '-' || c == '.') return skip_number();
  // Covers plain words such as true and a name with a parenthesised body, such as Some(1), with
  // blanks allowed between the two.
  if (next_is_identifier()) {
    (void)identifier();
    const std::size_t after = pos_;
    if (auto ok = skip_blank(); !ok) return ok;
    if (next_is('(')) {
      if (auto ok = enter(depth); !ok) return ok;
      ++pos_;
      return skip_sequence(')', depth + 1, true);
    }
    // No body followed, so the cursor goes back to just after the name, leaving blanks and
    // comments to the caller.
    rewind(after);
    return {};
  }
  return fail("expected a value");
}

}  // namespace orvane::launcher::notation

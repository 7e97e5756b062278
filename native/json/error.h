#pragma once
// The one error value of every JSON reader: a message plus the line and column of the byte
// it names (both 0 when there is no position), and the builders of the record-rule messages
// ("invalid type: ..., expected ...", "missing field `...`", ...) with their found-value
// descriptions. The texts are part of our stored formats' user-facing messages: keep them
// byte for byte.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "native/core/expected.h"

namespace orvane::json {

struct Error {
  std::string message;
  std::uint64_t line = 0;  // from 1; 0 when the error names no byte
  std::uint64_t column = 0;

  bool has_position() const { return line != 0; }
  // The message alone without a position, else "{} at line {} column {}".
  std::string text() const;

  friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Result = tl::expected<T, Error>;

inline tl::unexpected<Error> fail(Error e) { return tl::make_unexpected(std::move(e)); }

// What a reader found where it expected something else, as the messages describe it.
struct Found {
  enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Sequence, Map };
  Kind kind = Kind::Null;
  bool b = false;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  std::string_view s;  // borrowed; only for String

  static Found null() { return {}; }
  static Found boolean(bool v) { Found x; x.kind = Kind::Bool; x.b = v; return x; }
  static Found unsigned_integer(std::uint64_t v) { Found x; x.kind = Kind::Unsigned; x.u = v; return x; }
  static Found signed_integer(std::int64_t v) { Found x; x.kind = Kind::Signed; x.i = v; return x; }
  static Found floating(double v) { Found x; x.kind = Kind::Float; x.f = v; return x; }
  static Found string(std::string_view v) { Found x; x.kind = Kind::String; x.s = v; return x; }
  static Found sequence() { Found x; x.kind = Kind::Sequence; return x; }
  static Found map() { Found x; x.kind = Kind::Map; return x; }
};

// "null", "boolean `true`", "integer `5`", "floating point `1.0`", "string \"a\"",
// "sequence", "map".
std::string describe(const Found& found);

// The shortest decimal that reads back as the same double: plain digits for moderate
// exponents (always with a fraction, as in 1.0), else 1e300 / 1.5e-7; "inf", "-inf", "NaN".
std::string format_double(double value);

// A text quoted for a message: in double quotes, with \" \\ \t \r \n \0 and \u{x} for
// other control, invisible and combining characters.
std::string debug_quote(std::string_view text);

// `a`, `a` or `b`, one of `a`, `b`, `c`.
std::string one_of(std::span<const std::string_view> names);

// The record-rule errors. They carry no position; the text reader gives them one when they
// pass out through an enclosing array or object.
Error custom_error(std::string message);
Error invalid_type(const Found& found, std::string_view expected);
Error invalid_value(const Found& found, std::string_view expected);
Error invalid_length(std::uint64_t length, std::string_view expected);
Error unknown_field(std::string_view name, std::span<const std::string_view> expected);
Error unknown_variant(std::string_view name, std::span<const std::string_view> expected);
Error missing_field(std::string_view name);
Error duplicate_field(std::string_view name);

// "{} elements in sequence" ("1 element in sequence").
std::string elements_in_sequence(std::uint64_t count);

}  // namespace orvane::json

#pragma once
// The value tree: a parsed JSON document whose objects hold their members sorted by name
// (ascending bytes, each name once). Read from text with a repeated name keeping its last
// value (release answers, the release-info feed); the bounded reader builds the same tree
// and refuses repeated names instead. Lookups by name, and kind-checked accessors that give
// nothing for a value of another kind, serve readers where a wrong kind counts as absent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "native/json/error.h"
#include "native/json/reader.h"

namespace orvane::json {

struct Member;

class Value {
 public:
  enum class Kind : std::uint8_t { Null, Bool, U64, I64, F64, String, Array, Object };
  using Array = std::vector<Value>;
  using Object = std::vector<Member>;  // sorted by name, unique

  Value() = default;
  Value(std::nullptr_t);
  explicit Value(bool b);
  explicit Value(std::uint64_t u);
  explicit Value(std::int64_t i);
  explicit Value(double d);
  explicit Value(std::string s);
  explicit Value(Array a);
  // Takes members in any order; sorts them and keeps the last of a repeated name.
  static Value object(std::vector<Member> members);
  static Value number(const Number& n);

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_number() const { return kind() == Kind::U64 || kind() == Kind::I64 || kind() == Kind::F64; }

  // Each gives nothing (or a null pointer) for a value of another kind.
  std::optional<bool> as_bool() const;
  std::optional<std::uint64_t> as_u64() const;  // a non-negative integer
  std::optional<std::int64_t> as_i64() const;   // an integer within the signed range
  std::optional<double> as_f64() const;         // any number
  const std::string* as_string() const { return std::get_if<std::string>(&v_); }
  const Array* as_array() const { return std::get_if<Array>(&v_); }
  const Object* as_object() const { return std::get_if<Object>(&v_); }
  std::string* as_string() { return std::get_if<std::string>(&v_); }
  Array* as_array() { return std::get_if<Array>(&v_); }
  Object* as_object() { return std::get_if<Object>(&v_); }

  // The member of an object by exact name, or null when absent or not an object.
  const Value* find(std::string_view name) const;
  Value* find(std::string_view name);

  Found found() const;  // as error messages describe this value

  using Storage = std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object>;
  Storage& storage() { return v_; }
  const Storage& storage() const { return v_; }

  friend bool operator==(const Value& a, const Value& b);

 private:
  Storage v_;
};

struct Member {
  std::string name;
  Value value;
};

// Defined here, where the member type is complete.
inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool b) : v_(b) {}
inline Value::Value(std::uint64_t u) : v_(u) {}
inline Value::Value(std::int64_t i) : v_(i) {}
inline Value::Value(double d) : v_(d) {}
inline Value::Value(std::string s) : v_(std::move(s)) {}
inline Value::Value(Array a) : v_(std::move(a)) {}

// Reads one value at the reader (whitespace allowed before it); a repeated member name keeps
// its last value. Nesting is bounded by the reader's depth limit.
Result<Value> read_value(Reader& reader);
// A whole document: one value with only whitespace around it.
Result<Value> parse_value(std::string_view text, std::uint32_t depth_limit = kDefaultDepthLimit);

}  // namespace orvane::json

#pragma once
// The two in-memory forms of a JSON value, one class template with one vocabulary:
//   - `Value`, the value tree: objects hold their members sorted by name (ascending bytes,
//     each name once). Read from text with a repeated name keeping its last value (release
//     answers, the release-info feed); the bounded reader builds the same tree and refuses
//     repeated names instead.
//   - `Content` (content.h), buffered content: objects keep their members in read order,
//     a repeated name standing twice.
// Lookups by name, and kind-checked accessors that give nothing for a value of another kind,
// serve readers where a wrong kind counts as absent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "native/json/error.h"
#include "native/json/reader.h"

namespace orvane::json {

// How a tree keeps the members of its objects.
enum class MemberOrder : std::uint8_t { ByName, AsRead };

template <MemberOrder Order>
class Node;

template <class N>
struct BasicMember {
  std::string name;
  N value;
};

template <MemberOrder Order>
class Node {
 public:
  enum class Kind : std::uint8_t { Null, Bool, U64, I64, F64, String, Array, Object };
  using Member = BasicMember<Node>;
  using Array = std::vector<Node>;
  using Object = std::vector<Member>;  // sorted by name and unique, or in read order
  static constexpr MemberOrder kOrder = Order;

  Node() = default;
  Node(std::nullptr_t) {}
  explicit Node(bool b) : v_(b) {}
  explicit Node(std::uint64_t u) : v_(u) {}
  explicit Node(std::int64_t i) : v_(i) {}
  explicit Node(double d) : v_(d) {}
  explicit Node(std::string s) : v_(std::move(s)) {}
  explicit Node(Array a) : v_(std::move(a)) {}
  // Members already in the tree's order (read order for content).
  explicit Node(Object o)
    requires(Order == MemberOrder::AsRead)
      : v_(std::move(o)) {}
  // Takes members in any order; a value tree sorts them and keeps the last of a repeated
  // name, content keeps them as given.
  static Node object(Object members);
  static Node number(const Number& n);

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }

  // Each gives nothing (or a null pointer) for a value of another kind.
  std::optional<bool> as_bool() const;
  std::optional<std::uint64_t> as_u64() const;  // a non-negative integer
  std::optional<std::int64_t> as_i64() const;   // an integer within the signed range
  const std::string* as_string() const { return std::get_if<std::string>(&v_); }
  const Array* as_array() const { return std::get_if<Array>(&v_); }
  const Object* as_object() const { return std::get_if<Object>(&v_); }
  std::string* as_string() { return std::get_if<std::string>(&v_); }
  Array* as_array() { return std::get_if<Array>(&v_); }
  Object* as_object() { return std::get_if<Object>(&v_); }

  // The member of an object by exact name (the first of a repeated one in content), or
  // null when absent or not an object.
  const Node* find(std::string_view name) const;
  Node* find(std::string_view name);

  Found found() const;  // as error messages describe this value

  using Storage = std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object>;
  Storage& storage() { return v_; }
  const Storage& storage() const { return v_; }

  template <MemberOrder O>
  friend bool operator==(const Node<O>& a, const Node<O>& b);

 private:
  Storage v_;
};

template <MemberOrder O>
bool operator==(const Node<O>& a, const Node<O>& b);

using Value = Node<MemberOrder::ByName>;
using Member = Value::Member;

extern template class Node<MemberOrder::ByName>;
extern template class Node<MemberOrder::AsRead>;
extern template bool operator==(const Node<MemberOrder::ByName>&, const Node<MemberOrder::ByName>&);
extern template bool operator==(const Node<MemberOrder::AsRead>&, const Node<MemberOrder::AsRead>&);

// Reads one value at the reader (whitespace allowed before it); a repeated member name keeps
// its last value. Nesting is bounded by the reader's depth limit.
Result<Value> read_value(Reader& reader);
// A whole document: one value with only whitespace around it.
Result<Value> parse_value(std::string_view text, std::uint32_t depth_limit = kDefaultDepthLimit);

}  // namespace orvane::json

// The one tree type's members, and parsing into the value tree and into buffered content
// (tree_builder.h), the two differing only in how objects keep their members.

#include <algorithm>
#include <cstring>

#include "native/json/content.h"
#include "native/json/tree_builder.h"
#include "native/json/value.h"

namespace orvane::json {
namespace {

// Doubles compare by bits, so -0.0 and 0.0 differ and a tree equals its own copy.
bool same_double(double a, double b) {
  // A NaN equals a NaN of the same bits here, which == on doubles would deny.
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The case numbers follow the order of the alternatives in Node's Storage, which is shared by both
// tree forms. A change to that order must be made here too, and in write_node, which switches on
// the same index.
Found found_of(const auto& storage) {
  switch (storage.index()) {
    case 0: return Found::null();
    case 1: return Found::boolean(std::get<1>(storage));
    case 2: return Found::unsigned_integer(std::get<2>(storage));
    case 3: return Found::signed_integer(std::get<3>(storage));
    case 4: return Found::floating(std::get<4>(storage));
    case 5: return Found::string(std::get<5>(storage));
    case 6: return Found::sequence();
    default: return Found::map();
  }
}

}  // namespace

template <MemberOrder Order>
Node<Order> Node<Order>::object(Object members) {
  Node v;
  if constexpr (Order == MemberOrder::ByName) {
    // The sort must be stable: members of equal name stay in read order, and the loop below relies
    // on this to let the last one win. For example b=1, a=2, b=3 sorts to a=2, b=1, b=3 and ends
    // as a=2, b=3.
    std::stable_sort(members.begin(), members.end(),
                     [](const Member& a, const Member& b) { return a.name < b.name; });
    // Of a repeated name, the last one read wins.
    Object out;
    out.reserve(members.size());
    for (auto& m : members) {
      // Equal names are adjacent after the sort, so comparing with the last member kept is enough
      // to find a repeat.
      if (!out.empty() && out.back().name == m.name) {
        out.back().value = std::move(m.value);
      } else {
        out.push_back(std::move(m));
      }
    }
    // Assigned to the variant directly, since the constructor from Object exists only for the
    // read-order tree.
    v.v_ = std::move(out);
  } else {
    v.v_ = std::move(members);
  }
  return v;
}

// Keeps the kind the number was read as, so unsigned, signed and floating numbers stay distinct
// alternatives.
template <MemberOrder Order>
Node<Order> Node<Order>::number(const Number& n) {
  switch (n.kind) {
    case Number::Kind::U64: return Node(n.u);
    case Number::Kind::I64: return Node(n.i);
    case Number::Kind::F64: return Node(n.f);
  }
  return Node(n.f);
}

template <MemberOrder Order>
std::optional<bool> Node<Order>::as_bool() const {
  if (auto* b = std::get_if<bool>(&v_)) return *b;
  return std::nullopt;
}

template <MemberOrder Order>
std::optional<std::uint64_t> Node<Order>::as_u64() const {
  if (auto* u = std::get_if<std::uint64_t>(&v_)) return *u;
  return std::nullopt;
}

template <MemberOrder Order>
std::optional<std::int64_t> Node<Order>::as_i64() const {
  if (auto* i = std::get_if<std::int64_t>(&v_)) return *i;
  // The range test comes before the cast so that a large value is not turned into a negative one:
  // 9223372036854775807 is returned, 9223372036854775808 gives nothing.
  if (auto* u = std::get_if<std::uint64_t>(&v_); u && *u <= static_cast<std::uint64_t>(INT64_MAX)) {
    return static_cast<std::int64_t>(*u);
  }
  return std::nullopt;
}

template <MemberOrder Order>
const Node<Order>* Node<Order>::find(std::string_view name) const {
  const Object* obj = as_object();
  if (!obj) return nullptr;
  if constexpr (Order == MemberOrder::ByName) {
    // Binary search depends on the ascending, unique names that object() sets up. Code that edits
    // members through the mutable as_object() or storage() must keep that order, or lookups miss
    // members that are present.
    auto it = std::lower_bound(obj->begin(), obj->end(), name,
                               [](const Member& m, std::string_view n) { return m.name < n; });
    if (it == obj->end() || it->name != name) return nullptr;
    return &it->value;
  } else {
    // Read order allows no shortcut, so this scans from the front and stops at the first match.
    for (const auto& m : *obj) {
      if (m.name == name) return &m.value;
    }
    return nullptr;
  }
}

template <MemberOrder Order>
Node<Order>* Node<Order>::find(std::string_view name) {
  // Reuses the const search. Casting the const away is allowed because this overload is only
  // called on a non-const node.
  return const_cast<Node*>(static_cast<const Node*>(this)->find(name));
}

template <MemberOrder Order>
Found Node<Order>::found() const { return found_of(v_); }

template <MemberOrder O>
bool operator==(const Node<O>& a, const Node<O>& b) {
  using N = Node<O>;
  // Numbers of different kinds are never equal, whatever their value: an unsigned 5 differs from a
  // signed 5 and from 5.0.
  if (a.v_.index() != b.v_.index()) return false;
  switch (a.kind()) {
    case N::Kind::F64: return same_double(std::get<double>(a.v_), std::get<double>(b.v_));
    case N::Kind::Object: {
      const auto& x = std::get<typename N::Object>(a.v_);
      const auto& y = std::get<typename N::Object>(b.v_);
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        // Members are compared by position. In a value tree the sorting makes the order of the
        // source text irrelevant, but in content a=1, b=2 differs from b=2, a=1.
        if (x[i].name != y[i].name || !(x[i].value == y[i].value)) return false;
      }
      return true;
    }
    // Comparing the vectors calls this operator again for each element, so doubles inside arrays
    // are compared by bits too.
    case N::Kind::Array: return std::get<typename N::Array>(a.v_) == std::get<typename N::Array>(b.v_);
    case N::Kind::String: return std::get<std::string>(a.v_) == std::get<std::string>(b.v_);
    case N::Kind::U64: return std::get<std::uint64_t>(a.v_) == std::get<std::uint64_t>(b.v_);
    case N::Kind::I64: return std::get<std::int64_t>(a.v_) == std::get<std::int64_t>(b.v_);
    case N::Kind::Bool: return std::get<bool>(a.v_) == std::get<bool>(b.v_);
    case N::Kind::Null: return true;
  }
  return false;
}

// The member templates are defined only in this source file, so these instantiations supply the
// code that the extern declarations in value.h promise. A further member order would need its own
// lines in both places.
template class Node<MemberOrder::ByName>;
template class Node<MemberOrder::AsRead>;
template bool operator==(const Node<MemberOrder::ByName>&, const Node<MemberOrder::ByName>&);
template bool operator==(const Node<MemberOrder::AsRead>&, const Node<MemberOrder::AsRead>&);

namespace {

// The builder fills the default node inside the result in place. On failure only the error is
// returned, and the partly built tree is dropped.
template <class N>
Result<N> read_tree(Reader& reader) {
  detail::NoHooks hooks;
  detail::TreeBuilder<N, detail::NoHooks> builder(reader, hooks);
  Result<N> out;
  if (auto r = builder.read(*out); !r) return fail(std::move(r.error()));
  return out;
}

}  // namespace

Result<Value> read_value(Reader& reader) { return read_tree<Value>(reader); }

Result<Value> parse_value(std::string_view text, std::uint32_t depth_limit) {
  Reader reader(text, depth_limit);
  auto v = read_value(reader);
  if (!v) return v;
  // Reading stops after one value, so trailing text, as in "1 2", is noticed only by this check.
  if (auto e = reader.end(); !e) return fail(std::move(e.error()));
  return v;
}

Result<Content> read_content(Reader& reader) { return read_tree<Content>(reader); }

// Moves strings and member names out instead of copying them, so the source tree must not be
// relied on afterwards. Objects come out in name order, because the value tree no longer knows the
// order they were read in.
Content content_from_value(Value&& value) {
  auto& s = value.storage();
  switch (value.kind()) {
    case Value::Kind::Null: return Content();
    case Value::Kind::Bool: return Content(std::get<bool>(s));
    case Value::Kind::U64: return Content(std::get<std::uint64_t>(s));
    case Value::Kind::I64: return Content(std::get<std::int64_t>(s));
    case Value::Kind::F64: return Content(std::get<double>(s));
    case Value::Kind::String: return Content(std::move(std::get<std::string>(s)));
    case Value::Kind::Array: {
      auto& arr = std::get<Value::Array>(s);
      Content::Array seq;
      seq.reserve(arr.size());
      for (auto& v : arr) seq.push_back(content_from_value(std::move(v)));
      return Content(std::move(seq));
    }
    case Value::Kind::Object: {
      auto& obj = std::get<Value::Object>(s);
      Content::Object map;
      map.reserve(obj.size());
      for (auto& m : obj) map.push_back(ContentEntry{std::move(m.name), content_from_value(std::move(m.value))});
      return Content(std::move(map));
    }
  }
  return Content();
}

}  // namespace orvane::json

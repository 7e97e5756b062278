#pragma once
// Builds a tree (value tree or buffered content) from the text reader's steps, for
// `read_value`, `read_content` and the bounded reader. Not part of the module's interface.
//
// Every value is built in its final slot: the elements of an open array and the members of
// an open object wait on two stacks shared by the whole parse, and a container is made once,
// at its closing bracket, with exactly its size. A value tree sorts a small object's members
// through an index array and moves each member once, into its sorted place; of a repeated
// name the last one read is kept. `Hooks` adds the bounded reader's checks at the points
// where it makes them (a value begins, a string was read, an element or a member name comes).

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "native/core/try.h"
#include "native/json/reader.h"
#include "native/json/value.h"

namespace orvane::json::detail {

// The unbounded parse: no checks beyond the reader's own.
struct NoHooks {
  static Result<void> on_value(std::uint32_t) { return {}; }
  static Result<void> on_string(std::size_t) { return {}; }
  static Result<void> on_element(std::size_t) { return {}; }
  template <class Member>
  static Result<void> on_key(std::string_view, const Member*, const Member*) {
    return {};
  }
};

template <class N, class Hooks>
class TreeBuilder {
 public:
  using Member = typename N::Member;

  TreeBuilder(Reader& reader, Hooks& hooks) : r_(reader), hooks_(hooks) {}

  // One value at the reader into `out`, at `depth` (the root is 0).
  Result<void> read(N& out, std::uint32_t depth = 0) {
    root_ = &out;
    return value(depth, Slot{Slot::Root, 0});
  }

 private:
  // A value's place: the root, or an entry of one of the stacks, found again after a nested
  // container whose elements may have moved the stacks.
  struct Slot {
    enum Where : std::uint8_t { Root, Item, Member } where;
    std::size_t at;
  };
  N& at(Slot s) {
    switch (s.where) {
      case Slot::Item: return items_[s.at];
      case Slot::Member: return members_[s.at].value;
      case Slot::Root: break;
    }
    return *root_;
  }

  Result<void> value(std::uint32_t depth, Slot slot) {
    ORVANE_TRY_VOID(hooks_.on_value(depth));
    const int c = r_.peek_ws();
    switch (c) {
      case '"': {
        r_.eat();
        const std::string_view s = ORVANE_TRY(r_.parse_string());
        ORVANE_TRY_VOID(hooks_.on_string(s.size()));
        at(slot).storage().template emplace<std::string>(s);
        return {};
      }
      case '{': return object(depth, slot);
      case '[': return array(depth, slot);
      case 't':
        r_.eat();
        ORVANE_TRY_VOID(r_.parse_ident("rue"));
        at(slot).storage().template emplace<bool>(true);
        return {};
      case 'f':
        r_.eat();
        ORVANE_TRY_VOID(r_.parse_ident("alse"));
        at(slot).storage().template emplace<bool>(false);
        return {};
      case 'n':
        r_.eat();
        return r_.parse_ident("ull");
      case -1: return fail(r_.peek_error("EOF while parsing a value"));
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          const Number n = ORVANE_TRY(r_.parse_number());
          auto& s = at(slot).storage();
          switch (n.kind) {
            case Number::Kind::U64: s.template emplace<std::uint64_t>(n.u); break;
            case Number::Kind::I64: s.template emplace<std::int64_t>(n.i); break;
            case Number::Kind::F64: s.template emplace<double>(n.f); break;
          }
          return {};
        }
        return fail(r_.peek_error("expected value"));
    }
  }

  Result<void> array(std::uint32_t depth, Slot slot) {
    r_.eat();
    ORVANE_TRY_VOID(r_.enter_nested());
    const std::size_t mark = items_.size();
    ListState st;
    for (;;) {
      if (!ORVANE_TRY(r_.has_next_element(st))) break;
      ORVANE_TRY_VOID(hooks_.on_element(items_.size() - mark));
      const std::size_t at = items_.size();
      items_.emplace_back();
      ORVANE_TRY_VOID(value(depth + 1, Slot{Slot::Item, at}));
    }
    r_.leave_nested();
    ORVANE_TRY_VOID(r_.end_seq());
    const auto first = items_.begin() + static_cast<std::ptrdiff_t>(mark);
    at(slot).storage().template emplace<typename N::Array>(std::make_move_iterator(first),
                                                         std::make_move_iterator(items_.end()));
    items_.erase(first, items_.end());
    return {};
  }

  Result<void> object(std::uint32_t depth, Slot slot) {
    r_.eat();
    ORVANE_TRY_VOID(r_.enter_nested());
    const std::size_t mark = members_.size();
    ListState st;
    for (;;) {
      const auto key = ORVANE_TRY(r_.next_key(st));
      if (!key) break;
      ORVANE_TRY_VOID(hooks_.on_key(*key, members_.data() + mark, members_.data() + members_.size()));
      const std::size_t at = members_.size();
      members_.emplace_back();
      members_.back().name.assign(key->data(), key->size());
      ORVANE_TRY_VOID(r_.parse_object_colon());
      ORVANE_TRY_VOID(value(depth + 1, Slot{Slot::Member, at}));
    }
    r_.leave_nested();
    ORVANE_TRY_VOID(r_.end_map());
    finish_object(at(slot), mark);
    return {};
  }

  // Makes the object of the members from `mark` on, in the tree's order, and pops them.
  void finish_object(N& out, std::size_t mark) {
    const auto first = members_.begin() + static_cast<std::ptrdiff_t>(mark);
    const std::size_t n = members_.size() - mark;
    auto& obj = out.storage().template emplace<typename N::Object>();
    if (N::kOrder == MemberOrder::AsRead || in_name_order(mark)) {
      obj.assign(std::make_move_iterator(first), std::make_move_iterator(members_.end()));
    } else {
      // Sorted through indices, stably, so that of a repeated name the last read comes last.
      order_.resize(n);
      for (std::uint32_t i = 0; i < n; ++i) order_[i] = i;
      const Member* m = members_.data() + mark;
      auto less = [m](std::uint32_t a, std::uint32_t b) { return name_less(m[a].name, m[b].name); };
      if (n <= 32) {
        for (std::size_t i = 1; i < n; ++i) {
          const std::uint32_t x = order_[i];
          std::size_t j = i;
          for (; j > 0 && less(x, order_[j - 1]); --j) order_[j] = order_[j - 1];
          order_[j] = x;
        }
      } else {
        std::stable_sort(order_.begin(), order_.end(), less);
      }
      std::size_t kept = 0;
      for (std::size_t i = 0; i < n; ++i) {
        if (i + 1 < n && m[order_[i]].name == m[order_[i + 1]].name) continue;
        order_[kept++] = order_[i];
      }
      obj.reserve(kept);
      for (std::size_t i = 0; i < kept; ++i) obj.push_back(std::move(members_[mark + order_[i]]));
    }
    members_.erase(first, members_.end());
  }

  // Byte order of names; most differ in their first byte, which is compared here.
  static bool name_less(const std::string& a, const std::string& b) {
    if (!a.empty() && !b.empty() && a[0] != b[0]) {
      return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
    }
    return a < b;
  }

  // Strictly ascending names: nothing to sort and no repeat to drop.
  bool in_name_order(std::size_t mark) const {
    for (std::size_t i = mark + 1; i < members_.size(); ++i) {
      if (!name_less(members_[i - 1].name, members_[i].name)) return false;
    }
    return true;
  }

  Reader& r_;
  Hooks& hooks_;
  N* root_ = nullptr;
  std::vector<N> items_;
  std::vector<Member> members_;
  std::vector<std::uint32_t> order_;
};

}  // namespace orvane::json::detail

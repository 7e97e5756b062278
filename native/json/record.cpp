#include "native/json/record.h"

#include <fmt/format.h>

#include "native/core/try.h"

namespace orvane::json {
namespace {

constexpr std::string_view kExpectString = "a string";
constexpr std::string_view kExpectBool = "a boolean";
constexpr std::string_view kExpectSequence = "a sequence";
constexpr std::string_view kExpectUnit = "unit";
constexpr std::string_view kExpectStringOrMap = "string or map";
constexpr std::string_view kExpectSingleKey = "map with a single key";
constexpr std::string_view kExpectIdentifier = "variant identifier";
constexpr std::string_view kFewerInArray = "fewer elements in array";

std::optional<std::size_t> find_name(std::span<const std::string_view> names, std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].size() == name.size() && names[i] == name) return i;
  }
  return std::nullopt;
}

std::string variant_index_text(std::size_t count) { return fmt::format("variant index 0 <= i < {}", count); }

// Combines the result of a container's body with the result of its closing step: the
// body's error wins, else the closing error.
Result<void> first_error(Result<void> body, Result<void> close) {
  if (!body) return body;
  return close;
}

Result<void> missing_check(const RecordShape& shape, std::uint64_t seen) {
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (!(seen & bit) && !(shape.optional_fields & bit)) return fail(missing_field(shape.fields[i]));
  }
  return {};
}

// ---- integers -------------------------------------------------------------------------

struct IntRange {
  std::string_view expecting;
  bool is_signed;
  std::int64_t min;
  std::uint64_t max;
};

constexpr IntRange kU64{"u64", false, 0, UINT64_MAX};
constexpr IntRange kU32{"u32", false, 0, UINT32_MAX};
constexpr IntRange kU8{"u8", false, 0, UINT8_MAX};
constexpr IntRange kI64{"i64", true, INT64_MIN, static_cast<std::uint64_t>(INT64_MAX)};

// The integer a number gives for the range, or the error: out of range is an invalid value,
// a floating-point number an invalid type.
Result<std::uint64_t> integer_of(const Number& n, const IntRange& range) {
  switch (n.kind) {
    case Number::Kind::U64:
      if (n.u <= range.max) return n.u;
      return fail(invalid_value(Found::unsigned_integer(n.u), range.expecting));
    case Number::Kind::I64:
      if (range.is_signed && n.i >= range.min) return static_cast<std::uint64_t>(n.i);
      return fail(invalid_value(Found::signed_integer(n.i), range.expecting));
    case Number::Kind::F64: break;
  }
  return fail(invalid_type(Found::floating(n.f), range.expecting));
}

Result<std::uint64_t> read_integer(Reader& r, const IntRange& range) {
  const int c = r.peek_ws();
  if (c < 0) return fail(r.peek_error("EOF while parsing a value"));
  if (c == '-' || (c >= '0' && c <= '9')) {
    auto n = r.parse_number();
    if (!n) return fail(std::move(n.error()));
    auto v = integer_of(*n, range);
    if (!v) return fail(r.fix_position(std::move(v.error())));
    return v;
  }
  return fail(r.peek_invalid_type(range.expecting));
}

template <class Node>
Result<std::uint64_t> read_integer_node(Node& node, const IntRange& range) {
  const auto& s = node.storage();
  switch (s.index()) {
    case 2: return integer_of(Number::of_u64(std::get<2>(s)), range);
    case 3: return integer_of(Number::of_i64(std::get<3>(s)), range);
    case 4: return integer_of(Number::of_f64(std::get<4>(s)), range);
    default: return fail(invalid_type(node.found(), range.expecting));
  }
}

// ---- identifiers of variants -----------------------------------------------------------

// Text: a string naming the variant.
Result<std::size_t> read_identifier(Reader& r, std::span<const std::string_view> variants) {
  const int c = r.peek_ws();
  if (c < 0) return fail(r.peek_error("EOF while parsing a value"));
  if (c != '"') return fail(r.peek_invalid_type(kExpectIdentifier));
  r.eat();
  auto s = r.parse_string();
  if (!s) return fail(std::move(s.error()));
  auto v = variant_from_str(*s, variants);
  if (!v) return fail(r.fix_position(std::move(v.error())));
  return v;
}

// Buffered content: a name, or the variant's index.
Result<std::size_t> content_identifier(Content& c, std::span<const std::string_view> variants) {
  if (auto* s = c.as_string()) return variant_from_str(*s, variants);
  if (auto* u = std::get_if<std::uint64_t>(&c.storage())) {
    if (*u < variants.size()) return static_cast<std::size_t>(*u);
    return fail(invalid_value(Found::unsigned_integer(*u), variant_index_text(variants.size())));
  }
  return fail(invalid_type(c.found(), kExpectIdentifier));
}

Result<std::size_t> value_identifier(Value& v, std::span<const std::string_view> variants) {
  if (auto* s = v.as_string()) return variant_from_str(*s, variants);
  return fail(invalid_type(v.found(), kExpectIdentifier));
}

}  // namespace

std::string with_elements(const RecordShape& shape) {
  return fmt::format("{} with {} element{}", shape.expecting, shape.fields.size(),
                     shape.fields.size() == 1 ? "" : "s");
}

Result<std::size_t> variant_from_str(std::string_view name, std::span<const std::string_view> variants) {
  if (auto i = find_name(variants, name)) return *i;
  return fail(unknown_variant(name, variants));
}

// ---- records ----------------------------------------------------------------------------

Result<void> read_record(Reader& r, const RecordShape& shape, FunctionRef<Result<void>(Reader&, std::size_t)> member) {
  const int c = r.peek_ws();
  if (c < 0) return fail(r.peek_error("EOF while parsing a value"));
  Result<void> ret;
  if (c == '[') {
    r.eat();
    ORVANE_TRY_VOID(r.enter_nested());
    auto body = [&]() -> Result<void> {
      ListState st;
      for (std::size_t i = 0; i < shape.fields.size(); ++i) {
        const bool more = ORVANE_TRY(r.has_next_element(st));
        if (!more) return fail(invalid_length(i, with_elements(shape)));
        ORVANE_TRY_VOID(member(r, i));
      }
      return {};
    }();
    r.leave_nested();
    ret = first_error(std::move(body), r.end_seq());
  } else if (c == '{') {
    r.eat();
    ORVANE_TRY_VOID(r.enter_nested());
    auto body = [&]() -> Result<void> {
      ListState st;
      std::uint64_t seen = 0;
      for (;;) {
        const auto key = ORVANE_TRY(r.next_key(st));
        if (!key) break;
        const auto index = find_name(shape.fields, *key);
        if (!index) {
          if (!shape.skip_unknown) return fail(unknown_field(*key, shape.fields));
          ORVANE_TRY_VOID(r.parse_object_colon());
          ORVANE_TRY_VOID(r.skip_value());
          continue;
        }
        const std::uint64_t bit = std::uint64_t{1} << *index;
        if (seen & bit) return fail(duplicate_field(shape.fields[*index]));
        seen |= bit;
        ORVANE_TRY_VOID(r.parse_object_colon());
        ORVANE_TRY_VOID(member(r, *index));
      }
      return missing_check(shape, seen);
    }();
    r.leave_nested();
    ret = first_error(std::move(body), r.end_map());
  } else {
    return fail(r.peek_invalid_type(shape.expecting));
  }
  if (!ret) return fail(r.fix_position(std::move(ret.error())));
  return {};
}

Result<void> read_record(Content& src, const RecordShape& shape, FunctionRef<Result<void>(Content&, std::size_t)> member) {
  const std::size_t n = shape.fields.size();
  if (auto* seq = src.as_seq()) {
    for (std::size_t i = 0; i < n; ++i) {
      if (i >= seq->size()) return fail(invalid_length(i, with_elements(shape)));
      ORVANE_TRY_VOID(member((*seq)[i], i));
    }
    if (seq->size() > n) return fail(invalid_length(seq->size(), elements_in_sequence(n)));
    return {};
  }
  if (auto* map = src.as_map()) {
    std::uint64_t seen = 0;
    for (auto& entry : *map) {
      const auto index = find_name(shape.fields, entry.name);
      if (!index) {
        if (shape.skip_unknown) continue;
        return fail(unknown_field(entry.name, shape.fields));
      }
      const std::uint64_t bit = std::uint64_t{1} << *index;
      if (seen & bit) return fail(duplicate_field(shape.fields[*index]));
      seen |= bit;
      ORVANE_TRY_VOID(member(entry.value, *index));
    }
    return missing_check(shape, seen);
  }
  return fail(invalid_type(src.found(), shape.expecting));
}

Result<void> read_record(Value& src, const RecordShape& shape, FunctionRef<Result<void>(Value&, std::size_t)> member) {
  const std::size_t n = shape.fields.size();
  if (auto* arr = src.as_array()) {
    for (std::size_t i = 0; i < n; ++i) {
      if (i >= arr->size()) return fail(invalid_length(i, with_elements(shape)));
      ORVANE_TRY_VOID(member((*arr)[i], i));
    }
    if (arr->size() > n) return fail(invalid_length(arr->size(), kFewerInArray));
    return {};
  }
  if (auto* obj = src.as_object()) {
    std::uint64_t seen = 0;
    for (auto& m : *obj) {
      const auto index = find_name(shape.fields, m.name);
      if (!index) {
        if (shape.skip_unknown) continue;
        return fail(unknown_field(m.name, shape.fields));
      }
      const std::uint64_t bit = std::uint64_t{1} << *index;
      if (seen & bit) return fail(duplicate_field(shape.fields[*index]));
      seen |= bit;
      ORVANE_TRY_VOID(member(m.value, *index));
    }
    return missing_check(shape, seen);
  }
  return fail(invalid_type(src.found(), shape.expecting));
}

Result<void> read_unit_variant(Content& rest) {
  if (auto* seq = rest.as_seq()) {
    if (!seq->empty()) return fail(invalid_length(seq->size(), elements_in_sequence(0)));
    return {};
  }
  if (rest.as_map()) return {};
  return fail(invalid_type(rest.found(), "unit variant"));
}

// ---- unit enums -------------------------------------------------------------------------

Result<std::size_t> read_unit_enum(Reader& r, std::span<const std::string_view> variants) {
  const int c = r.peek_ws();
  if (c == '"') return read_identifier(r, variants);
  if (c < 0) return fail(r.peek_error("EOF while parsing a value"));
  if (c != '{') return fail(r.peek_error("expected value"));
  r.eat();
  ORVANE_TRY_VOID(r.enter_nested());
  const int k = r.peek_ws();
  if (k < 0) return fail(r.peek_error("EOF while parsing a value"));
  if (k == '}') return fail(r.peek_error("expected value"));
  if (k != '"') return fail(r.peek_error("key must be a string"));
  const std::size_t index = ORVANE_TRY(read_identifier(r, variants));
  ORVANE_TRY_VOID(r.parse_object_colon());
  // The member's value must be null.
  const int v = r.peek_ws();
  if (v < 0) return fail(r.peek_error("EOF while parsing a value"));
  if (v == 'n') {
    r.eat();
    ORVANE_TRY_VOID(r.parse_ident("ull"));
  } else {
    return fail(r.peek_invalid_type(kExpectUnit));
  }
  r.leave_nested();
  const int e = r.peek_ws();
  if (e == '}') {
    r.eat();
    return index;
  }
  if (e < 0) return fail(r.peek_error("EOF while parsing an object"));
  return fail(r.peek_error("expected value"));
}

Result<std::size_t> read_unit_enum(Content& src, std::span<const std::string_view> variants) {
  if (auto* s = src.as_string()) return variant_from_str(*s, variants);
  auto* map = src.as_map();
  if (!map) return fail(invalid_type(src.found(), kExpectStringOrMap));
  if (map->size() != 1) return fail(invalid_value(Found::map(), kExpectSingleKey));
  auto& entry = map->front();
  const std::size_t index = ORVANE_TRY(variant_from_str(entry.name, variants));
  const Content& v = entry.value;
  const bool unit = v.is_null() || (v.as_map() && v.as_map()->empty());
  if (!unit) return fail(invalid_type(v.found(), kExpectUnit));
  return index;
}

Result<std::size_t> read_unit_enum(Value& src, std::span<const std::string_view> variants) {
  if (auto* s = src.as_string()) return variant_from_str(*s, variants);
  auto* obj = src.as_object();
  if (!obj) return fail(invalid_type(src.found(), kExpectStringOrMap));
  if (obj->size() != 1) return fail(invalid_value(Found::map(), kExpectSingleKey));
  auto& m = obj->front();
  const std::size_t index = ORVANE_TRY(variant_from_str(m.name, variants));
  if (!m.value.is_null()) return fail(invalid_type(m.value.found(), kExpectUnit));
  return index;
}

// ---- internally tagged enums ------------------------------------------------------------

Result<void> read_tagged(Reader& r, const TaggedShape& shape, VariantFn variant) {
  const int c = r.peek_ws();
  if (c < 0) return fail(r.peek_error("EOF while parsing a value"));
  std::optional<std::size_t> tag;
  Content rest;
  Result<void> ret;
  if (c == '{') {
    r.eat();
    ORVANE_TRY_VOID(r.enter_nested());
    auto body = [&]() -> Result<void> {
      ListState st;
      Content::Map held;
      for (;;) {
        const TagKey key = ORVANE_TRY(next_key_is_tag(r, st, shape.tag));
        if (key.kind == TagKey::Kind::End) break;
        if (key.kind == TagKey::Kind::Tag) {
          if (tag) return fail(duplicate_field(shape.tag));
          ORVANE_TRY_VOID(r.parse_object_colon());
          tag = ORVANE_TRY(read_identifier(r, shape.variants));
        } else {
          ORVANE_TRY_VOID(r.parse_object_colon());
          Content value = ORVANE_TRY(read_content(r));
          held.push_back(ContentEntry{key.name, std::move(value)});
        }
      }
      if (!tag) return fail(missing_field(shape.tag));
      rest = Content(std::move(held));
      return {};
    }();
    r.leave_nested();
    ret = first_error(std::move(body), r.end_map());
  } else if (c == '[') {
    r.eat();
    ORVANE_TRY_VOID(r.enter_nested());
    auto body = [&]() -> Result<void> {
      ListState st;
      if (!ORVANE_TRY(r.has_next_element(st))) return fail(missing_field(shape.tag));
      tag = ORVANE_TRY(read_identifier(r, shape.variants));
      Content::Seq held;
      while (ORVANE_TRY(r.has_next_element(st))) held.push_back(ORVANE_TRY(read_content(r)));
      rest = Content(std::move(held));
      return {};
    }();
    r.leave_nested();
    ret = first_error(std::move(body), r.end_seq());
  } else {
    return fail(r.peek_invalid_type(shape.expecting));
  }
  if (!ret) return fail(r.fix_position(std::move(ret.error())));
  // The variant is read from what was held back; its errors get the position of an
  // enclosing array or object, if any.
  return variant(*tag, rest);
}

Result<void> read_tagged(Content& src, const TaggedShape& shape, VariantFn variant) {
  if (auto* map = src.as_map()) {
    std::optional<std::size_t> tag;
    Content::Map held;
    for (auto& entry : *map) {
      if (entry.name == shape.tag) {
        if (tag) return fail(duplicate_field(shape.tag));
        tag = ORVANE_TRY(content_identifier(entry.value, shape.variants));
      } else {
        held.push_back(std::move(entry));
      }
    }
    if (!tag) return fail(missing_field(shape.tag));
    Content rest(std::move(held));
    return variant(*tag, rest);
  }
  if (auto* seq = src.as_seq()) {
    if (seq->empty()) return fail(missing_field(shape.tag));
    const std::size_t tag = ORVANE_TRY(content_identifier(seq->front(), shape.variants));
    Content rest(Content::Seq(std::make_move_iterator(seq->begin() + 1), std::make_move_iterator(seq->end())));
    return variant(tag, rest);
  }
  return fail(invalid_type(src.found(), shape.expecting));
}

Result<void> read_tagged(Value& src, const TaggedShape& shape, VariantFn variant) {
  if (auto* obj = src.as_object()) {
    std::optional<std::size_t> tag;
    Content::Map held;
    for (auto& m : *obj) {
      if (m.name == shape.tag) {
        tag = ORVANE_TRY(value_identifier(m.value, shape.variants));
      } else {
        held.push_back(ContentEntry{std::move(m.name), content_from_value(std::move(m.value))});
      }
    }
    if (!tag) return fail(missing_field(shape.tag));
    Content rest(std::move(held));
    return variant(*tag, rest);
  }
  if (auto* arr = src.as_array()) {
    if (arr->empty()) return fail(missing_field(shape.tag));
    const std::size_t tag = ORVANE_TRY(value_identifier(arr->front(), shape.variants));
    Content::Seq held;
    held.reserve(arr->size() - 1);
    for (std::size_t i = 1; i < arr->size(); ++i) held.push_back(content_from_value(std::move((*arr)[i])));
    Content rest(std::move(held));
    return variant(tag, rest);
  }
  return fail(invalid_type(src.found(), shape.expecting));
}

// ---- adjacently tagged enums ------------------------------------------------------------

namespace {

enum class AdjKey { Tag, Content };

Result<AdjKey> classify_adjacent_key(std::string_view key, const AdjacentShape& shape) {
  if (key == shape.tag) return AdjKey::Tag;
  if (key == shape.content) return AdjKey::Content;
  return fail(invalid_value(Found::string(key), fmt::format("\"{}\" or \"{}\"", shape.tag, shape.content)));
}

// After the payload: nothing but the end of the object may follow.
template <class NextKey>
Result<void> adjacent_no_more(const AdjacentShape& shape, NextKey&& next) {
  const std::optional<AdjKey> k = ORVANE_TRY(next());
  if (!k) return {};
  return fail(duplicate_field(*k == AdjKey::Tag ? shape.tag : shape.content));
}

// The adjacently tagged object form over a source of (key, value) steps, shared by the
// three contexts. `next()` gives the next key (classified) or nothing at the end; `tag()`
// reads the variant from the key's value; `direct(v)` reads the payload in place;
// `held()` buffers the payload as content.
template <class NextKey, class Tag, class Direct, class Held, class Buffered>
Result<void> adjacent_object(const AdjacentShape& shape, NextKey&& next, Tag&& tag, Direct&& direct, Held&& held,
                             Buffered&& buffered) {
  const std::optional<AdjKey> first = ORVANE_TRY(next());
  if (!first) return fail(missing_field(shape.tag));
  if (*first == AdjKey::Tag) {
    const std::size_t variant = ORVANE_TRY(tag());
    const std::optional<AdjKey> second = ORVANE_TRY(next());
    if (!second) return fail(missing_field(shape.content));
    if (*second == AdjKey::Tag) return fail(duplicate_field(shape.tag));
    ORVANE_TRY_VOID(direct(variant));
    return adjacent_no_more(shape, next);
  }
  Content payload = ORVANE_TRY(held());
  const std::optional<AdjKey> second = ORVANE_TRY(next());
  if (!second) return fail(missing_field(shape.tag));
  if (*second == AdjKey::Content) return fail(duplicate_field(shape.content));
  const std::size_t variant = ORVANE_TRY(tag());
  ORVANE_TRY_VOID(buffered(variant, payload));
  return adjacent_no_more(shape, next);
}

}  // namespace

Result<void> read_adjacent(Reader& r, const AdjacentShape& shape, FunctionRef<Result<void>(std::size_t, Reader&)> direct,
                           FunctionRef<Result<void>(std::size_t, Content&)> buffered) {
  const int c = r.peek_ws();
  if (c < 0) return fail(r.peek_error("EOF while parsing a value"));
  Result<void> ret;
  if (c == '{') {
    r.eat();
    ORVANE_TRY_VOID(r.enter_nested());
    ListState st;
    auto next = [&]() -> Result<std::optional<AdjKey>> {
      const auto key = ORVANE_TRY(r.next_key(st));
      if (!key) return std::optional<AdjKey>();
      const AdjKey k = ORVANE_TRY(classify_adjacent_key(*key, shape));
      return std::optional<AdjKey>(k);
    };
    // Repetitions are refused before the colon; each value step reads its own colon.
    auto body = adjacent_object(
        shape, next,
        [&]() -> Result<std::size_t> {
          ORVANE_TRY_VOID(r.parse_object_colon());
          return read_unit_enum(r, shape.variants);
        },
        [&](std::size_t v) -> Result<void> {
          ORVANE_TRY_VOID(r.parse_object_colon());
          return direct(v, r);
        },
        [&]() -> Result<Content> {
          ORVANE_TRY_VOID(r.parse_object_colon());
          return read_content(r);
        },
        [&](std::size_t v, Content& p) { return buffered(v, p); });
    r.leave_nested();
    ret = first_error(std::move(body), r.end_map());
  } else if (c == '[') {
    r.eat();
    ORVANE_TRY_VOID(r.enter_nested());
    auto body = [&]() -> Result<void> {
      ListState st;
      if (!ORVANE_TRY(r.has_next_element(st))) return fail(invalid_length(0, shape.expecting));
      // In array form the head is a variant identifier, not a unit enum.
      const std::size_t variant = ORVANE_TRY(read_identifier(r, shape.variants));
      if (!ORVANE_TRY(r.has_next_element(st))) return fail(invalid_length(1, shape.expecting));
      return direct(variant, r);
    }();
    r.leave_nested();
    ret = first_error(std::move(body), r.end_seq());
  } else {
    return fail(r.peek_invalid_type(shape.expecting));
  }
  if (!ret) return fail(r.fix_position(std::move(ret.error())));
  return {};
}

Result<void> read_adjacent(Content& src, const AdjacentShape& shape, FunctionRef<Result<void>(std::size_t, Content&)> payload) {
  if (auto* map = src.as_map()) {
    std::size_t at = 0;
    ContentEntry* current = nullptr;
    auto next = [&]() -> Result<std::optional<AdjKey>> {
      if (at >= map->size()) return std::optional<AdjKey>();
      current = &(*map)[at++];
      const AdjKey k = ORVANE_TRY(classify_adjacent_key(current->name, shape));
      return std::optional<AdjKey>(k);
    };
    return adjacent_object(
        shape, next, [&]() { return read_unit_enum(current->value, shape.variants); },
        [&](std::size_t v) { return payload(v, current->value); },
        [&]() -> Result<Content> { return std::move(current->value); },
        [&](std::size_t v, Content& p) { return payload(v, p); });
  }
  if (auto* seq = src.as_seq()) {
    if (seq->empty()) return fail(invalid_length(0, shape.expecting));
    Content& head = seq->front();
    // The variant by name or by its index.
    const std::size_t variant = ORVANE_TRY(content_identifier(head, shape.variants));
    if (seq->size() < 2) return fail(invalid_length(1, shape.expecting));
    ORVANE_TRY_VOID(payload(variant, (*seq)[1]));
    if (seq->size() > 2) return fail(invalid_length(seq->size(), elements_in_sequence(2)));
    return {};
  }
  return fail(invalid_type(src.found(), shape.expecting));
}

Result<void> read_adjacent(Value& src, const AdjacentShape& shape, FunctionRef<Result<void>(std::size_t, Value&)> payload) {
  if (auto* obj = src.as_object()) {
    std::size_t at = 0;
    Member* current = nullptr;
    auto next = [&]() -> Result<std::optional<AdjKey>> {
      if (at >= obj->size()) return std::optional<AdjKey>();
      current = &(*obj)[at++];
      const AdjKey k = ORVANE_TRY(classify_adjacent_key(current->name, shape));
      return std::optional<AdjKey>(k);
    };
    // A tree's members come in name order, so with "kind" < "value" the payload is read in
    // place; the buffered path serves other tag names.
    Value buffered_node;
    return adjacent_object(
        shape, next, [&]() { return read_unit_enum(current->value, shape.variants); },
        [&](std::size_t v) { return payload(v, current->value); },
        [&]() -> Result<Content> {
          buffered_node = std::move(current->value);
          return Content();
        },
        [&](std::size_t v, Content&) { return payload(v, buffered_node); });
  }
  if (auto* arr = src.as_array()) {
    if (arr->empty()) return fail(invalid_length(0, shape.expecting));
    const std::size_t variant = ORVANE_TRY(value_identifier(arr->front(), shape.variants));
    if (arr->size() < 2) return fail(invalid_length(1, shape.expecting));
    ORVANE_TRY_VOID(payload(variant, (*arr)[1]));
    if (arr->size() > 2) return fail(invalid_length(arr->size(), kFewerInArray));
    return {};
  }
  return fail(invalid_type(src.found(), shape.expecting));
}

// ---- scalars ----------------------------------------------------------------------------

Result<std::string> read_string(Reader& r) {
  const int c = r.peek_ws();
  if (c < 0) return fail(r.peek_error("EOF while parsing a value"));
  if (c != '"') return fail(r.peek_invalid_type(kExpectString));
  r.eat();
  auto s = r.parse_string();
  if (!s) return fail(std::move(s.error()));
  return std::string(*s);
}

Result<std::string> read_string(Content& src) {
  if (auto* s = src.as_string()) return std::move(*s);
  return fail(invalid_type(src.found(), kExpectString));
}

Result<std::string> read_string(Value& src) {
  if (auto* s = src.as_string()) return std::move(*s);
  return fail(invalid_type(src.found(), kExpectString));
}

Result<bool> read_bool(Reader& r) {
  const int c = r.peek_ws();
  if (c < 0) return fail(r.peek_error("EOF while parsing a value"));
  if (c == 't') {
    r.eat();
    ORVANE_TRY_VOID(r.parse_ident("rue"));
    return true;
  }
  if (c == 'f') {
    r.eat();
    ORVANE_TRY_VOID(r.parse_ident("alse"));
    return false;
  }
  return fail(r.peek_invalid_type(kExpectBool));
}

Result<bool> read_bool(Content& src) {
  if (auto* b = std::get_if<bool>(&src.storage())) return *b;
  return fail(invalid_type(src.found(), kExpectBool));
}

Result<bool> read_bool(Value& src) {
  if (auto b = src.as_bool()) return *b;
  return fail(invalid_type(src.found(), kExpectBool));
}

Result<std::uint64_t> read_u64(Reader& src) { return read_integer(src, kU64); }
Result<std::uint64_t> read_u64(Content& src) { return read_integer_node(src, kU64); }
Result<std::uint64_t> read_u64(Value& src) { return read_integer_node(src, kU64); }

Result<std::int64_t> read_i64(Reader& src) { return read_integer(src, kI64).map([](std::uint64_t v) { return static_cast<std::int64_t>(v); }); }
Result<std::int64_t> read_i64(Content& src) { return read_integer_node(src, kI64).map([](std::uint64_t v) { return static_cast<std::int64_t>(v); }); }
Result<std::int64_t> read_i64(Value& src) { return read_integer_node(src, kI64).map([](std::uint64_t v) { return static_cast<std::int64_t>(v); }); }

Result<std::uint32_t> read_u32(Reader& src) { return read_integer(src, kU32).map([](std::uint64_t v) { return static_cast<std::uint32_t>(v); }); }
Result<std::uint32_t> read_u32(Content& src) { return read_integer_node(src, kU32).map([](std::uint64_t v) { return static_cast<std::uint32_t>(v); }); }
Result<std::uint32_t> read_u32(Value& src) { return read_integer_node(src, kU32).map([](std::uint64_t v) { return static_cast<std::uint32_t>(v); }); }

Result<std::uint8_t> read_u8(Reader& src) { return read_integer(src, kU8).map([](std::uint64_t v) { return static_cast<std::uint8_t>(v); }); }
Result<std::uint8_t> read_u8(Content& src) { return read_integer_node(src, kU8).map([](std::uint64_t v) { return static_cast<std::uint8_t>(v); }); }
Result<std::uint8_t> read_u8(Value& src) { return read_integer_node(src, kU8).map([](std::uint64_t v) { return static_cast<std::uint8_t>(v); }); }

Result<bool> take_null(Reader& r) {
  if (r.peek_ws() != 'n') return false;
  r.eat();
  ORVANE_TRY_VOID(r.parse_ident("ull"));
  return true;
}

Result<bool> take_null(Content& src) { return src.is_null(); }
Result<bool> take_null(Value& src) { return src.is_null(); }

Result<void> skip(Reader& src) { return src.skip_value(); }

// ---- lists ------------------------------------------------------------------------------

Result<void> read_list(Reader& r, FunctionRef<Result<void>(Reader&)> element, FunctionRef<void(std::size_t)>) {
  const int c = r.peek_ws();
  if (c < 0) return fail(r.peek_error("EOF while parsing a value"));
  if (c != '[') return fail(r.peek_invalid_type(kExpectSequence));
  r.eat();
  ORVANE_TRY_VOID(r.enter_nested());
  auto body = [&]() -> Result<void> {
    ListState st;
    while (ORVANE_TRY(r.has_next_element(st))) ORVANE_TRY_VOID(element(r));
    return {};
  }();
  r.leave_nested();
  auto ret = first_error(std::move(body), r.end_seq());
  if (!ret) return fail(r.fix_position(std::move(ret.error())));
  return {};
}

Result<void> read_list(Content& src, FunctionRef<Result<void>(Content&)> element, FunctionRef<void(std::size_t)> reserve) {
  auto* seq = src.as_seq();
  if (!seq) return fail(invalid_type(src.found(), kExpectSequence));
  reserve(seq->size());
  for (auto& item : *seq) ORVANE_TRY_VOID(element(item));
  return {};
}

Result<void> read_list(Value& src, FunctionRef<Result<void>(Value&)> element, FunctionRef<void(std::size_t)> reserve) {
  auto* arr = src.as_array();
  if (!arr) return fail(invalid_type(src.found(), kExpectSequence));
  reserve(arr->size());
  for (auto& item : *arr) ORVANE_TRY_VOID(element(item));
  return {};
}

}  // namespace orvane::json

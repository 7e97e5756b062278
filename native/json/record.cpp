/*
 * Reads records, enums, lists and scalars from JSON text, buffered content or a value tree, with
 * one template per shape and an Io trait for what differs by source. Container readers follow one
 * order: form, enter, cursor, a body run as a lambda, then close, which runs even if the body
 * failed and settles the final error. Scalar readers ask a take_ function, which gives nothing and
 * leaves the value in place when the kind is wrong, so wrong_type can still describe it. Reading a
 * tree can move strings and nodes out of it, so a node should be read once.
 */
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

// The index found here is the number by which callers know a field or variant, so the order of the
// names matters. If a name is listed twice, the first one wins.
std::optional<std::size_t> find_name(std::span<const std::string_view> names, std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].size() == name.size() && names[i] == name) return i;
  }
  return std::nullopt;
}

// The upper bound is exclusive: three variants give "variant index 0 <= i < 3".
std::string variant_index_text(std::size_t count) { return fmt::format("variant index 0 <= i < {}", count); }

// Combines the result of a container's body with the result of its closing step: the
// body's error wins, else the closing error.
Result<void> first_error(Result<void> body, Result<void> close) {
  // Both results already exist when this is called, so the closing step has been carried out even
  // if its own error is dropped.
  if (!body) return body;
  return close;
}

// Bit i of `seen` and of optional_fields stands for field i, which limits a shape to 64 fields.
// The first gap in declared order is reported: with fields a, b, c, seen 0b001 and optional 0b100,
// that is b.
Result<void> missing_check(const RecordShape& shape, std::uint64_t seen) {
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (!(seen & bit) && !(shape.optional_fields & bit)) return fail(missing_field(shape.fields[i]));
  }
  return {};
}

}  // namespace

// ---- sources ----------------------------------------------------------------------------
//
// Each reader below is written once over a source; what differs between the contexts is
// in its `Io` trait: how a container is opened, walked and closed, how a scalar is taken,
// how a wrong kind is described, and the few texts and forms that differ.
//
// The readers' lambdas capture a form and a cursor; in a unity batch GCC's
// -Wsubobject-linkage refuses such captures of anonymous-namespace types, hence `detail`.
namespace detail {

// Other covers scalars and, in text, also bytes that start no value; wrong_type tells these apart.
enum class Form { Array, Object, Other };

template <class Src>
struct Io;

// JSON text: every container step is a step of the reader; record-rule errors that pass out
// through an array or object get the reader's position there.
template <>
struct Io<Reader> {
  // Text needs to remember just whether an element has been passed, since the reader holds the
  // position.
  struct Cursor {
    ListState st;
  };
  using Held = Content;

  // The form of the value at the reader, nothing consumed; then `enter` steps into it.
  static Result<Form> form(Reader& r) {
    const int c = r.peek_ws();
    if (c < 0) return fail(r.peek_error("EOF while parsing a value"));
    return c == '[' ? Form::Array : c == '{' ? Form::Object : Form::Other;
  }
  static Result<void> enter(Reader& r) {
    // The bracket is consumed first so that a nesting error names it.
    r.eat();
    return r.enter_nested();
  }
  static Cursor cursor(Reader&, Form) { return {}; }
  // Callers treat 0 as "do not reserve", which also suits an empty tree container.
  static std::size_t length(const Cursor&) { return 0; }  // unknown ahead
  // A null pointer means the end of the array. Otherwise the element is the reader itself,
  // standing at the value, which must be read completely before the next step.
  static Result<Reader*> next_element(Reader& r, Cursor& cur) {
    if (!ORVANE_TRY(r.has_next_element(cur.st))) return nullptr;
    return &r;
  }
  static Result<std::optional<std::string_view>> next_key(Reader& r, Cursor& cur) { return r.next_key(cur.st); }
  static Result<Reader*> member_value(Reader& r, Cursor&) {
    ORVANE_TRY_VOID(r.parse_object_colon());
    return &r;
  }
  // Skipped text must still be read through, or the next key would be looked for inside the
  // unwanted value.
  static Result<void> skip_member(Reader& r, Cursor&) {
    ORVANE_TRY_VOID(r.parse_object_colon());
    return r.skip_value();
  }
  // The closing step is read even after the body failed; the body's error wins.
  static Result<void> close(Reader& r, Form form, Cursor&, Result<void> body, std::string_view) {
    r.leave_nested();
    // The closing bracket is read before the position is fixed. So an error without one, such as a
    // missing field in {"a":1}, is placed at the brace, column 7, while a body error that has a
    // position keeps it.
    auto ret = first_error(std::move(body), form == Form::Array ? r.end_seq() : r.end_map());
    if (!ret) return fail(r.fix_position(std::move(ret.error())));
    return {};
  }
  static Error wrong_type(Reader& r, std::string_view expecting) { return r.peek_invalid_type(expecting); }
  static Error located(Reader& r, Error e) { return r.fix_position(std::move(e)); }

  static Result<std::optional<std::string_view>> take_text(Reader& r) {
    const int c = r.peek_ws();
    if (c < 0) return fail(r.peek_error("EOF while parsing a value"));
    // Nothing but whitespace has been consumed at this point, so the caller can try another form
    // or describe the value.
    if (c != '"') return std::optional<std::string_view>();
    r.eat();
    const std::string_view s = ORVANE_TRY(r.parse_string());
    return std::optional<std::string_view>(s);
  }
  static Result<std::optional<std::string>> take_string(Reader& r) {
    const auto s = ORVANE_TRY(take_text(r));
    if (!s) return std::optional<std::string>();
    // Copies the text, because the view may point into a buffer that the next string overwrites.
    return std::optional<std::string>(std::string(*s));
  }
  static Result<std::optional<bool>> take_bool(Reader& r) {
    const int c = r.peek_ws();
    if (c < 0) return fail(r.peek_error("EOF while parsing a value"));
    if (c != 't' && c != 'f') return std::optional<bool>();
    r.eat();
    // The first letter has been eaten and decides which rest must follow.
    ORVANE_TRY_VOID(r.parse_ident(c == 't' ? "rue" : "alse"));
    return std::optional<bool>(c == 't');
  }
  static Result<std::optional<Number>> take_number(Reader& r) {
    const int c = r.peek_ws();
    if (c < 0) return fail(r.peek_error("EOF while parsing a value"));
    if (c != '-' && (c < '0' || c > '9')) return std::optional<Number>();
    const Number n = ORVANE_TRY(r.parse_number());
    return std::optional<Number>(n);
  }
  static Result<bool> take_null(Reader& r) {
    // At the end of the text this answers false, not an error; the read that follows reports the
    // missing value. A word that begins with n but is not null does fail.
    if (r.peek_ws() != 'n') return false;
    r.eat();
    ORVANE_TRY_VOID(r.parse_ident("ull"));
    return true;
  }
  static Result<void> skip(Reader& r) { return r.skip_value(); }
  static Result<Content> hold(Reader& r) { return read_content(r); }
  static Result<Held> hold_payload(Reader& r) { return read_content(r); }

  // Unit enum, object form: one member whose value is null, checked step by step.
  static Result<std::size_t> unit_enum_object(Reader& r, std::span<const std::string_view> variants);
};

// The trees: containers are walked in memory; nothing has a position of its own.
template <class N>
struct TreeIo {
  // After form() gave Array or Object, one of the two pointers is set. `at` counts the elements or
  // members handed out so far.
  struct Cursor {
    typename N::Array* array = nullptr;
    typename N::Object* object = nullptr;
    std::size_t at = 0;
  };

  static Result<Form> form(N& n) {
    if (n.as_array()) return Form::Array;
    if (n.as_object()) return Form::Object;
    return Form::Other;
  }
  static Result<void> enter(N&) { return {}; }
  static Cursor cursor(N& n, Form) { return Cursor{n.as_array(), n.as_object(), 0}; }
  // Dereferences the object when there is no array, so a cursor must not be made for a node of
  // form Other.
  static std::size_t length(const Cursor& cur) { return cur.array ? cur.array->size() : cur.object->size(); }
  static Result<N*> next_element(N&, Cursor& cur) {
    if (cur.at >= cur.array->size()) return nullptr;
    return &(*cur.array)[cur.at++];
  }
  static Result<std::optional<std::string_view>> next_key(N&, Cursor& cur) {
    if (cur.at >= cur.object->size()) return std::optional<std::string_view>();
    // Advances past the member at once, which is why member_value looks at index at - 1: after the
    // first key, `at` is 1 and its value is in entry 0.
    return std::optional<std::string_view>((*cur.object)[cur.at++].name);
  }
  static Result<N*> member_value(N&, Cursor& cur) { return &(*cur.object)[cur.at - 1].value; }
  // next_key has already moved past the member, so nothing is left to do.
  static Result<void> skip_member(N&, Cursor&) { return {}; }
  // An array with elements left over is too long: `too_long` names what was expected.
  static Result<void> close(N&, Form form, Cursor& cur, Result<void> body, std::string_view too_long) {
    // The body's error comes before any complaint about length.
    if (!body) return body;
    // `at` is the number of elements read, so for a two-field record given three elements it is 2,
    // and the error reports length 3. The form is tested first because an object's cursor has no
    // array.
    if (form == Form::Array && cur.at < cur.array->size()) {
      return fail(invalid_length(cur.array->size(), too_long));
    }
    return {};
  }
  static Error wrong_type(N& n, std::string_view expecting) { return invalid_type(n.found(), expecting); }
  // The error stays without a position; a reader of enclosing text may add one later.
  static Error located(N&, Error e) { return e; }

  static Result<std::optional<std::string_view>> take_text(N& n) {
    if (auto* s = n.as_string()) return std::optional<std::string_view>(*s);
    return std::optional<std::string_view>();
  }
  static Result<std::optional<std::string>> take_string(N& n) {
    // Moves the string out instead of copying it, which leaves the node without its text.
    if (auto* s = n.as_string()) return std::optional<std::string>(std::move(*s));
    return std::optional<std::string>();
  }
  static Result<std::optional<bool>> take_bool(N& n) { return n.as_bool(); }
  static Result<std::optional<Number>> take_number(N& n) {
    // Indices 2, 3 and 4 are positions in the node's storage variant: unsigned, signed and
    // floating. Reordering those alternatives means changing this switch.
    const auto& s = n.storage();
    switch (s.index()) {
      case 2: return std::optional<Number>(Number::of_u64(std::get<2>(s)));
      case 3: return std::optional<Number>(Number::of_i64(std::get<3>(s)));
      case 4: return std::optional<Number>(Number::of_f64(std::get<4>(s)));
      default: return std::optional<Number>();
    }
  }
  // The node stays as it is, so a false answer can be followed by a normal read.
  static Result<bool> take_null(N& n) { return n.is_null(); }
  static Result<void> skip(N&) { return {}; }
};

// Buffered content: a longer array form names the sequence's length; a variant may also be
// named by its index; a unit may also be an empty object.
template <>
struct Io<Content> : TreeIo<Content> {
  using Held = Content;
  static std::string too_long(std::size_t n) { return elements_in_sequence(n); }
  // Hands over the node's contents without copying the subtree; the source node is left
  // moved-from.
  static Result<Content> hold(Content& c) { return std::move(c); }
  static Result<Held> hold_payload(Content& c) { return std::move(c); }
  static bool is_unit(const Content& c) { return c.is_null() || (c.as_object() && c.as_object()->empty()); }
};

// The value tree: a payload that comes before its tag stays a tree node.
template <>
struct Io<Value> : TreeIo<Value> {
  using Held = Value;
  // The count is ignored: this source uses one fixed text for an array of any excess length.
  static std::string too_long(std::size_t) { return std::string(kFewerInArray); }
  // A value kept for a tagged enum has to become buffered content, since VariantFn receives
  // Content for every source. An adjacent payload needs no such conversion and goes through
  // hold_payload.
  static Result<Content> hold(Value& v) { return content_from_value(std::move(v)); }
  static Result<Held> hold_payload(Value& v) { return std::move(v); }
  // Stricter than buffered content: an empty object is no unit here.
  static bool is_unit(const Value& v) { return v.is_null(); }
};

}  // namespace detail

namespace {

using detail::Form;
using detail::Io;

// Builds the text close() uses for an array with elements left over.
template <class Src>
std::string too_long_text(std::size_t n) {
  if constexpr (std::is_same_v<Src, Reader>) {
    return {};  // the reader's closing step names what follows
  } else {
    return Io<Src>::too_long(n);
  }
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
      // 300 read as a u8 exceeds 255 and is an invalid value; 2^63 read as an i64 is refused the
      // same way.
      if (n.u <= range.max) return n.u;
      return fail(invalid_value(Found::unsigned_integer(n.u), range.expecting));
    case Number::Kind::I64:
      // A negative number is carried in the unsigned result as its two's complement bits, which
      // read_i64 turns back. An unsigned range refuses this kind whatever its value. No upper test
      // is needed, as the one signed range ends at INT64_MAX.
      if (range.is_signed && n.i >= range.min) return static_cast<std::uint64_t>(n.i);
      return fail(invalid_value(Found::signed_integer(n.i), range.expecting));
    case Number::Kind::F64: break;
  }
  // No double is accepted as an integer, however whole it is: 1.0 fails, and so does -0, which
  // parse_number gives as a double.
  return fail(invalid_type(Found::floating(n.f), range.expecting));
}

template <class Src>
Result<std::uint64_t> read_integer(Src& src, const IntRange& range) {
  // take_number consumes a number in text before the range is tested, so a range error is located
  // at the literal's last byte.
  const auto n = ORVANE_TRY(Io<Src>::take_number(src));
  if (!n) return fail(Io<Src>::wrong_type(src, range.expecting));
  auto v = integer_of(*n, range);
  if (!v) return fail(Io<Src>::located(src, std::move(v.error())));
  return v;
}

// ---- identifiers of variants -----------------------------------------------------------

// A string naming the variant (in buffered content also the variant's index).
template <class Src>
Result<std::size_t> read_identifier(Src& src, std::span<const std::string_view> variants) {
  // The text is used before anything else is read, so the view is still valid when
  // variant_from_str compares it.
  if (const auto s = ORVANE_TRY(Io<Src>::take_text(src))) {
    auto v = variant_from_str(*s, variants);
    if (!v) return fail(Io<Src>::located(src, std::move(v.error())));
    return v;
  }
  if constexpr (std::is_same_v<Src, Content>) {
    if (auto u = src.as_u64()) {
      // Indices start at 0, so with three variants 2 is accepted and 3 is an error. Text and value
      // trees have no index form and fall to the type error below.
      if (*u < variants.size()) return static_cast<std::size_t>(*u);
      return fail(invalid_value(Found::unsigned_integer(*u), variant_index_text(variants.size())));
    }
  }
  return fail(Io<Src>::wrong_type(src, kExpectIdentifier));
}

}  // namespace

Result<std::size_t> detail::Io<Reader>::unit_enum_object(Reader& r, std::span<const std::string_view> variants) {
  // Accepts exactly the form {"Name":null}. The steps are written out instead of using next_key
  // and end_map because several messages differ, such as "expected value" for an empty object.
  const int c = r.peek_ws();
  if (c < 0) return fail(r.peek_error("EOF while parsing a value"));
  if (c != '{') return fail(r.peek_error("expected value"));
  r.eat();
  ORVANE_TRY_VOID(r.enter_nested());
  const int k = r.peek_ws();
  if (k < 0) return fail(r.peek_error("EOF while parsing a value"));
  if (k == '}') return fail(r.peek_error("expected value"));
  if (k != '"') return fail(r.peek_error("key must be a string"));
  // The key is a string, so the identifier reader can take it directly; an unknown name is located
  // at the closing quotation mark.
  const std::size_t index = ORVANE_TRY(read_identifier(r, variants));
  ORVANE_TRY_VOID(r.parse_object_colon());
  // The member's value must be null.
  const int v = r.peek_ws();
  if (v < 0) return fail(r.peek_error("EOF while parsing a value"));
  // An array or object as the value is described without being entered.
  if (v != 'n') return fail(r.peek_invalid_type(kExpectUnit));
  r.eat();
  ORVANE_TRY_VOID(r.parse_ident("ull"));
  r.leave_nested();
  // Any byte other than the closing brace is refused, including a comma, so a second member cannot
  // follow.
  const int e = r.peek_ws();
  if (e == '}') {
    r.eat();
    return index;
  }
  if (e < 0) return fail(r.peek_error("EOF while parsing an object"));
  return fail(r.peek_error("expected value"));
}

namespace {

// Unit enum, object form in a tree: exactly one member, whose value is a unit.
template <class N>
Result<std::size_t> tree_unit_enum_object(N& src, std::span<const std::string_view> variants) {
  auto* obj = src.as_object();
  if (!obj) return fail(invalid_type(src.found(), kExpectStringOrMap));
  // The count is tested before the name, so an empty object and one with two members both fail
  // with "map with a single key", whatever their names.
  if (obj->size() != 1) return fail(invalid_value(Found::map(), kExpectSingleKey));
  auto& m = obj->front();
  const std::size_t index = ORVANE_TRY(variant_from_str(m.name, variants));
  // What counts as a unit depends on the source: null in both trees, and also an empty object in
  // buffered content.
  if (!Io<N>::is_unit(m.value)) return fail(invalid_type(m.value.found(), kExpectUnit));
  return index;
}

// ---- adjacently tagged enums: the object form ---------------------------------------------

enum class AdjKey { Tag, Content };

// There is no skipping of unknown keys in this form: a name that is neither the tag nor the
// content is an error that quotes both.
Result<AdjKey> classify_adjacent_key(std::string_view key, const AdjacentShape& shape) {
  if (key == shape.tag) return AdjKey::Tag;
  if (key == shape.content) return AdjKey::Content;
  return fail(invalid_value(Found::string(key), fmt::format("\"{}\" or \"{}\"", shape.tag, shape.content)));
}

}  // namespace

std::string with_elements(const RecordShape& shape) {
  // The ending follows the count: "X with 1 element", "X with 2 elements".
  return fmt::format("{} with {} element{}", shape.expecting, shape.fields.size(),
                     shape.fields.size() == 1 ? "" : "s");
}

Result<std::size_t> variant_from_str(std::string_view name, std::span<const std::string_view> variants) {
  if (auto i = find_name(variants, name)) return *i;
  // The error has no position; callers that read text add it through located() or on closing the
  // container.
  return fail(unknown_variant(name, variants));
}

// ---- records ----------------------------------------------------------------------------

template <Source Src>
Result<void> read_record(Src& src, const RecordShape& shape, FunctionRef<Result<void>(SourceRef<Src>, std::size_t)> member) {
  using S = Io<Src>;
  // The callback gets the source standing at a value and the index of its field. An array calls it
  // in declared order, an object in the order of the document, so it cannot rely on earlier fields
  // having been read. In text it must consume the whole value.
  const Form form = ORVANE_TRY(S::form(src));
  if (form == Form::Other) return fail(S::wrong_type(src, shape.expecting));
  ORVANE_TRY_VOID(S::enter(src));
  auto cur = S::cursor(src, form);
  // As a lambda, the body can return early on an error and still let close() run below. An error
  // from form() or enter() leaves before that, when no level has been opened.
  auto body = [&]() -> Result<void> {
    if (form == Form::Array) {
      // Every field must be present in array form, even one marked optional, since position is all
      // that identifies it.
      for (std::size_t i = 0; i < shape.fields.size(); ++i) {
        Src* element = ORVANE_TRY(S::next_element(src, cur));
        // The index equals the number of elements found: [1] for a record of two fields fails at i
        // = 1 with length 1.
        if (!element) return fail(invalid_length(i, with_elements(shape)));
        ORVANE_TRY_VOID(member(*element, i));
      }
      return {};
    }
    std::uint64_t seen = 0;
    for (;;) {
      const auto key = ORVANE_TRY(S::next_key(src, cur));
      if (!key) break;
      const auto index = find_name(shape.fields, *key);
      // The key view is finished with before the value is read, because reading a string may
      // overwrite it.
      if (!index) {
        if (!shape.skip_unknown) return fail(unknown_field(*key, shape.fields));
        // Skipped names are not recorded in `seen`, so an unknown name may be repeated.
        ORVANE_TRY_VOID(S::skip_member(src, cur));
        continue;
      }
      const std::uint64_t bit = std::uint64_t{1} << *index;
      // A repetition is refused before its value is read, so the callback runs at most once per
      // field.
      if (seen & bit) return fail(duplicate_field(shape.fields[*index]));
      seen |= bit;
      Src* value = ORVANE_TRY(S::member_value(src, cur));
      ORVANE_TRY_VOID(member(*value, *index));
    }
    // Absence can be judged only after the last key, since members may come in any order.
    return missing_check(shape, seen);
  }();
  return S::close(src, form, cur, std::move(body), too_long_text<Src>(shape.fields.size()));
}

// The array form must have nothing after the tag: ["A"] leaves an empty array and passes, ["A",1]
// fails with length 1. In the object form, left-over members are accepted and ignored.
Result<void> read_unit_variant(Content& rest) {
  if (auto* seq = rest.as_array()) {
    if (!seq->empty()) return fail(invalid_length(seq->size(), elements_in_sequence(0)));
    return {};
  }
  if (rest.as_object()) return {};
  return fail(invalid_type(rest.found(), "unit variant"));
}

// ---- unit enums -------------------------------------------------------------------------

template <Source Src>
Result<std::size_t> read_unit_enum(Src& src, std::span<const std::string_view> variants) {
  // A plain string is the usual form. Anything else is still unread at this point, so the object
  // form can start from the same value.
  if (const auto s = ORVANE_TRY(Io<Src>::take_text(src))) {
    auto v = variant_from_str(*s, variants);
    if (!v) return fail(Io<Src>::located(src, std::move(v.error())));
    return v;
  }
  if constexpr (std::is_same_v<Src, Reader>) {
    return Io<Reader>::unit_enum_object(src, variants);
  } else {
    return tree_unit_enum_object(src, variants);
  }
}

// ---- internally tagged enums ------------------------------------------------------------

template <Source Src>
Result<void> read_tagged(Src& src, const TaggedShape& shape, VariantFn variant) {
  using S = Io<Src>;
  // The tag may come anywhere in an object, so the variant cannot be chosen until the whole
  // container has been read. The other parts are buffered, and the variant reader runs on them
  // last.
  const Form form = ORVANE_TRY(S::form(src));
  if (form == Form::Other) return fail(S::wrong_type(src, shape.expecting));
  ORVANE_TRY_VOID(S::enter(src));
  auto cur = S::cursor(src, form);
  std::optional<std::size_t> tag;
  Content rest;
  auto body = [&]() -> Result<void> {
    if (form == Form::Object) {
      // Keeps the other members in document order: {"x":1,"kind":"A","y":2} with tag "kind" leaves
      // {"x":1,"y":2}. Repeated names are kept too, for the variant's reader to judge.
      Content::Object held;
      for (;;) {
        const auto key = ORVANE_TRY(S::next_key(src, cur));
        if (!key) break;
        if (*key == shape.tag) {
          // Refused before the second value is read, so the first tag is not replaced.
          if (tag) return fail(duplicate_field(shape.tag));
          Src* value = ORVANE_TRY(S::member_value(src, cur));
          tag = ORVANE_TRY(read_identifier(*value, shape.variants));
        } else {
          std::string name(*key);  // the value's strings may reuse the key's storage
          Src* value = ORVANE_TRY(S::member_value(src, cur));
          Content held_value = ORVANE_TRY(S::hold(*value));
          held.push_back(ContentEntry{std::move(name), std::move(held_value)});
        }
      }
      if (!tag) return fail(missing_field(shape.tag));
      rest = Content(std::move(held));
      return {};
    }
    // In array form the tag must be the first element; an empty array counts as a missing tag.
    Src* head = ORVANE_TRY(S::next_element(src, cur));
    if (!head) return fail(missing_field(shape.tag));
    tag = ORVANE_TRY(read_identifier(*head, shape.variants));
    Content::Array held;
    // The length includes the head already taken. It is at least 1 for a tree, because a head was
    // found, so n - 1 cannot wrap.
    if (const std::size_t n = S::length(cur)) held.reserve(n - 1);
    while (Src* element = ORVANE_TRY(S::next_element(src, cur))) held.push_back(ORVANE_TRY(S::hold(*element)));
    rest = Content(std::move(held));
    return {};
  }();
  // Returning from here on any failure guarantees that `tag` is set below. No text for surplus
  // elements is needed, as the loop above takes them all.
  ORVANE_TRY_VOID(S::close(src, form, cur, std::move(body), {}));
  // The variant is read from what was held back; in text its errors get the position of an
  // enclosing array or object, or the value's last byte when it is the whole document.
  return variant(*tag, rest);
}

// ---- adjacently tagged enums ------------------------------------------------------------

template <Source Src>
Result<void> read_adjacent(Src& src, const AdjacentShape& shape, FunctionRef<Result<void>(std::size_t, SourceRef<Src>)> direct,
                           FunctionRef<Result<void>(std::size_t, HeldPayload<Src>&)> buffered) {
  using S = Io<Src>;
  // Two members are expected, in either order. With the tag first, `direct` reads the payload
  // straight from the source; with the content first, the payload is held until the tag is known
  // and goes to `buffered`. Exactly one of the two is called on success.
  const Form form = ORVANE_TRY(S::form(src));
  if (form == Form::Other) return fail(S::wrong_type(src, shape.expecting));
  ORVANE_TRY_VOID(S::enter(src));
  auto cur = S::cursor(src, form);
  auto body = [&]() -> Result<void> {
    if (form == Form::Array) {
      Src* head = ORVANE_TRY(S::next_element(src, cur));
      if (!head) return fail(invalid_length(0, shape.expecting));
      // In array form the head is a variant identifier, not a unit enum.
      const std::size_t variant = ORVANE_TRY(read_identifier(*head, shape.variants));
      Src* payload = ORVANE_TRY(S::next_element(src, cur));
      if (!payload) return fail(invalid_length(1, shape.expecting));
      // A third element is not looked for here; close() refuses it.
      return direct(variant, *payload);
    }
    // Repetitions are refused before the member's value is read.
    auto next = [&]() -> Result<std::optional<AdjKey>> {
      const auto key = ORVANE_TRY(S::next_key(src, cur));
      if (!key) return std::optional<AdjKey>();
      // The key becomes an enum value at once, so nothing depends on its text after the member's
      // value is read.
      const AdjKey k = ORVANE_TRY(classify_adjacent_key(*key, shape));
      return std::optional<AdjKey>(k);
    };
    auto no_more = [&]() -> Result<void> {
      // Both members have been read by now, so any further key that is recognised must be a
      // repetition; an unrecognised one fails inside next().
      const std::optional<AdjKey> k = ORVANE_TRY(next());
      if (!k) return {};
      return fail(duplicate_field(*k == AdjKey::Tag ? shape.tag : shape.content));
    };
    auto tag = [&]() -> Result<std::size_t> {
      Src* value = ORVANE_TRY(S::member_value(src, cur));
      // In object form the tag is read as a unit enum, so {"A":null} is accepted as well as "A".
      return read_unit_enum(*value, shape.variants);
    };
    const std::optional<AdjKey> first = ORVANE_TRY(next());
    if (!first) return fail(missing_field(shape.tag));
    if (*first == AdjKey::Tag) {
      const std::size_t variant = ORVANE_TRY(tag());
      const std::optional<AdjKey> second = ORVANE_TRY(next());
      // The content is required even for a variant that carries no data.
      if (!second) return fail(missing_field(shape.content));
      if (*second == AdjKey::Tag) return fail(duplicate_field(shape.tag));
      Src* value = ORVANE_TRY(S::member_value(src, cur));
      ORVANE_TRY_VOID(direct(variant, *value));
      return no_more();
    }
    Src* value = ORVANE_TRY(S::member_value(src, cur));
    // The held type depends on the source: text is buffered as Content, while a value tree hands
    // over its own node.
    auto payload = ORVANE_TRY(S::hold_payload(*value));
    const std::optional<AdjKey> second = ORVANE_TRY(next());
    if (!second) return fail(missing_field(shape.tag));
    if (*second == AdjKey::Content) return fail(duplicate_field(shape.content));
    const std::size_t variant = ORVANE_TRY(tag());
    // In text the reader is already past the payload, so an error raised here without a position
    // is placed where the closing step ends, not inside the payload.
    ORVANE_TRY_VOID(buffered(variant, payload));
    return no_more();
  }();
  return S::close(src, form, cur, std::move(body), too_long_text<Src>(2));
}

// ---- scalars ----------------------------------------------------------------------------

template <Source Src>
Result<std::string> read_string(Src& src) {
  auto s = ORVANE_TRY(Io<Src>::take_string(src));
  if (!s) return fail(Io<Src>::wrong_type(src, kExpectString));
  // `s` is an optional local to this call, so its string is moved into the result without a copy.
  return std::move(*s);
}

template <Source Src>
Result<bool> read_bool(Src& src) {
  const auto b = ORVANE_TRY(Io<Src>::take_bool(src));
  if (!b) return fail(Io<Src>::wrong_type(src, kExpectBool));
  return *b;
}

template <Source Src>
Result<std::uint64_t> read_u64(Src& src) {
  return read_integer(src, kU64);
}
template <Source Src>
Result<std::int64_t> read_i64(Src& src) {
  // Undoes the two's complement form of integer_of: -5 arrives as 2^64 - 5 and the cast gives -5
  // again.
  return read_integer(src, kI64).map([](std::uint64_t v) { return static_cast<std::int64_t>(v); });
}
template <Source Src>
Result<std::uint32_t> read_u32(Src& src) {
  // The range check has limited the value to 32 bits, so the cast loses nothing.
  return read_integer(src, kU32).map([](std::uint64_t v) { return static_cast<std::uint32_t>(v); });
}
template <Source Src>
Result<std::uint8_t> read_u8(Src& src) {
  return read_integer(src, kU8).map([](std::uint64_t v) { return static_cast<std::uint8_t>(v); });
}

template <Source Src>
Result<bool> take_null(Src& src) {
  // Suits optional values: true means the null is dealt with, false that the value is still there
  // to be read.
  return Io<Src>::take_null(src);
}

template <Source Src>
Result<void> skip(Src& src) {
  // In text this moves past the value and checks its syntax; for a tree node it does nothing.
  return Io<Src>::skip(src);
}

// ---- lists ------------------------------------------------------------------------------

template <Source Src>
Result<void> read_list(Src& src, FunctionRef<Result<void>(SourceRef<Src>)> element, FunctionRef<void(std::size_t)> reserve) {
  using S = Io<Src>;
  const Form form = ORVANE_TRY(S::form(src));
  if (form != Form::Array) return fail(S::wrong_type(src, kExpectSequence));
  ORVANE_TRY_VOID(S::enter(src));
  auto cur = S::cursor(src, form);
  // Called at most once, before the first element, and not at all for text or an empty array, so
  // `element` must work without it.
  if (const std::size_t n = S::length(cur)) reserve(n);
  auto body = [&]() -> Result<void> {
    while (Src* item = ORVANE_TRY(S::next_element(src, cur))) ORVANE_TRY_VOID(element(*item));
    return {};
  }();
  // The loop ends when no element is left, so the text for an overlong array can stay empty.
  return S::close(src, form, cur, std::move(body), {});
}

// ---- the three sources ---------------------------------------------------------------------

#define ORVANE_JSON_READERS(Src)                                                                                      \
  template Result<void> read_record<Src>(Src&, const RecordShape&, FunctionRef<Result<void>(Src&, std::size_t)>);   \
  template Result<std::size_t> read_unit_enum<Src>(Src&, std::span<const std::string_view>);                         \
  template Result<void> read_tagged<Src>(Src&, const TaggedShape&, VariantFn);                                       \
  template Result<void> read_adjacent<Src>(Src&, const AdjacentShape&, FunctionRef<Result<void>(std::size_t, Src&)>, \
                                           FunctionRef<Result<void>(std::size_t, HeldPayload<Src>&)>);               \
  template Result<std::string> read_string<Src>(Src&);                                                               \
  template Result<bool> read_bool<Src>(Src&);                                                                        \
  template Result<std::uint64_t> read_u64<Src>(Src&);                                                                \
  template Result<std::int64_t> read_i64<Src>(Src&);                                                                 \
  template Result<std::uint32_t> read_u32<Src>(Src&);                                                                \
  template Result<std::uint8_t> read_u8<Src>(Src&);                                                                  \
  template Result<bool> take_null<Src>(Src&);                                                                        \
  template Result<void> skip<Src>(Src&);                                                                             \
  template Result<void> read_list<Src>(Src&, FunctionRef<Result<void>(Src&)>, FunctionRef<void(std::size_t)>);

// The templates are defined in this source file, so other files can link just to what is
// instantiated here. A new source needs its own Io specialization and a line in this list; a new
// reader needs an entry in the macro.
ORVANE_JSON_READERS(Reader)
ORVANE_JSON_READERS(Content)
ORVANE_JSON_READERS(Value)

#undef ORVANE_JSON_READERS

}  // namespace orvane::json

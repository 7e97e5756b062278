#pragma once
// The generic readers of our record formats, each written once over its source and built for
// the three reading contexts:
//   - JSON text (`Reader&`): positions on every error that passes out through an array or
//     object;
//   - buffered content (`Content&`, consumed);
//   - value tree (`Value&`, consumed; objects met in name order, no repeated names).
// Records (object form with members in any order, or array form in declaration order),
// internally tagged enums (tag "kind" or "phase" anywhere among the members; the variant's
// members read from buffered content), adjacently tagged enums ("kind" and "value"), unit
// enums, optional values, lists and scalars. A record type writes its reader once as a
// template over the source and gets all three, with the exact texts of each context.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "native/json/content.h"
#include "native/json/error.h"
#include "native/json/reader.h"
#include "native/json/value.h"

namespace orvane::json {

// The three sources every reader is built for.
template <class Src>
concept Source = std::same_as<Src, Reader> || std::same_as<Src, Content> || std::same_as<Src, Value>;

// The source a callback is given; not deduced from the callback.
template <class Src>
using SourceRef = std::type_identity_t<Src>&;

// A non-owning reference to a callable, so the readers' bodies live in one file.
template <class Sig>
class FunctionRef;
template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FunctionRef>>>
  FunctionRef(F&& f)  // NOLINT: implicit by design
      : obj_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* o, Args... a) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<Args>(a)...);
        }) {}
  R operator()(Args... a) const { return call_(obj_, std::forward<Args>(a)...); }

 private:
  void* obj_;
  R (*call_)(void*, Args...);
};

// A record: its expected text ("struct PlatformInput", "struct variant ScopeInput::User")
// and its member names in declaration order (at most 64).
struct RecordShape {
  std::string_view expecting;
  std::span<const std::string_view> fields;
  std::uint64_t optional_fields = 0;  // bit i set: member i reads as absent when left out
  bool skip_unknown = false;          // skip undeclared members instead of refusing them
};

// "struct PlatformInput with 2 elements" ("... with 1 element").
std::string with_elements(const RecordShape& shape);

// Reads a record; `member(source, index)` reads the value of member `index` from the source
// it is given (the reader itself, or the member's content or tree node).
template <Source Src>
Result<void> read_record(Src& src, const RecordShape& shape, FunctionRef<Result<void>(SourceRef<Src>, std::size_t)> member);

// A plain unit variant of a tagged record (one that carries nothing but its tag): its other
// members are ignored; in array form nothing may follow the tag.
Result<void> read_unit_variant(Content& rest);

// The variant named by a text ("unknown variant `{}`, expected {}" otherwise).
Result<std::size_t> variant_from_str(std::string_view name, std::span<const std::string_view> variants);

// Unit enums: a string naming the variant, or an object of one member named so whose value
// is null (in buffered content also an empty object).
template <Source Src>
Result<std::size_t> read_unit_enum(Src& src, std::span<const std::string_view> variants);

// Internally tagged enums: `expecting` is "internally tagged enum ScopeInput"; `tag` is
// "kind" for inventory records and "phase" for journal records. `variant(index, rest)`
// reads the held-back members (a map, or a sequence in array form) once the value is closed;
// in text its errors are placed by the enclosing array or object, or by `read_document`.
struct TaggedShape {
  std::string_view expecting;
  std::string_view tag;
  std::span<const std::string_view> variants;
};
using VariantFn = FunctionRef<Result<void>(std::size_t, Content&)>;
template <Source Src>
Result<void> read_tagged(Src& src, const TaggedShape& shape, VariantFn variant);

// Adjacently tagged enums: {"kind": variant, "value": payload} in either order, or
// [variant, payload]. `expecting` is "adjacently tagged enum PrincipalInput".
struct AdjacentShape {
  std::string_view expecting;
  std::span<const std::string_view> variants;
  std::string_view tag = "kind";
  std::string_view content = "value";
};
// A payload that comes before its tag is held back: as content when read from text or
// content, as its own tree node in a value tree; `buffered` reads it from there.
template <Source Src>
using HeldPayload = std::conditional_t<std::same_as<Src, Value>, Value, Content>;
template <Source Src>
Result<void> read_adjacent(Src& src, const AdjacentShape& shape, FunctionRef<Result<void>(std::size_t, SourceRef<Src>)> direct,
                           FunctionRef<Result<void>(std::size_t, HeldPayload<Src>&)> buffered);
// Trees, where the held payload is of the source's own type.
template <Source Src>
  requires(!std::same_as<Src, Reader>)
Result<void> read_adjacent(Src& src, const AdjacentShape& shape, FunctionRef<Result<void>(std::size_t, SourceRef<Src>)> payload) {
  return read_adjacent<Src>(src, shape, payload, payload);
}

// Generic form: `payload(index, source)` must accept the context's source and Content&.
template <Source Src, class F>
Result<void> read_adjacent_any(Src& src, const AdjacentShape& shape, F&& payload) {
  return read_adjacent<Src>(
      src, shape, [&](std::size_t i, Src& s) { return payload(i, s); },
      [&](std::size_t i, HeldPayload<Src>& c) { return payload(i, c); });
}

// Scalars. Texts expect "a string", flags "a boolean", integers their width ("u64", "i64").
template <Source Src>
Result<std::string> read_string(Src& src);
template <Source Src>
Result<bool> read_bool(Src& src);
template <Source Src>
Result<std::uint64_t> read_u64(Src& src);
template <Source Src>
Result<std::int64_t> read_i64(Src& src);
template <Source Src>
Result<std::uint32_t> read_u32(Src& src);
template <Source Src>
Result<std::uint8_t> read_u8(Src& src);

// Consumes a null if one stands at the source; true when it did. In text a word that starts
// with n but is not null fails with "expected ident".
template <Source Src>
Result<bool> take_null(Src& src);

// Skips one value (text: reads and checks it).
template <Source Src>
Result<void> skip(Src& src);

// Lists: only an array ("a sequence"); `reserve(n)` is told the length where it is known.
template <Source Src>
Result<void> read_list(Src& src, FunctionRef<Result<void>(SourceRef<Src>)> element, FunctionRef<void(std::size_t)> reserve);

// Room reserved ahead for a list of known length: what fits in 1 MiB, the rest as it comes.
inline constexpr std::size_t kCautiousReserveBytes = 1 << 20;

template <class T, class Src, class F>
Result<std::vector<T>> read_vector(Src& src, F&& read_element) {
  std::vector<T> out;
  auto r = read_list<Src>(
      src,
      [&](Src& e) -> Result<void> {
        auto v = read_element(e);
        if (!v) return fail(std::move(v.error()));
        out.push_back(std::move(*v));
        return {};
      },
      [&](std::size_t n) {
        constexpr std::size_t cap = kCautiousReserveBytes / (sizeof(T) ? sizeof(T) : 1);
        out.reserve(n < cap ? n : cap);
      });
  if (!r) return fail(std::move(r.error()));
  return out;
}

template <class Src, class F>
auto read_optional(Src& src, F&& read_inner)
    -> Result<std::optional<typename std::invoke_result_t<F&, Src&>::value_type>> {
  using T = typename std::invoke_result_t<F&, Src&>::value_type;
  auto is_null = take_null(src);
  if (!is_null) return fail(std::move(is_null.error()));
  if (*is_null) return std::optional<T>();
  auto v = read_inner(src);
  if (!v) return fail(std::move(v.error()));
  return std::optional<T>(std::move(*v));
}

// A whole text document: the value, then only whitespace. Every error names a place in the
// text: one found after the value was read (a tagged record's variant, read from what was
// held back) has no enclosing container to place it and takes the value's last byte.
template <class F>
auto read_document(std::string_view text, F&& read, std::uint32_t depth_limit = kDefaultDepthLimit)
    -> std::invoke_result_t<F&, Reader&> {
  Reader reader(text, depth_limit);
  auto v = read(reader);
  if (!v) return fail(reader.fix_position(std::move(v.error())));
  if (auto e = reader.end(); !e) return fail(std::move(e.error()));
  return v;
}

// Builds a reader written once over its source for the three sources, in the file that
// defines it: ORVANE_JSON_READER(json::Result<Os>, read_os).
#define ORVANE_JSON_READER(ResultType, name)             \
  template ResultType name(::orvane::json::Reader&);     \
  template ResultType name(::orvane::json::Content&);    \
  template ResultType name(::orvane::json::Value&);

}  // namespace orvane::json

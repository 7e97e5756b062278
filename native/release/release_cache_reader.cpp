// Strict reading of "releases.json". The file is the program's own, so any broken rule fails
// the whole file; the messages are never shown (the caller falls back to an empty cache).
#include <array>
#include <bitset>
#include <limits>

#include "native/core/semver.h"
#include "native/core/try.h"
#include "native/json/reader.h"
#include "native/release/release_cache.h"

namespace orvane::release {
namespace {

using json::Reader;
using json::Result;

// The opening quote is eaten here, and parse_string goes on from the character after it. The
// result is copied because parse_string hands back only a view.
Result<std::string> read_text(Reader& r) {
  if (r.peek_ws() != '"') return tl::make_unexpected(r.peek_invalid_type("a string"));
  r.eat();
  const std::string_view s = ORVANE_TRY(r.parse_string());
  return std::string(s);
}

Result<bool> read_bool(Reader& r) {
  const int c = r.peek_ws();
  if (c == 't' || c == 'f') {
    r.eat();
    // The first letter is already eaten, so only the rest of the word is matched: after 't' comes
    // "rue".
    ORVANE_TRY_VOID(r.parse_ident(c == 't' ? "rue" : "alse"));
    return c == 't';
  }
  return tl::make_unexpected(r.peek_invalid_type("a boolean"));
}

Result<json::Number> read_integer_literal(Reader& r, std::string_view expected) {
  const int c = r.peek_ws();
  // A first character other than a minus sign or a digit is a type error, raised before anything
  // is consumed. A number that parses as F64 is refused below, so a float never gets rounded into
  // an integer field.
  if (c != '-' && !(c >= '0' && c <= '9')) return tl::make_unexpected(r.peek_invalid_type(expected));
  const json::Number n = ORVANE_TRY(r.parse_number());
  if (n.kind == json::Number::Kind::F64) {
    return tl::make_unexpected(r.fix_position(json::invalid_type(n.found(), expected)));
  }
  return n;
}

Result<std::int64_t> read_i64(Reader& r) {
  const json::Number n = ORVANE_TRY(read_integer_literal(r, "i64"));
  if (n.kind == json::Number::Kind::I64) return n.i;
  // A literal held as unsigned may exceed the signed range: 9223372036854775807 passes, and
  // 9223372036854775808 fails here where the cast would make it negative.
  if (n.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return tl::make_unexpected(r.fix_position(json::invalid_value(n.found(), "i64")));
  }
  return static_cast<std::int64_t>(n.u);
}

Result<std::uint64_t> read_u64(Reader& r) {
  const json::Number n = ORVANE_TRY(read_integer_literal(r, "u64"));
  // As in the history page's reading, an integer of kind I64 is an invalid value for an unsigned
  // field, not an invalid type.
  if (n.kind == json::Number::Kind::I64) {
    return tl::make_unexpected(r.fix_position(json::invalid_value(n.found(), "u64")));
  }
  return n.u;
}

// null (or, for a missing member, nothing at all) is absent.
template <class F>
auto read_optional(Reader& r, F read) -> Result<std::optional<typename decltype(read(r))::value_type>> {
  // One character decides: 'n' must go on as null, and anything else is left unread for `read`,
  // which makes its own type check.
  if (r.peek_ws() == 'n') {
    r.eat();
    ORVANE_TRY_VOID(r.parse_ident("ull"));
    return std::nullopt;
  }
  return ORVANE_TRY(read(r));
}

Result<Version> read_version(Reader& r) {
  const std::string text = ORVANE_TRY(read_text(r));
  auto v = parse_version(text);
  // The version member may be null, but a text that is not a version fails the file; it is not
  // read as none.
  if (!v) return tl::make_unexpected(r.fix_position(json::custom_error("invalid semantic version: " + text)));
  return std::move(*v);
}

// Reads one record object: `member(index)` reads the value of the member at `index` of
// `names`; unknown members are skipped, a repeated one fails, a missing required one fails.
template <std::size_t N, class F>
Result<void> read_record(Reader& r, std::string_view type, const std::array<std::string_view, N>& names,
                         std::bitset<N> required, F member) {
  if (r.peek_ws() != '{') return tl::make_unexpected(r.peek_invalid_type(type));
  r.eat();
  // Paired with leave_nested after the closing brace. Error returns skip the pairing, which is
  // harmless because the first error ends the whole reading.
  ORVANE_TRY_VOID(r.enter_nested());
  std::bitset<N> seen;
  json::ListState state;
  while (true) {
    const std::optional<std::string_view> key = ORVANE_TRY(r.next_key(state));
    if (!key) break;
    // N stands for a name that is not in `names`, as valid indexes run from 0 to N - 1.
    std::size_t index = N;
    for (std::size_t i = 0; i < N; ++i) {
      if (names[i] == *key) index = i;
    }
    // Checked before the colon, so the repeated member's value is never read and cannot overwrite
    // the first. Unknown names are not tracked and may repeat.
    if (index != N && seen[index]) {
      return tl::make_unexpected(r.fix_position(json::duplicate_field(*key)));
    }
    ORVANE_TRY_VOID(r.parse_object_colon());
    if (index == N) {
      // The value must still be consumed, or the next key would be looked for in the middle of it.
      ORVANE_TRY_VOID(r.skip_value());
      continue;
    }
    seen.set(index);
    ORVANE_TRY_VOID(member(index));
  }
  ORVANE_TRY_VOID(r.end_map());
  r.leave_nested();
  // Reports the first missing member in the order of `names`, whatever order the file used.
  // Missing members that are not required leave the caller's record at its defaults.
  for (std::size_t i = 0; i < N; ++i) {
    if (required[i] && !seen[i]) return tl::make_unexpected(r.fix_position(json::missing_field(names[i])));
  }
  return {};
}

Result<Asset> read_asset(Reader& r) {
  static constexpr std::array<std::string_view, 4> kNames = {"name", "size", "url", "sha256"};
  Asset a;
  // Read from the right, "0111" requires name, size and url. The sha256 member (bit 3) may be
  // missing or null, and both give none.
  ORVANE_TRY_VOID(read_record(r, "struct Asset", kNames, std::bitset<4>("0111"), [&](std::size_t i) -> Result<void> {
    switch (i) {
      case 0: a.name = ORVANE_TRY(read_text(r)); break;
      case 1: a.size = ORVANE_TRY(read_u64(r)); break;
      case 2: a.url = ORVANE_TRY(read_text(r)); break;
      default: a.sha256 = ORVANE_TRY(read_optional(r, read_text)); break;
    }
    return {};
  }));
  return a;
}

Result<std::vector<Asset>> read_assets(Reader& r) {
  if (r.peek_ws() != '[') return tl::make_unexpected(r.peek_invalid_type("a sequence"));
  r.eat();
  ORVANE_TRY_VOID(r.enter_nested());
  // An empty array is valid and gives an empty list. One bad asset fails the list and so the file.
  std::vector<Asset> assets;
  json::ListState state;
  while (ORVANE_TRY(r.has_next_element(state))) assets.push_back(ORVANE_TRY(read_asset(r)));
  ORVANE_TRY_VOID(r.end_seq());
  r.leave_nested();
  return assets;
}

Result<Release> read_release(Reader& r) {
  static constexpr std::array<std::string_view, 8> kNames = {"tag",      "version", "name",       "published_at",
                                                             "html_url", "notes",   "prerelease", "assets"};
  Release rel;
  // Bit i is member i: everything but version (1) and published_at (3) is required.
  ORVANE_TRY_VOID(read_record(r, "struct Release", kNames, std::bitset<8>("11110101"), [&](std::size_t i) -> Result<void> {
    switch (i) {
      case 0: rel.tag = ORVANE_TRY(read_text(r)); break;
      case 1: rel.version = ORVANE_TRY(read_optional(r, read_version)); break;
      case 2: rel.name = ORVANE_TRY(read_text(r)); break;
      case 3: rel.published_at = ORVANE_TRY(read_optional(r, read_i64)); break;
      case 4: rel.html_url = ORVANE_TRY(read_text(r)); break;
      case 5: rel.notes = ORVANE_TRY(read_text(r)); break;
      case 6: rel.prerelease = ORVANE_TRY(read_bool(r)); break;
      default: rel.assets = ORVANE_TRY(read_assets(r)); break;
    }
    return {};
  }));
  return rel;
}

Result<Entry> read_entry(Reader& r) {
  static constexpr std::array<std::string_view, 5> kNames = {"etag", "release", "prereleases", "fetched_at",
                                                             "validated_at"};
  Entry e;
  // "01100" sets bits 2 and 3, so only prereleases and fetched_at are required. The etag, release
  // and validated_at members may be missing or null. The renderer writes all five, so its own
  // output meets this.
  ORVANE_TRY_VOID(read_record(r, "struct Entry", kNames, std::bitset<5>("01100"), [&](std::size_t i) -> Result<void> {
    switch (i) {
      case 0: e.etag = ORVANE_TRY(read_optional(r, read_text)); break;
      case 1: e.release = ORVANE_TRY(read_optional(r, read_release)); break;
      case 2: e.prereleases = ORVANE_TRY(read_bool(r)); break;
      case 3: e.fetched_at = ORVANE_TRY(read_i64(r)); break;
      default: e.validated_at = ORVANE_TRY(read_optional(r, read_i64)); break;
    }
    return {};
  }));
  return e;
}

// A repository named twice keeps its later entry.
Result<CacheEntries> read_entries(Reader& r) {
  if (r.peek_ws() != '{') return tl::make_unexpected(r.peek_invalid_type("a map"));
  r.eat();
  ORVANE_TRY_VOID(r.enter_nested());
  CacheEntries entries;
  json::ListState state;
  while (true) {
    const std::optional<std::string_view> key = ORVANE_TRY(r.next_key(state));
    if (!key) break;
    // Copied before the value is read, since the key is only a view handed out by the reader,
    // which then moves on.
    std::string repo(*key);
    ORVANE_TRY_VOID(r.parse_object_colon());
    // Later wins here, unlike a repeated member inside a record, which read_record refuses. The
    // earlier entry must still be valid, as it was fully read before being replaced.
    entries.insert_or_assign(std::move(repo), ORVANE_TRY(read_entry(r)));
  }
  ORVANE_TRY_VOID(r.end_map());
  r.leave_nested();
  return entries;
}

Result<CacheEntries> read_cache_file(Reader& r) {
  static constexpr std::array<std::string_view, 1> kNames = {"entries"};
  CacheEntries entries;
  // The top object needs only "entries"; other members beside it are skipped by read_record.
  ORVANE_TRY_VOID(read_record(r, "struct CacheFile", kNames, std::bitset<1>("1"), [&](std::size_t) -> Result<void> {
    entries = ORVANE_TRY(read_entries(r));
    return {};
  }));
  // Runs after the closing brace of the top object, so it judges what follows that object and not
  // its content.
  ORVANE_TRY_VOID(r.end());
  return entries;
}

}  // namespace

// The reader works on the caller's bytes, which need to stay alive only for this call, because the
// returned entries own their texts. The error is reduced to its text.
tl::expected<CacheEntries, std::string> parse_release_cache(std::string_view bytes) {
  Reader reader(bytes);
  auto entries = read_cache_file(reader);
  if (!entries) return tl::make_unexpected(entries.error().text());
  return std::move(*entries);
}

}  // namespace orvane::release

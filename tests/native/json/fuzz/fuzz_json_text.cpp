// The text reader on any bytes: no crash or hang; whatever it accepts is UTF-8, reads the
// same through every path (value tree, buffered content, skipping), and round-trips through
// the writer to the same tree and the same bytes. The record readers run on it too.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "native/core/try.h"
#include "native/json/content.h"
#include "native/json/record.h"
#include "native/core/utf8.h"
#include "native/json/value.h"
#include "native/json/writer.h"

namespace {

using namespace orvane::json;
using orvane::is_valid_utf8;

void check(bool ok) {
  if (!ok) std::abort();
}

bool strings_are_utf8(const Value& v) {
  if (auto* s = v.as_string()) return is_valid_utf8(*s);
  if (auto* a = v.as_array()) {
    for (const auto& e : *a) {
      if (!strings_are_utf8(e)) return false;
    }
  }
  if (auto* o = v.as_object()) {
    for (const auto& m : *o) {
      if (!is_valid_utf8(m.name) || !strings_are_utf8(m.value)) return false;
    }
  }
  return true;
}

constexpr std::array<std::string_view, 3> kFields{"a", "b", "c"};
constexpr RecordShape kShape{"struct Fuzz", kFields, 0b100};
constexpr std::array<std::string_view, 2> kVariants{"One", "Two"};
constexpr TaggedShape kTagged{"internally tagged enum Fuzz", "kind", kVariants};

template <class Src>
Result<void> read_any_record(Src& src) {
  return read_record(src, kShape, [](auto& v, std::size_t i) -> Result<void> {
    switch (i) {
      case 0: ORVANE_TRY(read_u64(v)); return {};
      case 1: ORVANE_TRY(read_vector<std::string>(v, [](auto& x) { return read_string(x); })); return {};
      default:
        return read_tagged(v, kTagged, [](std::size_t variant, Content& rest) -> Result<void> {
          if (variant == 0) return read_unit_variant(rest);
          return read_record(rest, kShape, [](Content& x, std::size_t) -> Result<void> {
            ORVANE_TRY(read_optional(x, [](Content& y) { return read_i64(y); }));
            return {};
          });
        });
    }
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto value = parse_value(text);
  Reader skipper(text);
  const bool skipped = skipper.skip_value().has_value() && skipper.end().has_value();
  Reader content_reader(text);
  auto content = read_content(content_reader);
  const bool content_ok = content.has_value() && content_reader.end().has_value();
  check(skipped == value.has_value());
  check(content_ok == value.has_value());
  if (!value) {
    check(value.error().line >= 1);  // every syntax error names a position
  } else {
    check(is_valid_utf8(text));
    check(strings_are_utf8(*value));
    std::string once;
    write_value(once, *value);
    auto again = parse_value(once);
    check(again.has_value());
    check(*again == *value);
    std::string twice;
    write_value(twice, *again);
    check(twice == once);

    std::string c1;
    write_content(c1, *content);
    Reader cr(c1);
    auto c2 = read_content(cr);
    check(c2.has_value() && *c2 == *content);
  }

  // The record readers in all three contexts: any outcome but a crash.
  Reader rr(text);
  (void)read_any_record(rr);
  if (content_ok) (void)read_any_record(*content);
  if (value) (void)read_any_record(*value);
  return 0;
}

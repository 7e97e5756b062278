// The bounded reader on any bytes: no crash or hang; whatever it accepts is UTF-8, passes the
// string pre-scan, is within every bound, is also accepted by the plain reader as the same
// tree, and round-trips through the writer.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "native/json/bounded.h"
#include "native/core/utf8.h"
#include "native/json/value.h"
#include "native/json/writer.h"

namespace {

using namespace orvane::json;
using orvane::is_valid_utf8;

void check(bool ok) {
  if (!ok) std::abort();
}

// Checks the bounds over an accepted tree; returns its number of values.
std::uint64_t within_bounds(const Value& v, std::uint32_t depth, const BoundedLimits& limits) {
  check(depth <= limits.depth);
  std::uint64_t nodes = 1;
  if (auto* s = v.as_string()) check(s->size() <= limits.string_bytes && is_valid_utf8(*s));
  if (auto* a = v.as_array()) {
    check(a->size() <= limits.array_values);
    for (const auto& e : *a) nodes += within_bounds(e, depth + 1, limits);
  }
  if (auto* o = v.as_object()) {
    check(o->size() <= limits.object_fields);
    for (std::size_t i = 0; i < o->size(); ++i) {
      check((*o)[i].name.size() <= limits.string_bytes && is_valid_utf8((*o)[i].name));
      if (i > 0) check((*o)[i - 1].name < (*o)[i].name);
      nodes += within_bounds((*o)[i].value, depth + 1, limits);
    }
  }
  return nodes;
}

void run(std::string_view text, const BoundedLimits& limits) {
  auto v = read_bounded_json(text, limits);
  if (!v) return;
  check(is_valid_utf8(text));
  // The pre-scan runs only for a failed read: it must pass whatever the read accepts.
  check(!prescan_strings(text, limits.string_bytes).has_value());
  check(within_bounds(*v, 0, limits) <= limits.nodes);
  auto plain = parse_value(text);
  check(plain.has_value() && *plain == *v);
  std::string once;
  write_value(once, *v);
  auto again = read_bounded_json(once, limits);
  check(again.has_value() && *again == *v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  run(text, BoundedLimits{});
  // Small bounds, so the fuzzer meets each of them.
  run(text, BoundedLimits{8, 3, 20, 3, 4});
  return 0;
}

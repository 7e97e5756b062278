/*
 * Turns a JSON text into a value tree while charging values, strings, array elements and keys to
 * one JsonBudget through hooks that the tree builder calls. A refusal travels in two parts: the
 * real fault is kept in the budget, and a placeholder error unwinds the parse. When the read
 * fails, the raw text is scanned as a whole, so a bad string anywhere in it outranks an earlier
 * syntax fault or an exceeded bound. The final order of blame is string scan, recorded refusal,
 * then syntax.
 */
#include "native/json/bounded.h"

#include <algorithm>

#include "native/core/try.h"
#include "native/json/scan.h"
#include "native/json/tree_builder.h"

namespace orvane::json {
namespace {

// Built member by member: g++ 12 at -O3 warns falsely about brace-initialised faults.
BoundedFault make_fault(BoundedFault::Kind kind, std::string_view text) {
  BoundedFault f;
  f.kind = kind;
  f.text = std::string(text);
  return f;
}

BoundedFault syntax_fault(Error e) {
  BoundedFault f;
  f.kind = BoundedFault::Kind::Syntax;
  f.syntax = std::move(e);
  return f;
}

BoundedFault string_fault(std::string_view text) { return make_fault(BoundedFault::Kind::StringFault, text); }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The returned error carries only the kRejected text, so the cause must be taken from
// budget.error. A second call would overwrite the first fault, hence the parse has to stop at the
// first one.
tl::unexpected<Error> reject(JsonBudget& budget, BoundedFault fault) {
  budget.error = std::move(fault);
  return tl::make_unexpected(custom_error(std::string(kRejected)));
}

tl::unexpected<Error> reject_limit(JsonBudget& budget, std::string_view label) {
  return reject(budget, make_fault(BoundedFault::Kind::LimitExceeded, label));
}

// The bounded reader's checks, made where it makes them: each bound is tested before the
// memory for the offending item is used.
struct BudgetHooks {
  JsonBudget& budget;

  Result<void> on_value(std::uint32_t depth) {
    // The limit itself is allowed: with depth 32, levels 0 to 32 pass and 33 is refused.
    if (depth > budget.limits.depth) return reject_limit(budget, kLabelDepth);
    // Counted before the test, so a limit of N admits exactly N values. The count is not reset
    // here, and parses that share a budget add up.
    budget.nodes += 1;
    if (budget.nodes > budget.limits.nodes) return reject_limit(budget, kLabelNodes);
    return {};
  }
  Result<void> on_string(std::size_t bytes) {
    if (bytes > budget.limits.string_bytes) return reject_limit(budget, kLabelStringBytes);
    return {};
  }
  Result<void> on_element(std::size_t count) {
    // Equality is refused, so count must be the number of elements already read: with a limit of
    // 2, counts 0 and 1 pass and the third element fails.
    if (count >= budget.limits.array_values) return reject_limit(budget, kLabelArrayValues);
    return {};
  }
  Result<void> on_key(std::string_view key, const Member* first, const Member* last) {
    if (key.size() > budget.limits.string_bytes) return reject_limit(budget, kLabelStringBytes);
    // A linear search suffices because object_fields caps the members already held. It runs before
    // that cap is tested, so a repeated name in a full object is reported as a duplicate, not as a
    // limit.
    for (const Member* m = first; m != last; ++m) {
      if (m->name.size() == key.size() && m->name == key) {
        return reject(budget, make_fault(BoundedFault::Kind::DuplicateField, key));
      }
    }
    if (static_cast<std::size_t>(last - first) >= budget.limits.object_fields) {
      return reject_limit(budget, kLabelObjectFields);
    }
    return {};
  }
};

}  // namespace

tl::expected<std::uint16_t, BoundedFault> parse_hex4_escape(std::string_view text, std::size_t& pos) {
  // The min keeps the unsigned subtraction from wrapping when pos lies past the end. On each
  // failure pos stays where it was.
  if (text.size() - std::min(pos, text.size()) < 4) return tl::make_unexpected(string_fault(kShortUnicodeEscape));
  std::uint16_t unit = 0;
  for (int k = 0; k < 4; ++k) {
    const int v = hex_digit(text[pos + static_cast<std::size_t>(k)]);
    if (v < 0) return tl::make_unexpected(string_fault(kNonhexUnicodeEscape));
    // The first digit ends up highest: "00e9" gives 0, 0, 0xe, then 0xe9.
    unit = static_cast<std::uint16_t>((unit << 4) | v);
  }
  pos += 4;
  return unit;
}

// Looks at strings only; whatever stands between them is skipped unchecked, so success here does
// not mean the text is valid JSON.
std::optional<BoundedFault> prescan_strings(std::string_view text, std::size_t string_bytes) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  for (;;) {
    // Outside a string: up to the next quotation mark.
    const std::size_t q = text.find('"', i);
    if (q == std::string_view::npos) return std::nullopt;
    i = q + 1;
    // Starts afresh for each string: the bound applies to one string, not to their sum.
    std::size_t decoded = 0;
    for (;;) {
      if (i >= n) return string_fault(kMalformedEscape);
      const auto c = static_cast<unsigned char>(text[i]);
      if (c == '"') {
        ++i;
        break;
      }
      if (c < 0x20) return string_fault(kMalformedEscape);
      if (c == '\\') {
        ++i;
        if (i >= n) return string_fault(kMalformedEscape);
        const char e = text[i++];
        switch (e) {
          case '"': case '/': case '\\': case 'b': case 'f': case 'n': case 'r': case 't':
            decoded += 1;
            break;
          case 'u': {
            auto unit = parse_hex4_escape(text, i);
            if (!unit) return unit.error();
            if (*unit >= 0xD800 && *unit <= 0xDBFF) {
              if (i + 1 >= n || text[i] != '\\' || text[i + 1] != 'u') return string_fault(kMalformedEscape);
              i += 2;
              auto low = parse_hex4_escape(text, i);
              if (!low) return low.error();
              if (*low < 0xDC00 || *low > 0xDFFF) return string_fault(kMalformedEscape);
              decoded += 4;
            } else if (*unit >= 0xDC00 && *unit <= 0xDFFF) {
              return string_fault(kMalformedEscape);
            } else {
              decoded += *unit < 0x80 ? 1 : *unit < 0x800 ? 2 : 3;
            }
            break;
          }
          default: return string_fault(kMalformedEscape);
        }
      } else {
        // A run of plain bytes, each one decoded byte.
        const std::size_t run = detail::plain_run<false>(reinterpret_cast<const unsigned char*>(text.data()) + i, n - i);
        decoded += run;
        i += run;
      }
      // Tested after each escape or run, so an overlong string is reported as such even if a
      // malformed escape follows later in it. A length equal to the bound passes.
      if (decoded > string_bytes) {
        return make_fault(BoundedFault::Kind::LimitExceeded, kLabelStringBytes);
      }
    }
  }
}

Result<Value> parse_budgeted_json_value(JsonBudget& budget, std::uint32_t depth, Reader& r) {
  BudgetHooks hooks{budget};
  detail::TreeBuilder<Value, BudgetHooks> builder(r, hooks);
  Value out;
  ORVANE_TRY_VOID(builder.read(out, depth));
  return out;
}

tl::expected<Value, BoundedFault> read_bounded_json(std::string_view text, const BoundedLimits& limits) {
  JsonBudget budget;
  budget.limits = limits;
  Reader reader(text);
  auto v = parse_budgeted_json_value(budget, 0, reader);
  // The end check runs only after a good value; otherwise rest is a filler success that must not
  // be read as a result.
  auto rest = v ? reader.end() : Result<void>();
  if (v && rest) return std::move(*v);
  // A document that reads whole has only well-formed strings within the bound (the reader
  // and the budget refuse everything the pre-scan refuses), so the pre-scan runs only for a
  // document that failed; its faults come first.
  if (auto fault = prescan_strings(text, limits.string_bytes)) return tl::make_unexpected(std::move(*fault));
  // Must precede the test of v, whose error after a refusal is just the placeholder text.
  if (budget.error) return tl::make_unexpected(std::move(*budget.error));
  if (!v) return tl::make_unexpected(syntax_fault(std::move(v.error())));
  // Reached only when the value was read but end() failed, so rest is sure to hold an error.
  return tl::make_unexpected(syntax_fault(std::move(rest.error())));
}

}  // namespace orvane::json

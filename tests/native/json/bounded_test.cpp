// Bounded reading: the string pre-scan, every bound at its boundary, repeated names and
// the order in which faults are reported.

#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "native/json/bounded.h"

namespace orvane::json {
namespace {

// Reduces a bounded read to one string, so a test checks the fault's kind and wording in a single
// equality. A success gives "ok"; a syntax fault takes its text from the nested syntax error,
// which adds line and column, while the other kinds carry plain text with no position. The two
// builders below make inputs that sit exactly on a bound or one past it, and the tests feed such
// pairs through here, with default limits unless they pass smaller ones.
std::string outcome(std::string_view text, const BoundedLimits& limits = {}) {
  auto v = read_bounded_json(text, limits);
  if (v) return "ok";
  const auto& f = v.error();
  switch (f.kind) {
    case BoundedFault::Kind::Syntax: return "syntax: " + f.syntax.text();
    case BoundedFault::Kind::StringFault: return "string: " + f.text;
    case BoundedFault::Kind::LimitExceeded: return "limit: " + f.text;
    case BoundedFault::Kind::DuplicateField: return "duplicate: " + f.text;
  }
  return "?";
}

// Builds "<body>" without operator+ chains (g++ 12 warns falsely about them at -O3).
std::string in_quotes(std::string_view body, std::string_view tail = {}) {
  std::string s;
  s.reserve(body.size() + tail.size() + 2);
  // The body goes in unescaped, so callers write their own escapes and control the exact source
  // bytes.
  s += '"';
  s += body;
  s += tail;
  s += '"';
  return s;
}

// n must not be negative: the cast would turn -1 into a huge count and the string constructor
// would throw.
std::string nested_arrays(int n, std::string_view inner = {}) {
  return fmt::format("{}{}{}", std::string(static_cast<std::size_t>(n), '['), inner, std::string(static_cast<std::size_t>(n), ']'));
}

TEST(JsonBounded, DepthBound) {
  // The root has depth 0, so the innermost of 33 arrays has depth 32, exactly the limit. A scalar
  // inside counts one level more, which is why 33 arrays around a 1 fail and 32 pass.
  EXPECT_EQ(outcome(nested_arrays(33)), "ok");
  EXPECT_EQ(outcome(nested_arrays(34)), "limit: JSON depth");
  EXPECT_EQ(outcome(nested_arrays(33, "1")), "limit: JSON depth");
  EXPECT_EQ(outcome(nested_arrays(32, "1")), "ok");
}

TEST(JsonBounded, NodeBound) {
  // Every value counts: the root array and its elements.
  BoundedLimits small;
  small.nodes = 5;
  // Root, 1, 2, inner array and 3 make five nodes; the added 4 in the next text is the sixth.
  EXPECT_EQ(outcome("[1,2,[3]]", small), "ok");
  EXPECT_EQ(outcome("[1,2,[3,4]]", small), "limit: JSON nodes");
  EXPECT_EQ(outcome(R"({"a":1,"b":2,"c":3,"d":4})", small), "ok");  // names do not count
}

// The boundary tests spell these numbers out as literals, so a changed default must be carried
// over to them too.
TEST(JsonBounded, DefaultLimits) {
  const BoundedLimits l;
  EXPECT_EQ(l.string_bytes, 32'768u);
  EXPECT_EQ(l.depth, 32u);
  EXPECT_EQ(l.nodes, 4'000'000u);
  EXPECT_EQ(l.object_fields, 32u);
  EXPECT_EQ(l.array_values, 250'000u);
}

TEST(JsonBounded, ArrayAndObjectBounds) {
  // Left unclosed so that one prefix serves both the text at the bound and the one past it. Its
  // 250,001 nodes stay far below the node limit, so only the array bound can trip.
  std::string arr = "[";
  for (int i = 0; i < 250'000; ++i) arr += i ? ",0" : "0";
  EXPECT_EQ(outcome(fmt::format("{}]", arr)), "ok");
  EXPECT_EQ(outcome(fmt::format("{},0]", arr)), "limit: JSON array values");

  std::string obj = "{";
  for (int i = 0; i < 32; ++i) {
    if (i) obj += ',';
    obj += in_quotes(fmt::format("k{}", i));
    obj += ":0";
  }
  // In the format string the first pair of braces is the placeholder and the doubled brace after
  // it prints the closing one.
  EXPECT_EQ(outcome(fmt::format("{}}}", obj)), "ok");
  EXPECT_EQ(outcome(fmt::format("{},\"k99\":0}}", obj)), "limit: JSON object fields");
  // A repeated name is tested before the member count.
  EXPECT_EQ(outcome(fmt::format("{},\"k3\":0}}", obj)), "duplicate: k3");
}

TEST(JsonBounded, RepeatedNamesAfterDecoding) {
  EXPECT_EQ(outcome(R"({"a":1,"\u0061":2})"), "duplicate: a");
  // Names are compared within one object only, so a nested "a" does not clash with the outer one.
  EXPECT_EQ(outcome(R"({"a":{"a":1},"b":{"a":2}})"), "ok");
  auto v = read_bounded_json(R"({"b":1,"a":2})");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->as_object()->front().name, "a");
}

TEST(JsonBounded, StringBoundCountsDecodedBytes) {
  const std::string exact(32'768, 'x');
  EXPECT_EQ(outcome(in_quotes(exact)), "ok");
  // One byte over, 32,769; names are held to the same bound as values, as the key below shows.
  EXPECT_EQ(outcome(in_quotes(exact, "x")), "limit: JSON string bytes");
  std::string key = "{";
  key += in_quotes(exact, "x");
  key += ":1}";
  EXPECT_EQ(outcome(key), "limit: JSON string bytes");
  // \u00e9 counts 2, a surrogate pair 4, \n 1, an unescaped é 2.
  EXPECT_EQ(outcome(in_quotes(std::string(32'766, 'x'), "\\u00e9")), "ok");
  // 32,767 + 2 = 32,769 decoded bytes. The line above passes with 32,766 + 2, although its source
  // is longer than the bound.
  EXPECT_EQ(outcome(in_quotes(std::string(32'767, 'x'), "\\u00e9")), "limit: JSON string bytes");
  EXPECT_EQ(outcome(in_quotes(std::string(32'764, 'x'), "\\ud83d\\ude00")), "ok");
  EXPECT_EQ(outcome(in_quotes(std::string(32'765, 'x'), "\\ud83d\\ude00")), "limit: JSON string bytes");
  EXPECT_EQ(outcome(in_quotes(std::string(32'767, 'x'), "\\n")), "ok");
  EXPECT_EQ(outcome(in_quotes(std::string(32'767, 'x'), "\xc3\xa9")), "limit: JSON string bytes");
}

TEST(JsonBounded, PreScanFaults) {
  // These faults carry no position, unlike the plain reader's errors for such strings. A text that
  // ends within the four digits is short; a wrong character among them is nonhexadecimal.
  const std::pair<std::string, std::string> cases[] = {
      {"[\"a\tb\"]", "string: malformed JSON string escape"},
      {R"(["\x"])", "string: malformed JSON string escape"},
      {R"(["\u12)", "string: short Unicode escape"},
      {R"(["\u12G4"])", "string: nonhexadecimal Unicode escape"},
      {R"(["\ud800"])", "string: malformed JSON string escape"},
      {R"(["\ud800\u0041"])", "string: malformed JSON string escape"},
      {R"(["\udc00"])", "string: malformed JSON string escape"},
      {R"(["\u0000"])", "ok"},
      {R"(["abc)", "string: malformed JSON string escape"},
      {R"(["a\)", "string: malformed JSON string escape"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(outcome(in), want) << in;
}

TEST(JsonBounded, ReaderFaultsKeepTheirPositions) {
  // Columns start at 1, so column 0 means that no byte was read on the line.
  EXPECT_EQ(outcome(""), "syntax: EOF while parsing a value at line 1 column 0");
  EXPECT_EQ(outcome("{\"a\" 1}"), "syntax: expected `:` at line 1 column 6");
  EXPECT_EQ(outcome("[1,]"), "syntax: trailing comma at line 1 column 4");
  EXPECT_EQ(outcome("{} x"), "syntax: trailing characters at line 1 column 4");
  EXPECT_EQ(outcome("{1:2}"), "syntax: key must be a string at line 1 column 2");
  EXPECT_EQ(outcome("[1 2]"), "syntax: expected `,` or `]` at line 1 column 4");
  EXPECT_EQ(outcome("[01]"), "syntax: invalid number at line 1 column 3");
  EXPECT_EQ(outcome("[1e999]"), "syntax: number out of range at line 1 column 6");
  EXPECT_EQ(outcome("[tru]"), "syntax: expected ident at line 1 column 5");
  // A bound met before a later syntax fault wins: the parse stops at the first fault.
  EXPECT_EQ(outcome(fmt::format("{} x", nested_arrays(40))), "limit: JSON depth");
}

TEST(JsonBounded, HexEscapeReader) {
  std::size_t pos = 0;
  auto u = parse_hex4_escape("00e9", pos);
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(*u, 0xe9);
  EXPECT_EQ(pos, 4u);
  // pos is both input and output: left at 4, the next call would start past the digits it is meant
  // to test.
  pos = 0;
  EXPECT_EQ(parse_hex4_escape("0e9", pos).error().text, kShortUnicodeEscape);
  pos = 0;
  EXPECT_EQ(parse_hex4_escape("0eZ9", pos).error().text, kNonhexUnicodeEscape);
}

}  // namespace
}  // namespace orvane::json

// The text reader through its generic value reader: syntax errors with their exact texts and
// positions, numbers, strings, nesting limits and round trips.

#include <gtest/gtest.h>

#include <string>

#include "native/json/content.h"
#include "native/json/reader.h"
#include "native/json/value.h"
#include "native/json/writer.h"

namespace orvane::json {
namespace {

// Checks the reader at several levels, with this helper turning a parse into "ok" or the full
// error text. Most tests go through parse_value, which builds a sorted tree with one member per
// name. Others drive a Reader directly; it keeps its place between calls, so a value is read first
// and end() then confirms that nothing but whitespace is left. Content is the second form of a
// parsed text and keeps members as written. The writer tests feed output back into the parser to
// show that both agree.
std::string error_text(std::string_view text) {
  auto v = parse_value(text);
  if (v) return "ok";
  return v.error().text();
}

// The error is compared whole, so a change of wording or of position alone fails the case.
struct SyntaxCase {
  std::string input;
  std::string error;
};

TEST(JsonReader, SyntaxErrorsNameTheOffendingByte) {
  const SyntaxCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{,}", "key must be a string at line 1 column 2"},
      {"[,1]", "expected value at line 1 column 2"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nxll", "expected ident at line 1 column 2"},
      {"x", "expected value at line 1 column 1"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{\"os\":\"Linux\"}   x", "trailing characters at line 1 column 18"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"\"a\\x\"", "invalid escape at line 1 column 4"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"ab\xc3(\"", "invalid unicode code point at line 1 column 4"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},  // encoded surrogate
      {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 2"},      // overlong
      {"[\n  1,\n  x]", "expected value at line 3 column 3"},
      {"\n\n", "EOF while parsing a value at line 3 column 0"},
      {"\xef\xbb\xbf{}", "expected value at line 1 column 1"},  // no byte order mark
  };
  for (const auto& c : cases) {
    // The input is printed on failure because the rows have no names of their own.
    EXPECT_EQ(error_text(c.input), c.error) << "input: " << c.input;
  }
}

TEST(JsonReader, NestingLimitIsAtTheBoundary) {
  const std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse_value(ok).has_value());
  const std::string deep = std::string(128, '[') + std::string(128, ']');
  // The 128th bracket is refused as it opens, so the closing ones are not reached.
  EXPECT_EQ(error_text(deep), "recursion limit exceeded at line 1 column 128");
  std::string objects;
  for (int i = 0; i < 128; ++i) objects += "{\"a\":";
  // Each repeat is 5 bytes, so 127 of them take 635 and the brace of the 128th stands at column
  // 636. The text can stay unclosed because the limit is met before its end.
  EXPECT_EQ(error_text(objects), "recursion limit exceeded at line 1 column 636");
  // A smaller guard for callers that need one.
  EXPECT_TRUE(parse_value("[[]]", 3).has_value());
  // The guard is one more than the levels it admits: 3 allows two arrays and refuses the third, as
  // 127 levels pass by default and 128 do not.
  EXPECT_FALSE(parse_value("[[[]]]", 3).has_value());
}

TEST(JsonReader, IntegersAreExactOverBothRanges) {
  struct NumberCase {
    std::string text;
    Number expected;
  };
  // Integers that fit stay exact, as unsigned or, when negative, signed; one step beyond either
  // range they become doubles. -0 is a double too, since an integer has no negative zero.
  // Underflow such as 1e-400 gives zero, while 1e400 is an error, and a zero mantissa stays zero
  // however large its exponent.
  const NumberCase cases[] = {
      {"0", Number::of_u64(0)},
      {"18446744073709551615", Number::of_u64(UINT64_MAX)},
      {"18446744073709551616", Number::of_f64(18446744073709551616.0)},
      {"-1", Number::of_i64(-1)},
      {"-9223372036854775808", Number::of_i64(INT64_MIN)},
      {"-9223372036854775809", Number::of_f64(-9223372036854775809.0)},
      {"-0", Number::of_f64(-0.0)},
      {"1.0", Number::of_f64(1.0)},
      {"1e2", Number::of_f64(100.0)},
      {"1E-2", Number::of_f64(0.01)},
      {"0.1", Number::of_f64(0.1)},
      {"1e-400", Number::of_f64(0.0)},
      {"-1e-400", Number::of_f64(-0.0)},
      {"0e99999999999999999999", Number::of_f64(0.0)},
      {"2.2250738585072011e-308", Number::of_f64(2.2250738585072011e-308)},
  };
  for (const auto& c : cases) {
    Reader r(c.text);
    auto n = r.parse_number();
    ASSERT_TRUE(n.has_value()) << c.text << ": " << n.error().text();
    EXPECT_EQ(*n, c.expected) << c.text;
    // Shows that the whole text was consumed; a reader that stopped after the 1 of 1.0 would leave
    // the rest behind.
    EXPECT_TRUE(r.end().has_value()) << c.text;
  }
}

TEST(JsonReader, StringsDecodeEscapesAndKeepUtf8) {
  auto v = parse_value(R"(["a\"b\\c\/d\b\f\n\r\t", "\u00e9\ud83d\ude00\u0000", "é😀"])");
  ASSERT_TRUE(v.has_value()) << v.error().text();
  const auto& arr = *v->as_array();
  EXPECT_EQ(*arr[0].as_string(), "a\"b\\c/d\b\f\n\r\t");
  // The NUL is appended separately because a string built from a plain literal would end at it.
  // The first six bytes are é in two and the surrogate pair joined into one four-byte character.
  EXPECT_EQ(*arr[1].as_string(), std::string("\xc3\xa9\xf0\x9f\x98\x80", 6) + std::string(1, '\0'));
  EXPECT_EQ(*arr[2].as_string(), "\xc3\xa9\xf0\x9f\x98\x80");
}

TEST(JsonReader, ValueTreeSortsMembersAndKeepsTheLastOfARepeatedName) {
  auto v = parse_value(R"({"b":1,"a":2,"b":3,"\u0061":4})");
  ASSERT_TRUE(v.has_value());
  const auto& obj = *v->as_object();
  ASSERT_EQ(obj.size(), 2u);
  EXPECT_EQ(obj[0].name, "a");
  EXPECT_EQ(obj[0].value.as_u64(), 4u);
  EXPECT_EQ(obj[1].name, "b");
  EXPECT_EQ(obj[1].value.as_u64(), 3u);
  // A wrong kind reads as absent through the accessors.
  EXPECT_EQ(v->find("a")->as_string(), nullptr);
  EXPECT_EQ(v->find("zz"), nullptr);
  // Unsigned access gives nothing for a fraction or a negative number rather than converting it.
  // Signed access below does accept an unsigned value that fits.
  EXPECT_FALSE(Value(-1.5).as_u64());
  EXPECT_FALSE(Value(std::int64_t{-1}).as_u64());
  EXPECT_EQ(Value(std::uint64_t{5}).as_i64(), 5);
}

TEST(JsonReader, ContentKeepsOrderAndRepeatedNames) {
  // Written without whitespace, so the output can be compared with the input byte for byte.
  Reader r(R"({"b":1,"a":[true,null],"b":"x"})");
  auto c = read_content(r);
  ASSERT_TRUE(c.has_value());
  const auto& map = *c->as_object();
  ASSERT_EQ(map.size(), 3u);
  EXPECT_EQ(map[0].name, "b");
  EXPECT_EQ(map[1].name, "a");
  EXPECT_EQ(map[2].name, "b");
  std::string out;
  write_content(out, *c);
  EXPECT_EQ(out, R"({"b":1,"a":[true,null],"b":"x"})");
}

TEST(JsonReader, SkipValueChecksWhatItSkips) {
  Reader ok(R"( {"a":[1,{"b":"\u00e9"}],"c":null} )");
  // Skipping takes the leading space and one value; the trailing space is left for end() to
  // accept.
  EXPECT_TRUE(ok.skip_value().has_value());
  EXPECT_TRUE(ok.end().has_value());
  Reader bad("[1,\"\xff\"]");
  // Skipped strings still have their UTF-8 checked, and the bad byte is the fifth of the text.
  EXPECT_EQ(bad.skip_value().error().text(), "invalid unicode code point at line 1 column 5");
  const std::string brackets(128, '[');
  Reader deep(brackets);
  EXPECT_EQ(deep.skip_value().error().message, "recursion limit exceeded");
}

TEST(JsonReader, WrittenValuesReadBackToTheSameBytes) {
  const std::string inputs[] = {
      R"({"z":[1,-2,3.5,1e300,-0.0,1.0e-7,18446744073709551615,-9223372036854775808],"a":{"":null,"b":false}})",
      R"(["\u0001\u001f\"\\/\u007f é","\t\n\r\b\f"])",
      R"([[],{},"",0])",
  };
  // The first output is compared with the second, not with the input, because sorting and number
  // spelling may change the text once. After that it must stay the same.
  for (const auto& in : inputs) {
    auto v = parse_value(in);
    ASSERT_TRUE(v.has_value()) << in;
    std::string once;
    write_value(once, *v);
    auto again = parse_value(once);
    ASSERT_TRUE(again.has_value()) << once;
    EXPECT_EQ(*again, *v) << once;
    std::string twice;
    write_value(twice, *again);
    EXPECT_EQ(twice, once);
  }
  std::string out;
  write_value(out, *parse_value(inputs[0]));
  // A spelling that is wrong but stable would pass the loop, so one output is fixed in full: "a"
  // moves before "z" and 1.0e-7 becomes 1e-7.
  EXPECT_EQ(out,
            R"({"a":{"":null,"b":false},"z":[1,-2,3.5,1e300,-0.0,1e-7,18446744073709551615,-9223372036854775808]})");
}

TEST(JsonReader, PhaseTagKeyReader) {
  Reader r(R"({"slot":1,"phase":"FileDone"})");
  // These two calls step over the opening brace, since the key reader starts inside the object.
  r.peek_ws();
  r.eat();
  // One state serves all three key calls, as they walk the same object.
  ListState st;
  auto k1 = next_key_is_phase_tag(r, st);
  ASSERT_TRUE(k1.has_value());
  EXPECT_EQ(k1->kind, TagKey::Kind::Other);
  EXPECT_EQ(k1->name, "slot");
  // The key call stops before the colon, so the caller must consume colon and value before asking
  // for the next key.
  ASSERT_TRUE(r.parse_object_colon().has_value());
  ASSERT_TRUE(r.skip_value().has_value());
  auto k2 = next_key_is_phase_tag(r, st);
  ASSERT_TRUE(k2.has_value());
  EXPECT_EQ(k2->kind, TagKey::Kind::Tag);
  ASSERT_TRUE(r.parse_object_colon().has_value());
  ASSERT_TRUE(r.skip_value().has_value());
  auto k3 = next_key_is_phase_tag(r, st);
  ASSERT_TRUE(k3.has_value());
  // The closing brace is reported as a kind of its own, not as an error.
  EXPECT_EQ(k3->kind, TagKey::Kind::End);
}

}  // namespace
}  // namespace orvane::json

// The compact writer: the one string escaping, the member writers and byte stability.

#include <gtest/gtest.h>

#include <string>

#include "native/core/utf8.h"
#include "native/json/value.h"
#include "native/json/writer.h"

namespace orvane::json {
namespace {

// Starts from an empty string because write_json_string appends, quotes included.
std::string as_json(std::string_view s) {
  std::string out;
  write_json_string(out, s);
  return out;
}

TEST(JsonWriter, EscapesExactlyTheFixedSet) {
  EXPECT_EQ(as_json("a\"b\\c"), R"("a\"b\\c")");
  EXPECT_EQ(as_json("\b\t\n\f\r"), R"("\b\t\n\f\r")");
  // The explicit length is needed: the first byte is zero and would otherwise end the literal,
  // leaving an empty string.
  EXPECT_EQ(as_json(std::string("\x00\x01\x1f", 3)), R"("\u0000\u0001\u001f")");
  // Slash, the delete byte 0x7f and multi-byte characters pass through unescaped.
  EXPECT_EQ(as_json("/\x7f\xc3\xa9\xf0\x9f\x98\x80"), "\"/\x7f\xc3\xa9\xf0\x9f\x98\x80\"");
  EXPECT_EQ(as_json("\t\"\x1f/\xc3\xa9"), "\"\\t\\\"\\u001f/\xc3\xa9\"");
  EXPECT_EQ(as_json(""), R"("")");
}

TEST(JsonWriter, NeverEmitsTextItsReaderRefuses) {
  // Bytes that are not UTF-8 become U+FFFD, so the document still reads.
  const std::string bad[] = {"\xff", "a\xc3", "\xed\xa0\x80", "\xc0\xaf", "\xf4\x90\x80\x80", "ok\xe2\x82"};
  // The samples are a lone invalid byte, a cut two-byte sequence, an encoded surrogate, an
  // overlong form, a code point above U+10FFFF and a cut three-byte sequence behind good text.
  for (const auto& s : bad) {
    const std::string out = as_json(s);
    EXPECT_TRUE(is_valid_utf8(out)) << out;
    auto v = parse_value(out);
    // Must stop on failure, since the next line dereferences the parsed value.
    ASSERT_TRUE(v.has_value()) << out;
    EXPECT_NE(v->as_string()->find("\xef\xbf\xbd"), std::string::npos);
  }
}

TEST(JsonWriter, MemberWritersFollowTheMemberStep) {
  std::string out;
  ObjectWriter object(out);
  // The state decides whether a comma goes before the next member; the first write moves it to
  // Rest.
  EXPECT_EQ(object.state(), MemberState::First);
  write_str_field(object, "previous", "");
  EXPECT_EQ(object.state(), MemberState::Rest);
  // An empty optional is written as null, not left out, so the key is still present.
  write_optional_str_field(object, "etag", std::nullopt);
  write_optional_str_field(object, "sha", std::string("x\"y"));
  write_optional_i64_field(object, "a", -1);
  write_optional_i64_field(object, "b", 0);
  write_optional_i64_field(object, "c", std::nullopt);
  write_u64_field(object, "size", UINT64_MAX);
  write_i64_field(object, "min", INT64_MIN);
  write_bool_field(object, "ok", false);
  // Adds the closing brace; until then the text is not a complete object.
  object.finish();
  EXPECT_EQ(out,
            R"({"previous":"","etag":null,"sha":"x\"y","a":-1,"b":0,"c":null,)"
            R"("size":18446744073709551615,"min":-9223372036854775808,"ok":false})");
}

TEST(JsonWriter, ByteArraysAndNumbers) {
  std::string out;
  write_byte_array(out, std::vector<std::uint8_t>{});
  out += ' ';
  write_byte_array(out, std::vector<std::uint8_t>{0, 1, 255});
  out += ' ';
  write_f64(out, 0.1);
  out += ' ';
  // JSON has no notation for infinity, so null is written.
  write_f64(out, 1.0 / 0.0);
  EXPECT_EQ(out, "[] [0,1,255] 0.1 null");
}

}  // namespace
}  // namespace orvane::json

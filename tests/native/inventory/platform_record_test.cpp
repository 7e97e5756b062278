// The platform record and its Os/Arch readers in the three reading contexts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "native/inventory/platform_record.h"
#include "native/json/record.h"

namespace orvane::inventory {
namespace {

// Checks that a platform record reads alike from JSON text, buffered content and a parsed tree,
// and pins the points where the three differ. Three small helpers turn each reading into "ok" or
// the error text, so one table row can hold an expected outcome per source. Accepted forms are
// compared by value instead, and the last test closes the loop by writing records, reading them
// back and writing them again.
std::string text_result(std::string_view in) {
  auto r = json::read_document(in, [](json::Reader& rd) { return read_platform(rd); });
  return r ? "ok" : r.error().text();
}

// Buffers the input first and then reads the record from the buffer. Input that cannot be buffered
// gives "bad fixture", which keeps a JSON failure apart from a refusal by the record reader.
std::string content_result(std::string_view in) {
  json::Reader rd(in);
  auto c = json::read_content(rd);
  if (!c) return "bad fixture";
  auto r = read_platform(*c);
  return r ? "ok" : r.error().text();
}

// Parses the whole input into a tree first, so a repeated key is already reduced to one entry when
// the record reader sees it.
std::string value_result(std::string_view in) {
  auto v = json::parse_value(in);
  if (!v) return "bad fixture";
  auto r = read_platform(*v);
  return r ? "ok" : r.error().text();
}

TEST(PlatformRecord, ReadsEveryAcceptedFormInEveryContext) {
  const std::pair<std::string, PlatformInput> cases[] = {
      {R"({"os":"Windows","arch":"X64"})", {Os::Windows, Arch::X64}},
      {R"({"arch":"X64","os":"Windows"})", {Os::Windows, Arch::X64}},
      {R"(["Linux","Arm64"])", {Os::Linux, Arch::Arm64}},
      {R"({"os":{"FreeBsd":null},"arch":{"Riscv64":null}})", {Os::FreeBsd, Arch::Riscv64}},
      {" { \"os\" : \"MacOs\" , \"arch\" : \"X86\" } ", {Os::MacOs, Arch::X86}},
  };
  for (const auto& [in, want] : cases) {
    json::Reader rd(in);
    auto t = read_platform(rd);
    ASSERT_TRUE(t.has_value()) << in << ": " << t.error().text();
    EXPECT_EQ(*t, want);
    // Reading consumes a Reader, so the content pass starts from a new one over the same input.
    json::Reader rc(in);
    auto c = json::read_content(rc);
    auto ct = read_platform(*c);
    ASSERT_TRUE(ct.has_value()) << in;
    EXPECT_EQ(*ct, want);
    auto v = json::parse_value(in);
    auto vt = read_platform(*v);
    ASSERT_TRUE(vt.has_value()) << in;
    EXPECT_EQ(*vt, want);
  }
}

TEST(PlatformRecord, RefusalsPerContext) {
  // One input with its expected outcome per source. The text outcomes end in a line and column;
  // the content and value outcomes have none, because those readers no longer work on the text.
  struct Case {
    std::string in, text, content, value;
  };
  const std::string os_names = "expected one of `Windows`, `MacOs`, `Linux`, `FreeBsd`";
  // The column is where the text reader stopped. A second "os" key is noticed at its closing
  // quote, column 31, and a third array element at its first character, column 18. Empty input
  // stops at column 0, and for the other two sources it never reaches the record reader. With
  // {"zone":1,"os":5}, text and content refuse the unknown key they meet first, while the tree
  // comes to os first and reports the integer 5.
  const std::vector<Case> cases = {
      {"[]", "invalid length 0, expected struct PlatformInput with 2 elements at line 1 column 2",
       "invalid length 0, expected struct PlatformInput with 2 elements",
       "invalid length 0, expected struct PlatformInput with 2 elements"},
      {R"(["Linux"])", "invalid length 1, expected struct PlatformInput with 2 elements at line 1 column 9",
       "invalid length 1, expected struct PlatformInput with 2 elements",
       "invalid length 1, expected struct PlatformInput with 2 elements"},
      {R"(["Linux","Arm64","X64"])", "trailing characters at line 1 column 18",
       "invalid length 3, expected 2 elements in sequence", "invalid length 3, expected fewer elements in array"},
      {"{}", "missing field `os` at line 1 column 2", "missing field `os`", "missing field `os`"},
      {R"({"os":"Linux"})", "missing field `arch` at line 1 column 14", "missing field `arch`", "missing field `arch`"},
      {R"({"os":"Linux","arch":"X64","os":"Linux"})", "duplicate field `os` at line 1 column 31",
       "duplicate field `os`", "ok"},
      {R"({"os":"Linux","arch":"X64","variant":"x"})",
       "unknown field `variant`, expected `os` or `arch` at line 1 column 36",
       "unknown field `variant`, expected `os` or `arch`", "unknown field `variant`, expected `os` or `arch`"},
      {R"({"OS":"Linux","arch":"X64"})", "unknown field `OS`, expected `os` or `arch` at line 1 column 5",
       "unknown field `OS`, expected `os` or `arch`", "unknown field `OS`, expected `os` or `arch`"},
      {R"({"zone":1,"os":5})", "unknown field `zone`, expected `os` or `arch` at line 1 column 7",
       "unknown field `zone`, expected `os` or `arch`", "invalid type: integer `5`, expected string or map"},
      {R"({"os":"windows","arch":"X64"})", "unknown variant `windows`, " + os_names + " at line 1 column 15",
       "unknown variant `windows`, " + os_names, "unknown variant `windows`, " + os_names},
      {R"({"os":"Linux","arch":"x64"})",
       "unknown variant `x64`, expected one of `X64`, `X86`, `Arm64`, `Riscv64` at line 1 column 26",
       "unknown variant `x64`, expected one of `X64`, `X86`, `Arm64`, `Riscv64`",
       "unknown variant `x64`, expected one of `X64`, `X86`, `Arm64`, `Riscv64`"},
      {R"({"os":{"Windows":{}},"arch":"X64"})", "invalid type: map, expected unit at line 1 column 17", "ok",
       "invalid type: map, expected unit"},
      {R"({"os":{"Windows":null,"Linux":null},"arch":"X64"})", "expected value at line 1 column 22",
       "invalid value: map, expected map with a single key", "invalid value: map, expected map with a single key"},
      {R"({"os":0,"arch":"X64"})", "expected value at line 1 column 7",
       "invalid type: integer `0`, expected string or map", "invalid type: integer `0`, expected string or map"},
      {R"({"os":null,"arch":"X64"})", "expected value at line 1 column 7",
       "invalid type: null, expected string or map", "invalid type: null, expected string or map"},
      {R"("Windows")", "invalid type: string \"Windows\", expected struct PlatformInput at line 1 column 9",
       "invalid type: string \"Windows\", expected struct PlatformInput",
       "invalid type: string \"Windows\", expected struct PlatformInput"},
      {"", "EOF while parsing a value at line 1 column 0", "bad fixture", "bad fixture"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_result(c.in), c.text) << c.in;
    EXPECT_EQ(content_result(c.in), c.content) << c.in;
    EXPECT_EQ(value_result(c.in), c.value) << c.in;
  }
}

// Names must match in full, so the prefix "Window" is refused. That error has no position, because
// the recogniser sees a bare name and not a place in a document. The written form is compact, with
// os ahead of arch.
TEST(PlatformRecord, NameRecognisersAndWrittenForm) {
  EXPECT_EQ(os_from_str("FreeBsd"), Os::FreeBsd);
  EXPECT_EQ(arch_from_str("Riscv64"), Arch::Riscv64);
  EXPECT_EQ(os_from_str("Window").error().text(),
            "unknown variant `Window`, expected one of `Windows`, `MacOs`, `Linux`, `FreeBsd`");
  std::string out;
  write_platform(out, {Os::Windows, Arch::X64});
  EXPECT_EQ(out, R"({"os":"Windows","arch":"X64"})");
  // What is written reads back to the same value and bytes, for all sixteen combinations.
  for (int o = 0; o < 4; ++o) {
    // The casts rely on both enums numbering their values 0 to 3. A fifth value in either would go
    // untested until its loop bound is raised.
    for (int a = 0; a < 4; ++a) {
      const PlatformInput p{static_cast<Os>(o), static_cast<Arch>(a)};
      std::string bytes;
      write_platform(bytes, p);
      json::Reader rd(bytes);
      auto back = read_platform(rd);
      // Guards the dereferences below; on failure it ends the whole test, not just this
      // combination.
      ASSERT_TRUE(back.has_value());
      EXPECT_EQ(*back, p);
      std::string again;
      write_platform(again, *back);
      EXPECT_EQ(again, bytes);
    }
  }
}

}  // namespace
}  // namespace orvane::inventory

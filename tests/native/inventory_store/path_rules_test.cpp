/*
 * Tests how a path's text becomes the key by which inventory paths are compared, and which error
 * is given when it cannot. Tables of texts go through parse_inventory_path, the strict form for
 * recorded paths, and through path_comparison_key, which can also accept bare roots. Further tests
 * fix the exact size limits and the budget charged for keys. The rest cover the conversion of
 * native system text to UTF-8 and the smaller rules for fields, tokens and nested keys.
 */
#include "native/inventory_store/path_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "native/inventory_store/text_rules.h"
#include "tests/native/inventory_store/store_test_support.h"

namespace orvane::inventory {
namespace {

using testing::key;
using testing::limit_error;
using testing::path_error;
using testing::record_error;

// One row of either table. A row with a key must succeed with exactly that key; without one it
// must fail with error, whose default is never compared when a key is present.
struct PathCase {
  const char* text;
  Os os;
  // Handed to parse_inventory_path. With false the text must be relative, and its key has no
  // platform or drive in front: bin\Tool.EXE becomes "bin", "tool.exe". The roots test does not
  // read this field.
  bool absolute;
  std::optional<std::string> key;  // the key, or nothing when `error` is expected
  InventoryError error{};
};

InventoryError segment_error() { return path_error(reasons::kInvalidWindowsSegment); }

TEST(InventoryPath, ParsesEveryPlatformsForms) {
  const PathCase cases[] = {
      // Windows: drive letters, slashes, case folding, verbatim and UNC forms.
      {"C:/Program Files/App", Os::Windows, true, key({"windows", "c:", "program files", "app"})},
      {"C:\\PROGRAM FILES\\app", Os::Windows, true, key({"windows", "c:", "program files", "app"})},
      {"\\\\?\\C:\\Apps\\X", Os::Windows, true, key({"windows", "c:", "apps", "x"})},
      {"\\\\?\\UNC\\server\\share\\dir", Os::Windows, true, key({"windows", "unc", "server", "share", "dir"})},
      {"\\\\Server\\Share\\Dir", Os::Windows, true, key({"windows", "unc", "server", "share", "dir"})},
      {"//server/share/dir", Os::Windows, true, key({"windows", "unc", "server", "share", "dir"})},
      {"C:\\\xC3\x89", Os::Windows, true, key({"windows", "c:", "\xC3\x89"})},  // only ASCII folds
      {"C:\\a\\COM10", Os::Windows, true, key({"windows", "c:", "a", "com10"})},
      {"C:\\a\\.con", Os::Windows, true, key({"windows", "c:", "a", ".con"})},
      {"C:\\a\\CONIN", Os::Windows, true, key({"windows", "c:", "a", "conin"})},
      {"C:\\a\\COM0", Os::Windows, true, key({"windows", "c:", "a", "com0"})},
      {"C:\\a\\con .txt", Os::Windows, true, key({"windows", "c:", "a", "con .txt"})},
      {"bin\\Tool.EXE", Os::Windows, false, key({"bin", "tool.exe"})},
      {"\\\\server\\share", Os::Windows, true, std::nullopt, path_error(reasons::kUncAnchorBelowShare)},
      {"\\\\?\\UNC\\server", Os::Windows, true, std::nullopt, path_error(reasons::kUncAnchorBelowShare)},
      {"C:\\", Os::Windows, true, std::nullopt, segment_error()},
      {"C:", Os::Windows, true, std::nullopt, path_error(reasons::kExpectedDriveOrUnc)},
      {"1:\\x", Os::Windows, true, std::nullopt, path_error(reasons::kExpectedDriveOrUnc)},
      {"C:x", Os::Windows, true, std::nullopt, path_error(reasons::kExpectedDriveOrUnc)},
      {"relative\\x", Os::Windows, true, std::nullopt, path_error(reasons::kExpectedDriveOrUnc)},
      {"C:\\a\\..\\b", Os::Windows, true, std::nullopt, segment_error()},
      {"C:\\a\\.\\b", Os::Windows, true, std::nullopt, segment_error()},
      {"C:\\a\\b.", Os::Windows, true, std::nullopt, segment_error()},
      {"C:\\a\\b ", Os::Windows, true, std::nullopt, segment_error()},
      {"C:\\\\a", Os::Windows, true, std::nullopt, segment_error()},
      {"C:\\a\\file.txt:stream", Os::Windows, true, std::nullopt, segment_error()},
      {"C:\\a\\b?c", Os::Windows, true, std::nullopt, segment_error()},
      {"C:\\a\\b|c", Os::Windows, true, std::nullopt, segment_error()},
      {"C:\\a\\con.txt", Os::Windows, true, std::nullopt, path_error(reasons::kReservedDeviceName)},
      {"C:\\a\\COM1", Os::Windows, true, std::nullopt, path_error(reasons::kReservedDeviceName)},
      {"C:\\a\\Lpt\xC2\xB2", Os::Windows, true, std::nullopt, path_error(reasons::kReservedDeviceName)},
      {"C:\\a\\nul", Os::Windows, true, std::nullopt, path_error(reasons::kReservedDeviceName)},
      {"C:\\a\\conout$.log", Os::Windows, true, std::nullopt, path_error(reasons::kReservedDeviceName)},
      {"\\bin", Os::Windows, false, std::nullopt, segment_error()},
      {"C:\\x", Os::Windows, false, std::nullopt, segment_error()},
      // Unix forms keep their case.
      {"/usr/bin", Os::Linux, true, key({"Linux", "usr", "bin"})},
      {"/Apps", Os::MacOs, true, key({"MacOs", "Apps"})},
      {"/apps", Os::FreeBsd, true, key({"FreeBsd", "apps"})},
      {"/a\\b:c", Os::Linux, true, key({"Linux", "a\\b:c"})},
      {"bin", Os::Linux, false, key({"bin"})},
      {"/", Os::Linux, true, std::nullopt, path_error(reasons::kEmptyOrDotSegment)},
      {"/usr/", Os::Linux, true, std::nullopt, path_error(reasons::kEmptyOrDotSegment)},
      {"/usr/../etc", Os::Linux, true, std::nullopt, path_error(reasons::kEmptyOrDotSegment)},
      {"usr/bin", Os::Linux, true, std::nullopt, path_error(reasons::kExpectedUnixPath)},
      {"/usr", Os::Linux, false, std::nullopt, path_error(reasons::kEmptyOrDotSegment)},
      // The text rule comes first.
      {"", Os::Windows, true, std::nullopt, record_error(reasons::kEmptyOrControlText)},
      {"C:\\a\tb", Os::Windows, true, std::nullopt, record_error(reasons::kEmptyOrControlText)},
      {"/a\xC2\x85", Os::Linux, true, std::nullopt, record_error(reasons::kEmptyOrControlText)},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = parse_inventory_path(c.text, c.os, c.absolute);
    if (c.key) {
      // Stops before the result is dereferenced below; the error text is built only on failure.
      ASSERT_TRUE(got.has_value()) << inventory_error_text(got.error());
      EXPECT_EQ(*got, *c.key);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

TEST(InventoryPath, RootsOnlyWhenAllowed) {
  const PathCase cases[] = {
      {"\\\\server\\share", Os::Windows, true, key({"windows", "unc", "server", "share"})},
      {"\\\\Server\\Share\\", Os::Windows, true, key({"windows", "unc", "server", "share"})},
      {"\\\\?\\UNC\\server\\share", Os::Windows, true, key({"windows", "unc", "server", "share"})},
      {"C:\\", Os::Windows, true, key({"windows", "c:"})},
      {"d:/", Os::Windows, true, key({"windows", "d:"})},
      {"\\\\?\\C:\\", Os::Windows, true, key({"windows", "c:"})},
      {"C:\\Apps\\", Os::Windows, true, key({"windows", "c:", "apps"})},
      {"\\\\server\\share\\dir\\", Os::Windows, true, key({"windows", "unc", "server", "share", "dir"})},
      {"\\\\server\\con", Os::Windows, true, std::nullopt, path_error(reasons::kReservedDeviceName)},
      {"C:", Os::Windows, true, std::nullopt, path_error(reasons::kExpectedDriveOrUnc)},
      {"/", Os::Linux, true, key({"Linux"})},
      {"/usr/", Os::Linux, true, key({"Linux", "usr"})},
      {"//", Os::Linux, true, std::nullopt, path_error(reasons::kEmptyOrDotSegment)},
      {"", Os::Linux, true, std::nullopt, record_error(reasons::kEmptyOrControlText)},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = path_comparison_key(c.text, c.os, true);
    if (c.key) {
      ASSERT_TRUE(got.has_value()) << inventory_error_text(got.error());
      EXPECT_EQ(*got, *c.key);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.error);
    }
  }
  // Without roots it is the recorded-path rule.
  EXPECT_EQ(path_comparison_key("\\\\server\\share", Os::Windows, false).error(),
            path_error(reasons::kUncAnchorBelowShare));
  EXPECT_EQ(path_comparison_key("C:\\", Os::Windows, false).error(), segment_error());
}

TEST(InventoryPath, ComponentAndByteBounds) {
  std::string windows = "C:";
  std::string unix_path;
  // Adds 128 one-letter segments to each path. The drive does not count as a component, so both
  // are at the limit and one more segment exceeds it.
  for (int i = 0; i < 128; ++i) {
    windows += "\\s";
    unix_path += "/s";
  }
  EXPECT_TRUE(parse_inventory_path(windows, Os::Windows, true).has_value());
  EXPECT_TRUE(parse_inventory_path(unix_path, Os::Linux, true).has_value());
  EXPECT_EQ(parse_inventory_path(windows + "\\s", Os::Windows, true).error(), limit_error(labels::kPathComponents));
  EXPECT_EQ(parse_inventory_path(unix_path + "/s", Os::Linux, true).error(), limit_error(labels::kPathComponents));
  // The component bound comes before the segment rules.
  EXPECT_EQ(parse_inventory_path(unix_path + "/", Os::Linux, true).error(), limit_error(labels::kPathComponents));

  // With its slash this is 32,768 bytes, the longest text accepted. It is a single segment, so the
  // component limit plays no part, and one more byte gives the field limit error.
  const std::string longest = "/" + std::string(32'767, 'a');
  EXPECT_TRUE(parse_inventory_path(longest, Os::Linux, true).has_value());
  EXPECT_EQ(parse_inventory_path(longest + "a", Os::Linux, true).error(), limit_error(labels::kFieldBytes));
  // Control characters are judged over the whole text before its length.
  EXPECT_EQ(parse_inventory_path(longest + "\x7f", Os::Linux, true).error(),
            record_error(reasons::kEmptyOrControlText));
}

// A key costs the bytes of its namespace, one for the separator, and the bytes of its path. The
// counter belongs to the caller and adds up over calls, so a series of keys shares one budget.
TEST(InventoryPath, ComparisonKeyChargesItsBudget) {
  std::uint64_t counter = 0;
  EXPECT_EQ(*comparison_key(counter, "", "abc"), "abc");
  EXPECT_EQ(counter, 4u);  // the separator is charged even without a namespace
  // Costs 2 + 1 + 3 = 6, taking the counter from 4 to 10. The length is given explicitly because
  // the literal contains a zero byte, at which a plain C string would end.
  EXPECT_EQ(*comparison_key(counter, "ns", "abc"), std::string("ns\0abc", 6));
  EXPECT_EQ(counter, 10u);

  // Leaves room for exactly four bytes, and "a" with "bc" costs 1 + 1 + 2 = 4.
  counter = kComparisonKeyBudget - 4;
  EXPECT_EQ(*comparison_key(counter, "a", "bc"), std::string("a\0bc", 4));
  EXPECT_EQ(counter, kComparisonKeyBudget);  // reaching the budget exactly is allowed
  counter = kComparisonKeyBudget - 3;
  EXPECT_EQ(comparison_key(counter, "a", "bc").error(), limit_error(labels::kComparisonKeyBytes));
  // A refused key is not charged; the counter stays where it was.
  EXPECT_EQ(counter, kComparisonKeyBudget - 3);
  // The key costs 3, and a plain 64-bit sum would wrap round to 1 and look well within the budget.
  // The refusal must hold even for a counter this large.
  counter = UINT64_MAX - 1;
  EXPECT_EQ(comparison_key(counter, "a", "b").error(), limit_error(labels::kComparisonKeyBytes));
}

TEST(InventoryPath, NativeTextFromTheSystem) {
  // The accented letter becomes two bytes, C3 A9, and the surrogate pair for U+1F600 becomes the
  // four bytes F0 9F 98 80.
  EXPECT_EQ(*inventory_path_text(u"C:\\Users\\\u00e9\U0001F600"), "C:\\Users\\\xC3\xA9\xF0\x9F\x98\x80");
  // Spelled as an array because a character literal cannot name a surrogate by its escape. The
  // closing 0 ends the text for the string_view. Here a high surrogate is followed by a plain
  // letter; the next array has a low one with nothing before it.
  const char16_t lone_high[] = {u'C', u':', 0xD800, u'x', 0};
  const char16_t lone_low[] = {u'C', 0xDC00, 0};
  EXPECT_EQ(inventory_path_text(std::u16string_view(lone_high)).error(), path_error(reasons::kNonUnicodePath));
  EXPECT_EQ(inventory_path_text(std::u16string_view(lone_low)).error(), path_error(reasons::kNonUnicodePath));
  // Empty text converts without error; refusing it is left to the path rules, as the tables above
  // show.
  EXPECT_EQ(*inventory_path_text(std::u16string_view()), "");
  EXPECT_EQ(inventory_path_text(std::u16string(32'769, u'a')).error(), limit_error(labels::kPathBytes));
  // The limit counts UTF-8 bytes, not UTF-16 units: 16,384 letters of two bytes each give exactly
  // 32,768 and pass, while the 32,769 ASCII letters above are one byte over.
  EXPECT_EQ(inventory_path_text(std::u16string(16'384, u'\u00e9')).value().size(), 32'768u);
  // The narrow overload has no encoding to convert, but it still refuses bytes that are not UTF-8.
  EXPECT_EQ(inventory_path_text(std::string_view("/tmp/\xFF")).error(), path_error(reasons::kNonUnicodePath));
  EXPECT_EQ(*inventory_path_text(std::string_view("/tmp/x")), "/tmp/x");
}

TEST(InventoryTextRules, FieldsTokensAndKeyNesting) {
  EXPECT_TRUE(check_text_field(std::string(256, 'a'), 256).has_value());
  EXPECT_EQ(check_text_field(std::string(257, 'a'), 256).error(), limit_error(labels::kFieldBytes));
  EXPECT_EQ(check_text_field("", 256).error(), record_error(reasons::kEmptyOrControlText));
  // C2 9F is U+009F, a control character outside ASCII, so the rule has to look at code points and
  // not at single bytes.
  EXPECT_EQ(check_text_field("a\xC2\x9F", 256).error(), record_error(reasons::kEmptyOrControlText));
  EXPECT_TRUE(check_text_field("a\xC2\xA0", 256).has_value());  // U+00A0 is no control character
  // A token is 32 lower-case hex digits. The next two lines break one condition each: upper-case
  // letters, then 31 digits.
  EXPECT_TRUE(check_record_token("0123456789abcdef0123456789abcdef").has_value());
  EXPECT_FALSE(check_record_token("0123456789ABCDEF0123456789abcdef").has_value());
  EXPECT_FALSE(check_record_token("0123456789abcdef0123456789abcde").has_value());

  // key_within holds in both directions, when the keys are equal or either one lies inside the
  // other, so argument order does not matter. A match has to end at a component boundary, which is
  // why "apps" is not within "app".
  const std::string a = key({"windows", "c:", "app"});
  EXPECT_TRUE(key_within(a, a));
  EXPECT_TRUE(key_within(a, key({"windows", "c:", "app", "x"})));
  EXPECT_TRUE(key_within(key({"windows", "c:", "app", "x"}), a));
  EXPECT_FALSE(key_within(a, key({"windows", "c:", "apps"})));
}

}  // namespace
}  // namespace orvane::inventory

#include "platform/windows_path.h"

#include <gtest/gtest.h>

namespace orvane::platform {
namespace {

TEST(WindowsPath, ParsesEveryPrefixForm) {
  struct Case {
    const char* text;
    PathPrefix prefix;
    bool absolute;
    std::vector<std::string> components;
  };
  const Case cases[] = {
      {"C:\\Users\\me", PathPrefix::Drive, true, {"Users", "me"}},
      {"c:/Users//me/", PathPrefix::Drive, true, {"Users", "me"}},
      {"C:relative\\x", PathPrefix::Drive, false, {"relative", "x"}},
      {"\\rooted", PathPrefix::None, false, {"rooted"}},
      {"a\\..\\b", PathPrefix::None, false, {"a", "..", "b"}},
      {"\\\\server\\share\\x", PathPrefix::Unc, true, {"x"}},
      {"//server/share/x", PathPrefix::Unc, true, {"x"}},
      {"\\\\?\\C:\\a/b\\.", PathPrefix::VerbatimDrive, true, {"a/b", "."}},
      {"\\\\?\\UNC\\server\\share\\x", PathPrefix::VerbatimUnc, true, {"x"}},
      {"\\\\?\\Volume{1234}\\x", PathPrefix::Verbatim, true, {"x"}},
      {"\\\\.\\pipe\\name", PathPrefix::Device, true, {"name"}},
  };
  for (const auto& c : cases) {
    auto p = parse_windows_path(c.text);
    ASSERT_TRUE(p) << c.text;
    EXPECT_EQ(p->prefix, c.prefix) << c.text;
    EXPECT_EQ(p->is_absolute(), c.absolute) << c.text;
    EXPECT_EQ(p->components, c.components) << c.text;
  }
  // A UNC prefix needs both a server and a share, in plain and verbatim form.
  for (const char* bad : {"", "\\\\server", "\\\\server\\", "\\\\?\\", "\\\\?\\UNC\\server"}) {
    auto p = parse_windows_path(bad);
    ASSERT_FALSE(p) << bad;
    EXPECT_EQ(p.error().code, win32::invalid_name);
  }
  // The explicit length of 6 carries the NUL into the parser; read as a C string, the text would
  // end after C:\a.
  EXPECT_FALSE(parse_windows_path(std::string_view("C:\\a\0b", 6)));
}

TEST(WindowsPath, NormalizesLikeTheWin32Layer) {
  // A ".." cannot climb above a root, which for UNC is the share. A relative path has no root to
  // stop at, so its leading ".." stays.
  const std::pair<const char*, const char*> cases[] = {
      {"c:/Users//me/./x/../y/", "C:\\Users\\me\\y"},
      {"C:\\..\\..\\x", "C:\\x"},
      {"C:\\", "C:\\"},
      {"\\\\srv\\share\\a\\..\\..\\b", "\\\\srv\\share\\b"},
      {"..\\a\\..\\b", "..\\b"},
      {"\\\\?\\C:\\a\\..\\b", "\\\\?\\C:\\a\\..\\b"},  // verbatim: as written
  };
  for (const auto& [in, out] : cases) {
    auto n = normalize_windows_path(in);
    ASSERT_TRUE(n) << in;
    EXPECT_EQ(*n, out) << in;
  }
}

TEST(WindowsPath, ComparisonKeysIgnoreCaseSeparatorsAndVerbatimPrefix) {
  EXPECT_TRUE(windows_paths_equal("C:\\Program Files\\X", "c:/PROGRAM FILES/x/"));
  EXPECT_TRUE(windows_paths_equal("\\\\?\\C:\\Users\\Me", "C:\\users\\me"));
  EXPECT_TRUE(windows_paths_equal("\\\\?\\UNC\\srv\\sh\\a", "\\\\SRV\\SH\\A"));
  EXPECT_TRUE(windows_paths_equal("C:\\Ä\\é\\Ж", "c:\\ä\\É\\ж"));
  EXPECT_FALSE(windows_paths_equal("C:\\a", "D:\\a"));
  EXPECT_FALSE(windows_paths_equal("C:\\a\\b", "C:\\a"));
  // Letters map one to one: ß, whose usual capital is two letters, stays, and ı does not become I.
  EXPECT_EQ(windows_upper("straße ÿ ı"), "STRAßE Ÿ ı");
}

TEST(WindowsPath, ValidNamesTable) {
  for (const char* good : {"a", "a.txt", "Program Files (x86)", ".orvane-x", "CONSOLE", "COM0", "a..b", "ü"}) {
    EXPECT_TRUE(is_valid_windows_name(good)) << good;
  }
  // Device names are refused whatever their case and even with an extension or a space before the
  // dot; CONSOLE and COM0 above merely resemble them.
  for (const char* bad : {"", ".", "..", "a.", "a ", "a:b", "a*", "a?", "a|b", "a\"b", "a<b", "a\\b", "a/b",
                          "CON", "con.txt", "Nul", "COM1", "lpt9.log", "AUX .txt", "tab\there"}) {
    EXPECT_FALSE(is_valid_windows_name(bad)) << bad;
  }
}

TEST(WindowsPath, VerbatimFormsBothWays) {
  EXPECT_EQ(strip_verbatim_prefix("\\\\?\\C:\\Users\\me"), "C:\\Users\\me");
  EXPECT_EQ(strip_verbatim_prefix("\\\\?\\UNC\\srv\\sh\\x"), "\\\\srv\\sh\\x");
  // Not the same path in plain form: kept.
  EXPECT_EQ(strip_verbatim_prefix("\\\\?\\C:\\a.\\b"), "\\\\?\\C:\\a.\\b");
  EXPECT_EQ(strip_verbatim_prefix("\\\\?\\C:\\" + std::string(300, 'x')), "\\\\?\\C:\\" + std::string(300, 'x'));
  EXPECT_EQ(strip_verbatim_prefix("\\\\?\\Volume{x}\\a"), "\\\\?\\Volume{x}\\a");
  // The path is normalised before the prefix goes on, since behind it ".." would be taken as
  // written.
  EXPECT_EQ(*to_verbatim_path("c:/a/../b"), "\\\\?\\C:\\b");
  EXPECT_EQ(*to_verbatim_path("\\\\srv\\sh\\x"), "\\\\?\\UNC\\srv\\sh\\x");
  EXPECT_FALSE(to_verbatim_path("relative\\x"));
}

// MAX_PATH holds 259 UTF-16 units and the NUL; a letter beyond U+FFFF takes two units.
TEST(WindowsPath, TheVerbatimPrefixGoesOnlyWithinMaxPath) {
  const auto plain_of = [](std::size_t units, const std::string& letter, std::size_t letter_units) {
    std::string plain = "C:\\" + std::string(100, 'a') + "\\";
    std::size_t length = 104;
    while (length + letter_units <= units) {
      plain += letter;
      length += letter_units;
    }
    return plain + std::string(units - length, 'b');
  };
  const struct {
    std::size_t units;
    std::string letter;
    std::size_t letter_units;
    bool stripped;
  } cases[] = {
      {259, "x", 1, true},          {260, "x", 1, false},
      {259, "\xC3\xA9", 1, true},   {260, "\xC3\xA9", 1, false},  // é: two bytes, one unit
      {259, "\xE3\x81\x82", 1, true},                              // あ: three bytes, one unit
      {259, "\xF0\x9F\x98\x80", 2, true}, {260, "\xF0\x9F\x98\x80", 2, false},  // U+1F600: a surrogate pair
  };
  for (const auto& c : cases) {
    const std::string plain = plain_of(c.units, c.letter, c.letter_units);
    SCOPED_TRACE(std::to_string(c.units) + " units of " + c.letter);
    EXPECT_EQ(strip_verbatim_prefix("\\\\?\\" + plain), c.stripped ? plain : "\\\\?\\" + plain);
  }
}

TEST(WindowsPath, ParentNameAndJoin) {
  EXPECT_EQ(*windows_parent("C:\\a\\b"), "C:\\a");
  // The root keeps its backslash, because C: alone means the drive's current folder.
  EXPECT_EQ(*windows_parent("C:\\a"), "C:\\");
  EXPECT_FALSE(windows_parent("C:\\"));
  EXPECT_FALSE(windows_parent("name"));
  EXPECT_EQ(*windows_file_name("C:\\a\\b.txt"), "b.txt");
  EXPECT_EQ(join_windows_path("C:\\a\\", "b"), "C:\\a\\b");
  // No separator is added after a bare drive: C:\b would be a different, absolute path.
  EXPECT_EQ(join_windows_path("C:", "b"), "C:b");
  EXPECT_EQ(join_windows_path("C:\\a", "\\b"), "C:\\a\\b");
}

}  // namespace
}  // namespace orvane::platform

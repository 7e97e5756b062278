/*
 * Checks both directions between a Windows command line and its argument list. A table of literal
 * lines fixes what splitting yields, with the program at index 0; exact strings fix the quoting,
 * and a round trip builds a line from awkward arguments and splits it back.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

namespace orvane::platform {
namespace {

using Args = std::vector<std::string>;

TEST(CommandLine, SplitsByTheRuntimeRules) {
  // In arguments, three backslashes and a quote give one backslash and a literal quote, while two
  // and a quote give one backslash and open or close quoting. An empty line still yields one empty
  // program name.
  const std::pair<const char*, Args> cases[] = {
      {R"("C:\Program Files\x.exe" a b)", {R"(C:\Program Files\x.exe)", "a", "b"}},
      {R"(C:\dir\"odd"name a)", {R"(C:\dir\oddname)", "a"}},  // program: backslashes literal
      {R"(p "a b" c)", {"p", "a b", "c"}},
      {"p\t a\t\tb ", {"p", "a", "b"}},
      {R"(p a\\b)", {"p", R"(a\\b)"}},
      {R"(p a\"b)", {"p", R"(a"b)"}},
      {R"(p a\\"b c")", {"p", R"(a\b c)"}},
      {R"(p a\\\"b)", {"p", R"(a\"b)"}},
      {R"(p "a""b" c)", {"p", R"(a"b)", "c"}},
      {R"(p "" x)", {"p", "", "x"}},
      {R"(p INSTALLDIR="C:\Program Files\App")", {"p", R"(INSTALLDIR=C:\Program Files\App)"}},
      {"", {""}},
  };
  for (const auto& [line, args] : cases) EXPECT_EQ(split_command_line(line), args) << line;
}

TEST(CommandLine, QuotesSoTheSplitGivesArgumentsBack) {
  EXPECT_EQ(quote_argument("plain"), "plain");
  EXPECT_EQ(quote_argument(""), "\"\"");
  EXPECT_EQ(quote_argument("a b"), "\"a b\"");
  EXPECT_EQ(quote_argument("a\"b"), "a\\\"b");
  EXPECT_EQ(quote_argument("a\\\"b"), "a\\\\\\\"b");
  // The closing quote follows the backslash, so the backslash is doubled; a single one would
  // escape that quote.
  EXPECT_EQ(quote_argument("dir with space\\"), "\"dir with space\\\\\"");
  EXPECT_EQ(quote_argument("x", true), "\"x\"");
  const Args args = {"/i", "C:\\pkg dir\\a.msi", "", "tab\there", "q\"uote", "end\\", "sp ace\\", "\\\\\"", "ü"};
  auto line = build_command_line("C:\\Windows\\System32\\msiexec.exe", args);
  auto back = split_command_line(line);
  ASSERT_EQ(back.size(), args.size() + 1);
  EXPECT_EQ(back[0], "C:\\Windows\\System32\\msiexec.exe");
  for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ(back[i + 1], args[i]) << i;
}

}  // namespace
}  // namespace orvane::platform

#pragma once
// The Windows command-line rules (those of the Microsoft C runtime), both ways: splitting a
// command line into arguments and quoting arguments so that the split gives them back.

#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform {

// Splits a command line as the C runtime builds argv:
// - the first argument (the program) ends at the first blank outside quotes; quotes only
//   toggle quoting there and backslashes are literal;
// - later arguments are separated by blanks (space, tab) outside quotes; 2n backslashes
//   before a quote give n backslashes and toggle quoting, 2n+1 give n backslashes and a
//   literal quote; backslashes before anything else are literal; inside quotes "" gives a
//   literal quote and quoting goes on.
std::vector<std::string> split_command_line(std::string_view command_line);

// One argument written so that the splitter reads it back: every quote gets one more
// backslash than the backslashes already before it (2n+1 in all); the argument is enclosed
// in quotes only when it is empty, holds a space or a tab, or `force` is set, and then the
// backslashes right before the closing quote are doubled.
std::string quote_argument(std::string_view argument, bool force = false);

// "\"<program>\"" followed by " " + quote_argument(arg) for each argument.
std::string build_command_line(std::string_view program, const std::vector<std::string>& arguments);

}  // namespace orvane::platform

/*
 * Turns the argument list, with the program path already removed, into plain flags by linear
 * search and keeps no state between calls.
 */
#include "apps/belmuth-launcher/command_line.h"

#include <algorithm>

namespace orvane::launcher {

bool wants_finish_update(const std::vector<std::string>& args) {
  // The empty check must come first, because front() on an empty vector is undefined.
  return !args.empty() && args.front() == "--finish-update";
}

CommandLine read_command_line(const std::vector<std::string>& args) {
  CommandLine out;
  const auto has = [&](const char* option) { return std::find(args.begin(), args.end(), option) != args.end(); };
  out.print_version = has("--version") || has("-V");
  if (!out.print_version) out.start_hidden = has("--hidden");
  return out;
}

}  // namespace orvane::launcher

// The entry point: builds every long-lived object in a fixed order and hands over to the
// window run. Steps whose subsystems are not built yet end the run here.

#include <cstdio>
#include <string>
#include <vector>

#include "apps/belmuth-launcher/command_line.h"

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

  if (orvane::launcher::wants_finish_update(args)) return 1;

  const auto command_line = orvane::launcher::read_command_line(args);
  if (command_line.print_version) {
    std::fputs(orvane::launcher::kVersionLine, stdout);
    std::fputc('\n', stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  return 0;
}

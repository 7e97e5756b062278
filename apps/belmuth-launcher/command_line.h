#pragma once
// The program's command line: three options, compared exactly; everything else is ignored.

#include <optional>
#include <string>
#include <vector>

namespace orvane::launcher {

inline constexpr const char* kVersionLine = "orvane 0.1.0";

// "--finish-update" counts only as the first argument after the program path.
bool wants_finish_update(const std::vector<std::string>& args_after_program);

struct CommandLine {
  bool print_version = false;  // "--version" or "-V" anywhere; wins over "--hidden"
  bool start_hidden = false;   // "--hidden" anywhere
};

CommandLine read_command_line(const std::vector<std::string>& args_after_program);

}  // namespace orvane::launcher

// Stands in for started programs (an app, the file manager, the sandbox's spawn tool): appends
// how it was started to "<its own file>.record", then ends. One record per start:
//   cwd=<working folder>
//   line=<its command line exactly as its parent gave it>
//   arg=<argument>        one line per argument after the program, split by the Windows rules
//   end
#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/command_line.h"
#include "platform/process.h"

namespace {

std::filesystem::path own_file() {
#ifdef _WIN32
  std::wstring name(32768, L'\0');
  name.resize(::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size())));
  return name;
#else
  return std::filesystem::read_symlink("/proc/self/exe");
#endif
}

}  // namespace

int main() {
  const std::string line = orvane::platform::current_command_line();
  const auto arguments = orvane::platform::split_command_line(line);
  std::ofstream out(own_file().string() + ".record", std::ios::app | std::ios::binary);
  out << "cwd=" << std::filesystem::current_path().string() << "\n";
  out << "line=" << line << "\n";
  for (std::size_t i = 1; i < arguments.size(); ++i) out << "arg=" << arguments[i] << "\n";
  out << "end\n";
  return 0;
}

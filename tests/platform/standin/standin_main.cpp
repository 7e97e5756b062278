// Stand-in program for the platform tests. Commands:
//   exit <code>                         exit with a 32-bit code
//   args <out-file>                     write argv (one per line) and the working folder
//   regset <subkey> <prefix> <count>    set <count> DWORD values <prefix><i> under HKCU\<subkey>
//   wait-file <host-path> <code>        wait until the file exists, then exit with <code>
//   line <out-file> ...                 write its own command line exactly as it was given
//   env <out-file> <name>...            write name=value (or name alone when unset) per line
//   module <out-file>                   write its own file as Windows names it (GetModuleFileNameW)
// On Windows the arguments are read from the command line itself (UTF-8 by the Windows rules),
// not from the C runtime's argv in the ANSI code page.
#ifdef _WIN32
#include <windows.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/command_line.h"
#include "platform/machine.h"
#include "platform/process.h"
#include "platform/registry.h"

using namespace orvane::platform;

int main(int argc, char** c_argv) {
#ifdef _WIN32
  (void)c_argv;
  std::vector<std::string> arguments = split_command_line(current_command_line());
#else
  std::vector<std::string> arguments(c_argv, c_argv + argc);
#endif
  std::vector<const char*> argv;
  for (const auto& a : arguments) argv.push_back(a.c_str());
  argc = static_cast<int>(argv.size());
  if (argc < 2) return 2;
  std::string command = argv[1];
  if (command == "exit" && argc == 3) exit_process(static_cast<std::uint32_t>(std::stoull(argv[2], nullptr, 0)));
  if (command == "args" && argc >= 3) {
    std::ofstream out(argv[2], std::ios::binary);
    for (int i = 0; i < argc; ++i) out << argv[i] << '\n';
    out << "cwd=" << std::filesystem::current_path().string() << '\n';
    return 0;
  }
  if (command == "line" && argc >= 3) {
    std::ofstream out(argv[2], std::ios::binary);
    out << current_command_line();
    return 0;
  }
  if (command == "env" && argc >= 3) {
    std::ofstream out(argv[2], std::ios::binary);
    for (int i = 3; i < argc; ++i) {
      const char* value = std::getenv(argv[i]);
      out << argv[i] << (value ? "=" + std::string(value) : std::string()) << '\n';
    }
    return 0;
  }
#ifdef _WIN32
  if (command == "module" && argc == 3) {
    std::wstring name(32768, L'\0');
    name.resize(::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size())));
    if (name.empty()) return 6;
    std::string utf8(static_cast<std::size_t>(name.size()) * 3, '\0');
    utf8.resize(static_cast<std::size_t>(::WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()),
                                                                utf8.data(), static_cast<int>(utf8.size()), nullptr,
                                                                nullptr)));
    std::ofstream(argv[2], std::ios::binary) << utf8;
    return 0;
  }
#endif
  if (command == "regset" && argc == 5) {
    auto machine = Machine::open();  // the parent's machine, through ORVANE_MACHINE_ROOT
    if (!machine) return 3;
    Registry registry(*machine);
    auto key = registry.create_key(RegistryRoot::CurrentUser, argv[2]);
    if (!key) return 4;
    int count = std::atoi(argv[4]);
    for (int i = 0; i < count; ++i) {
      if (!key->set_dword(std::string(argv[3]) + std::to_string(i), static_cast<std::uint32_t>(i))) return 5;
    }
    return 0;
  }
  if (command == "wait-file" && argc == 4) {
    while (!std::filesystem::exists(argv[2])) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    exit_process(static_cast<std::uint32_t>(std::stoull(argv[3], nullptr, 0)));
  }
  return 2;
}

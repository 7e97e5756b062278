// Stands in for the machine's program runner (Wine on a user's machine): it records each
// start it is given in <machine root>/runner-launches.txt and exits with 0, so tests see
// exactly which Windows program was started, with which arguments, from which folder.
//
// One record per start:
//   launch
//   arg=<argv[i]>        one line per argument, argv[0] first
//   cwd=<working folder>
//   prefix=<WINEPREFIX>
//   line=<the exact Windows command line>
//   end
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* root = std::getenv("ORVANE_MACHINE_ROOT");
  if (!root) return 2;
  std::string record = "launch\n";
  for (int i = 0; i < argc; ++i) record += std::string("arg=") + argv[i] + "\n";
  char cwd[4096];
  record += std::string("cwd=") + (::getcwd(cwd, sizeof cwd) ? cwd : "") + "\n";
  const char* prefix = std::getenv("WINEPREFIX");
  const char* line = std::getenv("ORVANE_COMMAND_LINE");
  record += std::string("prefix=") + (prefix ? prefix : "") + "\nline=" + (line ? line : "") + "\nend\n";
  const std::string path = std::string(root) + "/runner-launches.txt";
  FILE* out = std::fopen(path.c_str(), "ab");
  if (!out) return 3;
  const bool written = std::fwrite(record.data(), 1, record.size(), out) == record.size();
  return std::fclose(out) == 0 && written ? 0 : 4;
}

// Loads one DLL by its name, as a library would, first restricting the search as orvane.exe
// does when asked ("restricted"): shows a test what the running Windows' loader takes from the
// program's folder. Exit code 0 when the name was loaded from anywhere, 2 when not.
#include <windows.h>

#include <string>

#include "platform/dll_search.h"

int main(int argc, char** argv) {
  if (argc < 2) return 3;
  if (argc > 2 && std::string(argv[2]) == "restricted" && !orvane::platform::restrict_dll_search()) return 4;
  if (argc > 2 && std::string(argv[2]) == "system32") {
    return ::LoadLibraryExA(argv[1], nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32) != nullptr ? 0 : 2;
  }
  return ::LoadLibraryA(argv[1]) != nullptr ? 0 : 2;
}

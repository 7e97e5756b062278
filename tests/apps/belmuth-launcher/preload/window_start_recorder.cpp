// Preloaded into the real program by the start-up order test: each start of the window system
// appends a line with the number of threads the process has at that moment to the file named
// by ORVANE_TEST_WINDOW_START_RECORD, then goes on to SDL's own start.

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int thread_count() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  int threads = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "Threads:", 8) == 0) threads = std::atoi(line + 8);
  }
  std::fclose(status);
  return threads;
}

void record(const char* call) {
  const char* file = std::getenv("ORVANE_TEST_WINDOW_START_RECORD");
  if (file == nullptr) return;
  if (std::FILE* out = std::fopen(file, "a")) {
    std::fprintf(out, "%s with %d threads\n", call, thread_count());
    std::fclose(out);
  }
}

using Start = int (*)(std::uint32_t);

int forward(const char* name, std::uint32_t flags) {
  record(name);
  const auto real = reinterpret_cast<Start>(dlsym(RTLD_NEXT, name));
  return real != nullptr ? real(flags) : -1;
}

}  // namespace

extern "C" int SDL_Init(std::uint32_t flags) { return forward("SDL_Init", flags); }
extern "C" int SDL_InitSubSystem(std::uint32_t flags) { return forward("SDL_InitSubSystem", flags); }

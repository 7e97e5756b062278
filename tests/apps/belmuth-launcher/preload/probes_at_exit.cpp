// Preloaded into the real program by the hand-over test, to hold its probes where an end of
// the process finds them:
// - "locale-probe" waits at its first pthread_once (std::call_once: the locale choice) until
//   the exit handlers run, that is until the program's static objects are destroyed, and the
//   handlers then wait for it to choose;
// - "discord-detect" waits 300 ms before it renames a temporary file (the machine's registry,
//   made at its first use) over its target.
// A process that ends without exit handlers never lets the locale probe go on.

#include <dlfcn.h>
#include <pthread.h>
#include <sys/prctl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

using Once = int (*)(pthread_once_t*, void (*)());
using Rename = int (*)(const char*, const char*);

// Plain data, constant-initialised: nothing here is torn down at exit.
pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
bool exiting = false;
bool probe_waiting = false;
bool probe_chose = false;

bool on_thread(const char* name) {
  char current[17] = {};
  return ::prctl(PR_GET_NAME, current) == 0 && std::strcmp(current, name) == 0;
}

void* real(const char* name) { return ::dlsym(RTLD_NEXT, name); }

void sleep_ms(long ms) {
  timespec left{ms / 1000, (ms % 1000) * 1000000L};
  while (::nanosleep(&left, &left) != 0) {
  }
}

// Registered before the program's own objects are made, so it runs after they are destroyed.
void exit_handler() {
  timespec deadline{};
  ::clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += 5;
  pthread_mutex_lock(&mutex);
  exiting = true;
  pthread_cond_broadcast(&changed);
  while (probe_waiting && !probe_chose) {
    if (pthread_cond_timedwait(&changed, &mutex, &deadline) != 0) break;
  }
  pthread_mutex_unlock(&mutex);
}

__attribute__((constructor)) void install() { std::atexit(exit_handler); }

}  // namespace

extern "C" int pthread_once(pthread_once_t* once, void (*init)()) {
  const auto next = reinterpret_cast<Once>(real("pthread_once"));
  if (next == nullptr) return -1;
  if (!on_thread("locale-probe")) return next(once, init);
  pthread_mutex_lock(&mutex);
  const bool first = !probe_waiting;
  probe_waiting = true;
  while (first && !exiting) pthread_cond_wait(&changed, &mutex);
  pthread_mutex_unlock(&mutex);
  const int result = next(once, init);
  pthread_mutex_lock(&mutex);
  probe_chose = true;
  pthread_cond_broadcast(&changed);
  pthread_mutex_unlock(&mutex);
  return result;
}

extern "C" int rename(const char* from, const char* to) {
  const auto next = reinterpret_cast<Rename>(real("rename"));
  if (next == nullptr) return -1;
  const std::size_t length = std::strlen(from);
  if (length > 4 && std::strcmp(from + length - 4, ".tmp") == 0 && on_thread("discord-detect")) sleep_ms(300);
  return next(from, to);
}

#include "platform/thread_name.h"

#include <pthread.h>

namespace orvane::platform {

std::string system_thread_name(std::string_view name) {
  if (name.size() <= kMaxThreadNameBytes) return std::string(name);
  std::size_t end = kMaxThreadNameBytes;
  // Back off continuation bytes so the cut never splits a character.
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return std::string(name.substr(0, end));
}

void set_current_thread_name(std::string_view name) {
  const std::string cut = system_thread_name(name);
  if (cut.empty()) return;
  (void)pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace orvane::platform

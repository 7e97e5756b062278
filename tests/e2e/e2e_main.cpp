// Enters a private mount and network namespace before anything else runs: a new mount
// namespace can't be made once threads share this process's file-system state.

#include <gmock/gmock.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "e2e_support.h"

namespace orvane::e2e {

std::string& namespace_refusal() {
  static std::string text;
  return text;
}

namespace {

// A new network namespace starts with its loopback interface down.
bool bring_loopback_up() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
  ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  ::close(fd);
  return ok;
}

std::string enter_private_namespace() {
  if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) return std::string("unshare refused: ") + std::strerror(errno);
  // Bind mounts made here must not leak back into the machine's namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("making / private refused: ") + std::strerror(errno);
  }
  if (!bring_loopback_up()) return std::string("bringing lo up refused: ") + std::strerror(errno);
  return {};
}

}  // namespace
}  // namespace orvane::e2e

int main(int argc, char** argv) {
  orvane::e2e::namespace_refusal() = orvane::e2e::enter_private_namespace();
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}

// Enters the journeys' box (own PID, mount and network namespaces) before anything else runs:
// a new mount namespace can't be made once threads share this process's file-system state.

#include <gmock/gmock.h>

#include <string>

#include "e2e_support.h"

namespace orvane::e2e {

std::string& namespace_refusal() {
  static std::string text;
  return text;
}

}  // namespace orvane::e2e

int main(int argc, char** argv) {
  orvane::e2e::namespace_refusal() = orvane::e2e::enter_journey_box();
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}

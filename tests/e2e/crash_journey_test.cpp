// The program killed during an install, then started again.

#include "journey_steps.h"

namespace orvane::e2e {
namespace {

TEST(Journeys, KilledDuringAnInstallStartsAgainWithNothingOwnedLost) {
  GTEST_SKIP() << "needs the install journey to follow the confirmed install in the window, to kill it "
                  "while downloading, after its pending marker or during publication";
}

}  // namespace
}  // namespace orvane::e2e

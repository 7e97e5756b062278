#pragma once
// A private machine for each test, in its own temporary folder.

#include <gtest/gtest.h>

#include "platform/machine.h"
#include "tests/support/test_support.h"

namespace orvane::platform::test {

struct MachineFixture : ::testing::Test {
  orvane::test::TempDir temp;
  Machine machine = make();

  Machine make(MachineOptions options = {}) {
    options.root = temp.path() / "windows";
    if (!options.user_name) options.user_name = "alice";
    auto m = Machine::open(std::move(options));
    if (!m) throw std::runtime_error("machine: " + m.error().message);
    return *m;
  }
};

}  // namespace orvane::platform::test

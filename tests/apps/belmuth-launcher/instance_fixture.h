#pragma once
// What the single-instance tests share: a predictable random source, the token file's host
// path, waiting for a delivered request, and a fixture on a private machine and port.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "apps/belmuth-launcher/single_instance.h"
#include "instance_peer.h"
#include "launcher_test_machine.h"
#include "native/core/log.h"

namespace orvane::launcher::testing_support {

// Bytes 0, 1, 2, ... so every token and challenge is predictable.
inline RandomSource counting_random() {
  auto next = std::make_shared<std::uint8_t>(0);
  return [next](std::span<std::uint8_t> bytes) {
    for (auto& b : bytes) b = (*next)++;
  };
}

inline std::filesystem::path token_file(const TestMachine& machine) {
  return machine.local_app_data() / "Belmuth Launcher" / ".instance-token";
}

// Waits (briefly, in real time) for the next request the listener delivered.
inline std::optional<bool> next_request(ShowRequests& requests,
                                        std::chrono::milliseconds wait = std::chrono::milliseconds(2000)) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto value = requests.try_recv()) return value;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return std::nullopt;
}

struct SingleInstance : ::testing::Test {
  TestMachine machine;
  std::uint16_t port = free_port();
  std::shared_ptr<log::RecordingLogger> logger = std::make_shared<log::RecordingLogger>();

  void SetUp() override {
    ASSERT_NE(port, 0);
    log::set_logger(logger);
  }
  void TearDown() override { log::set_logger(nullptr); }

  InstanceOptions options(std::string version = "0.1.0") const {
    InstanceOptions o;
    o.port = port;
    o.own_version_text = std::move(version);
    o.random = counting_random();
    o.timings.reply = std::chrono::milliseconds(300);
    return o;
  }
  std::vector<std::string> warnings() const {
    std::vector<std::string> texts;
    for (const auto& r : logger->records()) {
      if (r.level == log::Level::Warn && r.target == kInstanceTarget) texts.push_back(r.message);
    }
    return texts;
  }
};

}  // namespace orvane::launcher::testing_support

#pragma once
// The platform tests' stand-in program, started on a private machine.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/process.h"
#include "platform_test_support.h"

namespace orvane::platform::test {

struct ProcessTest : MachineFixture {
  // The stand-in's host path (absolute: under Wine the build's paths are rooted on drive Z:).
  std::filesystem::path standin_host = std::filesystem::absolute(ORVANE_PLATFORM_STANDIN);
  std::string standin = *machine.to_windows_path(standin_host);

  Result<std::uint32_t> run(const std::string& arguments, std::optional<std::string> folder = std::nullopt) {
    ProcessCommand command;
    command.program = standin;
    command.command_line = "\"" + standin + "\" " + arguments;
    command.working_folder = folder;
    auto p = start_process(machine, command);
    if (!p) return tl::make_unexpected(p.error());
    return p->wait();
  }
};

}  // namespace orvane::platform::test

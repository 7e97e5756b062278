/*
 * Gives each test a fresh temporary machine, the host paths of its coordination folder and an open
 * handle on a state directory. CoordinationTest only computes its paths, so opening the folder for
 * the first time has to create it. StateFilesTest adds files: observed() writes one and returns
 * evidence and handle, and the test then changes the file underneath. Later members read earlier
 * ones, so their declaration order matters.
 */
#pragma once
// The coordination folder and a state directory on a temporary machine, shared by the
// coordination tests of both systems.

#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>
#include <utility>

#include "native/msi/msi_coordination.h"
#include "native/transaction/operations_fs.h"
#include "platform/files.h"
#include "tests/support/test_support.h"

namespace orvane::msi {

inline constexpr std::string_view kLockBusy =
    "Another operation owns this destination: lock acquisition failed because the operation would block";

struct CoordinationTest : ::testing::Test {
  test::TempDir temp;
  platform::Machine machine = [this] {
    platform::MachineOptions options;
    options.root = temp.path() / "windows";
    options.user_name = "alice";
    return *platform::Machine::open(options);
  }();
  std::filesystem::path local = machine.drive_c() / "Users" / "alice" / "AppData" / "Local";
  std::filesystem::path folder = local / "Orvane" / "coordination" / "ai-msi";
};

struct StateFilesTest : CoordinationTest {
  std::filesystem::path state_host = machine.drive_c() / "state";
  platform::FileHandle state = [this] {
    // The directory has to exist before it can be opened.
    std::filesystem::create_directories(state_host);
    platform::OpenOptions options;
    options.directory = true;
    return *platform::open_path(machine, "C:\\state", options);
  }();

  // A file written here, its evidence and a handle held on it.
  std::pair<transaction::Evidence, platform::FileHandle> observed(const std::string& name, const std::string& bytes) {
    test::write_file(state_host / name, bytes);
    auto handle = transaction::open_file_for_delete_at(state, name, 1);
    EXPECT_TRUE(handle);
    auto evidence = transaction::observe_file(*handle, transaction::byte_limit::metadata, 1);
    EXPECT_TRUE(evidence);
    // The handle moves to the caller and stays open until the caller closes it or passes it on.
    return {*evidence, std::move(*handle)};
  }
};

}  // namespace orvane::msi

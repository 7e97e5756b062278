// What Windows itself does to the transaction core's opens: the forms that share reading
// alone shut other writers and deleters out while they hold a file, a file another program
// holds without sharing is never opened, and the identity is the system's 128-bit file id.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "native/transaction/operations_fs.h"
#include "tests/native/transaction/transaction_test_support.h"
#include "tests/native/transaction/transaction_test_texts.h"

namespace orvane::transaction {
namespace {

namespace win32 = platform::win32;

using test::kShareAll;
using test::os_text;
using test::outcome;

struct OperationsFsOnWindows : test::WorkFolder {
  void SetUp() override {
    test::WorkFolder::SetUp();
    write("file.txt", "hello");
  }

  // Another holder that shares everything and asks for `write` or `delete` access.
  std::uint32_t other_open(bool write, bool del) {
    platform::OpenOptions o;
    o.write = write;
    o.delete_access = del;
    o.share_mode = kShareAll;
    auto opened = platform::open_at(dir, "file.txt", o);
    return opened ? win32::success : opened.error().code;
  }
};

TEST_F(OperationsFsOnWindows, FormsThatShareReadingAloneShutOutWritersAndDeleters) {
  const struct {
    const char* form;
    std::function<Result<platform::FileHandle>()> open;
    bool others_may_change;
  } forms[] = {
      {"read", [&] { return open_file_read_at(dir, "file.txt", 1); }, false},
      {"delete", [&] { return open_file_for_delete_at(dir, "file.txt", 1); }, false},
      {"checked writable", [&] { return open_checked_file_at(dir, "file.txt", false, true, 1); }, false},
      {"checked read", [&] { return open_checked_file_at(dir, "file.txt", false, false, 1); }, true},
  };
  for (const auto& f : forms) {
    auto held = f.open();
    ASSERT_TRUE(held) << f.form << ": " << held.error();
    const std::uint32_t refused = f.others_may_change ? win32::success : win32::sharing_violation;
    EXPECT_EQ(other_open(false, false), win32::success) << f.form;  // a reader is welcome
    EXPECT_EQ(other_open(true, false), refused) << f.form;
    EXPECT_EQ(other_open(false, true), refused) << f.form;
    if (!f.others_may_change) {
      auto renamed = platform::rename_path(machine, "C:\\work\\file.txt", "C:\\work\\moved.txt", false);
      ASSERT_FALSE(renamed) << f.form;
      EXPECT_EQ(renamed.error().code, win32::sharing_violation) << f.form;
      auto deleted = platform::delete_path(machine, "C:\\work\\file.txt");
      ASSERT_FALSE(deleted) << f.form;
      EXPECT_EQ(deleted.error().code, win32::sharing_violation) << f.form;
    }
  }
  EXPECT_EQ(orvane::test::read_file(host / "file.txt"), "hello");
}

TEST_F(OperationsFsOnWindows, AFileHeldWithoutSharingIsNeverOpened) {
  const std::string violation = os_text(win32::sharing_violation);
  {
    const auto holder = orvane::test::hold_without_sharing(host / "file.txt");
    EXPECT_EQ(outcome(open_file_read_at(dir, "file.txt", 1)), violation);
    EXPECT_EQ(outcome(open_file_for_delete_at(dir, "file.txt", 1)), violation);
    EXPECT_EQ(outcome(open_checked_file_at(dir, "file.txt", false, false, 1)), violation);
    EXPECT_EQ(outcome(open_checked_file_at(dir, "file.txt", false, true, 1)), violation);
    EXPECT_EQ(outcome(open_existing_file_at(dir, "file.txt", true)), violation);
    // The name is still taken: create-new does not get past it.
    EXPECT_EQ(outcome(open_checked_file_at(dir, "file.txt", true, true, 1)), os_text(win32::file_exists));
  }
  EXPECT_EQ(outcome(open_file_read_at(dir, "file.txt", 1)), "ok");
}

TEST_F(OperationsFsOnWindows, TheIdentityIsTheSystemsFileIdHighHalfFirst) {
  auto file = open_file_read_at(dir, "file.txt", 1).value();
  const Evidence evidence = observe_file(file, byte_limit::program_file, 1).value();
  // The system's own answer, through a handle of the host path's.
  const HANDLE host_handle = ::CreateFileW((host / "file.txt").c_str(), FILE_READ_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(host_handle, INVALID_HANDLE_VALUE);
  FILE_ID_INFO id{};
  const BOOL got = ::GetFileInformationByHandleEx(host_handle, FileIdInfo, &id, sizeof id);
  ::CloseHandle(host_handle);
  ASSERT_TRUE(got);
  std::string hex;
  for (int i = 15; i >= 0; --i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", id.FileId.Identifier[i]);
    hex += pair;
  }
  EXPECT_EQ(evidence.identity.file, hex);
  EXPECT_EQ(evidence.identity.volume, id.VolumeSerialNumber);
}

}  // namespace
}  // namespace orvane::transaction

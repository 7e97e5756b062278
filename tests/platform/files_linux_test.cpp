// The Linux model's own file behaviour: symbolic links made by the host, FIFOs, names shared
// with everybody (no share modes) and OFD locks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files_test_support.h"

namespace orvane::platform {
namespace {

using test::FilesTest;

TEST_F(FilesTest, RelativeOpensNeverFollowLinks) {
  std::filesystem::create_symlink(host / "file.txt", host / "link.txt");
  std::filesystem::create_directory_symlink(host / "sub", host / "sublink");
  orvane::test::write_file(host / "sub" / "inner.txt", "in");

  EXPECT_EQ(open_at(dir, "link.txt", reading()).error().code, win32::stopped_on_symlink);
  EXPECT_EQ(open_at(dir, "sublink\\inner.txt", reading()).error().code, win32::stopped_on_symlink);
  // With link following on, a relative link inside the directory is followed; one out of it
  // (or an absolute one) is not.
  OpenOptions follow;
  follow.follow_links = true;
  std::filesystem::create_symlink("file.txt", host / "rel.txt");
  EXPECT_TRUE(open_at(dir, "rel.txt", follow));
  EXPECT_FALSE(open_at(dir, "link.txt", follow));
  std::filesystem::create_symlink("/etc/hostname", host / "out");
  EXPECT_FALSE(open_at(dir, "out", follow));
  // A link is seen as itself by stat, as a reparse point.
  auto st = stat_at(dir, "link.txt", false);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->kind, FileKind::SymbolicLink);
  EXPECT_TRUE(st->attributes & file_attribute::reparse_point);
  EXPECT_EQ(*read_link_at(dir, "link.txt"), (host / "file.txt").string());
}

// The name is checked because Linux deletes by name: a handle whose name now reaches another
// file must not delete that one.
TEST_F(FilesTest, DeleteThroughAHandleChecksIdentity) {
  auto h = *open_at(dir, "file.txt", deleting());
  // Somebody replaces the name meanwhile: the handle's file is no longer what the name reaches.
  std::filesystem::rename(host / "file.txt", host / "moved.txt");
  orvane::test::write_file(host / "file.txt", "other");
  auto refused = h.delete_file();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, win32::file_invalid);
  EXPECT_TRUE(std::filesystem::exists(host / "file.txt"));
  EXPECT_TRUE(std::filesystem::exists(host / "moved.txt"));

  auto fresh = *open_at(dir, "file.txt", deleting());
  ASSERT_TRUE(fresh.delete_file());
  EXPECT_FALSE(std::filesystem::exists(host / "file.txt"));  // at once, not at the last close
  EXPECT_EQ(fresh.delete_file().error().code, win32::file_not_found);
}

// OFD locks: the holder (or a duplicate) may take its own range again.
TEST_F(FilesTest, ALockHolderMayLockItsRangeAgain) {
  OpenOptions rw;
  rw.write = true;
  auto a = *open_at(dir, "file.txt", rw);
  ASSERT_TRUE(a.lock_exclusive(0, 1));
  EXPECT_TRUE(a.duplicate()->lock_exclusive(0, 1));
}

// Linux shares every name with others: a held folder may be renamed and an open file deleted.
TEST_F(FilesTest, FinalPathFollowsRenamesAndFifosNeverBlock) {
  auto h = *open_at(dir, "sub", OpenOptions{.directory = true});
  std::filesystem::rename(host / "sub", host / "renamed");
  EXPECT_EQ(*final_path(machine, h), "\\\\?\\C:\\work\\renamed");
  EXPECT_EQ(*canonicalize_path(machine, "c:/work/./renamed"), "\\\\?\\C:\\work\\renamed");

  ASSERT_EQ(::mkfifo((host / "fifo").c_str(), 0600), 0);
  auto fifo = open_at(dir, "fifo", reading());  // would block without a writer
  ASSERT_TRUE(fifo);
  EXPECT_EQ(fifo->info()->kind, FileKind::Other);
  EXPECT_TRUE(fifo->info()->attributes & file_attribute::device);

  auto entries = *dir.list_directory();
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"fifo", "file.txt", "renamed"}));
  EXPECT_EQ(entries[2].kind, FileKind::Directory);

  auto f = *open_at(dir, "file.txt", reading());
  ASSERT_TRUE(delete_path(machine, "C:\\work\\file.txt"));
  EXPECT_EQ(final_path(machine, f).error().code, win32::file_not_found);
}

// Links, FIFOs and devices are refused before a byte is read.
TEST_F(FilesTest, OwnedFilesAreNeverLinksFifosOrDevices) {
  orvane::test::write_file(host / "outside.txt", "not ours");
  std::filesystem::create_symlink(host / "outside.txt", host / "link.txt");
  std::filesystem::create_symlink("/dev/zero", host / "zero");
  ASSERT_EQ(::mkfifo((host / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((host / "written").c_str(), 0600), 0);
  const int writer = ::open((host / "written").c_str(), O_RDWR | O_NONBLOCK);  // holds it open, writes nothing
  ASSERT_GE(writer, 0);
  const std::pair<const char*, std::uint32_t> cases[] = {{"link.txt", win32::stopped_on_symlink},
                                                          {"zero", win32::stopped_on_symlink},
                                                          {"fifo", win32::bad_file_type},
                                                          {"written", win32::bad_file_type}};
  for (const auto& [name, code] : cases) {
    auto read = read_owned_file(machine, windows + "\\" + name, 16);
    ASSERT_FALSE(read) << name;
    EXPECT_EQ(read.error().code, code) << name;
  }
  ::close(writer);
  EXPECT_EQ(orvane::test::read_file(host / "outside.txt"), "not ours");
}

}  // namespace
}  // namespace orvane::platform

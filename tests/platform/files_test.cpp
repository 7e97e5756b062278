#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform_test_support.h"

namespace orvane::platform {
namespace {

std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

struct FilesTest : test::MachineFixture {
  std::filesystem::path host = machine.drive_c() / "work";
  std::string windows = "C:\\work";
  FileHandle dir;

  void SetUp() override {
    std::filesystem::create_directories(host / "sub");
    orvane::test::write_file(host / "file.txt", "hello");
    OpenOptions o;
    o.directory = true;
    auto d = open_path(machine, windows, o);
    ASSERT_TRUE(d) << d.error().message;
    dir = std::move(*d);
  }

  static OpenOptions reading() { return OpenOptions{}; }
  static OpenOptions deleting() {
    OpenOptions o;
    o.delete_access = true;
    return o;
  }
};

TEST_F(FilesTest, RelativeOpensNeverFollowLinksNorLeaveTheDirectory) {
  std::filesystem::create_symlink(host / "file.txt", host / "link.txt");
  std::filesystem::create_directory_symlink(host / "sub", host / "sublink");
  orvane::test::write_file(host / "sub" / "inner.txt", "in");

  EXPECT_TRUE(open_at(dir, "sub\\inner.txt", reading()));
  EXPECT_TRUE(open_at(dir, "sub/inner.txt", reading()));
  EXPECT_EQ(open_at(dir, "link.txt", reading()).error().code, win32::stopped_on_symlink);
  EXPECT_EQ(open_at(dir, "sublink\\inner.txt", reading()).error().code, win32::stopped_on_symlink);
  for (const char* bad : {"..\\work\\file.txt", "sub\\..\\file.txt", ".\\file.txt", "\\file.txt", "C:\\work\\file.txt",
                          "", "file.txt.", "CON"}) {
    auto h = open_at(dir, bad, reading());
    ASSERT_FALSE(h) << bad;
    EXPECT_EQ(h.error().code, win32::invalid_name) << bad;
  }
  EXPECT_EQ(open_at(dir, "missing.txt", reading()).error().code, win32::file_not_found);
  EXPECT_EQ(open_at(dir, "nodir\\x.txt", reading()).error().code, win32::path_not_found);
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

TEST_F(FilesTest, DirectoryAndCreationRules) {
  OpenOptions as_dir;
  as_dir.directory = true;
  EXPECT_EQ(open_at(dir, "file.txt", as_dir).error().code, win32::directory);
  EXPECT_EQ(open_at(dir, "sub", reading()).error().code, win32::access_denied);
  auto self = open_at(dir, ".", as_dir);
  ASSERT_TRUE(self);
  EXPECT_EQ(*self->identity(), *dir.identity());

  OpenOptions create;
  create.write = true;
  create.creation = Creation::CreateNew;
  auto made = open_at(dir, "new.txt", create);
  ASSERT_TRUE(made);
  ASSERT_TRUE(made->write_all(bytes("abc")));
  ASSERT_TRUE(made->flush());
  EXPECT_EQ(open_at(dir, "new.txt", create).error().code, win32::file_exists);
  EXPECT_EQ(orvane::test::read_file(host / "new.txt"), "abc");
  ASSERT_TRUE(create_directory_at(dir, "made"));
  EXPECT_EQ(create_directory_at(dir, "made").error().code, win32::already_exists);
}

TEST_F(FilesTest, IdentityChangesWhenAFileIsReplaced) {
  auto first = *open_at(dir, "file.txt", reading());
  auto id1 = *first.identity();
  EXPECT_EQ(id1.file_id_hex().size(), 32u);
  EXPECT_EQ(*stat_at(dir, "file.txt", false)->identity.file_id_hex().data(), *id1.file_id_hex().data());
  EXPECT_EQ(stat_at(dir, "file.txt", false)->identity, id1);
  first.close();
  // Replace: same name, new file (the inode number may even be reused).
  std::filesystem::remove(host / "file.txt");
  orvane::test::write_file(host / "file.txt", "hello");
  auto second = *open_at(dir, "file.txt", reading());
  EXPECT_NE(*second.identity(), id1);
  auto dup = *second.duplicate();
  EXPECT_EQ(*dup.identity(), *second.identity());
  EXPECT_EQ(FileIdentity{}.file_id_hex(), std::string(32, '0'));
}

TEST_F(FilesTest, HardLinksAndLinkCounts) {
  ASSERT_TRUE(hard_link_at(dir, "file.txt", dir, "second.txt"));
  EXPECT_EQ(hard_link_at(dir, "file.txt", dir, "second.txt").error().code, win32::already_exists);
  auto h = *open_at(dir, "second.txt", reading());
  auto info = *h.info();
  EXPECT_EQ(info.link_count, 2u);
  EXPECT_EQ(info.kind, FileKind::File);
  EXPECT_EQ(info.size, 5u);
  EXPECT_EQ(info.identity, *open_at(dir, "file.txt", reading())->identity());
  EXPECT_EQ(open_at(dir, "sub", OpenOptions{.directory = true})->info()->link_count, 1u);
}

TEST_F(FilesTest, DeleteThroughAHandleChecksIdentityAndAccess) {
  auto read_only = *open_at(dir, "file.txt", reading());
  EXPECT_EQ(read_only.delete_file().error().code, win32::access_denied);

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
  EXPECT_FALSE(std::filesystem::exists(host / "file.txt"));
  EXPECT_EQ(fresh.delete_file().error().code, win32::file_not_found);

  ASSERT_TRUE(create_directory_at(dir, "sub\\d"));
  orvane::test::write_file(host / "sub" / "d" / "x", "");
  OpenOptions dir_delete = deleting();
  dir_delete.directory = true;
  auto d = *open_at(dir, "sub\\d", dir_delete);
  EXPECT_EQ(d.delete_file().error().code, win32::dir_not_empty);
  std::filesystem::remove(host / "sub" / "d" / "x");
  EXPECT_TRUE(d.delete_file());
}

TEST_F(FilesTest, ByteRangeLocksConflictInsideOneProcess) {
  OpenOptions rw;
  rw.write = true;
  auto a = *open_at(dir, "file.txt", rw);
  auto b = *open_at(dir, "file.txt", rw);
  ASSERT_TRUE(a.lock_exclusive(0, 1));
  auto second = b.lock_exclusive(0, 1);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().code, win32::lock_violation);
  EXPECT_TRUE(b.lock_exclusive(1, 10));  // another range
  // A duplicate shares the holder's lock; closing the holder (all its duplicates) frees it.
  auto dup = *a.duplicate();
  EXPECT_TRUE(dup.lock_exclusive(0, 1));
  a.close();
  EXPECT_FALSE(b.lock_exclusive(0, 1));
  dup.close();
  EXPECT_TRUE(b.lock_exclusive(0, 1));
  EXPECT_TRUE(b.unlock(0, 1));
  EXPECT_EQ(b.lock_exclusive(0, 0).error().code, win32::invalid_parameter);
}

TEST_F(FilesTest, FinalPathSpaceListingAndFifos) {
  auto h = *open_at(dir, "sub", OpenOptions{.directory = true});
  EXPECT_EQ(*final_path(machine, h), "\\\\?\\C:\\work\\sub");
  std::filesystem::rename(host / "sub", host / "renamed");
  EXPECT_EQ(*final_path(machine, h), "\\\\?\\C:\\work\\renamed");
  EXPECT_EQ(*canonicalize_path(machine, "c:/work/./renamed"), "\\\\?\\C:\\work\\renamed");

  auto space = *dir.volume_space();
  EXPECT_GT(space.total_bytes, 0u);
  EXPECT_LE(space.free_bytes_for_user, space.free_bytes);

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

TEST_F(FilesTest, ReadSeekLengthAndPathHelpers) {
  OpenOptions rw;
  rw.write = true;
  auto h = *open_at(dir, "file.txt", rw);
  ASSERT_TRUE(h.seek(0, SeekFrom::End));
  ASSERT_TRUE(h.write_all(bytes(" world")));
  ASSERT_TRUE(h.set_length(8));
  ASSERT_EQ(*h.seek(0, SeekFrom::Begin), 0u);
  std::uint8_t buf[16];
  auto n = *h.read(buf);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), "hello wo");
  EXPECT_EQ(h.seek(-1, SeekFrom::Begin).error().code, win32::negative_seek);
  auto ro = *open_at(dir, "file.txt", reading());
  EXPECT_EQ(ro.write(bytes("x")).error().code, win32::access_denied);

  orvane::test::write_file(host / "tmp", "new");
  EXPECT_EQ(rename_path(machine, "C:\\work\\tmp", "C:\\work\\file.txt", false).error().code, win32::already_exists);
  ASSERT_TRUE(rename_path(machine, "C:\\work\\tmp", "C:\\work\\file.txt", true));
  ASSERT_TRUE(sync_directory(machine, "C:\\work"));
  EXPECT_EQ(orvane::test::read_file(host / "file.txt"), "new");
  EXPECT_EQ(stat_path(machine, "C:\\work\\nothing", false).error().code, win32::file_not_found);
  EXPECT_EQ(stat_path(machine, "C:\\nothing\\x", false).error().code, win32::path_not_found);
  EXPECT_EQ(delete_path(machine, "C:\\work\\sub").error().code, win32::access_denied);
  ASSERT_TRUE(create_directory(machine, "C:\\work\\made"));
  EXPECT_EQ(stat_path(machine, "C:\\work\\made", true)->kind, FileKind::Directory);
}

// Owned files are read whole and only when they are plain files: nothing else may block,
// run without end or lead out of the folder.
TEST_F(FilesTest, OwnedFilesAreReadOnlyWhenTheyArePlainFilesWithinTheLimit) {
  orvane::test::write_file(host / "outside.txt", "not ours");
  std::filesystem::create_symlink(host / "outside.txt", host / "link.txt");
  std::filesystem::create_symlink("/dev/zero", host / "zero");
  ASSERT_EQ(::mkfifo((host / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((host / "written").c_str(), 0600), 0);
  const int writer = ::open((host / "written").c_str(), O_RDWR | O_NONBLOCK);  // holds it open, writes nothing
  ASSERT_GE(writer, 0);
  orvane::test::write_file(host / "big", std::string(17, 'x'));

  struct Case {
    const char* name;
    std::uint32_t code;  // success when 0
  };
  for (const Case& c : {Case{"file.txt", 0}, Case{"link.txt", win32::stopped_on_symlink},
                        Case{"zero", win32::stopped_on_symlink}, Case{"fifo", win32::bad_file_type},
                        Case{"written", win32::bad_file_type}, Case{"sub", win32::bad_file_type},
                        Case{"big", win32::file_too_large}, Case{"missing", win32::file_not_found}}) {
    auto read = read_owned_file(machine, windows + "\\" + c.name, 16);
    if (c.code == 0) {
      ASSERT_TRUE(read) << c.name << ": " << read.error().message;
      EXPECT_EQ(*read, "hello");
    } else {
      ASSERT_FALSE(read) << c.name;
      EXPECT_EQ(read.error().code, c.code) << c.name;
    }
  }
  ::close(writer);
  EXPECT_EQ(*read_owned_file(machine, windows + "\\big", 17), std::string(17, 'x'));
  EXPECT_EQ(orvane::test::read_file(host / "outside.txt"), "not ours");
}

}  // namespace
}  // namespace orvane::platform

/*
 * Checks the rules of the file layer that hold on whichever system runs the tests: which names are
 * accepted, how files are created, identified, linked, locked, deleted and listed, and which
 * access a new top folder gets. The tests act through `dir`, the held C:\work, or through full
 * Windows paths, and look at the same files from outside through `host`, so one route checks the
 * other. Failures are compared by Win32 error code, on Linux too. The access rule is tested twice:
 * as a pure choice made from four names, then on a machine with real folders and links.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include "files_test_support.h"
#include "platform/known_folders.h"
#include "platform/windows_path.h"
#include "tests/support/host_files.h"

namespace orvane::platform {
namespace {

using test::bytes;
using test::FilesTest;

// Names under `dir` may use either slash. A name of the wrong form is refused as invalid_name,
// apart from the not-found answers that a well-formed name can get.
TEST_F(FilesTest, RelativeOpensNeverLeaveTheDirectory) {
  orvane::test::write_file(host / "sub" / "inner.txt", "in");
  EXPECT_TRUE(open_at(dir, "sub\\inner.txt", reading()));
  EXPECT_TRUE(open_at(dir, "sub/inner.txt", reading()));
  // The form of the name decides, not where it would lead: sub\..\file.txt would end inside the
  // folder and is refused all the same. Windows drops a trailing dot and takes CON for a device,
  // so neither could name the file it spells.
  for (const char* bad : {"..\\work\\file.txt", "sub\\..\\file.txt", ".\\file.txt", "\\file.txt", "C:\\work\\file.txt",
                          "", "file.txt.", "CON"}) {
    auto h = open_at(dir, bad, reading());
    ASSERT_FALSE(h) << bad;
    EXPECT_EQ(h.error().code, win32::invalid_name) << bad;
  }
  // A missing last part is file_not_found. A missing folder on the way is path_not_found, and so
  // is a file used as if it were a folder.
  EXPECT_EQ(open_at(dir, "missing.txt", reading()).error().code, win32::file_not_found);
  EXPECT_EQ(open_at(dir, "nodir\\x.txt", reading()).error().code, win32::path_not_found);
  EXPECT_EQ(open_at(dir, "file.txt\\x.txt", reading()).error().code, win32::path_not_found);
}

TEST_F(FilesTest, DirectoryAndCreationRules) {
  OpenOptions as_dir;
  as_dir.directory = true;
  // The two mismatches have different codes: a file opened as a folder gives `directory`, a folder
  // opened as a file gives access_denied.
  EXPECT_EQ(open_at(dir, "file.txt", as_dir).error().code, win32::directory);
  EXPECT_EQ(open_at(dir, "sub", reading()).error().code, win32::access_denied);
  // A lone "." names the held folder itself, although ".\file.txt" is refused as a relative name.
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
  // An existing name is file_exists for a new file but already_exists for a new folder, further
  // down; callers have to tell the two codes apart.
  EXPECT_EQ(open_at(dir, "new.txt", create).error().code, win32::file_exists);
  EXPECT_EQ(orvane::test::read_file(host / "new.txt"), "abc");
  ASSERT_TRUE(create_directory_at(dir, "made"));
  EXPECT_EQ(create_directory_at(dir, "made").error().code, win32::already_exists);
}

TEST_F(FilesTest, IdentityChangesWhenAFileIsReplaced) {
  auto first = *open_at(dir, "file.txt", reading());
  auto id1 = *first.identity();
  // The id is 16 bytes written as 32 hex digits. Leading zeros are kept, which the empty identity
  // shows with its 32 zeros.
  EXPECT_EQ(id1.file_id_hex().size(), 32u);
  EXPECT_EQ(stat_at(dir, "file.txt", false)->identity, id1);
  EXPECT_EQ(*first.duplicate()->identity(), id1);
  EXPECT_EQ(FileIdentity{}.file_id_hex(), std::string(32, '0'));
  // A handle from reading() does not share deletion, so on Windows the removal below would fail
  // while this one is open.
  first.close();
  // Replace: same name, new file (the inode number may even be reused).
  std::filesystem::remove(host / "file.txt");
  orvane::test::write_file(host / "file.txt", "hello");
  auto second = *open_at(dir, "file.txt", reading());
#ifdef _WIN32
  if (*second.identity() == id1) {
    GTEST_SKIP() << "this system gave the new file the id of the one it replaced (Wine 8: the host's inode number)";
  }
#endif
  // On Linux this has to hold even when the inode number is reused, so an identity must rest on
  // more than that number.
  EXPECT_NE(*second.identity(), id1);
}

TEST_F(FilesTest, HardLinksAndLinkCounts) {
  // The second name is no copy: both names give one identity, a link count of 2 and the 5 bytes of
  // "hello".
  ASSERT_TRUE(hard_link_at(dir, "file.txt", dir, "second.txt"));
  EXPECT_EQ(hard_link_at(dir, "file.txt", dir, "second.txt").error().code, win32::already_exists);
  auto h = *open_at(dir, "second.txt", reading());
  auto info = *h.info();
  EXPECT_EQ(info.link_count, 2u);
  EXPECT_EQ(info.kind, FileKind::File);
  EXPECT_EQ(info.size, 5u);
  EXPECT_EQ(info.identity, *open_at(dir, "file.txt", reading())->identity());
  // A folder counts as one link. Many Linux file systems report two or more for a folder, so the
  // host's count cannot be passed on as it is.
  EXPECT_EQ(open_at(dir, "sub", OpenOptions{.directory = true})->info()->link_count, 1u);
}

TEST_F(FilesTest, DeleteThroughAHandleNeedsDeleteAccessAndAnEmptyFolder) {
  auto read_only = *open_at(dir, "file.txt", reading());
  EXPECT_EQ(read_only.delete_file().error().code, win32::access_denied);
  // Closed first because it does not share deletion, which would make the next open fail on
  // Windows.
  read_only.close();

  auto fresh = *open_at(dir, "file.txt", deleting());
  ASSERT_TRUE(fresh.delete_file());
  // Where Windows deletes in the classic way, the name goes only when the last handle closes, so
  // the check for it comes after this.
  fresh.close();
  EXPECT_FALSE(std::filesystem::exists(host / "file.txt"));

  ASSERT_TRUE(create_directory_at(dir, "sub\\d"));
  orvane::test::write_file(host / "sub" / "d" / "x", "");
  OpenOptions dir_delete = deleting();
  dir_delete.directory = true;
  // The same handle is refused while x is inside and succeeds once x is gone: a failed delete
  // leaves the handle usable.
  auto d = *open_at(dir, "sub\\d", dir_delete);
  EXPECT_EQ(d.delete_file().error().code, win32::dir_not_empty);
  std::filesystem::remove(host / "sub" / "d" / "x");
  EXPECT_TRUE(d.delete_file());
}

TEST_F(FilesTest, ByteRangeLocksConflictInsideOneProcess) {
  OpenOptions rw;
  rw.write = true;
  // Both handles write, so each must share writing or the second open would fail on Windows before
  // a lock is tried.
  rw.share_mode = file_share::read | file_share::write;
  auto a = *open_at(dir, "file.txt", rw);
  auto b = *open_at(dir, "file.txt", rw);
  ASSERT_TRUE(a.lock_exclusive(0, 1));
  // The lock belongs to the open file and not to the process, so a second open in the same process
  // meets a conflict.
  auto second = b.lock_exclusive(0, 1);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().code, win32::lock_violation);
  // Bytes 1 to 10 do not touch byte 0, and may lie beyond the end of the 5-byte file.
  EXPECT_TRUE(b.lock_exclusive(1, 10));  // another range
  // A duplicate shares the holder's lock; closing the holder (all its duplicates) frees it.
  auto dup = *a.duplicate();
  a.close();
  EXPECT_FALSE(b.lock_exclusive(0, 1));
  dup.close();
  EXPECT_TRUE(b.lock_exclusive(0, 1));
  EXPECT_TRUE(b.unlock(0, 1));
  // An empty range is an error here, while a POSIX lock of length 0 would reach to the end of the
  // file.
  EXPECT_EQ(b.lock_exclusive(0, 0).error().code, win32::invalid_parameter);
}

TEST_F(FilesTest, FinalPathSpaceAndListing) {
  auto h = *open_at(dir, "sub", OpenOptions{.directory = true});
  EXPECT_EQ(*final_path(machine, h), "\\\\?\\C:\\work\\sub");
  EXPECT_EQ(*final_path(machine, dir), "\\\\?\\C:\\work");
  EXPECT_EQ(*canonicalize_path(machine, "c:/work/./sub"), "\\\\?\\C:\\work\\sub");

  auto space = *dir.volume_space();
  EXPECT_GT(space.total_bytes, 0u);
  // Quotas can leave a user less than the volume has free, never more.
  EXPECT_LE(space.free_bytes_for_user, space.free_bytes);
  auto by_path = *volume_space(machine, windows);
  EXPECT_EQ(by_path.total_bytes, space.total_bytes);
  // Set only after the real figures were compared, as the free space reported from here on is the
  // given 12. A path that does not exist still fails.
  machine.set_free_space_override(12);
  EXPECT_EQ(volume_space(machine, windows)->free_bytes_for_user, 12u);
  EXPECT_FALSE(volume_space(machine, "C:\\nothing"));

  orvane::test::write_file(host / "Alpha", "");
  auto entries = *dir.list_directory();
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  // The comparison is exact, so the order of the listing is part of the rule, and the indexes
  // below depend on it.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "file.txt", "sub"}));
  EXPECT_EQ(entries[0].kind, FileKind::File);
  EXPECT_EQ(entries[2].kind, FileKind::Directory);
  EXPECT_EQ(open_at(dir, "file.txt", reading())->list_directory().error().code, win32::directory);
}

TEST_F(FilesTest, ReadSeekLengthAndPathHelpers) {
  OpenOptions rw;
  rw.write = true;
  auto h = *open_at(dir, "file.txt", rw);
  // "hello" and " world" make 11 bytes and the cut to 8 leaves "hello wo". The position must go
  // back to the start before the read.
  ASSERT_TRUE(h.seek(0, SeekFrom::End));
  ASSERT_TRUE(h.write_all(bytes(" world")));
  ASSERT_TRUE(h.set_length(8));
  ASSERT_EQ(*h.seek(0, SeekFrom::Begin), 0u);
  std::uint8_t buf[16];
  auto n = *h.read(buf);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), "hello wo");
  EXPECT_EQ(h.seek(-1, SeekFrom::Begin).error().code, win32::negative_seek);
  OpenOptions sharing_writes;
  // `h` is open for writing, so on Windows a second handle opens only if it shares writing.
  sharing_writes.share_mode = file_share::read | file_share::write;
  auto ro = *open_at(dir, "file.txt", sharing_writes);
  EXPECT_EQ(ro.write(bytes("x")).error().code, win32::access_denied);
  // Neither handle shares deletion, so on Windows file.txt could not be replaced below while one
  // is open.
  h.close();
  ro.close();

  orvane::test::write_file(host / "tmp", "new");
  EXPECT_EQ(rename_path(machine, "C:\\work\\tmp", "C:\\work\\file.txt", false).error().code, win32::already_exists);
  ASSERT_TRUE(rename_path(machine, "C:\\work\\tmp", "C:\\work\\file.txt", true));
  ASSERT_TRUE(sync_directory(machine, "C:\\work"));
  EXPECT_EQ(orvane::test::read_file(host / "file.txt"), "new");
  EXPECT_EQ(stat_path(machine, "C:\\work\\nothing", false).error().code, win32::file_not_found);
  EXPECT_EQ(stat_path(machine, "C:\\nothing\\x", false).error().code, win32::path_not_found);
  // `sub` is empty here, so it is refused for being a folder and not for what it holds.
  EXPECT_EQ(delete_path(machine, "C:\\work\\sub").error().code, win32::access_denied);
  ASSERT_TRUE(create_directory(machine, "C:\\work\\made"));
  EXPECT_EQ(stat_path(machine, "C:\\work\\made", true)->kind, FileKind::Directory);
}

// Owned files are read whole and only when they are plain files: nothing else may block,
// run without end or lead out of the folder.
TEST_F(FilesTest, OwnedFilesAreReadOnlyWhenTheyArePlainFilesWithinTheLimit) {
  // One byte over the limit of 16 used below. The last check reads it with a limit of 17, so the
  // limit itself is still allowed.
  orvane::test::write_file(host / "big", std::string(17, 'x'));
  struct Case {
    const char* name;
    std::uint32_t code;  // success when 0
  };
  for (const Case& c : {Case{"file.txt", 0}, Case{"sub", win32::bad_file_type}, Case{"big", win32::file_too_large},
                        Case{"missing", win32::file_not_found}}) {
    auto read = read_owned_file(machine, windows + "\\" + c.name, 16);
    if (c.code == 0) {
      ASSERT_TRUE(read) << c.name << ": " << read.error().message;
      EXPECT_EQ(*read, "hello");
    } else {
      ASSERT_FALSE(read) << c.name;
      EXPECT_EQ(read.error().code, c.code) << c.name;
    }
  }
  EXPECT_EQ(*read_owned_file(machine, windows + "\\big", 17), std::string(17, 'x'));
}

// The choice itself, whatever the system keeps of a folder's security: a folder is Inherited
// only when it lies in the profile both as typed and where it really is.
TEST(TopFolderAccess, BothNamesMustLieInTheProfile) {
  const std::string profile = "C:\\Users\\alice";
  const std::string real = "\\\\?\\C:\\Users\\alice";
  struct Case {
    const char* what;
    // Four names in this order: the folder as typed, its final path, the profile as typed, the
    // profile's final path. An empty one stands for a name that could not be had, and the answer
    // is then Private.
    FolderPlace place;
    FolderAccess access;
  };
  // Both pairs must match, typed with typed and final with final, and on whole path parts:
  // C:\Users\alice-other begins with C:\Users\alice, but the next character is no separator.
  const Case cases[] = {
      {"in the profile", {profile + "\\AppData\\Local\\Orvane", real + "\\AppData\\Local\\Orvane", profile, real},
       FolderAccess::Inherited},
      {"the profile itself", {profile, real, profile, real}, FolderAccess::Inherited},
      {"names compared as the system compares them",
       {"c:/users/ALICE/./Apps/x", "\\\\?\\C:\\USERS\\alice\\Apps\\x", profile, real}, FolderAccess::Inherited},
      {"a junction in the profile to another volume",
       {profile + "\\Games\\Cobbren", "\\\\?\\D:\\Games\\Cobbren", profile, real}, FolderAccess::Private},
      {"a junction in the profile to a folder outside it",
       {profile + "\\Linked\\Orvane", "\\\\?\\C:\\Data\\Orvane", profile, real}, FolderAccess::Private},
      {"a folder redirected to a share",
       {profile + "\\Documents\\Orvane", "\\\\?\\UNC\\server\\home\\alice\\Orvane", profile, real},
       FolderAccess::Private},
      {"a link outside leading into the profile", {"C:\\Apps\\Orvane", real + "\\Orvane", profile, real},
       FolderAccess::Private},
      {"a relocated profile, reached through its own junction",
       {profile + "\\Apps\\x", "\\\\?\\D:\\Users\\alice\\Apps\\x", profile, "\\\\?\\D:\\Users\\alice"},
       FolderAccess::Inherited},
      {"a name that only begins like the profile", {profile + "-other\\x", real + "-other\\x", profile, real},
       FolderAccess::Private},
      {"no final path", {profile + "\\x", "", profile, real}, FolderAccess::Private},
      {"no profile", {profile + "\\x", real + "\\x", "", ""}, FolderAccess::Private},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(folder_access_of(c.place), c.access);
  }
}

// A link in the profile (a symbolic link here, a junction on Windows: the machine's reparse
// points) that leads out of it makes a top folder beneath it Private, however deep.
TEST_F(FilesTest, ALinkInTheProfileLeadingOutMakesTheTopFolderPrivate) {
  const std::string profile = *known_folder(machine, KnownFolder::Profile);
  const auto profile_host = *machine.to_host_path(profile);
  std::filesystem::create_directories(host / "elsewhere");
  std::filesystem::create_directories(profile_host / "Documents");
  // Orvane does not exist yet, nor do Missing and Deeper below. The question is asked before a
  // folder is made, so missing parts must not turn the answer to Private.
  EXPECT_EQ(top_folder_access(machine, profile + "\\Documents\\Orvane"), FolderAccess::Inherited);
  EXPECT_EQ(top_folder_access(machine, profile + "\\Missing\\Deeper\\Orvane"), FolderAccess::Inherited);
  EXPECT_EQ(top_folder_access(machine, "C:\\work\\Orvane"), FolderAccess::Private);

  auto out = orvane::test::make_folder_link(profile_host / "Linked", host / "elsewhere");
  if (!out) GTEST_SKIP() << "no folder link could be made: " << out.why;
  EXPECT_EQ(top_folder_access(machine, profile + "\\Linked\\Orvane"), FolderAccess::Private);
  // The missing part beneath the link must not hide that the link leads out to C:\work\elsewhere.
  EXPECT_EQ(top_folder_access(machine, profile + "\\Linked\\Missing\\Orvane"), FolderAccess::Private);
  // A caller that holds the parent gives the final path it read through that handle.
  OpenOptions through;
  through.directory = true;
  // Without this the open would stop at the link and there would be no final path of its target to
  // read.
  through.follow_links = true;
  auto parent = *open_path(machine, profile + "\\Linked", through);
  const std::string parent_final = *final_path(machine, parent);
  EXPECT_EQ(parent_final, "\\\\?\\C:\\work\\elsewhere");
  EXPECT_EQ(top_folder_access(machine, profile + "\\Linked\\Orvane", join_windows_path(parent_final, "Orvane")),
            FolderAccess::Private);

  // A link that stays in the profile changes nothing.
  auto in = orvane::test::make_folder_link(profile_host / "Inner", profile_host / "Documents");
  ASSERT_TRUE(in) << in.why;
  EXPECT_EQ(top_folder_access(machine, profile + "\\Inner\\Orvane"), FolderAccess::Inherited);
}

}  // namespace
}  // namespace orvane::platform

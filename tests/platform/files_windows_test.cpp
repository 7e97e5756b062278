// What files do on Windows itself: share modes and byte-range locks are enforced, renames and
// deletes go through handles, and links and junctions are reparse points.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "files_test_support.h"
#include "platform/files_windows.h"
#include "platform/known_folders.h"

namespace orvane::platform {
namespace {

using test::bytes;
using test::FilesTest;

// Sharing `del` is what lets others rename or delete the file while a handle is open. The default
// share mode leaves it out.
constexpr std::uint32_t kAllSharing = file_share::read | file_share::write | file_share::del;

OpenOptions writable() {
  // The writable form of the transaction files: read, write and delete, shared for reading.
  OpenOptions o;
  o.write = true;
  o.delete_access = true;
  return o;
}

// A plain reading handle that hinders nobody, used where a test needs another program to hold the
// file.
OpenOptions sharing_everything() {
  OpenOptions o;
  o.share_mode = kAllSharing;
  return o;
}

// Windows checks two directions at each open: the access asked for must be shared by the handles
// already open, and the new share mode must cover the access those handles have. The cases below
// fail or pass on one of the two.
TEST_F(FilesTest, ShareModesShutOthersOut) {
  auto held = *open_at(dir, "file.txt", writable());
  OpenOptions second = writable();
  // Sharing everything does not help here: this open asks to write and delete, and `held` shares
  // only reading.
  second.share_mode = kAllSharing;
  EXPECT_EQ(open_at(dir, "file.txt", second).error().code, win32::sharing_violation);
  // Reading while sharing everything the holder does is allowed.
  OpenOptions reader;
  // The reader asks only to read, which `held` shares, and must itself share the write and delete
  // access that `held` already has.
  reader.share_mode = file_share::read | file_share::write | file_share::del;
  EXPECT_TRUE(open_at(dir, "file.txt", reader));
  // Nobody renames or deletes a file whose holder does not share deletion.
  EXPECT_EQ(rename_path(machine, "C:\\work\\file.txt", "C:\\work\\moved.txt", false).error().code,
            win32::sharing_violation);
  EXPECT_EQ(delete_path(machine, "C:\\work\\file.txt").error().code, win32::sharing_violation);
  EXPECT_EQ(rename_at(dir, "file.txt", dir, "moved.txt", false).error().code, win32::sharing_violation);
  // A held folder (shared for reading and writing only) cannot be moved either.
  auto folder = *open_at(dir, "sub", OpenOptions{.directory = true, .share_mode = file_share::read | file_share::write});
  EXPECT_EQ(rename_at(dir, "sub", dir, "renamed", false).error().code, win32::sharing_violation);
  // Both holders go before the last rename. `dir` stays open, which does not keep the folders
  // inside it from being renamed.
  held.close();
  folder.close();
  EXPECT_TRUE(rename_at(dir, "sub", dir, "renamed", false));
}

TEST_F(FilesTest, LocksAreEnforcedAndDoNotStack) {
  OpenOptions rw;
  rw.write = true;
  rw.share_mode = file_share::read | file_share::write;
  auto a = *open_at(dir, "file.txt", rw);
  auto b = *open_at(dir, "file.txt", rw);
  // This locks bytes 0 and 1. The other handle then asks for byte 1 alone, and that overlap is
  // enough for a conflict.
  ASSERT_TRUE(a.lock_exclusive(0, 2));
  EXPECT_EQ(b.lock_exclusive(1, 1).error().code, win32::lock_violation);
  // The holder itself cannot lock the range a second time.
  EXPECT_EQ(a.lock_exclusive(0, 2).error().code, win32::lock_violation);
  // Unlocking a range that is not locked as such fails.
  EXPECT_FALSE(a.unlock(0, 1));
  // An unlock must name the same range as the lock: (0, 1) was refused above although it lies
  // inside (0, 2).
  ASSERT_TRUE(a.unlock(0, 2));
  EXPECT_TRUE(b.lock_exclusive(1, 1));
}

TEST_F(FilesTest, LockedBytesCannotBeReadThroughAnotherHandle) {
  OpenOptions rw;
  rw.write = true;
  rw.share_mode = file_share::read | file_share::write;
  auto a = *open_at(dir, "file.txt", rw);
  auto b = *open_at(dir, "file.txt", rw);
  ASSERT_TRUE(a.lock_exclusive(0, 2));
  // Four bytes from the start take in the locked bytes 0 and 1, so the read is refused as a whole
  // and not cut short.
  std::uint8_t buffer[4];
  auto read = b.read(buffer);
  if (read) GTEST_SKIP() << "this system does not enforce byte-range locks on reads (Wine 8)";
  EXPECT_EQ(read.error().code, win32::lock_violation);
  // The lock shuts out other handles only; the handle that took it reads on as before.
  EXPECT_EQ(*a.read(buffer), 4u);
  ASSERT_TRUE(a.unlock(0, 2));
  // The refused read did not move the position: from byte 4 of this 5-byte file only one byte
  // would be left.
  EXPECT_EQ(*b.read(buffer), 4u);
}

TEST_F(FilesTest, RenamesByHandleKeepTheFileAndRefuseExistingNames) {
  const auto before = *stat_at(dir, "file.txt", false);
  ASSERT_TRUE(rename_at(dir, "file.txt", dir, "sub\\moved.txt", false));
  auto moved = *stat_at(dir, "sub\\moved.txt", false);
  // The same identity under the new name shows that the file was moved, even into another folder,
  // and not copied.
  EXPECT_EQ(moved.identity, before.identity);
  EXPECT_EQ(stat_at(dir, "file.txt", false).error().code, win32::file_not_found);

  orvane::test::write_file(host / "other.txt", "other");
  EXPECT_EQ(rename_at(dir, "other.txt", dir, "sub\\moved.txt", false).error().code, win32::already_exists);
  ASSERT_TRUE(rename_at(dir, "other.txt", dir, "sub\\moved.txt", true));
  EXPECT_EQ(orvane::test::read_file(host / "sub" / "moved.txt"), "other");
  // The name now reaches the file that was other.txt, so the replaced file's identity is gone from
  // it.
  EXPECT_NE(stat_at(dir, "sub\\moved.txt", false)->identity, before.identity);

  // A holder that shares deletion sees the new name.
  auto held = *open_at(dir, "sub\\moved.txt", sharing_everything());
  // `held` keeps the file open through this rename, which works only because it shares deletion.
  ASSERT_TRUE(rename_at(dir, "sub\\moved.txt", dir, "back.txt", false));
  // Checked before the possible skip below, so the rename itself is verified on systems that
  // report the old final path too.
  EXPECT_EQ(orvane::test::read_file(host / "back.txt"), "other");
  const auto seen = *final_path(machine, held);
  if (seen == "\\\\?\\C:\\work\\sub\\moved.txt") {
    GTEST_SKIP() << "this system's final path keeps the name a handle was opened by (Wine 8)";
  }
  EXPECT_EQ(seen, "\\\\?\\C:\\work\\back.txt");
}

// Another program (the indexer, a scan, a backup) holds the file, sharing deletion, while it
// is deleted and a new file is linked under its name, as a commit replaces a file.
TEST_F(FilesTest, ADeletedNameIsFreeAtOnceWhileAnotherProgramHoldsTheFile) {
  orvane::test::write_file(host / "sub" / "fresh.txt", "fresh");
  // This handle plays the other program. It shares deletion, without which the open for deleting
  // below would fail.
  auto other = *open_at(dir, "file.txt", sharing_everything());
  const FileIdentity old = *other.identity();
  OpenOptions deleter = deleting();
  deleter.share_mode = kAllSharing;
  auto h = *open_at(dir, "file.txt", deleter);
  ASSERT_TRUE(h.delete_file());
  // Even a POSIX delete takes the name away only when the deleting handle closes, so this has to
  // come before the name is looked for.
  h.close();
  std::uint8_t buffer[8];
  EXPECT_EQ(*other.read(buffer), 5u);  // the content lives while it is held
  // The name tells which form of delete ran: gone at once after the POSIX form, still there after
  // the classic one while `other` is open.
  if (std::filesystem::exists(host / "file.txt")) {
    // The classic disposition: the name stays, pending deletion, and cannot be made again
    // (Windows also refuses to open it, Wine 8 does not) until the last handle closes.
    OpenOptions create = writable();
    create.creation = Creation::CreateNew;
    EXPECT_FALSE(open_at(dir, "file.txt", create));
    EXPECT_FALSE(hard_link_at(dir, "sub\\fresh.txt", dir, "file.txt"));
    // The last handle to the deleted file. Closing it frees the name, so the same link that was
    // refused just above now succeeds.
    other.close();
    EXPECT_FALSE(std::filesystem::exists(host / "file.txt"));
    EXPECT_TRUE(hard_link_at(dir, "sub\\fresh.txt", dir, "file.txt"));
    GTEST_SKIP() << "this system kept the deleted name until the last handle closed: it has no POSIX deletes "
                    "(Wine 8 answers the POSIX form with invalid parameter, and the classic one ran)";
  }
  ASSERT_TRUE(hard_link_at(dir, "sub\\fresh.txt", dir, "file.txt"));
  EXPECT_EQ(orvane::test::read_file(host / "file.txt"), "fresh");
  // The name and the old handle now reach two different files: the name has a new identity, and
  // `other` keeps the one it had.
  EXPECT_NE(stat_at(dir, "file.txt", false)->identity, old);
  EXPECT_EQ(*other.identity(), old);
  other.close();
  EXPECT_EQ(orvane::test::read_file(host / "file.txt"), "fresh");  // the last close leaves the new name alone
}

// Only a system or a volume without the POSIX form falls back to the classic one; every
// other answer is the delete's or the rename's own failure.
TEST(PosixSemantics, OnlyAnAnswerThatTheFormIsMissingFallsBack) {
  // `refused` means that the system does not know the POSIX form, so the classic one may be tried.
  // A code with false must reach the caller as it is: a second attempt could cover up why the
  // first one failed.
  struct Case {
    std::uint32_t code;
    bool refused;
  };
  const Case cases[] = {
      {ERROR_INVALID_PARAMETER, true},  // before Windows 10 1607; FAT and exFAT
      {ERROR_NOT_SUPPORTED, true},      // a file system without the form
      {ERROR_INVALID_FUNCTION, true},   // a driver that knows no such request
      {ERROR_ACCESS_DENIED, false},     // a handle without DELETE, a read-only file
      {ERROR_SHARING_VIOLATION, false},
      {ERROR_DIR_NOT_EMPTY, false},
      {ERROR_INVALID_HANDLE, false},
      {ERROR_ALREADY_EXISTS, false},
      {ERROR_FILE_NOT_FOUND, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(files_windows::refuses_posix_semantics(c.code), c.refused);
  }
}

// After the close the name is missing for an open and a stat alike, with the code of a file that
// never existed.
TEST_F(FilesTest, AFileDeletedThroughAHandleCannotBeOpenedAgain) {
  auto h = *open_at(dir, "file.txt", deleting());
  ASSERT_TRUE(h.delete_file());
  h.close();
  EXPECT_EQ(open_at(dir, "file.txt", reading()).error().code, win32::file_not_found);
  EXPECT_EQ(stat_at(dir, "file.txt", false).error().code, win32::file_not_found);
}

TEST_F(FilesTest, FileIdsAndFinalPathsAreTheSystems) {
  // Names are found without regard to case, so both spellings must reach one file and give one
  // identity.
  auto a = *open_at(dir, "FILE.TXT", reading());
  auto b = *open_at(dir, "file.txt", reading());
  EXPECT_EQ(*a.identity(), *b.identity());
  EXPECT_EQ(a.identity()->volume, dir.identity()->volume);
  EXPECT_NE(*a.identity(), *dir.identity());
  // The final path names the file as it is stored, not as it was asked for.
  EXPECT_EQ(*final_path(machine, a), "\\\\?\\C:\\work\\file.txt");
  EXPECT_EQ(*canonicalize_path(machine, "C:\\WORK\\SUB"), "\\\\?\\C:\\work\\sub");
  FILE_ID_INFO id{};
  // Asks Windows directly through the native handle, so the identity is compared with the system's
  // own 128-bit file id and volume serial number and not merely with itself.
  ASSERT_TRUE(::GetFileInformationByHandleEx(a.native(), FileIdInfo, &id, sizeof id));
  EXPECT_EQ(0, std::memcmp(a.identity()->file_id_bytes().data(), id.FileId.Identifier, 16));
  EXPECT_EQ(a.identity()->volume, id.VolumeSerialNumber);
}

// ---- links and junctions ----

// A junction `name` in `folder` that leads to `target`; false when this system cannot make one.
bool make_junction(const std::filesystem::path& folder, const std::wstring& name, const std::filesystem::path& target,
                   DWORD* error) {
  // A junction starts as an empty folder, which is then given reparse data that names the target.
  const auto link = folder / name;
  if (!::CreateDirectoryW(link.c_str(), nullptr)) {
    *error = ::GetLastError();
    return false;
  }
  // FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder at all, and FILE_FLAG_OPEN_REPARSE_POINT
  // opens the folder itself rather than where it may lead.
  HANDLE h = ::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = ::GetLastError();
    return false;
  }
  const std::wstring substitute = L"\\??\\" + target.native();
  const std::wstring print = target.native();
  // Both names are stored with their terminators. For the target C:\a the substitute has 8
  // characters and the print name 4, so this is (8 + 1 + 4 + 1) * 2 = 28 bytes.
  const std::size_t names = (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t);
  // Eight bytes of header (tag, data length, a reserved field left zero) and eight for the four
  // offsets and lengths, then the names. With the 28 bytes above that makes 44.
  std::vector<std::uint8_t> data(8 + 8 + names);
  // Writes a 16-bit field, low byte first; a value above 65535 would lose its upper bits.
  auto put16 = [&](std::size_t at, std::size_t value) {
    data[at] = static_cast<std::uint8_t>(value);
    data[at + 1] = static_cast<std::uint8_t>(value >> 8);
  };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(data.data(), &tag, 4);
  // The length leaves out the 8-byte header: 36 for the example of 44 bytes. Windows refuses the
  // request when it does not fit the size passed.
  put16(4, 8 + names);                                              // ReparseDataLength
  put16(8, 0);                                                      // SubstituteNameOffset
  // Lengths do not count the terminator but the offset of the print name steps over it: for C:\a
  // the substitute is 16 bytes long and the print name starts at 18. Offsets count from the start
  // of the names, at byte 16.
  put16(10, substitute.size() * sizeof(wchar_t));                   // SubstituteNameLength
  put16(12, (substitute.size() + 1) * sizeof(wchar_t));             // PrintNameOffset
  put16(14, print.size() * sizeof(wchar_t));                        // PrintNameLength
  std::memcpy(data.data() + 16, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
  std::memcpy(data.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), print.c_str(),
              (print.size() + 1) * sizeof(wchar_t));
  DWORD returned = 0;
  const BOOL set = ::DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, data.data(), static_cast<DWORD>(data.size()), nullptr,
                                     0, &returned, nullptr);
  *error = set ? 0 : ::GetLastError();
  ::CloseHandle(h);
  // Without reparse data only an ordinary empty folder is left, which would show up in the test's
  // listings.
  if (!set) ::RemoveDirectoryW(link.c_str());
  return set;
}

// A symbolic link to a file; false when this system reports success without making one.
bool make_file_link(const std::filesystem::path& link, const std::filesystem::path& target, DWORD* error) {
  // Lets an account without the symbolic link privilege make the link when Windows is in developer
  // mode.
  constexpr DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  if (!::CreateSymbolicLinkW(link.c_str(), target.c_str(), kUnprivileged)) {
    *error = ::GetLastError();
    return false;
  }
  // Success alone is not trusted. This call describes the link and not its target, so the reparse
  // attribute proves that a link was made. An `error` of 0 with a false result tells the caller
  // that nothing was.
  const DWORD attributes = ::GetFileAttributesW(link.c_str());
  *error = 0;
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

TEST_F(FilesTest, AJunctionOnTheWayOrAtTheEndIsRefused) {
  orvane::test::write_file(host / "sub" / "inner.txt", "in");
  DWORD error = 0;
  if (!make_junction(host, L"junction", host / "sub", &error)) {
    GTEST_SKIP() << "this system cannot make a junction (error " << error << ")";
  }
  // An open relative to `dir` stops at a junction on the way as well as at the end, even though
  // this one leads to a folder inside `dir`.
  EXPECT_EQ(open_at(dir, "junction\\inner.txt", reading()).error().code, win32::stopped_on_symlink);
  EXPECT_EQ(open_at(dir, "junction", OpenOptions{.directory = true}).error().code, win32::stopped_on_symlink);
  EXPECT_EQ(stat_at(dir, "junction\\inner.txt", false).error().code, win32::stopped_on_symlink);
  // A stat of the junction itself is allowed and describes the link. Only going through it is
  // refused, as above.
  auto st = *stat_at(dir, "junction", false);
  EXPECT_EQ(st.kind, FileKind::SymbolicLink);
  EXPECT_TRUE(st.attributes & file_attribute::reparse_point);
  EXPECT_EQ(*read_link_at(dir, "junction"), (host / "sub").string());
  auto entries = *dir.list_directory();
  // The listing holds file.txt, junction and sub in that order, so index 1 below is the junction.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].name, "junction");
  EXPECT_EQ(entries[1].kind, FileKind::SymbolicLink);
  // By path the end is not followed unless asked; a link on the way is (CreateFile's rule).
  EXPECT_EQ(open_path(machine, "C:\\work\\junction", OpenOptions{.directory = true}).error().code,
            win32::stopped_on_symlink);
  // follow_links is the only difference from the refused open above. The two stats below differ in
  // the same way: false describes the junction, true the folder it leads to.
  EXPECT_TRUE(open_path(machine, "C:\\work\\junction", OpenOptions{.directory = true, .follow_links = true}));
  EXPECT_EQ(stat_path(machine, "C:\\work\\junction", false)->kind, FileKind::SymbolicLink);
  EXPECT_EQ(stat_path(machine, "C:\\work\\junction", true)->kind, FileKind::Directory);
}

TEST_F(FilesTest, ASymbolicLinkIsNeverOpenedAsItsTarget) {
  orvane::test::write_file(host / "outside.txt", "not ours");
  DWORD error = 0;
  if (!make_file_link(host / "link.txt", host / "outside.txt", &error)) {
    GTEST_SKIP() << "this system cannot make a symbolic link (CreateSymbolicLinkW "
                 << (error ? "failed with error " + std::to_string(error) : std::string("made nothing")) << ")";
  }
  EXPECT_EQ(open_at(dir, "link.txt", reading()).error().code, win32::stopped_on_symlink);
  // The limit of 64 is well above the 8 bytes of the target, so the refusal is about the link and
  // not the size.
  EXPECT_EQ(read_owned_file(machine, "C:\\work\\link.txt", 64).error().code, win32::stopped_on_symlink);
  EXPECT_EQ(stat_at(dir, "link.txt", false)->kind, FileKind::SymbolicLink);
  EXPECT_EQ(*read_link_at(dir, "link.txt"), (host / "outside.txt").string());
  // Deleting removes the link only; the target must keep its content.
  ASSERT_TRUE(delete_path(machine, "C:\\work\\link.txt"));
  EXPECT_EQ(orvane::test::read_file(host / "outside.txt"), "not ours");
}

TEST_F(FilesTest, ReadingALinkThatIsNoReparsePointFails) {
  EXPECT_EQ(read_link_at(dir, "file.txt").error().code, 4390u);  // ERROR_NOT_A_REPARSE_POINT
}

TEST_F(FilesTest, WritesAndFlushesReachTheFile) {
  auto h = *open_at(dir, "file.txt", writable());
  ASSERT_TRUE(h.seek(0, SeekFrom::End));
  ASSERT_TRUE(h.write_all(bytes("!")));
  ASSERT_TRUE(h.flush());
  // The 5 bytes of "hello" and the one written at the end.
  EXPECT_EQ(h.info()->size, 6u);
  h.close();
  ASSERT_TRUE(sync_directory(machine, "C:\\work"));
  // Only a folder can be synced this way: a file gives the same code as listing a file does.
  EXPECT_EQ(sync_directory(machine, "C:\\work\\file.txt").error().code, win32::directory);
}

// A name with an unpaired surrogate has no text: the listing keeps its entry as such, and a
// path through it is refused rather than replaced by a look-alike of another name.
TEST_F(FilesTest, ANameThatIsNotUnicodeIsNeverTextOfAnotherName) {
  // Half of a surrogate pair: NTFS stores such a name, but it has no valid UTF-8 form.
  const auto odd_folder = host / std::wstring(L"lone-\xD800");
  if (!::CreateDirectoryW(odd_folder.c_str(), nullptr)) {
    GTEST_SKIP() << "this system cannot make a name with an unpaired surrogate (error " << ::GetLastError()
                 << "; Wine 8 keeps names as UTF-8 on the host)";
  }
  orvane::test::write_file(host / "lone-\xEF\xBF\xBD", "look-alike");  // U+FFFD: what a lossy form would name
  auto entries = *dir.list_directory();
  const auto odd = std::find_if(entries.begin(), entries.end(), [](const DirectoryEntry& e) { return !e.unicode; });
  ASSERT_NE(odd, entries.end());
  // The entry is not dropped. Its name is empty and `unicode` is false, so a caller must look at
  // that flag before using the name, while the kind is still right.
  EXPECT_EQ(odd->name, "");
  EXPECT_EQ(odd->kind, FileKind::Directory);
  // The three with text are file.txt, sub and the look-alike, whose U+FFFD is a proper character.
  EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [](const DirectoryEntry& e) { return e.unicode; }), 3);
  DWORD error = 0;
  // The odd folder cannot be typed as a UTF-8 path, so a junction with a plain name is the way to
  // reach it.
  if (!make_junction(host, L"link", odd_folder, &error)) {
    GTEST_SKIP() << "this system cannot make a junction (error " << error << ")";
  }
  EXPECT_EQ(canonicalize_path(machine, "C:\\work\\link").error().code, win32::no_unicode_translation);
  auto through = open_path(machine, "C:\\work\\link", OpenOptions{.directory = true, .follow_links = true});
  // Opening works, since the path given has only plain names. It is asking for the final path as
  // text that fails.
  ASSERT_TRUE(through) << through.error().message;
  EXPECT_EQ(final_path(machine, *through).error().code, win32::no_unicode_translation);
}

// The DACL of a folder: whether it is protected and its entries as SDDL ("(A;OICI;FA;;;SY)").
struct Dacl {
  // A protected DACL takes no inheritable entries from the parent folder.
  bool is_protected = false;
  std::vector<std::wstring> entries;
};

// Reads the descriptor back from the system. A failure to open or read it is recorded against the
// running test, which goes on.
Dacl dacl_of(const std::filesystem::path& folder) {
  // READ_CONTROL is all that reading a DACL needs, and sharing everything avoids a clash with
  // handles the test holds. The backup flag is what allows a folder to be opened.
  const HANDLE h = ::CreateFileW(folder.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // `acl` points into `descriptor` and is not freed by itself; the one LocalFree at the end covers
  // both.
  EXPECT_EQ(::GetSecurityInfo(h, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl, nullptr,
                              &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  ::CloseHandle(h);
  Dacl out;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(descriptor, &control, &revision);
  out.is_protected = control & SE_DACL_PROTECTED;
  LPWSTR text = nullptr;
  if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                             &text, nullptr)) {
    std::wstring sddl = text;
    ::LocalFree(text);
    // Takes each piece from an opening bracket to the next closing one.
    // D:P(A;;FA;;;SY)(A;;FA;;;BA) gives two entries, and the D:P in front is left out because the
    // flag was read above. Entries with brackets inside them, as conditional ones have, would be
    // cut short.
    for (std::size_t at = sddl.find(L'('); at != std::wstring::npos; at = sddl.find(L'(', at + 1)) {
      out.entries.push_back(sddl.substr(at, sddl.find(L')', at) - at + 1));
    }
  }
  ::LocalFree(descriptor);
  return out;
}

// The SID of the account that runs the tests, as text, to be put into an SDDL entry.
std::wstring own_sid() {
  HANDLE token = nullptr;
  ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
  // The call writes a TOKEN_USER followed by the SID it points to. A SID takes at most 68 bytes,
  // so 256 leave ample room.
  std::vector<std::uint8_t> buffer(256);
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size);
  ::CloseHandle(token);
  LPWSTR sid = nullptr;
  ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid);
  // Copied before the string, which the system allocated, is freed.
  std::wstring out = sid;
  ::LocalFree(sid);
  return out;
}

// Whether this system keeps a folder's security descriptor: a protected DACL set on a folder
// reads back protected.
bool keeps_security_descriptors(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // P protects the DACL. Each entry allows (A) full access (FA), inherited by files and folders
  // inside (OICI), to the system (SY) and the administrators (BA).
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", SDDL_REVISION_1,
                                                               &descriptor, nullptr)) {
    return false;
  }
  PACL acl = nullptr;
  BOOL present = FALSE, defaulted = FALSE;
  ::GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted);
  // SetNamedSecurityInfoW takes a pointer to non-const text, hence a copy of the path that may be
  // written to.
  std::wstring path = folder.native();
  const DWORD set = ::SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                            nullptr, acl, nullptr);
  ::LocalFree(descriptor);
  // Success from the call is not enough, because a system may accept a DACL and not keep it. Only
  // the value read back decides.
  return set == ERROR_SUCCESS && dacl_of(folder).is_protected;
}

TEST_F(FilesTest, PrivateFoldersHaveAProtectedDaclOfTheirOwn) {
  if (!keeps_security_descriptors(host / "probe")) {
    GTEST_SKIP() << "this system keeps no security descriptor of a folder (Wine 8: a DACL read back is made from "
                    "the host's mode bits, and one set is not kept)";
  }
  // The comparison below is exact, so the order counts too: the account itself, the system, the
  // administrators. Nobody else may have an entry.
  const std::vector<std::wstring> expected = {L"(A;OICI;FA;;;" + own_sid() + L")", L"(A;OICI;FA;;;SY)",
                                              L"(A;OICI;FA;;;BA)"};
  // Both ways of making a folder are tried, by full path and through the held parent, as each must
  // apply the same DACL.
  ASSERT_TRUE(create_directory(machine, "C:\\work\\by-path", FolderAccess::Private));
  ASSERT_TRUE(create_directory_at(dir, "held", FolderAccess::Private));
  for (const char* folder : {"by-path", "held"}) {
    SCOPED_TRACE(folder);
    const Dacl made = dacl_of(host / folder);
    EXPECT_TRUE(made.is_protected);
    EXPECT_EQ(made.entries, expected);
  }
  // What is made inside inherits the three entries and nothing of the parent's parent.
  ASSERT_TRUE(create_directory_at(dir, "held\\inner"));
  const Dacl inner = dacl_of(host / "held" / "inner");
  EXPECT_FALSE(inner.is_protected);
  EXPECT_EQ(inner.entries.size(), 3u);
  for (const auto& entry : inner.entries) EXPECT_NE(entry.find(L";ID"), std::wstring::npos) << entry;
  // An inherited folder keeps the parent's entries, unprotected.
  ASSERT_TRUE(create_directory_at(dir, "plain"));
  EXPECT_FALSE(dacl_of(host / "plain").is_protected);
}

TEST_F(FilesTest, AnExistingFolderKeepsItsOwnDacl) {
  // Private access belongs to a folder that the call makes. When the name is taken, the refused
  // call must not put its DACL on the folder found there, so the DACL is compared before and
  // after.
  const Dacl before = dacl_of(host / "sub");
  EXPECT_EQ(create_directory(machine, "C:\\work\\sub", FolderAccess::Private).error().code, win32::already_exists);
  EXPECT_EQ(create_directory_at(dir, "sub", FolderAccess::Private).error().code, win32::already_exists);
  const Dacl after = dacl_of(host / "sub");
  EXPECT_EQ(after.is_protected, before.is_protected);
  EXPECT_EQ(after.entries, before.entries);
}

TEST_F(FilesTest, TopFoldersArePrivateOutsideTheProfileOnly) {
  // The profile is asked of the machine and not written out, since its place belongs to the
  // machine under test.
  const std::string profile = *known_folder(machine, KnownFolder::Profile);
  struct Case {
    std::string path;
    FolderAccess access;
  };
  // The folders outside the profile are not created by this test; the answer has to come from the
  // names. The last case shares its first letters with the profile but is a sibling of it.
  const Case cases[] = {
      {"C:\\Apps\\Cobbren", FolderAccess::Private},
      {"C:\\Tools\\OrvaneData", FolderAccess::Private},
      {profile, FolderAccess::Inherited},
      {profile + "\\AppData\\Local\\Orvane", FolderAccess::Inherited},
      {profile + "-other\\x", FolderAccess::Private},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(top_folder_access(machine, c.path), c.access);
  }
}

TEST_F(FilesTest, TheTemporaryAttributeIsSetAtCreationAndChangedThroughTheHandle) {
  // Made with plain Win32 calls, so that a system which does not keep the attribute is told apart
  // from a fault in the file layer.
  const auto probe = host / "probe.tmp";
  const HANDLE made = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
  ASSERT_NE(made, INVALID_HANDLE_VALUE);
  ::CloseHandle(made);
  if (!(::GetFileAttributesW(probe.c_str()) & FILE_ATTRIBUTE_TEMPORARY)) {
    GTEST_SKIP() << "this system keeps no FILE_ATTRIBUTE_TEMPORARY (Wine 8 keeps only the DOS attributes)";
  }
  OpenOptions create = writable();
  create.creation = Creation::CreateNew;
  create.temporary = true;
  auto by_path = *open_path(machine, "C:\\work\\by-path.tmp", create);
  auto held = *open_at(dir, "held.tmp", create);
  // One file was created by full path and one through the held folder, and both must have received
  // the attribute at creation.
  for (const auto* file : {&by_path, &held}) {
    EXPECT_TRUE(file->info()->attributes & file_attribute::temporary);
    // Clearing needs `normal`: Windows takes an attribute value of zero to mean no change.
    ASSERT_TRUE(file->set_attributes(file_attribute::normal));
    EXPECT_FALSE(file->info()->attributes & file_attribute::temporary);
    // Set again through the same handle, so the change works in both directions without a new
    // open.
    ASSERT_TRUE(file->set_attributes(file_attribute::temporary));
    EXPECT_TRUE(file->info()->attributes & file_attribute::temporary);
  }
  EXPECT_FALSE(open_at(dir, "file.txt", reading())->info()->attributes & file_attribute::temporary);
  // Changing attributes needs write access, so a handle opened for reading is refused even when
  // the change would make no difference.
  EXPECT_EQ(open_at(dir, "file.txt", reading())->set_attributes(file_attribute::normal).error().code,
            win32::access_denied);
}

}  // namespace
}  // namespace orvane::platform

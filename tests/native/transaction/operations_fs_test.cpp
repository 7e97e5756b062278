/*
 * Checks the file operations that work beneath a held folder handle: opening names without leaving
 * the folder or following links, checking link counts, reading within a byte limit, and recording
 * a file's identity, size and hash. The fixture plants a few files through the host path, and the
 * tests then reach them through dir, so each result can be compared with what the host sees.
 * Failures are compared as exact texts. The last two tests need no files and cover the rules for
 * package paths and for path text.
 */
#include "native/transaction/operations_fs.h"

#include <gtest/gtest.h>

#include <fstream>

#include "native/core/sha256.h"
#include "tests/native/transaction/transaction_test_support.h"
#include "tests/native/transaction/transaction_test_texts.h"

namespace orvane::transaction {
namespace {

using platform::FileHandle;
namespace win32 = platform::win32;

using test::kEmptySha;
using test::os_text;
using test::outcome;

// twice.txt and twice-too.txt are two names of one file, so its link count is 2; file.txt has a
// single name. The tests of max_links rest on that difference.
struct OperationsFsTest : test::WorkFolder {
  void SetUp() override {
    // The test framework calls only the overriding SetUp, so the base has to be called by hand,
    // before the writes into its folder.
    test::WorkFolder::SetUp();
    write("file.txt", "hello");
    write("sub/inner.txt", "in");
    write("twice.txt", "two names");
    std::filesystem::create_hard_link(host / "twice.txt", host / "twice-too.txt");
  }
};

// Each open form on one name, with the same outcome for all four.
void expect_every_form(const platform::FileHandle& dir, const std::string& name, std::uint32_t max_links,
                       const std::string& expected) {
  EXPECT_EQ(outcome(open_file_read_at(dir, name, max_links)), expected) << name;
  EXPECT_EQ(outcome(open_file_for_delete_at(dir, name, max_links)), expected) << name;
  EXPECT_EQ(outcome(open_checked_file_at(dir, name, false, false, max_links)), expected) << name;
  // With the first flag false, neither value of the second creates a missing name: the missing.txt
  // case expects file_not_found from both calls.
  EXPECT_EQ(outcome(open_checked_file_at(dir, name, false, true, max_links)), expected) << name;
}

TEST_F(OperationsFsTest, ConfinedOpensRefuseDotsDirectoriesAndExtraNames) {
  struct Case {
    std::string name;
    std::uint32_t max_links;
    std::string expected;
  };
  // Both dotted paths would lead back to the existing file.txt if they were resolved, yet they are
  // refused for the name alone. twice.txt shows that max_links is inclusive: its 2 links fail a
  // limit of 1 and pass a limit of 2.
  const std::vector<Case> cases{
      {"file.txt", 1, "ok"},
      {"sub\\inner.txt", 1, "ok"},
      {"..\\work\\file.txt", 1, os_text(win32::invalid_name)},
      {"sub\\..\\file.txt", 1, os_text(win32::invalid_name)},
      {"sub", 1, os_text(win32::access_denied)},  // a directory without backup semantics
      {"missing.txt", 1, os_text(win32::file_not_found)},
      {"twice.txt", 1, std::string(kNotRegularFileText)},
      {"twice.txt", 2, "ok"},
  };
  for (const auto& c : cases) expect_every_form(dir, c.name, c.max_links, c.expected);
  // Create-new never opens what is there.
  EXPECT_EQ(outcome(open_checked_file_at(dir, "file.txt", true, true, 1)), os_text(win32::file_exists));
  // The refused create must not have truncated or replaced the file either.
  EXPECT_EQ(orvane::test::read_file(host / "file.txt"), "hello");
  EXPECT_EQ(outcome(open_checked_file_at(dir, "new.txt", true, true, 1)), "ok");
  EXPECT_TRUE(std::filesystem::exists(host / "new.txt"));
}

// A symbolic link on Linux; on Windows a symbolic link to the file and a junction to the
// folder, both reparse points.
TEST_F(OperationsFsTest, ALinkAtTheEndOrOnTheWayIsNeverFollowed) {
  const auto file_link = orvane::test::make_file_link(host / "link.txt", host / "file.txt");
  const auto folder_link = orvane::test::make_folder_link(host / "sublink", host / "sub");
  // A host may not allow links to be made, so each kind is tested only if its link exists.
  if (file_link) {
    expect_every_form(dir, "link.txt", 1, os_text(win32::stopped_on_symlink));
    EXPECT_EQ(outcome(open_existing_file_at(dir, "link.txt", false)), os_text(win32::stopped_on_symlink));
    // Create-new never opens what is there, a link included.
    EXPECT_EQ(outcome(open_checked_file_at(dir, "link.txt", true, true, 1)), os_text(win32::file_exists));
    // Opening through the link for creation would have touched its target, so the target's content
    // is checked too.
    EXPECT_EQ(orvane::test::read_file(host / "file.txt"), "hello");
  }
  if (folder_link) {
    expect_every_form(dir, "sublink\\inner.txt", 1, os_text(win32::stopped_on_symlink));
    EXPECT_EQ(outcome(open_parent_directory_at(dir, "sublink\\inner.txt")), os_text(win32::stopped_on_symlink));
  }
  // Skipping returns from the test at once. It comes last so that a missing file link does not
  // keep the folder link checks from running.
  if (!file_link) GTEST_SKIP() << test::no_link_reason(file_link);
  if (!folder_link) GTEST_SKIP() << test::no_link_reason(folder_link);
}

TEST_F(OperationsFsTest, RegularFileCheckRefusesDirectoriesAndExtraLinks) {
  // The limit of 5 is generous on purpose, so that the refusal comes from dir being a directory.
  EXPECT_EQ(outcome(check_regular_file(dir, 5)), kNotRegularFileText);
  auto file = open_file_for_delete_at(dir, "file.txt", 1);
  ASSERT_TRUE(file);
  EXPECT_TRUE(check_regular_file(*file, 1));
  // The handle was opened while the file had one name. The check has to ask for the link count
  // afresh at each call: it now finds 2, which fails a limit of 1 and passes a limit of 2.
  std::filesystem::create_hard_link(host / "file.txt", host / "second-name.txt");  // while held
  EXPECT_EQ(outcome(check_regular_file(*file, 1)), kNotRegularFileText);
  EXPECT_TRUE(check_regular_file(*file, 2));
}

TEST_F(OperationsFsTest, OpenExistingIsAbsentForAMissingNameAndRefusesExtraLinks) {
  auto missing = open_existing_file_at(dir, "missing.txt", true);
  ASSERT_TRUE(missing);
  // A missing name is a success holding nothing, so a caller can tell absence from a failure to
  // open.
  EXPECT_FALSE(missing->has_value());
  EXPECT_EQ(outcome(open_existing_file_at(dir, "twice.txt", false)), kNotRegularFileText);
  auto there = open_existing_file_at(dir, "file.txt", true);
  ASSERT_TRUE(there && there->has_value());
  // The write starts at the first byte and the open does not truncate, so one J over "hello"
  // leaves "Jello".
  EXPECT_TRUE((*there)->write_all(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("J"), 1)));
  there->reset();  // the writable form shares reading alone: Windows lets the reader in after it
  EXPECT_EQ(orvane::test::read_file(host / "file.txt"), "Jello");
}

TEST_F(OperationsFsTest, ReadsTakeTheirLimitExactlyAndRefuseOneByteMore) {
  write("ten.txt", "0123456789");
  write("empty.txt", "");
  auto ten = open_file_read_at(dir, "ten.txt", 1).value();
  EXPECT_EQ(read_held_file_bounded(ten, 10, 1).value(), "0123456789");
  EXPECT_EQ(outcome(read_held_file_bounded(ten, 9, 1)), kMetadataLimitText);
  // The same handle has been read already, yet all 10 bytes must be counted and hashed: an
  // observation starts from the beginning of the file wherever earlier reads ended.
  auto evidence = observe_file(ten, 10, 1);
  ASSERT_TRUE(evidence) << evidence.error();
  EXPECT_EQ(evidence->bytes, 10u);
  EXPECT_EQ(evidence->sha256, sha256_hex(std::string_view("0123456789")));
  EXPECT_EQ(outcome(observe_file(ten, 9, 1)), kFileByteLimitText);

  auto empty = open_file_read_at(dir, "empty.txt", 1).value();
  // A limit of 0 is a real limit, not a sign for none: an empty file just meets it.
  auto nothing = observe_file(empty, 0, 1).value();
  EXPECT_EQ(nothing.bytes, 0u);
  EXPECT_EQ(nothing.sha256, kEmptySha);
  EXPECT_EQ(read_held_file_bounded(empty, 0, 1).value(), "");
}

TEST_F(OperationsFsTest, ObservationNamesTheFileAndDetectsAChangeDuringTheRead) {
  // Two full chunks make the read take more than one step, which leaves room for the hook below to
  // change the file halfway.
  write("big.bin", std::string(kObserveChunkBytes * 2, 'a'));
  // The checked form shares writing, so that another program's write can happen meanwhile
  // on Windows too (the read form shuts writers out there: operations_fs_windows_test.cpp).
  auto file = open_checked_file_at(dir, "big.bin", false, false, 1).value();
  auto evidence = observe_file(file, byte_limit::program_file, 1).value();
  // The identity is the name's, as the system gives it (the host's own numbers for it:
  // operations_fs_linux_test.cpp, operations_fs_windows_test.cpp).
  EXPECT_EQ(evidence.identity, identity_of(platform::stat_path(machine, "C:\\work\\big.bin", false)->identity));
  EXPECT_NE(evidence.identity, identity_of(platform::stat_path(machine, "C:\\work\\file.txt", false)->identity));
  EXPECT_EQ(evidence.identity.file.size(), 32u);
  EXPECT_EQ(file_identity(file).value(), evidence.identity);
  EXPECT_EQ(handle_identity(file).value(), evidence.identity);
  EXPECT_TRUE(file.is_open());

  // Appends through the host path rather than the held handle, as another program would. The
  // stream closes when the lambda returns, so the bytes are in the file before the read goes on.
  auto append = [&](std::size_t n) {
    std::ofstream out(host / "big.bin", std::ios::binary | std::ios::app);
    out << std::string(n, 'b');
  };
  bool once = false;
  auto grown = detail::observe_file_stepped(file, byte_limit::program_file, 1, [&] {
    // exchange returns the old value and sets the flag, so the file grows on the first call of the
    // hook only, by 3 bytes. That stays within the limit, so the change itself is what gets
    // reported.
    if (!std::exchange(once, true)) append(3);
  });
  EXPECT_EQ(outcome(grown), kChangedWhileObservedText);

  // Growing past the limit during the read stops at the limit.
  once = false;
  // The 3 bytes appended above are still there, so this is the current size. A limit of size + 10
  // admits the file as it stands, and one more chunk takes it past the limit, which is then
  // reported instead of the change.
  const std::uint64_t size = kObserveChunkBytes * 2 + 3;
  auto over = detail::observe_file_stepped(file, size + 10, 1, [&] {
    if (!std::exchange(once, true)) append(kObserveChunkBytes);
  });
  EXPECT_EQ(outcome(over), kFileByteLimitText);
}

TEST_F(OperationsFsTest, ParentWalkOpensEachDirectory) {
  write("a/b/c.txt", "deep");
  // Both separators count, in either order, so each path gives the parent a\b and the leaf c.txt.
  for (std::string path : {"a\\b/c.txt", "a/b\\c.txt"}) {
    auto parent = open_parent_directory_at(dir, path);
    ASSERT_TRUE(parent) << parent.error();
    EXPECT_EQ(parent->leaf, "c.txt");
    EXPECT_EQ(read_held_file_bounded(open_file_read_at(parent->handle, parent->leaf, 1).value(), 10, 1).value(),
              "deep");
  }
  auto single = open_parent_directory_at(dir, "file.txt");
  ASSERT_TRUE(single);
  EXPECT_EQ(single->leaf, "file.txt");
  // With no folder on the way the result is still a handle of its own to the same directory: the
  // numbers differ but the identity is equal. The caller can therefore close it without closing
  // dir.
  EXPECT_NE(single->handle.native(), dir.native());
  EXPECT_EQ(file_identity(single->handle).value(), file_identity(dir).value());
  single->handle.close();
  EXPECT_TRUE(file_identity(dir));  // the borrowed root stays open

  // A file in a folder's place and a missing folder give different errors, since each part of the
  // way is opened by itself.
  EXPECT_EQ(outcome(open_parent_directory_at(dir, "file.txt\\x")), os_text(win32::directory));
  EXPECT_EQ(outcome(open_parent_directory_at(dir, "nope\\x")), os_text(win32::file_not_found));
}

TEST(PackagePaths, ReservedPrefixAndInventoryRules) {
  struct Case {
    std::string path;
    std::string expected;
  };
  const std::string collides(kPackageCollidesText);
  // The prefix is looked for at the start of each segment, after either separator and without
  // regard to case, and needs nothing behind it: ".orvane-" alone collides. Empty text and dotted
  // segments fail with the inventory's own messages.
  const std::vector<Case> cases{
      {"bin\\app.exe", "ok"},
      {"x.orvane-a/b", "ok"},         // the prefix inside a name does not count
      {"orvane-pending.json", "ok"},  // nor without its leading dot
      {".orvane-pending.json", collides},
      {"bin/.orvane-stage/app.exe", collides},
      {".orvane-", collides},
      {".ORVANE-operation-lock", collides},  // Windows compares names without case
      {"bin/.Orvane-x", collides},
      {"", "Owned inventory is invalid: empty or control-containing text. Preserve it for recovery."},
      {"bin\\..\\app.exe",
       "Owned inventory is invalid: invalid Windows path segment or alternate stream. Preserve it for "
       "recovery."},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(check_package_path(c.path)), c.expected) << c.path;
}

TEST(NativePathText, LimitAndUnicode) {
  // The limit is inclusive: 32768 bytes pass and one more is refused, never cut short.
  EXPECT_EQ(native_path_text(std::string(32768, 'a')).value().size(), 32768u);
  const std::string limit =
      "Owned inventory exceeds the supported path bytes limit. Use a compatible manager; do not truncate it.";
  EXPECT_EQ(outcome(native_path_text(std::string(32769, 'a'))), limit);
  const std::string non_unicode =
      "Owned inventory is invalid: non-Unicode native path is unsupported by schema v1. Preserve it for recovery.";
  // 0xD800 is half of a surrogate pair and has no UTF-8 form by itself; the byte 0xff in the next
  // check never occurs in UTF-8.
  EXPECT_EQ(outcome(native_path_text(std::u16string(u"C:\\a") + char16_t(0xD800))), non_unicode);
  EXPECT_EQ(outcome(native_path_text(std::string_view("C:\\\xff"))), non_unicode);
  // Valid text comes back as given, with neither separators nor case made uniform.
  EXPECT_EQ(native_path_text(std::string_view("C:/Mixed\\Case")).value(), "C:/Mixed\\Case");
  // A path the system could not give as text (a final path or canonical form holding an
  // unpaired surrogate) is refused with the same sentence wherever its error is shown.
  EXPECT_EQ(io_error_message(platform::make_error(platform::win32::no_unicode_translation)), non_unicode);
  EXPECT_EQ(io_error_message(IoError::from_os(platform::make_error(platform::win32::no_unicode_translation))),
            non_unicode);
}

}  // namespace
}  // namespace orvane::transaction

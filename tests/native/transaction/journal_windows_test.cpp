// What Windows does to journals: a journal open for appending shares reading alone, so a
// second writer or a deleter is refused while readers (who share everything) come and go
// beside it; a journal another program holds without sharing is never read.
#include <gtest/gtest.h>

#include "native/transaction/events.h"
#include "native/transaction/journal.h"
#include "tests/native/transaction/transaction_test_support.h"

namespace orvane::transaction {
namespace {

namespace win32 = platform::win32;

const std::string kViolation = "The process cannot access the file because it is being used by another process. (os error 32)";

using JournalOnWindows = test::WorkFolder;

TEST_F(JournalOnWindows, AnAppendingWriterShutsOutWritersAndDeletersButNotReaders) {
  auto created = open_journal_file_at(dir, "journal.jsonl", JournalAccess::CreateNew);
  ASSERT_TRUE(created) << created.error();
  JournalWriter writer = JournalWriter::start(std::move(*created));
  ASSERT_TRUE(append_journal_event(writer, Event{event::Downloaded{}}));

  EXPECT_EQ(open_journal_file_at(dir, "journal.jsonl", JournalAccess::Append).error().message(), kViolation);
  EXPECT_EQ(platform::delete_path(machine, "C:\\work\\journal.jsonl").error().code, win32::sharing_violation);
  EXPECT_EQ(platform::rename_path(machine, "C:\\work\\journal.jsonl", "C:\\work\\moved.jsonl", false).error().code,
            win32::sharing_violation);
  {
    auto reader = open_journal_file_at(dir, "journal.jsonl", JournalAccess::Inspect);
    ASSERT_TRUE(reader) << reader.error();
    // The writer goes on while the reader holds the journal, and the reader sees it all.
    ASSERT_TRUE(append_journal_event(writer, Event{event::Verified{}}));
    auto read = read_journal(std::move(*reader));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->records.size(), 2u);
  }
  writer = JournalWriter{};
  auto again = open_journal_file_at(dir, "journal.jsonl", JournalAccess::Append);
  ASSERT_TRUE(again) << again.error();
}

TEST_F(JournalOnWindows, AJournalHeldWithoutSharingIsNeverRead) {
  write("journal.jsonl", "");
  {
    const auto holder = orvane::test::hold_without_sharing(host / "journal.jsonl");
    for (auto access : {JournalAccess::Inspect, JournalAccess::Append}) {
      EXPECT_EQ(open_journal_file_at(dir, "journal.jsonl", access).error().message(), kViolation);
    }
    EXPECT_EQ(open_journal_file_at(dir, "journal.jsonl", JournalAccess::CreateNew).error().message(),
              "The file exists. (os error 80)");
  }
  EXPECT_TRUE(open_journal_file_at(dir, "journal.jsonl", JournalAccess::Inspect));
}

}  // namespace
}  // namespace orvane::transaction

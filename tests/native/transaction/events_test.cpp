/*
 * Pins the JSON form of transaction events from three sides: whole journal files, single payloads
 * and name lookups. The journal test appends one sample event for each phase through a writer,
 * compares the file with a stored fixture byte for byte, then reads that fixture back into the
 * same events. The payload test gives read_event one text at a time and compares the complete
 * outcome, including the line and column of a refusal. The last test covers the lookups between
 * names, numbers and enum values. The expected strings are exact, so a changed word, member order
 * or column in the reader or writer shows up here.
 */
#include "native/transaction/events.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/native/transaction/transaction_samples.h"
#include "tests/platform/platform_test_support.h"

namespace orvane::transaction {
namespace {

namespace fs = std::filesystem;

// Folds both outcomes into one string, so a table row can state either. An accepted event is
// written out again, which shows the writer's member order and the nulls filled in for members
// left out of the input.
std::string event_result_text(const json::Result<Event>& r) {
  return r ? "ok " + serialize_event(*r) : r.error().text();
}

// The base's machine is constructed before these members, so host can be computed from it. The
// same folder is reached in two ways: host for the plain file helpers, dir for opening journals
// relative to a held folder.
struct EventJournal : platform::test::MachineFixture {
  fs::path host = machine.drive_c() / "t";
  platform::FileHandle dir;

  // The folder is made through the host's path before it is opened by its name inside the machine;
  // in the other order there would be nothing to open.
  void SetUp() override {
    fs::create_directories(host);
    platform::OpenOptions o;
    o.directory = true;
    dir = std::move(platform::open_path(machine, "C:\\t", o).value());
  }
};

// The writer has to be let go before the file is read through the host, and the reading half works
// from its own copy of the fixture.
TEST_F(EventJournal, EveryPhaseJournalsByteForByteAndReadsBack) {
  const std::vector<Event> events = samples::every_event();
  // Stops the test early, because a missing or extra sample would make the comparison with the
  // fixture below meaningless.
  ASSERT_EQ(events.size(), kEventPhaseNames.size());
  JournalWriter w = JournalWriter::start(open_journal_file_at(dir, "journal.jsonl", JournalAccess::CreateNew).value());
  for (const Event& e : events) {
    ASSERT_TRUE(append_journal_event(w, e));
    // The variant's index picks the name, so the alternatives in e.value and the entries of
    // kEventPhaseNames must keep the same order. The writer also puts the tag first, although the
    // reader takes it at any place.
    EXPECT_TRUE(serialize_event(e).starts_with("{\"phase\":\"" + std::string(kEventPhaseNames[e.value.index()]) + "\""));
  }
  const std::string fixture = samples::fixture("journal.jsonl");
  w = JournalWriter{};  // it shares reading alone, and the host's reader does not share deletion
  EXPECT_EQ(orvane::test::read_file(host / "journal.jsonl"), fixture);

  // Reading starts from the stored bytes and not from the file just written, so a fault in the
  // writer cannot hide or cause one in the reader.
  orvane::test::write_file(host / "fixture.jsonl", fixture);
  auto back = read_journal(open_journal_file_at(dir, "fixture.jsonl", JournalAccess::Inspect).value());
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->records, events);
  // Reading returns a writer next to the records, and its frame count must already include each
  // record read: 17 for this journal.
  EXPECT_EQ(back->writer.frames, events.size());
}

// In the array form the tag is taken off before counting: ["FileCreated",7] leaves one element
// where two are needed. A fault in the tag is placed where the reader stands, so the second
// "phase" key is reported at column 26, where that key ends. A fault in the phase's own members is
// placed at the payload's last character: the repeated slot is reported at column 40, the closing
// brace.
TEST(Event, ReaderAcceptsAndRefusesByTheRecordRules) {
  // These 23 characters count in the expected columns of rows that embed them: 17 before, 23 here
  // and ",1]" after give column 43. Changing the text shifts those columns.
  const std::string id = R"({"volume":1,"file":"a"})";
  const struct {
    std::string text;
    // Compared in full, position included. For accepted input it holds the rewritten event, not
    // the input text.
    std::string result;
  } cases[] = {
      // The tag may stand anywhere; the members may come in any order.
      {R"({"slot":3,"phase":"FileDone"})", R"(ok {"phase":"FileDone","slot":3})"},
      {R"({"identity":)" + id + R"(,"phase":"FileCreated","slot":7})",
       R"(ok {"phase":"FileCreated","slot":7,"identity":{"volume":1,"file":"a"}})"},
      {R"(["FileCreated",7,)" + id + "]", R"(ok {"phase":"FileCreated","slot":7,"identity":{"volume":1,"file":"a"}})"},
      {R"(["FileCreated",7])",
       "invalid length 1, expected struct variant Event::FileCreated with 2 elements at line 1 column 17"},
      {R"(["FileCreated",7,)" + id + ",1]", "invalid length 3, expected 2 elements in sequence at line 1 column 43"},
      {R"(["Committed"])", R"(ok {"phase":"Committed"})"},
      {R"({"phase":"Committed","x":null})", "unknown field `x`, there are no fields at line 1 column 30"},
      {R"(["Committed",1])", "invalid length 1, expected 0 elements in sequence at line 1 column 15"},
      {R"({"phase":"committed"})",
       "unknown variant `committed`, expected one of `Prepared`, `PendingRecorded`, `Downloaded`, `Verified`, "
       "`Staged`, `NamespaceIntent`, `NamespaceCreated`, `NamespaceObserved`, `Committing`, `FileIntent`, "
       "`FileRemoved`, `FileCreated`, `FileDone`, `InventoryIntent`, `InventoryCreated`, `Committed`, `Cleanup` at "
       "line 1 column 20"},
      {R"({"phase":1})", "invalid type: integer `1`, expected variant identifier at line 1 column 10"},
      {R"({"phase":"Cleanup","phase":"Cleanup"})", "duplicate field `phase` at line 1 column 26"},
      {"{}", "missing field `phase` at line 1 column 2"},
      {"[]", "missing field `phase` at line 1 column 2"},
      {R"("Committed")",
       "invalid type: string \"Committed\", expected internally tagged enum Event at line 1 column 11"},
      {R"({"phase":"Downloaded"} x)", "trailing characters at line 1 column 24"},
      {R"({"phase":"FileIntent","slot":1,"slot":2})", "duplicate field `slot` at line 1 column 40"},
      {R"({"phase":"FileIntent"})", "missing field `slot` at line 1 column 22"},
      {R"({"phase":"FileIntent","slot":18446744073709551615})",
       R"(ok {"phase":"FileIntent","slot":18446744073709551615})"},
      {R"({"phase":"FileIntent","slot":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 32"},
      {R"({"phase":"FileIntent","slot":1.0})", "invalid type: floating point `1.0`, expected u64 at line 1 column 33"},
      {R"({"phase":"FileIntent","slot":"1"})", "invalid type: string \"1\", expected u64 at line 1 column 33"},
      {R"({"phase":"FileIntent","slot":null})", "invalid type: null, expected u64 at line 1 column 34"},
      // FileChange: the four evidence members may be left out; path and slot may not.
      {R"({"phase":"Staged","files":[{"slot":0,"path":"a"}]})",
       R"(ok {"phase":"Staged","files":[{"path":"a","before":null,"backup":null,"staged":null,"stage_name":null,"slot":0}]})"},
      {R"({"phase":"Staged","files":[{"path":"a"}]})", "missing field `slot` at line 1 column 41"},
      {R"({"phase":"Staged","files":[{"slot":0}]})", "missing field `path` at line 1 column 39"},
      {R"({"phase":"Staged","files":[["a",null,null,null,null]]})",
       "invalid length 5, expected struct FileChange with 6 elements at line 1 column 54"},
      {R"({"phase":"Staged","files":[["a",null,null,null,null,4]]})",
       R"(ok {"phase":"Staged","files":[{"path":"a","before":null,"backup":null,"staged":null,"stage_name":null,"slot":4}]})"},
      {R"({"phase":"Staged","files":[]})", R"(ok {"phase":"Staged","files":[]})"},
      {R"({"phase":"Staged","files":[{"path":"a","slot":0,"mode":1}]})",
       "unknown field `mode`, expected one of `path`, `before`, `backup`, `staged`, `stage_name`, `slot` at line 1 "
       "column 59"},
      // after: bytes 0 to 255.
      {R"({"phase":"Committing","after":[],"root_id":)" + id + R"(,"inventory_stage":{"identity":)" + id +
           R"(,"bytes":0,"sha256":""}})",
       R"(ok {"phase":"Committing","after":[],"root_id":{"volume":1,"file":"a"},"inventory_stage":{"identity":{"volume":1,"file":"a"},"bytes":0,"sha256":""}})"},
      {R"({"phase":"Committing","after":[256],"root_id":)" + id + "}",
       "invalid value: integer `256`, expected u8 at line 1 column 70"},
      {R"({"phase":"Committing","after":"","root_id":)" + id + "}",
       "invalid type: string \"\", expected a sequence at line 1 column 67"},
      // base: a name, or a one-member object holding null.
      {R"({"phase":"NamespaceIntent","base":{"Root":null},"path":"a/b"})",
       R"(ok {"phase":"NamespaceIntent","base":"Root","path":"a/b"})"},
      {R"({"phase":"NamespaceIntent","base":"root","path":"a"})",
       "unknown variant `root`, expected `Anchor` or `Root` at line 1 column 52"},
      {R"({"phase":"NamespaceIntent","base":{},"path":"a"})",
       "invalid value: map, expected map with a single key at line 1 column 48"},
      {R"({"phase":"NamespaceIntent","base":1,"path":"a"})",
       "invalid type: integer `1`, expected string or map at line 1 column 47"},
  };
  for (const auto& c : cases) EXPECT_EQ(event_result_text(read_event(c.text)), c.result) << c.text;
  // Read through a reader standing before the payload, the phase's errors are placed alike.
  json::Reader reader(R"({"phase":"FileDone","slot":-1})");
  // The value -1 ends at column 29; the error stands at 30, the closing brace, just as for a
  // payload given as text.
  EXPECT_EQ(event_result_text(read_event(reader)), "invalid value: integer `-1`, expected u64 at line 1 column 30");
}

TEST(Event, ProgressNamesAndMatchers) {
  std::vector<std::string_view> names;
  for (const Event& e : samples::every_event()) names.push_back(event_progress_name(e));
  // Progress names are a separate spelling from the journal's phase names, in lower case with
  // hyphens, listed here in the order of the samples.
  EXPECT_EQ(names, (std::vector<std::string_view>{"prepared", "pending-recorded", "downloaded", "verified", "staged",
                                                  "namespace-intent", "namespace-created", "namespace-observed",
                                                  "committing", "file-intent", "file-removed", "file-created",
                                                  "file-done", "inventory-intent", "inventory-created", "committed",
                                                  "cleanup"}));
  // Lookup is by exact spelling; the same letters in lower case find nothing.
  EXPECT_EQ(event_variant_from_str("InventoryCreated").value(), EventPhase::InventoryCreated);
  EXPECT_FALSE(event_variant_from_str("inventorycreated"));
  EXPECT_EQ(fmt_anchor_kind(AnchorKind::Root), "Root");
  // Spelled byte by byte because an array made from a string literal would carry a terminating
  // zero as an eleventh byte.
  const std::uint8_t stage_name[] = {'s', 't', 'a', 'g', 'e', '_', 'n', 'a', 'm', 'e'};
  // The number is the member's place in the written order counted from zero: path, before, backup,
  // staged, stage_name, slot.
  EXPECT_EQ(file_change_field_from_bytes(stage_name).value(), 4u);
  const std::uint8_t identity[] = {'i', 'd', 'e', 'n', 't', 'i', 't', 'y'};
  // Member numbers belong to a phase: identity is 2 for NamespaceCreated, while Cleanup has no
  // members and refuses the same name.
  EXPECT_EQ(event_member_from_bytes(EventPhase::NamespaceCreated, identity).value(), 2u);
  EXPECT_EQ(event_member_from_bytes(EventPhase::Cleanup, identity).error().message,
            "unknown field `identity`, there are no fields");
  const std::uint8_t anchor[] = {'A', 'n', 'c', 'h', 'o', 'r'};
  EXPECT_EQ(anchor_kind_from_bytes(anchor).value(), AnchorKind::Anchor);
}

}  // namespace
}  // namespace orvane::transaction

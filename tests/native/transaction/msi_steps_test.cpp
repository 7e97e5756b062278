/*
 * Pins the JSON text of the MSI transaction's journal steps and the rules for reading them back.
 * One test, on a folder of the test machine, writes the sample steps, compares the bytes with a
 * stored fixture, then reads that fixture through a second journal and appends to it. The plain
 * tests need no files: they check how outcomes are spelled, which payloads read_step takes or
 * refuses and with what exact message, and that the intent in a journal's steps agrees with the
 * one expected.
 */
#include "native/transaction/msi_steps.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/native/transaction/transaction_samples.h"
#include "tests/platform/platform_test_support.h"

namespace orvane::transaction {
namespace {

namespace fs = std::filesystem;

// Folds success and failure into one string so that a table row can hold either. A parsed step is
// serialized again, so a row also shows that reordered keys or the array form come back in the one
// standard form.
std::string step_result_text(const json::Result<Step>& r) { return r ? "ok " + serialize_step(*r) : r.error().text(); }

// host and dir stand for the same folder: host is its path on the test host, for plain file
// access, and dir is the open handle beneath which the journal functions look up names.
struct MsiJournal : platform::test::MachineFixture {
  fs::path host = machine.drive_c() / "state";
  platform::FileHandle dir;

  // The folder has to exist on the host before it can be opened as C:\state.
  void SetUp() override {
    fs::create_directories(host);
    platform::OpenOptions o;
    o.directory = true;
    dir = std::move(platform::open_path(machine, "C:\\state", o).value());
  }
};

TEST_F(MsiJournal, EveryPhaseJournalsByteForByteAndReadsBack) {
  const std::vector<Step> steps = samples::every_step();
  const std::string name = msi_journal_name(samples::full_intent().id);
  EXPECT_EQ(name, ".orvane-ai-" + samples::full_intent().id + ".journal");
  JournalWriter w = JournalWriter::start(open_journal_file_at(dir, name, JournalAccess::CreateNew).value());
  for (const Step& s : steps) ASSERT_TRUE(append_msi_journal_step(w, s));
  const std::string fixture = samples::fixture("msi.journal");
  w = JournalWriter{};  // it shares reading alone, and the host's reader does not share deletion
  // Whole bytes are compared, so a change to a sample step, to the order of the steps or to how
  // one is serialized no longer matches the stored msi.journal.
  EXPECT_EQ(orvane::test::read_file(host / name), fixture);

  // Recovery reads it writable and goes on appending to the same chain.
  orvane::test::write_file(host / "fixture.journal", fixture);
  auto back = read_msi_journal(open_journal_file_at(dir, "fixture.journal", JournalAccess::Append).value());
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->records, steps);
  ASSERT_TRUE(append_msi_journal_step(back->writer, Step{step::Committed{}}));
  // The writer in back is still open here; Inspect gets in beside it because it shares everything.
  // Reading the file afresh and finding one record more shows that the appended record is accepted
  // as part of the journal, not merely written.
  EXPECT_EQ(read_msi_journal(open_journal_file_at(dir, "fixture.journal", JournalAccess::Inspect).value())->records.size(),
            steps.size() + 1);
}

// An outcome with a code becomes an object, one without becomes a bare name, and a step without a
// payload has no outcome key. The display form is separate from the JSON: Failed(1603) against
// {"Failed":1603}.
TEST(Step, OutcomesAreWrittenAsNamesOrTheFailedCode) {
  EXPECT_EQ(serialize_step(Step{step::MsiExit{TransactionOutcome::failed(1603)}}),
            R"({"phase":"MsiExit","outcome":{"Failed":1603}})");
  EXPECT_EQ(serialize_step(Step{step::RuntimeExit{TransactionOutcome::completed()}}),
            R"({"phase":"RuntimeExit","outcome":"Completed"})");
  EXPECT_EQ(serialize_step(Step{step::MsiLaunch{}}), R"({"phase":"MsiLaunch"})");
  EXPECT_EQ(fmt_transaction_outcome(TransactionOutcome::failed(1603)), "Failed(1603)");
  EXPECT_EQ(fmt_transaction_outcome(TransactionOutcome::failed(-1)), "Failed(-1)");
  EXPECT_EQ(fmt_transaction_outcome(TransactionOutcome::interrupted()), "Interrupted");
}

// A step may come as an object with its keys in any order or as an array led by the phase name.
// Extra keys are ignored for Committed, which has no fields, but refused for MsiExit; an array
// must match the field count for both. A Failed code has to fit an i32: -2147483648 passes,
// -2147483649 does not.
TEST(Step, ReaderAcceptsAndRefusesByTheRecordRules) {
  const std::string exit = R"({"phase":"MsiExit","outcome":)";
  const std::string outcomes =
      "`Completed`, `Cancelled`, `Busy`, `RestartRequired`, `RestartInitiated`, `Failed`, `Interrupted`";
  const struct {
    std::string text;
    std::string result;
  } cases[] = {
      {R"({"outcome":"Busy","phase":"MsiExit"})", R"(ok {"phase":"MsiExit","outcome":"Busy"})"},
      {R"(["MsiExit",{"Failed":-1}])", R"(ok {"phase":"MsiExit","outcome":{"Failed":-1}})"},
      {R"({"x":[1,{}],"phase":"Committed","y":null})", R"(ok {"phase":"Committed"})"},
      {R"(["Committed",1])", "invalid length 1, expected 0 elements in sequence at line 1 column 15"},
      {R"({"phase":"MsiExit","outcome":"Busy","x":1})", "unknown field `x`, expected `outcome` at line 1 column 42"},
      {R"({"phase":"MsiExit"})", "missing field `outcome` at line 1 column 19"},
      {R"(["MsiExit"])", "invalid length 0, expected struct variant Step::MsiExit with 1 element at line 1 column 11"},
      {R"(["MsiExit","Busy",1])", "invalid length 2, expected 1 element in sequence at line 1 column 20"},
      {R"(["Publish",[]])",
       "invalid length 1, expected struct variant Step::Publish with 2 elements at line 1 column 14"},
      {R"({"phase":"committed"})",
       "unknown variant `committed`, expected one of `Prepared`, `RuntimeLaunch`, `RuntimeExit`, `MsiLaunch`, "
       "`MsiExit`, `Publish`, `Committed` at line 1 column 20"},
      {"5", "invalid type: integer `5`, expected internally tagged enum Step at line 1 column 1"},
      {"[]", "missing field `phase` at line 1 column 2"},
      {exit + "\"Failed\"}", "invalid type: unit variant, expected newtype variant at line 1 column 38"},
      {exit + R"({"Failed":1,"Busy":null}})", "invalid value: map, expected map with a single key at line 1 column 54"},
      {exit + "5}", "invalid type: integer `5`, expected string or map at line 1 column 31"},
      {exit + R"({"Failed":2147483648}})", "invalid value: integer `2147483648`, expected i32 at line 1 column 51"},
      {exit + R"({"Failed":-2147483649}})", "invalid value: integer `-2147483649`, expected i32 at line 1 column 52"},
      {exit + R"({"Failed":-2147483648}})", R"(ok {"phase":"MsiExit","outcome":{"Failed":-2147483648}})"},
      {exit + R"({"Busy":null}})", R"(ok {"phase":"MsiExit","outcome":"Busy"})"},
      {exit + R"({"Busy":{}}})", R"(ok {"phase":"MsiExit","outcome":"Busy"})"},
      {exit + R"({"Busy":1}})", "invalid type: integer `1`, expected unit at line 1 column 40"},
      {exit + R"("Done"})", "unknown variant `Done`, expected one of " + outcomes + " at line 1 column 36"},
      {R"({"phase":"Publish","after":[0,256],"proof":null})",
       "invalid value: integer `256`, expected u8 at line 1 column 48"},
      {R"(["Publish",[7],{"identity":[1,"a"],"bytes":1,"sha256":"b"}])",
       R"(ok {"phase":"Publish","after":[7],"proof":{"identity":{"volume":1,"file":"a"},"bytes":1,"sha256":"b"}})"},
  };
  // Columns count from 1, and the refusals are placed at the last character of the text rather
  // than at the bad value: exit is 29 characters long, so in exit + "5}" the 5 stands at column 30
  // but the error says 31. The one exception is the unknown phase, placed at column 20, the
  // closing quote of its name.
  for (const auto& c : cases) EXPECT_EQ(step_result_text(read_step(c.text)), c.result) << c.text;
  // Read through a reader standing before the payload, the phase's errors are placed alike.
  json::Reader reader(R"({"phase":"MsiExit"})");
  EXPECT_EQ(step_result_text(read_step(reader)), "missing field `outcome` at line 1 column 19");
}

TEST(Step, JournalIntentMustBeThePointersIntent) {
  const Intent intent = samples::full_intent();
  const std::vector<Step> steps{Step{step::Prepared{intent}}, Step{step::MsiLaunch{}}};
  EXPECT_TRUE(check_journal_intent(steps, intent));
  EXPECT_EQ(check_journal_intent({}, intent).error().message(), kMissingJournalIntent);
  // Without its first step the journal begins with MsiLaunch, which is refused just as an empty
  // one is: there is no Prepared step in front to take the intent from.
  EXPECT_EQ(check_journal_intent(std::span(steps).subspan(1), intent).error().message(), kMissingJournalIntent);
  // One element more in before is enough to disagree. The sample intent must have before filled
  // in, or there is nothing to append to.
  Intent other = intent;
  other.before->push_back(0);
  EXPECT_EQ(check_journal_intent(steps, other).error().message(), kJournalPointerDisagree);
}

}  // namespace
}  // namespace orvane::transaction

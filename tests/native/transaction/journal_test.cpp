/*
 * Checks a journal kept as lines of JSON frames, in which each frame carries the digest of the one
 * before. Records are appended through a JournalWriter, the file's bytes are inspected or
 * replaced, and the journal is read back, which gives the records and a writer that can continue
 * the chain. The tests cover altered files, limits on size, frames and nesting, failing writes and
 * flushes, and names that do not lead to a plain file. An open writer restricts what others may do
 * with its file, so some tests drop it before opening the file again.
 */
#include "native/transaction/journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "native/core/sha256.h"
#include "native/json/writer.h"
#include "native/transaction/events.h"
#include "native/transaction/msi_steps.h"
#include "tests/native/transaction/transaction_samples.h"
#include "tests/native/transaction/transaction_test_support.h"
#include "tests/platform/platform_test_support.h"

namespace orvane::transaction {
namespace {

namespace fs = std::filesystem;

// Serves as the record parser for most tests: it returns the payload unchanged, so they can
// compare the exact text that was stored.
json::Result<std::string> payload_text(std::string_view text) {
  // Any JSON value, then only whitespace; the record is its text.
  auto checked = json::read_document(text, [](json::Reader& r) { return json::read_content(r); }, kRecordDepthLimit);
  if (!checked) return json::fail(std::move(checked.error()));
  return std::string(text);
}

// The directory is reached in two ways: host is its path for the test's own file work, while dir
// is the open handle on C:\state that journal files are opened through.
struct JournalTest : platform::test::MachineFixture {
  fs::path host = machine.drive_c() / "state";
  platform::FileHandle dir;

  void SetUp() override {
    fs::create_directories(host);
    platform::OpenOptions o;
    o.directory = true;
    auto d = platform::open_path(machine, "C:\\state", o);
    ASSERT_TRUE(d) << d.error().message;
    dir = std::move(*d);
  }

  // CreateNew refuses a name that exists, so a test needs a new name for each journal it creates.
  JournalWriter create(const std::string& name, JournalLimits limits = {}) {
    auto file = open_journal_file_at(dir, name, JournalAccess::CreateNew);
    EXPECT_TRUE(file) << file.error();
    return JournalWriter::start(std::move(*file), limits);
  }

  // Opens the file afresh and checks it from its first frame. The result also holds a writer
  // placed after the last frame.
  Result<JournalRead<std::string>> read(const std::string& name, JournalLimits limits = {}) {
    auto file = open_journal_file_at(dir, name, JournalAccess::Inspect);
    if (!file) return fail(file.error());
    return read_journal_records<std::string>(std::move(*file), payload_text, limits);
  }

  // Read through a handle that shares everything, as another reader would while a writer
  // holds the journal (which shares reading alone).
  std::string contents(const std::string& name) {
    platform::OpenOptions o;
    o.share_mode = platform::file_share::read | platform::file_share::write | platform::file_share::del;
    auto file = platform::open_at(dir, name, o);
    EXPECT_TRUE(file) << name << ": " << file.error().message;
    if (!file) return {};
    auto bytes = platform::read_to_end(*file, kJournalByteLimit);
    EXPECT_TRUE(bytes) << name << ": " << bytes.error().message;
    return bytes ? *bytes : std::string();
  }
  void put(const std::string& name, const std::string& bytes) { orvane::test::write_file(host / name, bytes); }

  // A valid journal of `n` small records, as lines without their line feeds.
  std::vector<std::string> valid_lines(std::size_t n) {
    // The fixed name means that a test can call this once.
    JournalWriter w = create("valid.jsonl");
    for (std::size_t i = 0; i < n; ++i) EXPECT_TRUE(append_journal_record(w, "{\"n\":" + std::to_string(i) + "}"));
    std::vector<std::string> lines;
    std::string all = contents("valid.jsonl");
    for (std::size_t at = 0; at < all.size();) {
      // Relies on each line ending in a line feed, as the writer leaves them; without one, end + 1
      // would wrap to 0 and the loop would start over.
      const std::size_t end = all.find('\n', at);
      lines.push_back(all.substr(at, end - at));
      at = end + 1;
    }
    return lines;
  }
};

// Puts back the line feeds that valid_lines took off, so joining unchanged lines gives the
// original journal.
std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

TEST_F(JournalTest, FramesChainEachRecordToTheOneBefore) {
  JournalWriter w = create("journal.jsonl");
  ASSERT_TRUE(append_journal_record(w, R"({"a":"x\"y"})"));
  ASSERT_TRUE(append_journal_record(w, "[]"));
  // A digest covers the previous digest, a line feed and the payload. The first frame has an empty
  // previous digest, so its input starts with the line feed. The payload goes in as plain text,
  // while the frame holds it as an escaped JSON string.
  const std::string first_digest = sha256_hex(std::string_view("\n{\"a\":\"x\\\"y\"}"));
  const std::string second_digest = sha256_hex(first_digest + "\n[]");
  const std::string expected = R"({"previous":"","payload":"{\"a\":\"x\\\"y\"}","sha256":")" + first_digest + "\"}\n" +
                               R"({"previous":")" + first_digest + R"(","payload":"[]","sha256":")" + second_digest +
                               "\"}\n";
  EXPECT_EQ(contents("journal.jsonl"), expected);
  EXPECT_EQ(w.previous_digest, second_digest);
  EXPECT_EQ(w.length, expected.size());
  EXPECT_EQ(w.frames, 2u);

  // Reading gives the records and a writer that continues the same chain.
  auto back = read("journal.jsonl");
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->records, (std::vector<std::string>{R"({"a":"x\"y"})", "[]"}));
  EXPECT_EQ(back->writer.previous_digest, second_digest);
  EXPECT_EQ(back->writer.length, expected.size());
  // Dropping the writer closes its handle, which shares reading alone and would stand in the way
  // of opening the file for appending on Windows.
  w = JournalWriter{};
  auto appendable = open_journal_file_at(dir, "journal.jsonl", JournalAccess::Append);
  ASSERT_TRUE(appendable) << appendable.error();
  auto again = read_journal_records<std::string>(std::move(*appendable), payload_text);
  ASSERT_TRUE(again) << again.error();
  ASSERT_TRUE(append_journal_record(again->writer, "null"));
  const std::string all = contents("journal.jsonl");
  // The third frame names the second digest as its previous one, so a writer gained by reading
  // continues the chain as the first writer would have.
  EXPECT_EQ(all.substr(expected.size()), R"({"previous":")" + second_digest + R"(","payload":"null","sha256":")" +
                                             sha256_hex(second_digest + "\nnull") + "\"}\n");
  EXPECT_EQ(read("journal.jsonl")->records.size(), 3u);
}

TEST_F(JournalTest, EveryAlterationIsRefusedWithItsSentence) {
  const std::vector<std::string> lines = valid_lines(3);
  auto swapped = lines;
  std::swap(swapped[1], swapped[2]);
  auto with_empty = lines;
  with_empty.insert(with_empty.begin() + 1, "");
  auto flipped = lines;
  // A line ends with the last digest digit, a quote and a brace, so that digit stands three from
  // the end.
  const std::size_t digit = flipped[1].size() - 3;
  flipped[1][digit] = flipped[1][digit] == '0' ? '1' : '0';
  auto upper = lines;
  // The last colon stands before the digest's value; adding 2 skips the colon and the opening
  // quote, and the loop ends before the closing quote and brace. Digests are compared exactly, so
  // upper case does not match.
  for (std::size_t i = upper[0].rfind(':') + 2; i + 2 < upper[0].size(); ++i) upper[0][i] = static_cast<char>(toupper(upper[0][i]));
  auto dropped_middle = lines;
  dropped_middle.erase(dropped_middle.begin() + 1);
  auto letter = lines;
  // Inside the frame the payload's quotes are escaped, so the name n with its quotes takes five
  // characters. The payload stays valid JSON, which leaves the digest as the only thing that can
  // refuse it.
  letter[2].replace(letter[2].find("\\\"n\\\""), 5, "\\\"m\\\"");
  auto not_first = lines;
  not_first.erase(not_first.begin());
  auto cut = join(lines);
  cut.pop_back();

  const struct {
    const char* name;
    std::string bytes;
    std::string failure;
  } cases[] = {
      {"empty file", "", std::string(kJournalTorn)},
      {"final line feed dropped", cut, std::string(kJournalTorn)},
      {"only a line feed", "\n", std::string(kJournalEmptyFrame)},
      {"an empty line inserted", join(with_empty), std::string(kJournalEmptyFrame)},
      {"two lines swapped", join(swapped), std::string(kJournalChainCorrupt)},
      {"one digest digit flipped", join(flipped), std::string(kJournalChainCorrupt)},
      {"digest in upper case", join(upper), std::string(kJournalChainCorrupt)},
      {"a middle line removed", join(dropped_middle), std::string(kJournalChainCorrupt)},
      {"a payload letter changed", join(letter), std::string(kJournalChainCorrupt)},
      {"first frame with a previous digest", join(not_first), std::string(kJournalChainCorrupt)},
      {"a line that is no frame", lines[0] + "\n?\n", "expected value at line 1 column 1"},
      {"a frame of two values", R"(["","{}"])" "\n", "invalid length 2, expected struct Frame with 3 elements at line 1 column 9"},
      {"a frame with a fourth member", R"({"previous":"","payload":"{}","sha256":"","x":""})" "\n",
       "unknown field `x`, expected one of `previous`, `payload`, `sha256` at line 1 column 45"},
  };
  for (const auto& c : cases) {
    put("bad.jsonl", c.bytes);
    auto r = read("bad.jsonl");
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message(), c.failure) << c.name;
  }
  // Whole lines cut from the end leave a shorter journal that still verifies.
  put("short.jsonl", lines[0] + "\n" + lines[1] + "\n");
  auto shorter = read("short.jsonl");
  ASSERT_TRUE(shorter) << shorter.error();
  EXPECT_EQ(shorter->records.size(), 2u);
}

// The digest is over the decoded values, so other spellings of the same frame verify.
TEST_F(JournalTest, FramesReadInAnyMemberOrderSpacingAndArrayForm) {
  // The space after the colon and the escaped backslash must survive as they stand, because the
  // digest is over this exact text.
  const std::string payload = "{\"k\": \"a\\\\b\"}";
  const std::string digest = frame_digest("", payload);
  std::string escaped;
  json::write_json_string(escaped, payload);
  const std::string forms[] = {
      "{\"sha256\":\"" + digest + "\",\"payload\":" + escaped + ",\"previous\":\"\"}\n",
      " { \"previous\" : \"\" ,\t\"payload\" : " + escaped + " , \"sha256\" : \"" + digest + "\" } \r\n",
      "[\"\"," + escaped + ",\"" + digest + "\"]\n",
  };
  for (const auto& form : forms) {
    put("forms.jsonl", form);
    auto r = read("forms.jsonl");
    ASSERT_TRUE(r) << form << r.error();
    EXPECT_EQ(r->records, std::vector<std::string>{payload});
    EXPECT_EQ(r->writer.previous_digest, digest);
    // The length counts the file's bytes as they are, with extra spaces and the carriage return,
    // and not the length of the same frame written compactly. An append must continue from that
    // size.
    EXPECT_EQ(r->writer.length, form.size());
  }
}

TEST_F(JournalTest, PayloadsAreWholeJsonValuesWithinTheNestingLimit) {
  // Builds a frame whose digest fits its payload, so a refusal can only come from the payload
  // itself.
  const auto framed = [](const std::string& payload) {
    return write_frame(Frame{"", payload, frame_digest("", payload)}) + "\n";
  };
  put("p.jsonl", framed("{}  \t"));
  EXPECT_TRUE(read("p.jsonl"));
  put("p.jsonl", framed("{} x"));
  EXPECT_EQ(read("p.jsonl").error().message(), "trailing characters at line 1 column 4");
  // 127 nested arrays are allowed. With 128 the reader stops at the bracket that opens the last
  // one, which is column 128.
  put("p.jsonl", framed(std::string(127, '[') + std::string(127, ']')));
  EXPECT_TRUE(read("p.jsonl"));
  put("p.jsonl", framed(std::string(128, '[') + std::string(128, ']')));
  EXPECT_EQ(read("p.jsonl").error().message(), "recursion limit exceeded at line 1 column 128");
}

// A payload's refusal names its place in the payload's own text, whichever journal line holds
// it; errors of a phase's members name the payload's last byte.
TEST_F(JournalTest, PayloadRefusalsNameTheirPlaceInThePayload) {
  enum class Kind { Portable, Msi };
  // In the first case the payload is 30 characters long and the error names column 30, its closing
  // brace. In the third the brace is at column 27, and the line feeds after it do not move the
  // place. A syntax error instead names the spot where it occurs, such as column 28, where a value
  // should begin.
  const struct {
    const char* name;
    Kind kind;
    std::vector<std::string> payloads;
    std::string failure;
  } cases[] = {
      {"a negative slot on line 3", Kind::Portable,
       {R"({"phase":"Downloaded"})", R"({"phase":"Verified"})", R"({"phase":"FileDone","slot":-1})"},
       "invalid value: integer `-1`, expected u64 at line 1 column 30"},
      {"a payload of two lines on line 2", Kind::Portable,
       {R"({"phase":"Downloaded"})", "{\"phase\":\"FileDone\",\n\"slot\":-1}", R"({"phase":"Verified"})"},
       "invalid value: integer `-1`, expected u64 at line 2 column 10"},
      {"whitespace after the payload", Kind::Portable,
       {R"({"phase":"Downloaded"})", "{\"phase\":\"Committed\",\"x\":1}\n\n"},
       "unknown field `x`, there are no fields at line 1 column 27"},
      {"a syntax error on line 2", Kind::Portable,
       {R"({"phase":"Downloaded"})", R"({"phase":"FileDone","slot":})"},
       "expected value at line 1 column 28"},
      {"a Failed outcome without its code on line 3", Kind::Msi,
       {R"({"phase":"RuntimeLaunch"})", R"({"phase":"MsiLaunch"})", R"({"phase":"MsiExit","outcome":"Failed"})"},
       "invalid type: unit variant, expected newtype variant at line 1 column 38"},
      {"an array form of three lines on line 2", Kind::Msi,
       {R"({"phase":"MsiLaunch"})", "[\n  \"MsiExit\"\n]"},
       "invalid length 0, expected struct variant Step::MsiExit with 1 element at line 3 column 1"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets a file of its own, since create refuses a name already in use.
    const std::string name = "payloads" + std::to_string(n++) + ".jsonl";
    JournalWriter w = create(name);
    // Appending accepts these payloads although the readers below refuse them, so the chain is
    // valid and the failure comes from decoding the record.
    for (const auto& payload : c.payloads) ASSERT_TRUE(append_journal_record(w, payload)) << c.name;
    w = JournalWriter{};
    auto file = open_journal_file_at(dir, name, JournalAccess::Inspect);
    ASSERT_TRUE(file) << file.error();
    // The two readers return different types, so each result is reduced to its message before the
    // comparison.
    const std::string failure = c.kind == Kind::Portable ? read_journal(std::move(*file)).error().message()
                                                         : read_msi_journal(std::move(*file)).error().message();
    EXPECT_EQ(failure, c.failure) << c.name;
  }
}

TEST_F(JournalTest, LimitsOfSizeAndFramesHoldForReadsAndAppends) {
  const JournalLimits three_frames{kJournalByteLimit, 3};
  JournalWriter w = create("frames.jsonl", three_frames);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(append_journal_record(w, "1"));
  const std::string full = contents("frames.jsonl");
  // The writer refuses the frame that the reader would refuse.
  EXPECT_EQ(append_journal_record(w, "1").error().message(), kJournalRecordLimitExceeded);
  EXPECT_EQ(contents("frames.jsonl"), full);
  EXPECT_EQ(w.frames, 3u);
  EXPECT_TRUE(read("frames.jsonl", three_frames));
  w = JournalWriter{};  // its handle shares reading alone: on Windows nobody else writes meanwhile
  // The extra line is not JSON, yet the failure is about the record limit: the reader counts the
  // fourth frame before it tries to parse it.
  put("frames.jsonl", full + "not even json\n");
  EXPECT_EQ(read("frames.jsonl", three_frames).error().message(), kJournalRecordLimitExceeded);

  // Size: a journal of exactly the limit is allowed, one byte more is not.
  JournalWriter scratch = create("scratch.jsonl");
  ASSERT_TRUE(append_journal_record(scratch, "1"));
  ASSERT_TRUE(append_journal_record(scratch, "1"));
  // The limit is measured and not written as a number: the same two payloads from an empty journal
  // always give the same bytes, so size.jsonl fills it exactly.
  const JournalLimits two_lines{scratch.length, kJournalFrameLimit};
  JournalWriter s = create("size.jsonl", two_lines);
  ASSERT_TRUE(append_journal_record(s, "1"));
  ASSERT_TRUE(append_journal_record(s, "1"));
  const std::string before = contents("size.jsonl");
  const std::string digest = s.previous_digest;
  // The refused append leaves the file, the digest and the length as they were, so the writer
  // still describes what is on the disk.
  EXPECT_EQ(append_journal_record(s, "1").error().message(), kJournalSizeLimitExceeded);
  EXPECT_EQ(contents("size.jsonl"), before);
  EXPECT_EQ(s.previous_digest, digest);
  EXPECT_EQ(s.length, two_lines.bytes);
  EXPECT_TRUE(read("size.jsonl", two_lines));
  // The reader refuses an oversized file with a message of its own, different from the one the
  // writer gives at its limit.
  EXPECT_EQ(read("size.jsonl", JournalLimits{two_lines.bytes - 1, kJournalFrameLimit}).error().message(), kMetadataTooLarge);
}

// Reports success with no byte written, which an append must treat as a failure, since trying
// again could go on forever.
platform::Result<std::size_t> write_nothing(const platform::FileHandle&, std::string_view) { return std::size_t{0}; }
// Passes on at most two bytes and returns the real count, so an append has to repeat the call for
// the rest of the line.
platform::Result<std::size_t> write_two(const platform::FileHandle& f, std::string_view bytes) {
  return platform_journal_steps().write(f, bytes.substr(0, 2));
}
platform::Result<void> flush_fails(const platform::FileHandle&) {
  return tl::make_unexpected(platform::make_error(platform::win32::write_protect));
}

TEST_F(JournalTest, AFailedWriteOrFlushFailsTheAppendAndKeepsTheWriter) {
  const JournalFileSteps& real = platform_journal_steps();
  // Each table replaces a single step and keeps the real ones for the others. Writers hold a
  // pointer to their table, so the tables are declared before them and outlive them.
  const JournalFileSteps short_write{real.seek_end, write_nothing, real.flush};
  const JournalFileSteps bad_flush{real.seek_end, real.write, flush_fails};
  const JournalFileSteps small_writes{real.seek_end, write_two, real.flush};

  JournalWriter w = create("io.jsonl");
  ASSERT_TRUE(append_journal_record(w, "1"));
  const std::string digest = w.previous_digest;
  const std::uint64_t length = w.length;

  w.steps = &short_write;
  EXPECT_EQ(append_journal_record(w, "2").error().message(), "failed to write whole buffer");
  // Here the write itself goes through and only the flush fails. The append still counts as
  // failed, and the digest, length and frame count stay at the one record that succeeded.
  w.steps = &bad_flush;
  EXPECT_EQ(append_journal_record(w, "2").error().message(), "The media is write protected. (os error 19)");
  EXPECT_EQ(w.previous_digest, digest);
  EXPECT_EQ(w.length, length);
  EXPECT_EQ(w.frames, 1u);

  // Short writes are continued until the whole line stands; the line goes at the real end.
  JournalWriter v = create("small.jsonl");
  v.steps = &small_writes;
  ASSERT_TRUE(append_journal_record(v, "1"));
  // Sets the recorded length back to the start. If the append wrote there, the second line would
  // land on the first; both records are read back because it seeks the end of the file.
  v.length = 0;
  ASSERT_TRUE(append_journal_record(v, "2"));
  auto back = read("small.jsonl");
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->records, (std::vector<std::string>{"1", "2"}));
}

TEST_F(JournalTest, OnlyRegularFilesWithOneLinkAreJournals) {
  put("j.jsonl", "");
  EXPECT_EQ(open_journal_file_at(dir, "j.jsonl", JournalAccess::CreateNew).error().message(),
            "The file exists. (os error 80)");
  // The second name raises the link count to two, and then even the original name is refused.
  fs::create_hard_link(host / "j.jsonl", host / "second");
  EXPECT_EQ(open_journal_file_at(dir, "j.jsonl", JournalAccess::Inspect).error().message(), kNotRegularFile);
  EXPECT_EQ(open_journal_file_at(dir, "missing", JournalAccess::Append).error().message(),
            "The system cannot find the file specified. (os error 2)");
  fs::create_directory(host / "folder.jsonl");
  EXPECT_EQ(open_journal_file_at(dir, "folder.jsonl", JournalAccess::Inspect).error().message(),
            "Access is denied. (os error 5)");
}

// A symbolic link on Linux; on Windows a symbolic link, and a junction in the journal's place.
TEST_F(JournalTest, ALinkIsNeverAJournal) {
  // The same message is expected for both kinds of link, since opening stops at the link itself
  // and does not reach the file or folder behind it.
  const std::string stopped = "The create operation stopped after reaching a symbolic link. (os error 681)";
  put("real.jsonl", "");
  fs::create_directory(host / "folder");
  const struct {
    const char* name;
    orvane::test::LinkMade made;
  } links[] = {{"link.jsonl", orvane::test::make_file_link(host / "link.jsonl", host / "real.jsonl")},
               {"junction.jsonl", orvane::test::make_folder_link(host / "junction.jsonl", host / "folder")}};
  for (const auto& link : links) {
    // A link that could not be made is passed over here and reported as a skip afterwards, so the
    // other one is still checked.
    if (!link.made) continue;
    EXPECT_EQ(open_journal_file_at(dir, link.name, JournalAccess::Inspect).error().message(), stopped) << link.name;
    EXPECT_EQ(open_journal_file_at(dir, link.name, JournalAccess::Append).error().message(), stopped) << link.name;
    // Creating fails in another way: the link already takes the name, so the answer is that the
    // file exists.
    EXPECT_EQ(open_journal_file_at(dir, link.name, JournalAccess::CreateNew).error().message(), "The file exists. (os error 80)")
        << link.name;
  }
  for (const auto& link : links) {
    if (!link.made) GTEST_SKIP() << test::no_link_reason(link.made);
  }
}

}  // namespace
}  // namespace orvane::transaction

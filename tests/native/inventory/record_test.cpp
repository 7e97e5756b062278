// The owned-installation record: byte-exact round trips from stored fixtures in the three
// reading contexts, the record's own refusals, null-or-record, the deep copy.

#include <gtest/gtest.h>

#include "native/core/try.h"
#include "native/inventory/record.h"
#include "native/inventory/record_writer.h"
#include "tests/support/inventory/contexts.h"
#include "tests/support/inventory/record_fixtures.h"
#include "tests/support/test_support.h"

namespace orvane::inventory {
namespace {

using fixtures::check_contexts;
using fixtures::ContextCase;
using fixtures::read_in_content;
using fixtures::read_in_tree;
using fixtures::read_text;

std::string fixture(const std::string& name) { return test::read_file(test::fixture_path("inventory/" + name)); }

// The commas and brackets are added here because write_record_input appends a single record to the
// string it is given. An empty list gives "[]", and two records give "[r0,r1]".
std::string write_all(const std::vector<RecordInput>& records) {
  std::string out = "[";
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i) out += ",";
    write_record_input(out, records[i]);
  }
  return out + "]";
}

std::string written(const RecordInput& record) {
  std::string out;
  write_record_input(out, record);
  return out;
}

// The three readers of a list of records: text and buffered content element by element, the
// tree through the snapshot's reader.
auto records = [](auto& src) { return read_record_inputs(src); };
// These three are named functions with one signature, so the round-trip test can put them in a
// braced list and loop over them. Generic lambdas would each have their own type, and the list
// would not deduce.
json::Result<std::vector<RecordInput>> records_from_text(std::string_view in) { return read_text(in, records); }
json::Result<std::vector<RecordInput>> records_from_content(std::string_view in) { return read_in_content(in, records); }
json::Result<std::vector<RecordInput>> records_from_tree(std::string_view in) { return read_in_tree(in, records); }

auto rec = [](auto& src) { return read_record_input(src); };
// The result type is spelled out because the body can leave in two ways: early with the list
// reader's error, or at the end with a bare record.
auto rec_tree = [](json::Value& v) -> json::Result<RecordInput> {
  // One record read by the snapshot's list reader.
  json::Value::Array one;
  // Moving empties the caller's value, so the tree handed in cannot be read again afterwards.
  one.push_back(std::move(v));
  json::Value list(std::move(one));
  auto records = ORVANE_TRY(read_record_inputs(list));
  // One element went in, so a list that was read without error has a front to take.
  return std::move(records.front());
};

TEST(Record, CanonicalFixtureRoundTripsByteForByteInEveryContext) {
  const std::string canonical = fixture("records_canonical.json");
  const auto records = fixtures::model_coverage_records();
  // The writer is compared with the stored bytes before anything is read, so a change in the
  // written form shows up here and not as a reader failure.
  EXPECT_EQ(write_all(records), canonical);
  for (auto read : {records_from_text, records_from_content, records_from_tree}) {
    auto got = read(canonical);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, records);
    // Writing the record that was read also catches a difference that operator== would let
    // through.
    EXPECT_EQ(write_all(*got), canonical);
  }
}

// The two stored files describe one record: the non-canonical text must read as it, and the
// canonical text must be what the writer makes of it. No context may let the input's layout leak
// into the result.
TEST(Record, NonCanonicalFixtureReadsAsTheRecordInEveryContext) {
  const std::string in = fixture("record_noncanonical.json");
  const std::string canonical = fixture("record_canonical.json");
  const RecordInput want = fixtures::portable_record(fixtures::sid_scope());
  EXPECT_EQ(written(want), canonical);

  auto t = read_text(in, rec);
  ASSERT_TRUE(t) << t.error().text();
  auto c = read_in_content(in, rec);
  ASSERT_TRUE(c) << c.error().text();
  auto v = read_in_tree(in, rec_tree);
  ASSERT_TRUE(v) << v.error().text();
  // Pointers to the values inside t, c and v let one loop check all three without copying. They
  // stay valid because the results live until the end of the test.
  for (const RecordInput* got : {&*t, &*c, &*v}) {
    EXPECT_EQ(*got, want);
    EXPECT_EQ(written(*got), canonical);
  }
}

TEST(Record, IndexTagsAndEmptyUnitObjectsReadOnlyFromBufferedContent) {
  // Installation, scope and integration tags by index; unit values as {}.
  std::string in = fixture("record_canonical.json");
  // Only the first occurrence is replaced, so each pattern includes enough of its surroundings to
  // hit the intended member. The ASSERT leaves just this lambda: on a miss the test carries on
  // with the text unchanged.
  auto replace = [&](std::string_view from, std::string_view to) {
    const auto at = in.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    in.replace(at, from.size(), to);
  };
  // The indexes stand for the names they replace: installation 0 is Filesystem, scope 1 is User,
  // integration 0 is File. The expected record is therefore the same one the canonical fixture
  // gives.
  replace(R"("installation":{"kind":"Filesystem")", R"("installation":{"kind":0)");
  replace(R"("scope":{"kind":"User")", R"("scope":{"kind":1)");
  replace(R"("integrations":[{"kind":"File")", R"("integrations":[{"kind":0)");
  replace(R"("os":"Windows")", R"("os":{"Windows":{}})");
  auto c = read_in_content(in, rec);
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_EQ(*c, fixtures::portable_record(fixtures::sid_scope()));
  // Text and tree stop at different edits. Text follows the written order and reaches platform,
  // with its {} unit value, before scope or installation. The tree goes by name, so installation
  // and its integer tag come before platform.
  EXPECT_EQ(fixtures::outcome(read_text(in, rec)), "invalid type: map, expected unit");
  EXPECT_EQ(fixtures::outcome(read_in_tree(in, rec_tree)), "invalid type: integer `0`, expected variant identifier");
}

TEST(Record, MembersInAnyOrderReadTheSame) {
  const RecordInput want = fixtures::msi_record(fixtures::uid_scope(77));
  const std::string canonical = written(want);
  auto tree = json::parse_value(canonical);
  ASSERT_TRUE(tree);
  // Rewrite the object with its members reversed.
  const auto& members = *tree->as_object();
  std::string reversed = "{";
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    // The string holds just "{" until the first member is added, so a length above 1 means that a
    // comma is due.
    if (reversed.size() > 1) reversed += ",";
    json::write_json_string(reversed, it->name);
    reversed += ":";
    json::write_value(reversed, it->value);
  }
  reversed += "}";
  for (const std::string& in : {canonical, reversed}) {
    auto t = read_text(in, rec);
    ASSERT_TRUE(t) << t.error().text();
    EXPECT_EQ(*t, want);
    auto c = read_in_content(in, rec);
    ASSERT_TRUE(c) << c.error().text();
    EXPECT_EQ(*c, want);
  }
}

// Works on the first occurrence only. A pattern that is not found gives back a plain sentence
// instead of JSON, so the case using it fails with the missing text visible. An ASSERT could not
// be used here, since the function returns a value.
std::string record_with(std::string_view from, std::string_view to) {
  std::string in = written(fixtures::portable_record());
  const auto at = in.find(from);
  if (at == std::string::npos) return "fixture lacks " + std::string(from);
  in.replace(at, from.size(), to);
  return in;
}

// The record's members as an array of n elements (cut or padded with 1).
std::string record_array(std::size_t n) {
  // The array form has no names, so position alone identifies a member. Values are looked up in
  // kRecordInputFields order, not in the tree's own order. With n = 8 the last field,
  // integrations, is dropped; with n = 10 one extra 1 follows the nine real values.
  auto tree = json::parse_value(written(fixtures::portable_record()));
  std::string out = "[";
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ",";
    if (i < kRecordInputFields.size()) {
      json::write_value(out, *tree->find(kRecordInputFields[i]));
    } else {
      out += "1";
    }
  }
  return out + "]";
}

TEST(Record, Refusals) {
  const std::string names =
      "one of `record_id`, `generation`, `app_id`, `platform`, `scope`, `artifact`, `installation`, "
      "`preserved_data`, `integrations`";
  // The expected outcomes in each row stand in the order of the readers passed at the end: text,
  // buffered content, tree. A record_id of "not a token" is expected to be ok, because reading
  // checks that the member is a string and not what it says. A repeated app_id is refused in the
  // first two contexts but accepted from the tree. Ten elements give three different messages:
  // text meets a further element where the array should close, while the other two report the
  // length.
  check_contexts(
      {
          {"null", "invalid type: null, expected struct RecordInput", "invalid type: null, expected struct RecordInput",
           "invalid type: null, expected struct RecordInput"},
          {"", "EOF while parsing a value at line 1 column 0", "", ""},
          {record_with(R"("record_id")", R"("note":1,"record_id")"), "unknown field `note`, expected " + names,
           "unknown field `note`, expected " + names, "unknown field `note`, expected " + names},
          {R"({"record_id":"r","generation":"g","platform":["Linux","X64"]})", "missing field `app_id`",
           "missing field `app_id`", "missing field `app_id`"},
          {record_with(R"("record_id":"6a2f06e0cd32cee150f4de53876a4a3e")", R"("record_id":5)"),
           "invalid type: integer `5`, expected a string", "invalid type: integer `5`, expected a string",
           "invalid type: integer `5`, expected a string"},
          {record_with(R"("record_id":"6a2f06e0cd32cee150f4de53876a4a3e")", R"("record_id":"not a token")"), "ok",
           "ok", "ok"},
          {record_with(R"("app_id":"lumivar")", R"("app_id":"lumivar","app_id":"lumivar")"),
           "duplicate field `app_id`", "duplicate field `app_id`", "ok"},
          {record_with(R"("integrations":[)", R"("integrations":null,"x":[)"), "invalid type: null, expected a sequence",
           "invalid type: null, expected a sequence", ""},
          {record_array(8), "invalid length 8, expected struct RecordInput with 9 elements",
           "invalid length 8, expected struct RecordInput with 9 elements",
           "invalid length 8, expected struct RecordInput with 9 elements"},
          {record_array(9), "ok", "ok", "ok"},
          {record_array(10), "trailing characters", "invalid length 10, expected 9 elements in sequence",
           "invalid length 10, expected fewer elements in array"},
          {record_array(9).substr(0, record_array(9).size() - 1) + ",]", "trailing comma", "", ""},
      },
      rec, rec, rec_tree);
}

TEST(Record, TheTreeMeetsMembersInNameOrder) {
  // zz is written first, but app_id sorts first.
  const std::string in = record_with(R"("record_id")", R"("zz":1,"record_id")");
  // The 18 is the length of "app_id":"lumivar" with its quotation marks: 8 + 1 + 9. The result
  // holds two errors, zz and the integer app_id, and the one reported shows which member was met
  // first.
  const std::string bad = in.substr(0, in.find(R"("app_id":"lumivar")")) + R"("app_id":7)" +
                          in.substr(in.find(R"("app_id":"lumivar")") + 18);
  EXPECT_EQ(fixtures::outcome(read_in_tree(bad, rec_tree)), "invalid type: integer `7`, expected a string");
  // Text goes in written order and meets zz first. The first 22 characters end just after the
  // field's name, which leaves the list of expected names out of the comparison.
  EXPECT_EQ(fixtures::outcome(read_text(bad, rec)).substr(0, 22), "unknown field `zz`, ex");
}

TEST(Record, TextErrorsCarryAPositionAtOrAfterTheMember) {
  const std::string in = "{\n\"record_id\": 5}";
  // On the second line the quoted name takes columns 1 to 11, the colon 12 and the space 13, so
  // the 5 stands at column 14.
  EXPECT_EQ(fixtures::outcome(read_text(in, rec), true), "invalid type: integer `5`, expected a string at line 2 column 14");
  // A failure inside the buffered installation body is placed at the end of that value.
  const std::string body = record_with(R"("executable":"Lumivar.exe")", R"("executable":1)");
  auto r = read_text(body, rec);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "invalid type: integer `1`, expected a string");
  // The writer puts the whole record on one line, so only the column can tell where the failure
  // lies.
  EXPECT_EQ(r.error().line, 1u);
  // Column of the installation's closing brace (columns count from 1).
  EXPECT_GE(r.error().column, body.find(R"(,"preserved_data")"));
}

TEST(Record, SnapshotRecordsNode) {
  auto none = records_from_tree("[]");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // An object is refused as a whole; its members are not taken as records.
  EXPECT_EQ(fixtures::outcome(records_from_tree(R"({"a":1})")), "invalid type: map, expected a sequence");
  // The first failing element ends the read.
  const std::string two = "[" + written(fixtures::portable_record()) + ",5," + "null]";
  // Both the 5 and the null are bad elements. The message names the 5, so the null after it did
  // not replace the first error.
  EXPECT_EQ(fixtures::outcome(records_from_tree(two)), "invalid type: integer `5`, expected struct RecordInput");
}

TEST(Record, OptionalRecord) {
  // The result has two layers: the outer one says whether the read worked, the inner one whether
  // there was a record. A null is a successful read with an empty inner value, which is why the
  // checks below test both before using **one.
  auto opt = [](std::string_view in) { return read_text(in, [](json::Reader& r) { return read_optional_record(r); }); };
  auto none = opt("  null");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  auto one = opt(written(fixtures::msi_record()));
  ASSERT_TRUE(one);
  ASSERT_TRUE(one->has_value());
  EXPECT_EQ(**one, fixtures::msi_record());
  // A cut-off null and a misspelt one are told apart: "nul" runs out of input after column 3,
  // while "nulx" fails on the wrong letter at column 4. Neither counts as an absent record.
  EXPECT_EQ(fixtures::outcome(opt("nul"), true), "EOF while parsing a value at line 1 column 3");
  EXPECT_EQ(fixtures::outcome(opt("nulx"), true), "expected ident at line 1 column 4");
  EXPECT_EQ(fixtures::outcome(opt("5")), "invalid type: integer `5`, expected struct RecordInput");
}

TEST(Record, NameRecogniser) {
  for (std::size_t i = 0; i < kRecordInputFields.size(); ++i) {
    // The recogniser returns a position in kRecordInputFields, so the order of that table matters
    // as well as its names.
    EXPECT_EQ(record_input_field_from_str(kRecordInputFields[i]).value(), i);
  }
  // Matching is case-sensitive: a single capital letter makes the name unknown.
  EXPECT_EQ(record_input_field_from_str("App_id").error().message,
            "unknown field `App_id`, expected one of `record_id`, `generation`, `app_id`, `platform`, `scope`, "
            "`artifact`, `installation`, `preserved_data`, `integrations`");
}

TEST(Record, CloneIsEqualAndSharesNothing) {
  for (const auto& record : fixtures::model_coverage_records()) {
    const RecordInput copy = clone_record_input(record);
    EXPECT_EQ(copy, record);
    // Equal text at the same address would mean that both records use one buffer.
    EXPECT_NE(copy.artifact.url.data(), record.artifact.url.data());
    // Empty vectors are left out because their data() may be null on both sides, which would fail
    // the comparison although nothing is shared.
    if (!record.integrations.empty()) {
      EXPECT_NE(copy.integrations.data(), record.integrations.data());
    }
    const auto* fs = record.installation.as_filesystem();
    if (fs && !fs->entries.empty()) {
      EXPECT_NE(copy.installation.as_filesystem()->entries.data(), fs->entries.data());
      EXPECT_NE(copy.installation.as_filesystem()->root.data(), fs->root.data());
    }
  }
}

TEST(Record, EqualitySeesEveryMember) {
  const RecordInput base = fixtures::portable_record();
  // Each copy gets one change, so a comparison that skipped that member would still call the two
  // equal. The count must match the indexes used below.
  std::vector<RecordInput> changed(6, base);
  changed[0].generation = fixtures::token(99);
  changed[1].platform.arch = Arch::Arm64;
  changed[2].scope = fixtures::uid_scope();
  changed[3].artifact.prerelease = true;
  // std::get throws if the variant holds another alternative, and pop_back needs at least one
  // entry. This line therefore relies on the portable fixture being a filesystem installation with
  // entries.
  std::get<FilesystemInstallation>(changed[4].installation.variant).entries.pop_back();
  std::get<FileIntegration>(changed[5].integrations[0].variant).purpose = IntegrationPurpose::Other;
  for (const auto& c : changed) EXPECT_NE(c, base);
  EXPECT_NE(fixtures::portable_record(), fixtures::msi_record());
}

TEST(Record, TextThatIsNotUtf8IsCaught) {
  EXPECT_TRUE(record_text_is_utf8(fixtures::portable_record()));
  for (const auto& r : fixtures::model_coverage_records()) EXPECT_TRUE(record_text_is_utf8(r));
  std::vector<RecordInput> bad(5, fixtures::portable_record(fixtures::sid_scope()));
  // Each bad copy is broken in one place, so every case depends on a different string being
  // checked. Here 0xE9 opens a three-byte sequence that never continues. Further down, 0xFF cannot
  // occur in UTF-8, 0xC3 lacks its second byte, and 0x80 is a continuation byte with no lead.
  std::get<FilesystemInstallation>(bad[0].installation.variant).entries[1] = {DirectoryEntry{"caf\xe9"}};
  bad[1].artifact.asset_sha256 = std::string("\xff");
  bad[2].scope = fixtures::sid_scope("S-1-\xc3");
  bad[3].preserved_data[0].path = "C:\\\xed\xa0\x80";  // a surrogate
  std::get<RegistrationIntegration>(bad[4].integrations[1].variant).key = "\x80";
  for (const auto& r : bad) {
    EXPECT_FALSE(record_text_is_utf8(r));
    // Written anyway, the bytes still read back (as U+FFFD), never refused.
    auto back = read_text(written(r), rec);
    EXPECT_TRUE(back) << back.error().text();
  }
}

}  // namespace
}  // namespace orvane::inventory

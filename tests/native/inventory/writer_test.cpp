// The two record writers: the exact written_record form, byte equality of the uncapped and the
// snapshot writer, and the snapshot writer's 64 MiB cap at its boundary.

#include <gtest/gtest.h>

#include "native/core/try.h"
#include "native/inventory/record_writer.h"
#include "native/inventory/snapshot_writer.h"
#include "tests/support/inventory/contexts.h"
#include "tests/support/inventory/record_fixtures.h"

namespace orvane::inventory {
namespace {

std::string written_record(const RecordInput& record) {
  std::string out;
  write_record_input(out, record);
  return out;
}

// The envelope as the store frames it, through the snapshot writer.
StreamResult encode(SnapshotWriter& sink, const std::vector<RecordInput>& records) {
  // The order of the calls is the order of the bytes: open the object, write the version, write
  // the name of the next member, then open, fill and close the array before closing the object.
  // Each step returns at the first failure, so the sink keeps what was written before it. The cap
  // tests depend on that.
  SnapshotJson json(sink);
  OpenObject envelope = ORVANE_TRY(begin_object_stream(json));
  ORVANE_TRY_VOID(write_u64_field_stream(envelope, "schema_version", 1));
  ORVANE_TRY_VOID(member_step_stream(envelope, "records"));
  // The number of records is given when the array is opened, and write_snapshot_records then moves
  // array.state forward. The state after the last record, not the first one, is what the closing
  // call must get.
  OpenArray array = ORVANE_TRY(begin_array_stream(json, records.size()));
  ORVANE_TRY_VOID(write_snapshot_records(records, array));
  ORVANE_TRY_VOID(end_array_stream(json, array.state));
  return end_object_stream(json, envelope.state);
}

// The same envelope through the uncapped writer.
std::string uncapped(const std::vector<RecordInput>& records) {
  // This text has to match the members that encode writes, in name, order and version, or the byte
  // comparisons fail for reasons unrelated to the records.
  std::string out = R"({"schema_version":1,"records":[)";
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i) out += ",";
    write_record_input(out, records[i]);
  }
  return out + "]}";
}

TEST(RecordWriter, WrittenFormOfEachPart) {
  const RecordInput msi = fixtures::msi_record();
  RecordInput r = msi;
  // A reference into the variant inside r. It is used again further down, which works because
  // r.installation is never given a new value in between.
  auto& pkg = std::get<PackageInstallation>(r.installation.variant);
  // One-letter values keep the expected text short and show which member each one landed in.
  pkg.identity = "i";
  pkg.verification_revision = "r";
  pkg.effects = {{"n", "k", RegistrationAction::Create}};
  pkg.locations = PackageLocationsInput::verified({{"p", LocationRole::Executable, "r"}});
  r.preserved_data = {{"p", DataPurpose::Cache}};
  // One integration of each kind, so the list proves that the tag and members follow the
  // alternative held by each element.
  r.integrations = {{FileIntegration{"p", "d", 5, IntegrationPurpose::Launcher}},
                    {RegistrationIntegration{"n", "k", ScopeInput::machine(), "r"}}};
  const std::string out = written_record(r);
  EXPECT_NE(out.find(R"("installation":{"kind":"Package","system":"Msi","identity":"i","scope":{"kind":"Machine"},)"
                     R"("verification_revision":"r","effects":[{"namespace":"n","key":"k","action":"Create"}],)"
                     R"("locations":{"kind":"Verified","locations":[{"path":"p","role":"Executable",)"
                     R"("verification_revision":"r"}]}},"preserved_data":[{"path":"p","purpose":"Cache"}],)"
                     R"("integrations":[{"kind":"File","path":"p","sha256":"d","size":5,"purpose":"Launcher"},)"
                     R"({"kind":"Registration","namespace":"n","key":"k","scope":{"kind":"Machine"},"revision":"r"}]})"),
            std::string::npos)
      << out;
  // The fields before platform were not changed above, so they still hold the fixture's values.
  // Comparing from offset 0 also pins the opening brace and the order of the first three members.
  const std::string head = R"({"record_id":")" + fixtures::token(4) + R"(","generation":")" + fixtures::token(5) +
                           R"(","app_id":"tonquin","platform")";
  EXPECT_EQ(out.substr(0, head.size()), head);
  EXPECT_NE(out.find(R"("platform":{"os":"Windows","arch":"X64"},"scope":{"kind":"Machine"},"artifact":{"repo":)"),
            std::string::npos);

  // Emptied lists must still be written as [] and not left out. Unresolved locations differ: they
  // have a kind and no list at all.
  pkg.effects.clear();
  pkg.locations = PackageLocationsInput::unresolved();
  r.preserved_data.clear();
  r.integrations.clear();
  EXPECT_NE(written_record(r).find(R"("effects":[],"locations":{"kind":"Unresolved"}},"preserved_data":[],"integrations":[]})"),
            std::string::npos);
  // Verified with no locations keeps its empty list, so it cannot be confused with Unresolved in
  // the written text.
  pkg.locations = PackageLocationsInput::verified({});
  EXPECT_NE(written_record(r).find(R"("locations":{"kind":"Verified","locations":[]}})"), std::string::npos);

  RecordInput fs = fixtures::portable_record();
  std::get<FilesystemInstallation>(fs.installation.variant).entries = {
      {FileEntry{"a", "d", 0}}, {DirectoryEntry{"b"}}, {SymlinkEntry{"c", "a"}}};
  // The largest u64 is written with all 20 digits. Formatting through a signed or floating point
  // type would change it.
  std::get<FilesystemInstallation>(fs.installation.variant).identity = {UINT64_MAX, "f"};
  EXPECT_NE(written_record(fs).find(R"("identity":{"volume":18446744073709551615,"file_id":"f"},"shape":"Tree",)"
                             R"("executable":"Lumivar.exe","entries":[{"kind":"File","path":"a","sha256":"d","size":0},)"
                             R"({"kind":"Directory","path":"b"},{"kind":"Symlink","path":"c","target":"a"}]})"),
            std::string::npos);
  std::get<FilesystemInstallation>(fs.installation.variant).entries.clear();
  EXPECT_NE(written_record(fs).find(R"("entries":[]})"), std::string::npos);
}

TEST(RecordWriter, ArtifactScopeAndPrincipal) {
  // The fields not set below come from the fixture: prerelease is true, the kind is Msi and
  // asset_sha256 is absent. An absent digest is written as null, so the member stays in place.
  ArtifactIdentityInput a = fixtures::msi_artifact();
  a.repo = "o/r";
  a.release_id = 0;
  a.tag = "t";
  // This is 2^32, which a 32-bit field would write as 0.
  a.asset_id = 4294967296;
  a.name = "n";
  a.url = "u";
  a.size = UINT64_MAX;
  a.expected_sha256 = "e";
  std::string out;
  write_artifact_identity(out, a);
  EXPECT_EQ(out, R"({"repo":"o/r","release_id":0,"tag":"t","prerelease":true,"asset_id":4294967296,"name":"n",)"
                 R"("url":"u","size":18446744073709551615,"asset_sha256":null,"expected_sha256":"e","kind":"Msi"})");
  a.asset_sha256 = "x";
  a.prerelease = false;
  out.clear();
  write_artifact_identity(out, a);
  EXPECT_NE(out.find(R"("prerelease":false,)"), std::string::npos);
  EXPECT_NE(out.find(R"("asset_sha256":"x","expected_sha256")"), std::string::npos);

  out.clear();
  // The object writer appends to out, so out is cleared first. The closing brace comes from
  // finish, which has to run before the text is compared.
  json::ObjectWriter header(out);
  // The caller chooses the member name for a principal, while a scope goes under "scope". Names
  // are not checked for repeats, so one object can show both variants of each.
  write_principal(header, "actor", PrincipalInput::windows_sid("S-1-5-18"));
  write_scope(header, ScopeInput::machine());
  write_scope(header, ScopeInput::user(PrincipalInput::unix_uid(UINT64_MAX)));
  write_principal(header, "actor", PrincipalInput::unix_uid(0));
  write_kind_field(header, "Launched");
  header.finish();
  EXPECT_EQ(out, R"({"actor":{"kind":"WindowsSid","value":"S-1-5-18"},"scope":{"kind":"Machine"},)"
                 R"("scope":{"kind":"User","principal":{"kind":"UnixUid","value":18446744073709551615}},)"
                 R"("actor":{"kind":"UnixUid","value":0},"kind":"Launched"})");
}

TEST(RecordWriter, StringsAreEscapedOnce) {
  RecordInput r = fixtures::portable_record();
  r.app_id = std::string("\t\"\x1f/\xc3\xa9\\\b\f\n\r\x1b\x7f") + '\0';
  EXPECT_NE(written_record(r).find(R"("app_id":"\t\"\u001f/)" "\xc3\xa9" R"(\\\b\f\n\r\u001b)" "\x7f" R"(\u0000",)"),
            std::string::npos);
}

TEST(RecordWriter, BothWritersGiveTheSameBytesEveryTime) {
  const auto records = fixtures::model_coverage_records();
  SnapshotWriter sink;
  ASSERT_TRUE(encode(sink, records));
  EXPECT_EQ(sink.bytes(), uncapped(records));
  SnapshotWriter again;
  ASSERT_TRUE(encode(again, records));
  EXPECT_EQ(again.bytes(), sink.bytes());
  for (const auto& r : records) EXPECT_EQ(written_record(r), written_record(r));
  // Text the JSON core must replace is replaced alike in both.
  RecordInput bad = records[0];
  // The literal is split because b is a hex digit and would otherwise be read as part of the
  // escape before it.
  bad.app_id = "a\xff" "b\xc3";
  SnapshotWriter bad_sink;
  ASSERT_TRUE(encode(bad_sink, {bad}));
  EXPECT_EQ(bad_sink.bytes(), uncapped({bad}));
}

TEST(SnapshotWriter, RecordsArrayFraming) {
  const auto records = fixtures::model_coverage_records();
  // Zero to three records cover the empty array, a single element without a comma, and commas
  // between elements. The fixture list must have at least three records for the iterators to stay
  // in range.
  for (std::size_t n : {0u, 1u, 2u, 3u}) {
    const std::vector<RecordInput> some(records.begin(), records.begin() + n);
    SnapshotWriter sink;
    ASSERT_TRUE(encode(sink, some));
    EXPECT_EQ(sink.bytes(), uncapped(some));
  }
  SnapshotWriter empty;
  ASSERT_TRUE(encode(empty, {}));
  EXPECT_EQ(empty.bytes(), R"({"schema_version":1,"records":[]})");
  // References in the order given.
  SnapshotWriter sink;
  SnapshotJson json(sink);
  OpenArray array = begin_array_stream(json, 2).value();
  // Pointers are passed here instead of a vector of records, and in reverse order, so sorting or
  // falling back on the fixture's order would show.
  const RecordInput* refs[] = {&records[1], &records[0]};
  ASSERT_TRUE(write_snapshot_records(refs, array));
  // Rest marks an array that has elements and still needs its closing bracket, which the next call
  // writes.
  EXPECT_EQ(array.state, StreamState::Rest);
  ASSERT_TRUE(end_array_stream(json, array.state));
  EXPECT_EQ(sink.bytes(), "[" + written_record(records[1]) + "," + written_record(records[0]) + "]");
}

TEST(SnapshotWriter, WritesAreAllOrNothingUpToTheLimit) {
  SnapshotWriter sink;
  const std::string big(kSnapshotByteLimit - 1, 'x');
  ASSERT_EQ(snapshot_writer_write(sink, big).value(), big.size());
  // One byte is free and two are offered. Neither is stored, so the size below stays at the limit
  // minus 1.
  auto over = snapshot_writer_write(sink, "ab");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), Error("snapshot byte limit"));
  EXPECT_EQ(sink.size(), kSnapshotByteLimit - 1);
  EXPECT_EQ(snapshot_writer_write(sink, "a").value(), 1u);
  // A full sink still accepts an empty write, because the limit itself is an allowed size and
  // nothing goes past it.
  EXPECT_EQ(snapshot_writer_write(sink, "").value(), 0u);
  EXPECT_FALSE(snapshot_writer_write(sink, "a"));
  EXPECT_EQ(sink.size(), kSnapshotByteLimit);
}

// A record whose app_id holds `padding`, and where that text starts in the uncapped bytes.
struct Padded {
  std::vector<RecordInput> records;
  std::string expected;
  std::size_t padding_at = 0;
};

Padded padded(const std::string& padding) {
  Padded p;
  // The padded record comes first, so a second record and the closing brackets still have to fit
  // after the padding.
  p.records = {fixtures::portable_record(), fixtures::msi_record()};
  p.records[0].app_id = padding;
  p.expected = uncapped(p.records);
  // The 10 is the length of "app_id":" up to and including the opening quotation mark, so
  // padding_at is the offset of the first padding byte. The search finds the first record's
  // app_id, which is the padded one.
  p.padding_at = p.expected.find(R"("app_id":")") + 10;
  return p;
}

TEST(SnapshotWriter, AnEncodingOfExactlyTheLimitPassesAndOneByteMoreFails) {
  const std::size_t base = padded("").expected.size();
  // The letter a needs no escape, so each one adds exactly one byte, and base + fill is the limit.
  const std::size_t fill = kSnapshotByteLimit - base;
  {
    const Padded exact = padded(std::string(fill, 'a'));
    ASSERT_EQ(exact.expected.size(), kSnapshotByteLimit);
    SnapshotWriter sink;
    ASSERT_TRUE(encode(sink, exact.records));
    EXPECT_EQ(sink.bytes(), exact.expected);
  }
  {
    // One byte more: the envelope's closing brace is the piece that crosses.
    const Padded over = padded(std::string(fill + 1, 'a'));
    SnapshotWriter sink;
    auto r = encode(sink, over.records);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "snapshot byte limit");
    // Everything except the last brace fits exactly, so the sink is full although the encoding
    // failed.
    EXPECT_EQ(sink.size(), kSnapshotByteLimit);
    EXPECT_EQ(sink.bytes(), over.expected.substr(0, kSnapshotByteLimit));
  }
}

TEST(SnapshotWriter, TheCrossingPieceIsNotWrittenAtAll) {
  const std::size_t base = padded("").expected.size();
  {
    // A run of string bytes that crosses: the buffer ends at the opening quotation mark.
    const Padded run = padded(std::string(kSnapshotByteLimit, 'a'));
    SnapshotWriter sink;
    ASSERT_FALSE(encode(sink, run.records));
    EXPECT_EQ(sink.size(), run.padding_at);
    EXPECT_EQ(sink.bytes(), run.expected.substr(0, run.padding_at));
  }
  {
    // An escape sequence that would end one byte past the cap: the run before it stays.
    const std::size_t before = padded("").padding_at;
    // The run of k letters ends at before + k, which is the limit minus 1. The escaped line feed
    // takes two bytes and would end at the limit plus 1, so it is refused while the run stays.
    const std::size_t k = kSnapshotByteLimit - before - 1;
    const Padded esc = padded(std::string(k, 'a') + "\n" + std::string(base, 'b'));
    SnapshotWriter sink;
    ASSERT_FALSE(encode(sink, esc.records));
    EXPECT_EQ(sink.size(), kSnapshotByteLimit - 1);
    EXPECT_EQ(sink.bytes().back(), 'a');
    EXPECT_EQ(sink.bytes(), esc.expected.substr(0, sink.size()));
  }
}

TEST(SnapshotWriter, MemberWritersAndStates) {
  SnapshotWriter sink;
  SnapshotJson json(sink);
  // Each member writer takes the same open object and updates its state. That is how the second
  // and later members know to put a comma first, and why o.state is read again at the end.
  OpenObject o = begin_object_stream(json).value();
  ASSERT_TRUE(write_kind_field_stream(o, "User"));
  ASSERT_TRUE(write_u64_field_stream(o, "n", 0));
  ASSERT_TRUE(write_str_field_stream(o, "s", "a\"b"));
  ASSERT_TRUE(write_scope_stream(o, ScopeInput::user(PrincipalInput::windows_sid("S"))));
  ASSERT_TRUE(end_object_stream(json, o.state));
  // Closing with the state Empty succeeds and adds no byte: the expected text below has no extra
  // brace after the object.
  ASSERT_TRUE(end_object_stream(json, StreamState::Empty));
  EXPECT_EQ(sink.bytes(), R"({"kind":"User","n":0,"s":"a\"b","scope":{"kind":"User","principal":{"kind":"WindowsSid","value":"S"}}})");
}

}  // namespace
}  // namespace orvane::inventory

/*
 * Covers the transaction header from its JSON text to the marker file that publishes it. The first
 * tests write and read the header, once directly from text as the marker probe does and once from
 * buffered content as the journal does, and expect both to agree. The next one changes single
 * members of two sample headers, full and bare, to show which combinations the recovery checks
 * refuse. The Marker tests then place real files and links in a state folder and probe them
 * through a held folder handle.
 */
#include "native/transaction/header.h"

#include <gtest/gtest.h>

#include <functional>

#include "native/core/sha256.h"
#include "tests/native/transaction/transaction_samples.h"
#include "tests/native/transaction/transaction_test_support.h"
#include "tests/platform/platform_test_support.h"

namespace orvane::transaction {
namespace {

// Leaves the header itself out on success; the tests that care about its contents compare it
// separately.
std::string header_result_text(const json::Result<Header>& r) { return r ? std::string("ok") : r.error().text(); }

// Reads the text as the marker probe does, and as the journal does from buffered content.
json::Result<Header> read_header_in_content(std::string_view text) {
  json::Reader reader(text);
  // Buffering takes one value and stops, so text after the header is not noticed on this path. The
  // table below allows for that in its trailing characters row.
  auto content = json::read_content(reader);
  if (!content) return json::fail(content.error());
  return read_header_content(*content);
}

// The text with one member's value replaced (the member must be present).
std::string with_member(std::string text, const std::string& member, const std::string& value) {
  // The closing quote and colon belong to the search, so "state" does not stop at "state_id". The
  // first match in the text is the one replaced.
  const std::string key = "\"" + member + "\":";
  const std::size_t at = text.find(key) + key.size();
  // Skipping the old value makes the reader's offset equal to its length, whatever kind of value
  // it is: 2 for the empty string in "suffix":"". The reader looks into text itself, so the offset
  // has to be taken before the replacement changes it.
  json::Reader reader(std::string_view(text).substr(at));
  EXPECT_TRUE(reader.skip_value());
  text.replace(at, reader.offset(), value);
  return text;
}

// Both samples are compared as bytes and as records, so a member that is lost on writing and
// defaulted on reading would still be caught.
TEST(Header, FixturesReadAndWriteBackByteForByte) {
  for (const auto& [file, header] : {std::pair{"header_full.json", samples::full_header()},
                                     std::pair{"header_bare.json", samples::bare_header()}}) {
    const std::string text = samples::fixture(file);
    EXPECT_EQ(serialize_header(header), text) << file;
    auto marker = read_header_text(text);
    ASSERT_TRUE(marker) << marker.error().text();
    EXPECT_EQ(*marker, header);
    EXPECT_EQ(serialize_header(*marker), text);
    auto buffered = read_header_in_content(text);
    ASSERT_TRUE(buffered) << buffered.error().text();
    EXPECT_EQ(*buffered, header);
  }
  const std::string bare = samples::fixture("header_bare.json");
  // The writer spells absent optional members as null and does not drop them, and an empty suffix
  // stays an empty string.
  EXPECT_TRUE(bare.ends_with(R"("before":null,"inventory_id":null,"prior":null,"artifact":null})"));
  EXPECT_NE(bare.find(R"("suffix":"")"), std::string::npos);
  EXPECT_EQ(serialize_header(std::nullopt), "null");

  // An empty snapshot is different from none: it is written as [] and not null, and reading keeps
  // the difference.
  Header empty_before = samples::bare_header();
  empty_before.before = Bytes{};
  const std::string text = serialize_header(empty_before);
  EXPECT_NE(text.find(R"("before":[])"), std::string::npos);
  EXPECT_EQ(read_header_text(text)->before, Bytes{});
}

TEST(Header, ReadersAcceptTheDeclaredShapesOnly) {
  const std::string bare = samples::fixture("header_bare.json");
  // The four optional members are the last ones written, so cutting from ",\"before\"" and closing
  // the brace leaves a complete object without them.
  const std::string full = samples::fixture("header_full.json");
  // The bare header without its four optional members, and the array form of the values.
  const std::string short_form = bare.substr(0, bare.find(",\"before\"")) + "}";
  // Takes the values from the full header in written order, which is the order the array form
  // relies on, since it carries no names.
  std::vector<std::string> values;
  {
    json::Reader reader(full);
    auto content = json::read_content(reader).value();
    for (auto& member : *content.as_object()) {
      values.emplace_back();
      json::write_content(values.back(), member.value);
    }
  }
  const auto array_of = [&](std::size_t n) {
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + values[i];
    return out + "]";
  };
  const std::string array_form = array_of(17);
  // Only the last value, artifact, is missing. The object form may leave it out, but the array
  // form needs all seventeen places filled.
  const std::string array16 = array_of(16);
  // The "no suffix" row erases the 12 characters of ,"suffix":"" at the place found in bare; that
  // works because the bare header's suffix is already empty, so with_member moves nothing. The
  // schema row uses 4294967296, one past the largest u32. An action may also be an object with the
  // name as its single key and null as its value.
  const struct {
    const char* name;
    std::string text;
    std::string result;
  } cases[] = {
      {"optional members left out", short_form, "ok"},
      {"array of seventeen", array_form, "ok"},
      {"whitespace around", " \r\n" + bare + "\t\n", "ok"},
      {"array of sixteen", array16, "invalid length 16, expected struct Header with 17 elements"},
      {"something after", bare + "x", "trailing characters"},
      {"no suffix", with_member(bare, "suffix", "\"\"").replace(bare.find(",\"suffix\":\"\""), 12, ""),
       "missing field `suffix`"},
      {"a member twice", bare.substr(0, bare.size() - 1) + ",\"app\":\"lumivar\"}", "duplicate field `app`"},
      {"a name in other case", bare.substr(0, bare.size() - 1) + ",\"App\":\"lumivar\"}",
       "unknown field `App`, expected one of `schema`, `id`, `app`, `action`, `actor`, `state`, `state_id`, `anchor`, "
       "`anchor_id`, `target`, `suffix`, `transaction`, `transaction_id`, `before`, `inventory_id`, `prior`, `artifact`"},
      {"schema too large", with_member(bare, "schema", "4294967296"), "invalid value: integer `4294967296`, expected u32"},
      {"schema negative", with_member(bare, "schema", "-1"), "invalid value: integer `-1`, expected u32"},
      {"schema with fraction", with_member(bare, "schema", "1.0"), "invalid type: floating point `1.0`, expected u32"},
      {"action in lower case", with_member(bare, "action", "\"install\""),
       "unknown variant `install`, expected one of `Install`, `Update`, `Downgrade`, `Repair`, `Uninstall`"},
      {"action as an object", with_member(bare, "action", "{\"Install\":null}"), "ok"},
      {"before element 256", with_member(bare, "before", "[0,256]"), "invalid value: integer `256`, expected u8"},
      {"a string", "\"header\"", "invalid type: string \"header\", expected struct Header"},
  };
  for (const auto& c : cases) {
    auto text = read_header_text(c.text);
    auto buffered = read_header_in_content(c.text);
    // The text reader names the place; buffered content has no position.
    const std::string text_result = header_result_text(text);
    // Compares only the beginning, because the text reader adds " at line ... column ..." after
    // the message.
    EXPECT_EQ(text_result.substr(0, c.result.size()), c.result) << c.name << ": " << text_result;
    if (c.result != "trailing characters") {
      EXPECT_EQ(header_result_text(buffered), c.result) << c.name;
    }
  }
  EXPECT_EQ(read_header_text(with_member(bare, "action", "\"Downgrade\""))->action, TransactionAction::Downgrade);
  // The position is the closing bracket, the last character of the array, where the count turns
  // out too small.
  EXPECT_EQ(read_header_text(array16).error().text(),
            "invalid length 16, expected struct Header with 17 elements at line 1 column " +
                std::to_string(array16.size()));
}

// Each check gets one passing header and then variants that differ in a single respect, so a
// refusal can be traced to that change.
TEST(Header, RecoveryEqualities) {
  const Header full = samples::full_header();
  const Header bare = samples::bare_header();
  EXPECT_TRUE(check_recovery_identity(full));
  // The plus sign turns each lambda into a plain function pointer; without it the list would hold
  // four different types and not compile. The ids tried have an upper-case letter, one character
  // too few, and a letter that is no hexadecimal digit.
  for (auto change : {+[](Header& h) { h.schema = 2; }, +[](Header& h) { h.id[0] = 'A'; },
                      +[](Header& h) { h.id.pop_back(); }, +[](Header& h) { h.id[3] = 'g'; }}) {
    Header h = full;
    change(h);
    EXPECT_EQ(check_recovery_identity(h).error().message(), kInvalidRecoveryIdentity);
  }

  const std::string text = serialize_header(full);
  // The proof has to carry the length and the SHA-256 of the header as serialized. One byte more
  // with the right digest is refused, and so is the full header's proof offered for the bare one.
  EXPECT_TRUE(check_pending_proof(full, Evidence{samples::identity(9), text.size(), sha256_hex(text)}));
  EXPECT_EQ(check_pending_proof(full, Evidence{samples::identity(9), text.size() + 1, sha256_hex(text)}).error().message(),
            kPendingProofUnbound);
  EXPECT_EQ(check_pending_proof(bare, Evidence{samples::identity(9), text.size(), sha256_hex(text)}).error().message(),
            kPendingProofUnbound);

  // Prior record against the records of `before`.
  const std::vector<inventory::RecordInput> with_app{*full.prior};
  EXPECT_TRUE(check_prior_record(full, with_app));
  EXPECT_TRUE(check_prior_record(bare, {}));
  // Prior and record must both be present and equal or both be absent, and the action must fit: no
  // install over a record, no update without one. The snapshot and its inventory identity also
  // come only as a pair.
  const struct {
    const char* name;
    Header header;
    std::vector<inventory::RecordInput> records;
  } refused[] = {
      {"record present, prior absent", bare, with_app},
      {"record absent, prior present", full, {}},
      {"install over a record", [&] { Header h = full; h.action = TransactionAction::Install; return h; }(), with_app},
      {"update without a record", [&] { Header h = bare; h.action = TransactionAction::Update; return h; }(), {}},
      {"prior differs", [&] { Header h = full; h.prior->generation = "x"; return h; }(), with_app},
      {"snapshot without identity", [&] { Header h = full; h.inventory_id.reset(); return h; }(), with_app},
      {"identity without snapshot", [&] { Header h = bare; h.inventory_id = samples::identity(4); return h; }(), {}},
  };
  for (const auto& c : refused) EXPECT_EQ(check_prior_record(c.header, c.records).error().message(), kPriorDisagrees) << c.name;

  Header uninstall = full;
  uninstall.action = TransactionAction::Uninstall;
  EXPECT_EQ(check_uninstall_artifact(uninstall).error().message(), kUninstallWithArtifact);
  // Dropping the artifact is the only difference from the header just refused. For other actions,
  // as in the full header, an artifact is accepted.
  uninstall.artifact.reset();
  EXPECT_TRUE(check_uninstall_artifact(uninstall));
  EXPECT_TRUE(check_uninstall_artifact(full));
}

// Keeps a handle to C:\state for the probe, while host names the same folder for planting files
// and links from outside.
struct Marker : platform::test::MachineFixture {
  std::filesystem::path host = machine.drive_c() / "state";
  platform::FileHandle dir;

  void SetUp() override {
    std::filesystem::create_directories(host);
    platform::OpenOptions o;
    o.directory = true;
    dir = std::move(platform::open_path(machine, "C:\\state", o).value());
  }
};

TEST_F(Marker, ProbeReadsThePublishedMarker) {
  // A folder without a marker is an ordinary answer, an empty optional, and not an error.
  EXPECT_EQ(probe_pending_marker(dir).value(), std::nullopt);
  const Header header = samples::full_header();
  const std::string text = serialize_header(header);
  // Published from its stage by a hard link: two links are allowed, three are not.
  orvane::test::write_file(host / (".orvane-pending-" + header.id), text);
  std::filesystem::create_hard_link(host / (".orvane-pending-" + header.id), host / kPendingMarkerName);
  auto probed = probe_pending_marker(dir);
  ASSERT_TRUE(probed) << probed.error();
  EXPECT_EQ(*probed, header);
  std::filesystem::create_hard_link(host / kPendingMarkerName, host / "third");
  EXPECT_EQ(probe_pending_marker(dir).error().message(), kNotRegularFile);
  // Brings the count back to two links, so that the next refusal comes from the contents and not
  // from the extra link.
  std::filesystem::remove(host / "third");
  orvane::test::write_file(host / kPendingMarkerName, text + "}");
  // The added brace is the first character after the complete header, hence one past the header's
  // length.
  EXPECT_EQ(probe_pending_marker(dir).error().message(), "trailing characters at line 1 column " + std::to_string(text.size() + 1));
}

// A link to the stage, then one to a folder (on Windows a symbolic link and a junction).
TEST_F(Marker, ALinkInTheMarkersPlaceIsRefused) {
  // The link's target is a readable header, so a probe that followed the link would succeed; the
  // error shows that it stopped at the link itself.
  const Header header = samples::full_header();
  orvane::test::write_file(host / (".orvane-pending-" + header.id), serialize_header(header));
  std::filesystem::create_directory(host / "folder");
  // Kept as functions and not as finished links, because both kinds take the marker's name and the
  // second can be made only after the first is gone.
  const std::function<orvane::test::LinkMade()> plant[] = {
      [&] { return orvane::test::make_file_link(host / kPendingMarkerName, host / (".orvane-pending-" + header.id)); },
      [&] { return orvane::test::make_folder_link(host / kPendingMarkerName, host / "folder"); },
  };
  for (const auto& make : plant) {
    const auto link = make();
    // Where the host cannot make a link, the test ends as skipped at that point, and kinds later
    // in the list are not tried.
    if (!link) GTEST_SKIP() << test::no_link_reason(link);
    EXPECT_EQ(probe_pending_marker(dir).error().message(),
              "The create operation stopped after reaching a symbolic link. (os error 681)");
    // Frees the marker's name for the next kind of link; if this fails, going on would test the
    // old one again.
    ASSERT_TRUE(platform::delete_path(machine, std::string("C:\\state\\") + std::string(kPendingMarkerName)));
  }
}

TEST(Header, NameMatchers) {
  // The last of seventeen fields, counted from zero.
  EXPECT_EQ(header_field_from_str("artifact").value(), 16u);
  const std::uint8_t bad[] = {'i', 0xff, 'd'};
  // The byte 0xff is not valid UTF-8 and appears in the message as the replacement character,
  // bytes ef bf bd. The literal is split before "d" because d is a hexadecimal digit and would
  // otherwise be read as part of the \xbd escape.
  EXPECT_TRUE(header_field_from_bytes(bad).error().message.starts_with("unknown field `i\xef\xbf\xbd" "d`, expected one of `schema`"));
  const std::uint8_t repair[] = {'R', 'e', 'p', 'a', 'i', 'r'};
  EXPECT_EQ(transaction_action_from_bytes(repair).value(), TransactionAction::Repair);
  EXPECT_FALSE(transaction_action_from_str("repair"));
}

}  // namespace
}  // namespace orvane::transaction

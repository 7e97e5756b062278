/*
 * Checks the JSON readers and writers of Identity and Evidence, the records that tie a file to its
 * volume, id, size and digest. Each reader exists twice, one working on text and one on content
 * buffered beforehand, and the tables run the same inputs through both to keep their verdicts and
 * messages equal. Further tests cover what belongs to text alone, which is the error position and
 * the nesting limit, and the lookup of field names.
 */
#include "native/transaction/evidence.h"

#include <gtest/gtest.h>

#include <functional>

#include "native/json/content.h"
#include "native/json/record.h"
#include "tests/native/transaction/transaction_test_texts.h"
#include "tests/support/test_support.h"

namespace orvane::transaction {
namespace {

using test::kEmptySha;

std::string identity_text(const Identity& identity) {
  std::string out;
  write_identity(out, identity);
  return out;
}

// Returns the message without its position, since buffered content has none and both readers share
// one expected string.
template <class Read>
std::string text_outcome(std::string_view in, Read read) {
  auto r = json::read_document(in, read);
  return r ? "ok" : r.error().message;
}

template <class Read>
std::string content_outcome(std::string_view in, Read read) {
  json::Reader reader(in);
  auto content = json::read_content(reader);
  // Text that cannot even be buffered gets its own outcome, so a malformed row is not mistaken for
  // a refusal by the record reader.
  if (!content) return "bad fixture";
  auto r = read(*content);
  return r ? "ok" : r.error().message;
}

TEST(EvidenceRecords, WriteTheFixtureBytesAndReadThemBack) {
  Evidence evidence{{UINT64_MAX, "0000000000000000000000000000002a"}, 0, std::string(kEmptySha)};
  std::string out;
  write_evidence(out, evidence);
  EXPECT_EQ(out, orvane::test::read_file(orvane::test::fixture_path("transaction/evidence.json")));
  EXPECT_EQ(json::read_document(out, read_evidence).value(), evidence);

  const Identity identity{0, "00000000000000010000000000000002"};
  EXPECT_EQ(identity_text(identity), orvane::test::read_file(orvane::test::fixture_path("transaction/identity.json")));

  // The platform's id is written high half first, zero-padded to 32 digits.
  platform::FileIdentity platform_id{7, 0, 0x2a};
  // The high half 0 gives sixteen zeros and the low half 0x2a gives 000000000000002a, which makes
  // the 32 digits.
  EXPECT_EQ(identity_of(platform_id), (Identity{7, "0000000000000000000000000000002a"}));
}

TEST(EvidenceRecords, ReadersAcceptBothFormsAndRefuseEveryOtherShape) {
  struct Case {
    std::string in;
    std::string identity;  // outcome of the text reader; the buffered reader agrees
  };
  // A number passes as u64 only when written as an integer in range. 1e2 is whole in value but
  // reads as floating point 100.0, and 18446744073709551616, one past UINT64_MAX, turns into
  // floating point too.
  const std::vector<Case> cases{
      {R"({"file":"ab","volume":3})", "ok"},
      {R"([3,"ab"])", "ok"},
      {R"( { "volume" : 3 , "file" : "AB" } )", "ok"},  // digits are not inspected
      {R"({"volume":3})", "missing field `file`"},
      {R"({"volume":3,"volume":4,"file":"x"})", "duplicate field `volume`"},
      {R"({"volume":3,"file":"x","extra":1})", "unknown field `extra`, expected `volume` or `file`"},
      {R"([3])", "invalid length 1, expected struct Identity with 2 elements"},
      {R"(7)", "invalid type: integer `7`, expected struct Identity"},
      {R"({"volume":-1,"file":"x"})", "invalid value: integer `-1`, expected u64"},
      {R"({"volume":1.0,"file":"x"})", "invalid type: floating point `1.0`, expected u64"},
      {R"({"volume":1e2,"file":"x"})", "invalid type: floating point `100.0`, expected u64"},
      {R"({"volume":18446744073709551616,"file":"x"})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {R"({"volume":1,"file":5})", "invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_outcome(c.in, read_identity), c.identity) << c.in;
    EXPECT_EQ(content_outcome(c.in, read_identity_content), c.identity) << c.in;
  }
  // Three elements are refused in both contexts.
  EXPECT_NE(text_outcome(R"([3,"ab",1])", read_identity), "ok");
  // Only the refusal is compared here, so the wording may differ between the two readers.
  EXPECT_NE(content_outcome(R"([3,"ab",1])", read_identity_content), "ok");

  // The identity member of Case holds the outcome for the whole Evidence in these rows. Object and
  // array forms may be mixed between the levels, and a fault in the inner identity comes out with
  // its message unchanged.
  const std::vector<Case> evidence_cases{
      {R"({"sha256":"AB","bytes":0,"identity":[1,"f"]})", "ok"},
      {R"([{"volume":1,"file":"f"},0,"s"])", "ok"},
      {R"([{"volume":1,"file":"f"},0])", "invalid length 2, expected struct Evidence with 3 elements"},
      {R"({"identity":{"volume":1,"file":"f"},"bytes":-5,"sha256":"s"})", "invalid value: integer `-5`, expected u64"},
      {R"({"identity":{"volume":1,"file":"f"},"bytes":0.5,"sha256":"s"})",
       "invalid type: floating point `0.5`, expected u64"},
      {R"({"identity":{"volume":1},"bytes":0,"sha256":"s"})", "missing field `file`"},
      {R"({"identity":{"volume":1,"file":"f"},"bytes":0,"sha256":"s","size":0})",
       "unknown field `size`, expected one of `identity`, `bytes`, `sha256`"},
  };
  for (const auto& c : evidence_cases) {
    EXPECT_EQ(text_outcome(c.in, read_evidence), c.identity) << c.in;
    EXPECT_EQ(content_outcome(c.in, read_evidence_content), c.identity) << c.in;
  }
}

TEST(EvidenceRecords, TextErrorsCarryTheirPositionAndRecordsCountAgainstNesting) {
  auto r = json::read_document(R"({"volume":3})", read_identity);
  ASSERT_FALSE(r);
  // Column 12 is the closing brace, where the reader first knows that file will not come.
  EXPECT_EQ(r.error().text(), "missing field `file` at line 1 column 12");

  // The record's own brace counts one level: at the 128th it fails.
  auto nested = [](std::size_t arrays) {
    std::string text(arrays, '[');
    text += R"({"volume":1,"file":"f"})";
    text += std::string(arrays, ']');
    json::Reader reader(text);
    // The lambda calls itself for each inner array, so it needs a declared type and a capture by
    // reference; an auto variable could not be named in its own initializer.
    std::function<json::Result<void>(json::Reader&)> element = [&](json::Reader& r) -> json::Result<void> {
      if (r.peek_ws() != '[') {
        auto id = read_identity(r);
        if (!id) return json::fail(id.error());
        return {};
      }
      return json::read_list(r, element, [](std::size_t) {});
    };
    return element(reader).has_value();
  };
  // 126 arrays and the record make 127 levels, which still pass; one more array puts the record's
  // brace at level 128.
  EXPECT_TRUE(nested(126));
  EXPECT_FALSE(nested(127));
}

TEST(EvidenceRecords, FieldNamesAreRecognisedExactly) {
  // Fields are numbered from zero in declared order: volume 0, file 1; identity 0, bytes 1, sha256
  // 2.
  EXPECT_EQ(identity_field("file").value(), 1u);
  EXPECT_EQ(evidence_field("sha256").value(), 2u);
  EXPECT_EQ(evidence_field("Bytes").error().message,
            "unknown field `Bytes`, expected one of `identity`, `bytes`, `sha256`");
}

}  // namespace
}  // namespace orvane::transaction

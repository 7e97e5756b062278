// The store's error sentences and the mapping of bounded-reader faults onto them.

#include <gtest/gtest.h>

#include <string>

#include "native/inventory/inventory_error.h"

namespace orvane::inventory {
namespace {

// Pins the wording of the store's errors and the conversions that produce them. One table builds
// errors directly and compares whole rendered sentences, so changing a word, a quote or a full
// stop in the renderer shows up here. The later tests start one step earlier, from a platform
// error, a JSON error or real input given to the bounded reader, and follow it through the
// conversion to a kind, a text or the final sentence.
TEST(InventoryError, EveryFormRendersItsSentence) {
  const std::pair<InventoryError, std::string> cases[] = {
      {InventoryError::read_failed("Access is denied. (os error 5)", 5),
       "Cannot read owned inventory: Access is denied. (os error 5). Keep the existing installation and retry."},
      {InventoryError::invalid_json("EOF while parsing a value at line 1 column 0"),
       "Owned inventory is invalid JSON: EOF while parsing a value at line 1 column 0. Preserve it for recovery; do "
       "not treat it as empty."},
      {InventoryError::duplicate_field("records"),
       "Owned inventory repeats JSON field \"records\". Preserve it for recovery."},
      {InventoryError::duplicate_field("a\"b\\c\td"),
       "Owned inventory repeats JSON field \"a\\\"b\\\\c\\td\". Preserve it for recovery."},
      {InventoryError::duplicate_field(""), "Owned inventory repeats JSON field \"\". Preserve it for recovery."},
      {InventoryError::duplicate_field(std::string("\r\n\0\x01\x7f", 5)),
       "Owned inventory repeats JSON field \"\\r\\n\\0\\u{1}\\u{7f}\". Preserve it for recovery."},
      {InventoryError::unsupported_schema(0),
       "Owned inventory schema 0 is unsupported. Use a compatible manager; do not replace it."},
      {InventoryError::unsupported_schema(UINT64_MAX),
       "Owned inventory schema 18446744073709551615 is unsupported. Use a compatible manager; do not replace it."},
      {InventoryError::invalid_record(reasons::kMissingSchemaVersion),
       "Owned inventory is invalid: missing integer schema_version. Preserve it for recovery."},
      {InventoryError::invalid_path(reasons::kReservedDeviceName),
       "Owned inventory is invalid: reserved Windows device name. Preserve it for recovery."},
      {InventoryError::limit_exceeded(labels::kJsonDepth),
       "Owned inventory exceeds the supported JSON depth limit. Use a compatible manager; do not truncate it."},
      {InventoryError::unsupported_entry_type(),
       "This inventory entry/link type is unsupported for its package. Preserve the installation."},
      {InventoryError::not_regular_file(),
       "Owned inventory must be a regular non-link file. Check its location before retrying."},
      {InventoryError::changed_while_reading(),
       "Owned inventory changed while being read. Retry under coordinator exclusion."},
  };
  for (const auto& [error, want] : cases) EXPECT_EQ(inventory_error_text(error), want);
  // The two kinds share one sentence, so the rendered text cannot tell a bad record from a bad
  // path; code that needs the difference must look at kind.
  EXPECT_EQ(inventory_error_text(InventoryError::invalid_record("x")),
            inventory_error_text(InventoryError::invalid_path("x")));
}

TEST(InventoryError, Constructors) {
  // The code 5 ends up in two places: as a number in io_kind and as the "(os error 5)" suffix of
  // the text.
  const auto io = inventory_io_error(platform::Error{5, "Access is denied."});
  EXPECT_EQ(io.kind, InventoryError::Kind::ReadFailed);
  EXPECT_EQ(io.io_kind, 5u);
  EXPECT_EQ(io.text, "Access is denied. (os error 5)");
  // A parse error carries its position into the text, while the custom error on the next line has
  // none and gains no suffix.
  EXPECT_EQ(inventory_json_error(json::Error{"trailing characters", 3, 7}).text, "trailing characters at line 3 column 7");
  EXPECT_EQ(inventory_json_error(json::custom_error("missing field `records`")).text, "missing field `records`");
  EXPECT_EQ(inventory_error_text(malformed_escape_error()),
            "Owned inventory is invalid JSON: malformed JSON string escape. Preserve it for recovery; do not treat it "
            "as empty.");
}

TEST(InventoryError, BoundedFaultsBecomeStoreErrors) {
  // Runs the whole chain of read, convert and render. Accepted input gives "ok", which matches no
  // expected sentence, so a fault that goes unnoticed fails the comparison.
  auto from = [](std::string_view text) {
    auto v = json::read_bounded_json(text);
    return v ? std::string("ok") : inventory_error_text(inventory_error_from(v.error()));
  };
  EXPECT_EQ(from(""), "Owned inventory is invalid JSON: EOF while parsing a value at line 1 column 0. Preserve it for "
                      "recovery; do not treat it as empty.");
  EXPECT_EQ(from(R"({"records":[],"records":[]})"),
            "Owned inventory repeats JSON field \"records\". Preserve it for recovery.");
  // The brackets balance, so nesting 34 deep is the sole reason for refusal.
  EXPECT_EQ(from(std::string(34, '[') + std::string(34, ']')),
            "Owned inventory exceeds the supported JSON depth limit. Use a compatible manager; do not truncate it.");
  EXPECT_EQ(from("[\"\\q\"]"), inventory_error_text(malformed_escape_error()));
  // Here the brackets are never closed. The depth limit must still be what is reported, which
  // shows it is applied on the way down, before the end of input is reached.
  const auto deep = json::read_bounded_json(std::string(34, '['));
  ASSERT_FALSE(deep.has_value());
  const auto limit = inventory_error_from(deep.error());
  EXPECT_EQ(limit.kind, InventoryError::Kind::LimitExceeded);
  EXPECT_EQ(limit.reason, labels::kJsonDepth);
}

}  // namespace
}  // namespace orvane::inventory

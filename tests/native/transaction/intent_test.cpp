/*
 * Checks how an intent is read from JSON and written back, and which intents are accepted as
 * belonging to a given state directory and account. Reading goes two ways, straight from the text
 * or through a buffered content tree, and the tests hold both to the same results and messages.
 * Fixture files fix the exact bytes, and the refusal cases are made by editing those bytes. The
 * ownership tests start from a full sample and change one part at a time.
 */
#include "native/transaction/intent.h"

#include <gtest/gtest.h>

#include "native/json/writer.h"
#include "tests/native/transaction/transaction_samples.h"

namespace orvane::transaction {
namespace {

// Gives the message without its line and column, so that one expected string serves both ways of
// reading; the place is checked separately for the text reader.
std::string intent_result_text(const json::Result<Intent>& r) { return r ? std::string("ok") : r.error().message; }

// Parses the whole text into a content tree first and decodes the intent from that tree, so a
// syntax error is returned before any intent member is looked at.
json::Result<Intent> read_intent_in_content(std::string_view text) {
  json::Reader reader(text);
  auto content = json::read_content(reader);
  if (!content) return json::fail(content.error());
  return read_intent_content(*content);
}

// Writes each member's value back as JSON text, in the order of the object, which gives the
// elements for the array form. The text must be a valid JSON object.
std::vector<std::string> member_values(const std::string& text) {
  json::Reader reader(text);
  auto content = json::read_content(reader).value();
  std::vector<std::string> values;
  for (auto& member : *content.as_object()) {
    values.emplace_back();
    json::write_content(values.back(), member.value);
  }
  return values;
}

// Uses the first n values, so n must not exceed their count; with n = 2 the result is "[a,b]".
std::string array_of(const std::vector<std::string>& values, std::size_t n) {
  std::string out = "[";
  for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + values[i];
  return out + "]";
}

// Changes the first occurrence only. If the text is not found, the expectation fails and replace
// then throws for a position past the end, so a stale edit cannot pass unnoticed.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

TEST(Intent, FixturesReadAndWriteBackByteForByte) {
  for (const auto& [file, intent] : {std::pair{"intent_full.json", samples::full_intent()},
                                     std::pair{"intent_bare.json", samples::bare_intent()}}) {
    const std::string text = samples::fixture(file);
    EXPECT_EQ(serialize_intent(intent), text) << file;
    auto pointer = read_intent_text(text);
    ASSERT_TRUE(pointer) << pointer.error().text();
    EXPECT_EQ(*pointer, intent);
    EXPECT_EQ(serialize_intent(*pointer), text);
    auto buffered = read_intent_in_content(text);
    ASSERT_TRUE(buffered) << buffered.error().text();
    EXPECT_EQ(*buffered, intent);
  }
  // Optional members without a value are written as null rather than left out.
  EXPECT_TRUE(samples::fixture("intent_bare.json")
                  .ends_with(R"("prior":null,"before":null,"before_id":null,"backup":null,"before_executable":null})"));
  // An empty before is a value of its own: it must come back as empty bytes and not turn into the
  // null of an absent one.
  Intent empty_before = samples::bare_intent();
  empty_before.before = Bytes{};
  EXPECT_EQ(read_intent_text(serialize_intent(empty_before))->before, Bytes{});
}

TEST(Intent, ReadersAcceptTheDeclaredShapesOnly) {
  const std::string bare = samples::fixture("intent_bare.json");
  const std::vector<std::string> values = member_values(samples::fixture("intent_full.json"));
  // Cutting at "prior" drops the last five members, which the object form allows. The array form
  // has no such freedom: 13 elements fail even though the one left out, before_executable, is
  // optional in an object.
  const struct {
    const char* name;
    std::string text;
    std::string result;
  } cases[] = {
      {"optional members left out", bare.substr(0, bare.find(",\"prior\"")) + "}", "ok"},
      {"array of fourteen", array_of(values, 14), "ok"},
      {"array of thirteen", array_of(values, 13), "invalid length 13, expected struct Intent with 14 elements"},
      {"no canonical destination", replaced(bare, R"("canonical_destination":"\\\\?\\C:\\Program Files\\Tonquin",)", ""),
       "missing field `canonical_destination`"},
      {"a member twice", replaced(bare, R"("prior":null)", R"("prior":null,"prior":null)"), "duplicate field `prior`"},
      {"a name in other case", replaced(bare, R"("prior":null)", R"("Prior":null)"),
       "unknown field `Prior`, expected one of `id`, `actor`, `state`, `state_id`, `destination`, "
       "`canonical_destination`, `recipe`, `action`, `artifact`, `prior`, `before`, `before_id`, `backup`, "
       "`before_executable`"},
      {"action in lower case", replaced(bare, R"("action":"Install")", R"("action":"install")"),
       "unknown variant `install`, expected one of `Install`, `Update`, `Repair`, `Uninstall`"},
      {"no downgrade action", replaced(bare, R"("action":"Install")", R"("action":"Downgrade")"),
       "unknown variant `Downgrade`, expected one of `Install`, `Update`, `Repair`, `Uninstall`"},
      {"action as an object", replaced(bare, R"("action":"Install")", R"("action":{"Uninstall":null})"), "ok"},
      {"before element 256", replaced(bare, R"("before":null)", R"("before":[256])"),
       "invalid value: integer `256`, expected u8"},
      {"an evidence with an extra member", replaced(bare, R"("backup":null)", R"("backup":{"identity":[1,"a"],"bytes":1,"sha256":"","x":1})"),
       "unknown field `x`, expected one of `identity`, `bytes`, `sha256`"},
      {"null", "null", "invalid type: null, expected struct Intent"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(intent_result_text(read_intent_text(c.text)), c.result) << c.name;
    EXPECT_EQ(intent_result_text(read_intent_in_content(c.text)), c.result) << c.name << " (buffered)";
  }
  // The place is the closing bracket, where the reader learns that the fourteenth element is not
  // there, so the column equals the length of the text.
  EXPECT_EQ(read_intent_text(array_of(values, 13)).error().text(),
            "invalid length 13, expected struct Intent with 14 elements at line 1 column " +
                std::to_string(array_of(values, 13).size()));
  // An action may also be an object whose one name is the variant and whose value is null.
  EXPECT_EQ(read_intent_text(replaced(bare, R"("action":"Install")", R"("action":{"Uninstall":null})"))->action,
            OperationKind::Uninstall);
}

TEST(Intent, UnknownRecipeMembersAreDroppedSoPointerAndJournalCompareOnRewrites) {
  const std::string pointer = samples::fixture("intent_full.json");
  // Puts a nested unknown member in front of "component". It is skipped whole, unlike an unknown
  // member of the intent itself, which is refused.
  const std::string widened = replaced(pointer, R"("component":)", R"("vendor":{"deep":[1,[2]]},"component":)");
  auto read = read_intent_text(widened);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(serialize_intent(*read), pointer);
  EXPECT_EQ(*read_intent_in_content(widened), *read);
}

TEST(Intent, PointerBelongsToThisStateDirectoryAndAccount) {
  const Intent pointer = samples::full_intent();
  EXPECT_TRUE(check_pointer_owner(pointer, pointer.state, pointer.state_id, pointer.actor));
  // The id's hex digits are accepted in upper case as well.
  Intent upper = pointer;
  for (char& c : upper.id) c = static_cast<char>(toupper(c));
  EXPECT_TRUE(check_pointer_owner(upper, pointer.state, pointer.state_id, pointer.actor));
  // Each row differs from the pointer in one part only. The "not hex" id keeps its 32 characters,
  // so the letter g alone is at fault, and each refusal gives the same message.
  const struct {
    const char* name;
    std::string id;
    std::string state;
    Identity state_id;
    inventory::PrincipalInput actor;
  } refused[] = {
      {"31 digits", pointer.id.substr(1), pointer.state, pointer.state_id, pointer.actor},
      {"33 digits", pointer.id + "0", pointer.state, pointer.state_id, pointer.actor},
      {"not hex", "g" + pointer.id.substr(1), pointer.state, pointer.state_id, pointer.actor},
      {"other state path", pointer.id, pointer.state + "2", pointer.state_id, pointer.actor},
      {"other state identity", pointer.id, pointer.state, samples::identity(99), pointer.actor},
      {"other account", pointer.id, pointer.state, pointer.state_id, inventory::PrincipalInput::windows_sid("S-1-5-21-0-0-0-2001")},
  };
  for (const auto& c : refused) {
    Intent p = pointer;
    p.id = c.id;
    EXPECT_EQ(check_pointer_owner(p, c.state, c.state_id, c.actor).error().message(), kPointerNotOurs) << c.name;
  }

  // The queue's own unlaunched item compares the pointer's raw bytes.
  const std::string bytes = serialize_intent(pointer);
  EXPECT_TRUE(check_unlaunched_pointer(bytes, pointer, pointer.actor, pointer.state_id));
  // One trailing space is enough for a refusal, because the bytes are compared and not the intent
  // they decode to.
  EXPECT_EQ(check_unlaunched_pointer(bytes + " ", pointer, pointer.actor, pointer.state_id).error().message(), kUnlaunchedMarkerNotOurs);
  EXPECT_EQ(check_unlaunched_pointer(bytes, pointer, inventory::PrincipalInput::unix_uid(1), pointer.state_id).error().message(),
            kUnlaunchedMarkerNotOurs);
  EXPECT_EQ(check_unlaunched_pointer(bytes, pointer, pointer.actor, samples::identity(98)).error().message(), kUnlaunchedMarkerNotOurs);
  EXPECT_TRUE(check_msi_journal_id(upper.id));
  EXPECT_EQ(check_msi_journal_id(pointer.id.substr(1)).error().message(), kInvalidJournalId);
}

TEST(Intent, NameMatchers) {
  // The number is the member's position counted from zero, so the last of the fourteen is 13.
  EXPECT_EQ(intent_field_from_str("before_executable").value(), 13u);
  // The bytes carry no terminating zero; the matcher goes by the length of the array.
  const std::uint8_t repair[] = {'R', 'e', 'p', 'a', 'i', 'r'};
  EXPECT_EQ(operation_kind_from_bytes(repair).value(), OperationKind::Repair);
  EXPECT_FALSE(operation_kind_from_str("Downgrade"));
  json::Reader reader("null");
  EXPECT_EQ(read_optional_ownership(reader).value(), std::nullopt);
}

}  // namespace
}  // namespace orvane::transaction

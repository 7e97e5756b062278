/*
 * Tests the ownership receipt as JSON text, as a file in a directory and as the reference that
 * later checks compare against. Sample values from the support code are written out and read back,
 * both straight from the text and through a buffered content tree, and the two ways must agree on
 * results and error messages. The file tests put a receipt on the fixture's drive through the host
 * path and read it back through a directory handle opened on the same folder. The last test needs
 * no files and changes one value at a time to see which differences are refused.
 */
#include "native/transaction/receipt.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/native/transaction/transaction_samples.h"
#include "tests/platform/platform_test_support.h"

namespace orvane::transaction {
namespace {

namespace fs = std::filesystem;

// Takes the bare message without a position, so one expected string serves both the direct and the
// buffered read.
template <class T>
std::string receipt_result_text(const json::Result<T>& r) {
  return r ? std::string("ok") : r.error().message;
}

json::Result<Recipe> recipe_text(std::string_view text) {
  return json::read_document(text, [](json::Reader& r) { return read_recipe(r); });
}
// Parses the whole value into a content tree first and decodes the recipe from that; a syntax
// error from the first step is passed on unchanged.
json::Result<Recipe> recipe_content(std::string_view text) {
  json::Reader reader(text);
  auto content = json::read_content(reader);
  if (!content) return json::fail(content.error());
  return read_recipe_content(*content);
}
json::Result<Ownership> ownership_content(std::string_view text) {
  json::Reader reader(text);
  auto content = json::read_content(reader);
  if (!content) return json::fail(content.error());
  return read_ownership_content(*content);
}

// write_recipe adds a "recipe" member to an open object, so the text comes out wrapped. The
// wrapper is 10 characters in front and one closing brace behind, hence the length of size minus
// 11.
std::string recipe_object(const Recipe& recipe) {
  std::string out;
  json::ObjectWriter holder(out);
  write_recipe(holder, recipe);
  holder.finish();
  return out.substr(std::string_view(R"({"recipe":)").size(), out.size() - 11);
}

// The stored fixture pins the format itself: a writer and a reader that drifted together would
// still round-trip, but would no longer match these bytes.
TEST(Receipt, FixtureReadsAndWritesBackByteForByte) {
  const std::string text = samples::fixture("receipt.json");
  EXPECT_EQ(serialize_ownership(samples::ownership()), text);
  auto read = read_ownership_text(text);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(*read, samples::ownership());
  EXPECT_EQ(serialize_ownership(*read), text);
  EXPECT_EQ(*ownership_content(text), samples::ownership());
}

TEST(Receipt, RecipeSkipsUnknownMembersAndNothingElseDoes) {
  const std::string recipe = recipe_object(samples::recipe());
  EXPECT_EQ(recipe, R"({"product":"{6F1D2C3B-AAAA-4BBB-8CCC-0123456789AB}","upgrade":"{0E1F2A3B-4C5D-4E6F-8A9B-ABCDEF012345}","version":"2.0.0.1","executable":"Tonquin.exe","executable_bytes":18446744073709551615,"component":"{11111111-2222-4333-8444-555555555555}"})");
  // Cut just before the size, this keeps the object open after four members, so that a case can
  // append its own size and component and close it.
  const std::string head = recipe.substr(0, recipe.find(R"(,"executable_bytes")"));
  const std::string values =
      R"(["{A}","{B}","1.0","a.exe",0,"{C}")";
  // The size is an unsigned 64-bit number: 18446744073709551615 (2^64 - 1) still fits, while -1 is
  // refused, and so is 1.0 although its value is whole. An array gives the fields by position and
  // needs all six.
  const struct {
    const char* name;
    std::string text;
    std::string result;
  } cases[] = {
      {"an extra member", R"({"extra":{"any":[1,2]},)" + recipe.substr(1), "ok"},
      {"no component", head + R"(,"executable_bytes":0})", "missing field `component`"},
      {"product twice", R"({"product":"{A}",)" + recipe.substr(1), "duplicate field `product`"},
      {"largest size", head + R"(,"executable_bytes":18446744073709551615,"component":""})", "ok"},
      {"negative size", head + R"(,"executable_bytes":-1,"component":""})", "invalid value: integer `-1`, expected u64"},
      {"fractional size", head + R"(,"executable_bytes":1.0,"component":""})",
       "invalid type: floating point `1.0`, expected u64"},
      {"array of six", values + "]", "ok"},
      {"array of five", R"(["{A}","{B}","1.0","a.exe",0])", "invalid length 5, expected struct Recipe with 6 elements"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(receipt_result_text(recipe_text(c.text)), c.result) << c.name;
    EXPECT_EQ(receipt_result_text(recipe_content(c.text)), c.result) << c.name << " (buffered)";
  }
  // The extra member is gone when the recipe is written again.
  EXPECT_EQ(recipe_object(*recipe_text(cases[0].text)), recipe);
  // An unknown recipe name maps to a marker for skipping, whereas the receipt's lookup below
  // returns a result that can fail. Positions count from zero, so the sixth field is 5.
  EXPECT_EQ(recipe_field_from_str("vendor"), kRecipeIgnoredField);
  EXPECT_EQ(recipe_field_from_str("component"), 5u);

  const std::string receipt = samples::fixture("receipt.json");
  // The member values in document order, each turned back into JSON text, to build the array form
  // of the receipt from the same data.
  std::vector<std::string> members;
  {
    json::Reader reader(receipt);
    auto content = json::read_content(reader).value();
    for (auto& m : *content.as_object()) {
      members.emplace_back();
      json::write_content(members.back(), m.value);
    }
  }
  const std::string five = "[" + members[0] + "," + members[1] + "," + members[2] + "," + members[3] + "," + members[4] + "]";
  const std::string four = "[" + members[0] + "," + members[1] + "," + members[2] + "," + members[3] + "]";
  // The receipt is strict where the recipe is lenient: an extra member is an error. The cut for
  // the missing executable searches as far as "identity" because the recipe inside has an
  // "executable" member too, and it comes first.
  const struct {
    const char* name;
    std::string text;
    std::string result;
  } receipts[] = {
      {"an extra member", receipt.substr(0, receipt.size() - 1) + R"(,"note":1})",
       "unknown field `note`, expected one of `actor`, `record`, `recipe`, `root`, `executable`"},
      {"no executable", receipt.substr(0, receipt.find(R"(,"executable":{"identity")")) + "}", "missing field `executable`"},
      {"array of five", five, "ok"},
      {"array of four", four, "invalid length 4, expected struct Ownership with 5 elements"},
  };
  for (const auto& c : receipts) {
    EXPECT_EQ(receipt_result_text(read_ownership_text(c.text)), c.result) << c.name;
    EXPECT_EQ(receipt_result_text(ownership_content(c.text)), c.result) << c.name << " (buffered)";
  }
  EXPECT_EQ(ownership_field_from_str("root").value(), 3u);
}

// host and C:\state are the same folder seen from two sides. The name is built from the receipt's
// generation, so receipt has to be declared before it.
struct ReceiptFiles : platform::test::MachineFixture {
  fs::path host = machine.drive_c() / "state";
  platform::FileHandle dir;
  Ownership receipt = samples::ownership();
  std::string name = ".orvane-ai-owned-" + receipt.record.generation + ".json";

  void SetUp() override {
    fs::create_directories(host);
    platform::OpenOptions o;
    o.directory = true;
    dir = std::move(platform::open_path(machine, "C:\\state", o).value());
  }
  Result<Ownership> read() { return read_receipt_at(dir, receipt.record, receipt.actor); }
};

TEST_F(ReceiptFiles, ReadingChecksNameFileRecordAndAccount) {
  EXPECT_EQ(receipt_file_name(receipt.record.generation).value(), name);
  // Upper case is accepted and kept as given. One character less is refused, and so is a leading g
  // at the full length.
  std::string upper = receipt.record.generation;
  for (char& c : upper) c = static_cast<char>(toupper(c));
  EXPECT_EQ(receipt_file_name(upper).value(), ".orvane-ai-owned-" + upper + ".json");
  EXPECT_EQ(receipt_file_name(upper.substr(1)).error().message(), kInvalidGeneration);
  EXPECT_EQ(receipt_file_name("g" + upper.substr(1)).error().message(), kInvalidGeneration);

  EXPECT_EQ(read().error().message(), "The system cannot find the file specified. (os error 2)");
  const std::string text = serialize_ownership(receipt);
  orvane::test::write_file(host / name, text + "\n");
  auto ok = read();
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(*ok, receipt);
  // A final newline passed above, but other text after the value does not. The column counts from
  // one: after 100 bytes of receipt the x is at column 101.
  orvane::test::write_file(host / name, text + "x");
  EXPECT_EQ(read().error().message(), "trailing characters at line 1 column " + std::to_string(text.size() + 1));

  // The good text goes back first, so the refusals that follow come from the expected record or
  // account and not from the file. The changed record keeps its generation and therefore still
  // leads to the same file name.
  orvane::test::write_file(host / name, text);
  inventory::RecordInput other = receipt.record;
  other.app_id = "other";
  EXPECT_EQ(read_receipt_at(dir, other, receipt.actor).error().message(), kReceiptMismatch);
  EXPECT_EQ(read_receipt_at(dir, receipt.record, inventory::PrincipalInput::windows_sid("S-1-5-21-0-0-0-1")).error().message(),
            kReceiptMismatch);
  // A second hard link is enough for refusal, though the content is unchanged. The link stays in
  // place, so a read added after this one would fail as well.
  fs::create_hard_link(host / name, host / "copy");
  EXPECT_EQ(read().error().message(), kNotRegularFile);
}

TEST(Receipt, CommitAndRunEqualities) {
  const Ownership receipt = samples::ownership();
  const std::string text = serialize_ownership(receipt);
  EXPECT_TRUE(check_existing_receipt(text, receipt));
  std::string changed = text;
  // Flips one bit and keeps the length, so a comparison of sizes would not notice it.
  changed[changed.size() - 3] ^= 1;
  EXPECT_EQ(check_existing_receipt(changed, receipt).error().message(), kReceiptChanged);

  EXPECT_TRUE(check_receipt_for_run(receipt, receipt.actor, receipt.root));
  // Account and root still match here; the user scope in the record is what gets refused, under
  // the same message as a changed account or root.
  Ownership user_scope = receipt;
  user_scope.record.scope = inventory::ScopeInput::user(receipt.actor);
  EXPECT_EQ(check_receipt_for_run(user_scope, receipt.actor, receipt.root).error().message(), kOwnedAccountOrRootChanged);
  EXPECT_EQ(check_receipt_for_run(receipt, inventory::PrincipalInput::unix_uid(0), receipt.root).error().message(),
            kOwnedAccountOrRootChanged);
  EXPECT_EQ(check_receipt_for_run(receipt, receipt.actor, samples::identity(77)).error().message(), kOwnedAccountOrRootChanged);

  EXPECT_TRUE(check_repair_recipe(receipt.recipe, receipt.recipe));
  // Differs in the version alone, which is enough to refuse the repair.
  Recipe other = receipt.recipe;
  other.version = "2.0.0.2";
  EXPECT_EQ(check_repair_recipe(other, receipt.recipe).error().message(), kRepairRecipeDiffers);
}

}  // namespace
}  // namespace orvane::transaction

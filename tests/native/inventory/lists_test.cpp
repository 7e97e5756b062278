// The record's two lists: integrations (tagged elements) and preserved data paths.

#include <gtest/gtest.h>

#include "native/inventory/data_path.h"
#include "native/inventory/integration.h"
#include "tests/support/inventory/contexts.h"

namespace orvane::inventory {
namespace {

using fixtures::check_contexts;
using fixtures::ContextCase;
using fixtures::read_in_content;
using fixtures::read_in_tree;
using fixtures::read_text;

// Checks the readers of both lists against three sources: JSON text read directly, buffered
// content and a parsed tree. Accepted inputs go through expect_value, which wants an equal value
// from each source, and refused ones go through check_contexts, which holds one expected outcome
// per source. The sources agree on most inputs, and the cases with separate outcomes mark where
// they part, mainly on repeated keys, index tags, surplus elements and the form of a purpose.
auto integrations = [](auto& src) { return read_integrations(src); };
// A generic lambda, so that one name can be handed to all three helpers and the overload is picked
// by the source type each helper passes in.
auto data = [](auto& src) { return read_preserved_data(src); };

// For inputs whose outcome does not depend on the source. The outcomes stand in the order text,
// content, tree, and "ok" means the input is accepted.
ContextCase same_context(std::string in, std::string message) { return {std::move(in), message, message, message}; }

// Reads the same input once from each source and compares each result with want. A failed ASSERT
// leaves this helper but not the calling test, so the remaining sources are skipped for that input
// while the caller's loop goes on to its next one.
template <class T, class F>
void expect_value(const std::string& in, const T& want, F read) {
  auto t = read_text(in, read);
  ASSERT_TRUE(t) << in << ": " << t.error().text();
  EXPECT_EQ(*t, want) << in;
  auto c = read_in_content(in, read);
  ASSERT_TRUE(c) << in << ": " << c.error().text();
  EXPECT_EQ(*c, want) << in;
  auto v = read_in_tree(in, read);
  ASSERT_TRUE(v) << in << ": " << v.error().text();
  EXPECT_EQ(*v, want) << in;
}

TEST(Integrations, AcceptedFormsReadAlike) {
  // The four inputs below give this one value. They cover the tag written first, the tag written
  // last, the positional form with the tag as first element, and a purpose written as a single-key
  // map holding null. With the tag last, the members have to be kept until the kind is known.
  const std::vector<IntegrationInput> file = {{FileIntegration{"p", "d", 5, IntegrationPurpose::Launcher}}};
  for (const std::string in : {R"([{"kind":"File","path":"p","sha256":"d","size":5,"purpose":"Launcher"}])",
                               R"([{"path":"p","sha256":"d","size":5,"purpose":"Launcher","kind":"File"}])",
                               R"([["File","p","d",5,"Launcher"]])",
                               R"([{"kind":"File","path":"p","sha256":"d","size":5,"purpose":{"Launcher":null}}])"}) {
    expect_value(in, file, integrations);
  }
  const std::vector<IntegrationInput> reg = {{RegistrationIntegration{"n", "k", ScopeInput::machine(), "r"}}};
  for (const std::string in :
       {R"([{"kind":"Registration","namespace":"n","key":"k","scope":{"kind":"Machine"},"revision":"r"}])",
        R"([["Registration","n","k",{"kind":"Machine"},"r"]])",
        // The scope is read from buffered content, so its index tag works everywhere.
        R"([["Registration","n","k",{"kind":0},"r"]])"}) {
    expect_value(in, reg, integrations);
  }
  // Scope index 1 selects User, as index 0 selects Machine above. The principal nested inside
  // still uses its name as tag.
  const std::vector<IntegrationInput> user = {
      {RegistrationIntegration{"n", "k", ScopeInput::user(PrincipalInput::unix_uid(3)), "r"}}};
  expect_value(std::string(R"([["Registration","n","k",{"kind":1,"principal":{"kind":"UnixUid","value":3}},"r"]])"),
               user, integrations);
  // An empty list is a valid value, not a missing one.
  expect_value(std::string("[]"), std::vector<IntegrationInput>{}, integrations);
  // Duplicates are the store's to refuse.
  auto two = read_text(R"([["File","p","d",1,"Other"],["File","p","d",1,"Other"]])", integrations);
  // Must hold before two is dereferenced on the next line.
  ASSERT_TRUE(two);
  EXPECT_EQ(two->size(), 2u);
}

TEST(Integrations, Refusals) {
  const std::string purposes = "one of `Shortcut`, `DesktopEntry`, `Launcher`, `Other`";
  // Splices raw JSON into the purpose position, so a caller that wants a string has to bring its
  // own quotes, while {} or 3 go in as they are.
  auto file_with = [](std::string_view purpose) {
    return R"([{"kind":"File","path":"p","sha256":"d","size":5,"purpose":)" + std::string(purpose) + "}]";
  };
  // Index 1 stands for Registration, but for the outer kind just the buffered content takes an
  // index. Text and tree ask for a name, unlike the nested scope tag, which takes an index from
  // each source.
  const std::string reg_index = R"([{"kind":1,"namespace":"n","key":"k","scope":{"kind":"Machine"},"revision":"r"}])";
  // Lengths count the members after the tag: ["File","p","d"] reports 2, ["Registration"] reports
  // 0, and a File with one element too many reports 5. An empty array has no tag at all, so it
  // reports the missing kind instead. Sizes span the full u64 range: 18446744073709551615 is
  // accepted, -1 is refused as a value, and 1.5 and "5" are refused as types. Index 2 is one past
  // the last variant, so content names the range while text and tree refuse the integer itself.
  check_contexts(
      {
          same_context(file_with(R"({"Shortcut":{}})"), "ok"),
          same_context(file_with(R"({"Shortcut":1})"), "invalid type: integer `1`, expected unit"),
          same_context(file_with("{}"), "invalid value: map, expected map with a single key"),
          same_context(file_with("3"), "invalid type: integer `3`, expected string or map"),
          same_context(file_with(R"("shortcut")"), "unknown variant `shortcut`, expected " + purposes),
          same_context(R"([{"kind":"File","path":"p","sha256":"d","size":5}])", "missing field `purpose`"),
          same_context(R"([{"kind":"File","sha256":"d","size":5}])", "missing field `path`"),
          same_context(R"([{"kind":"File","namespace":"n"}])",
               "unknown field `namespace`, expected one of `path`, `sha256`, `size`, `purpose`"),
          same_context(R"([{"kind":"Registration","path":"p"}])",
               "unknown field `path`, expected one of `namespace`, `key`, `scope`, `revision`"),
          same_context(R"([{"kind":"Folder"}])", "unknown variant `Folder`, expected `File` or `Registration`"),
          same_context("[{}]", "missing field `kind`"),
          same_context("[[]]", "missing field `kind`"),
          {R"([{"kind":"File","kind":"File"}])", "duplicate field `kind`", "duplicate field `kind`", ""},
          {R"([{"kind":"File","path":"p","path":"q"}])", "duplicate field `path`", "duplicate field `path`", ""},
          {reg_index, "invalid type: integer `1`, expected variant identifier", "ok",
           "invalid type: integer `1`, expected variant identifier"},
          {R"([{"kind":2}])", "invalid type: integer `2`, expected variant identifier",
           "invalid value: integer `2`, expected variant index 0 <= i < 2",
           "invalid type: integer `2`, expected variant identifier"},
          same_context(R"([["File","p","d",18446744073709551615,"Other"]])", "ok"),
          same_context(R"([["File","p","d",-1,"Other"]])", "invalid value: integer `-1`, expected u64"),
          same_context(R"([["File","p","d",1.5,"Other"]])", "invalid type: floating point `1.5`, expected u64"),
          same_context(R"([["File","p","d","5","Other"]])", "invalid type: string \"5\", expected u64"),
          same_context(R"([["File","p","d"]])", "invalid length 2, expected struct variant IntegrationInput::File with 4 elements"),
          same_context(R"([["Registration"]])",
               "invalid length 0, expected struct variant IntegrationInput::Registration with 4 elements"),
          same_context(R"([["File","p","d",5,"Other",6]])", "invalid length 5, expected 4 elements in sequence"),
          same_context("[null]", "invalid type: null, expected internally tagged enum IntegrationInput"),
          same_context(R"({"kind":"File"})", "invalid type: map, expected a sequence"),
          same_context(R"([["Registration","n","k",{"kind":"Nobody"},"r"]])",
               "unknown variant `Nobody`, expected `Machine` or `User`"),
          // The tag's problem wins over the members'.
          same_context(R"([{"path":1,"kind":"Folder"}])", "unknown variant `Folder`, expected `File` or `Registration`"),
      },
      integrations);
}

TEST(PreservedData, AcceptedFormsReadAlike) {
  // Both key orders, the positional form and the single-key map with null must all give this
  // value.
  const std::vector<DataPathInput> one = {{"p", DataPurpose::Cache}};
  for (const std::string in : {R"([{"path":"p","purpose":"Cache"}])", R"([{"purpose":"Cache","path":"p"}])",
                               R"([["p","Cache"]])", R"([{"path":"p","purpose":{"Cache":null}}])"}) {
    expect_value(in, one, data);
  }
  expect_value(std::string("[]"), std::vector<DataPathInput>{}, data);
  // Covers each purpose the refusal message lists. Path "a" occurs twice with different purposes,
  // and both entries must survive in their written order, since the reader neither merges nor
  // sorts.
  const std::vector<DataPathInput> all = {{"a", DataPurpose::Settings}, {"b", DataPurpose::Documents},
                                          {"c", DataPurpose::Cache},    {"d", DataPurpose::Models},
                                          {"a", DataPurpose::Other}};
  expect_value(std::string(R"([["a","Settings"],["b","Documents"],["c","Cache"],["d","Models"],["a","Other"]])"), all,
               data);
}

TEST(PreservedData, Refusals) {
  const std::string purposes = "one of `Settings`, `Documents`, `Cache`, `Models`, `Other`";
  // The sources differ in four ways here. A repeated path is refused by text and content but is
  // "ok" in the tree, where one entry per key is left. For a third element, text stops where the
  // array should close and reports trailing characters, while the others report the length 3.
  // {"Cache":{}} passes in content alone. A purpose that is neither a string nor a usable map
  // gives "expected value" from text, and a message naming the type or map from the others.
  check_contexts(
      {
          same_context(R"([{"path":"p"}])", "missing field `purpose`"),
          same_context("[{}]", "missing field `path`"),
          same_context(R"([{"path":"p","purpose":"cache"}])", "unknown variant `cache`, expected " + purposes),
          same_context(R"([{"path":"p","purpose":"Cache","note":1}])", "unknown field `note`, expected `path` or `purpose`"),
          {R"([{"path":"p","path":"q","purpose":"Cache"}])", "duplicate field `path`", "duplicate field `path`", "ok"},
          same_context(R"([{"path":1,"purpose":"Cache"}])", "invalid type: integer `1`, expected a string"),
          same_context(R"([["p"]])", "invalid length 1, expected struct DataPathInput with 2 elements"),
          same_context("[[]]", "invalid length 0, expected struct DataPathInput with 2 elements"),
          {R"([["p","Cache",1]])", "trailing characters", "invalid length 3, expected 2 elements in sequence",
           "invalid length 3, expected fewer elements in array"},
          same_context(R"({"path":"p"})", "invalid type: map, expected a sequence"),
          same_context("null", "invalid type: null, expected a sequence"),
          same_context("[5]", "invalid type: integer `5`, expected struct DataPathInput"),
          {R"([{"path":"p","purpose":{"Cache":{}}}])", "invalid type: map, expected unit", "ok",
           "invalid type: map, expected unit"},
          {R"([{"path":"p","purpose":{}}])", "expected value", "invalid value: map, expected map with a single key",
           "invalid value: map, expected map with a single key"},
          {R"([{"path":"p","purpose":2}])", "expected value", "invalid type: integer `2`, expected string or map",
           "invalid type: integer `2`, expected string or map"},
      },
      data);
  // Text meets purpose first as written; the tree meets path first.
  const std::string two = R"([{"purpose":"x","path":1}])";
  // Both members are wrong on purpose, so the message reveals which one was read first.
  EXPECT_EQ(fixtures::outcome(read_text(two, data)), "unknown variant `x`, expected " + purposes);
  EXPECT_EQ(fixtures::outcome(read_in_tree(two, data)), "invalid type: integer `1`, expected a string");
}

// Calls the purpose reader without a list around it, one source per line. The lambdas spell out
// the parameter type, and that selects the overload.
TEST(PreservedData, PurposeReaders) {
  EXPECT_EQ(read_text(R"("Models")", [](json::Reader& r) { return read_data_purpose(r); }).value(), DataPurpose::Models);
  // An empty map in place of null is accepted from buffered content; the same form is refused from
  // text and tree in the list cases above.
  EXPECT_EQ(read_in_content(R"({"Other":{}})", [](json::Content& c) { return read_data_purpose(c); }).value(),
            DataPurpose::Other);
  EXPECT_EQ(read_in_tree(R"({"Settings":null})", [](json::Value& v) { return read_data_purpose(v); }).value(),
            DataPurpose::Settings);
}

}  // namespace
}  // namespace orvane::inventory

// Scope (internally tagged) and principal (adjacently tagged) in the reading contexts.

#include <gtest/gtest.h>

#include "native/inventory/scope.h"
#include "tests/support/inventory/contexts.h"

namespace orvane::inventory {
namespace {

using fixtures::check_contexts;
using fixtures::ContextCase;
using fixtures::read_in_content;
using fixtures::read_in_tree;
using fixtures::read_text;

// Generic over the source type, so the same call is compiled for the text reader, the buffered
// content and the tree, and one table of cases can serve all three.
auto scope = [](auto& src) { return read_scope(src); };
auto principal = [](auto& src) { return read_principal(src); };

TEST(Scope, AcceptedFormsGiveTheSameValueInEveryContext) {
  const ScopeInput uid = ScopeInput::user(PrincipalInput::unix_uid(1000));
  // The rows vary one thing at a time around the same values. The tag may come after the
  // principal, so the reader must keep the principal until it knows the variant. Both levels may
  // be arrays with the tag first, and a principal's tag may be an object with a null value. An
  // empty SID is accepted, which means that reading does not check the form of a SID. The last uid
  // is 2^64 - 1, the largest a u64 holds, and must arrive exactly, without passing through a
  // double.
  const std::vector<std::pair<std::string, ScopeInput>> cases = {
      {R"({"kind":"Machine"})", ScopeInput::machine()},
      {R"(["Machine"])", ScopeInput::machine()},
      {R"({"kind":"User","principal":{"kind":"UnixUid","value":1000}})", uid},
      {R"({"principal":{"kind":"UnixUid","value":1000},"kind":"User"})", uid},
      {R"(["User",{"kind":"UnixUid","value":1000}])", uid},
      {R"({"kind":"User","principal":{"value":1000,"kind":"UnixUid"}})", uid},
      {R"({"kind":"User","principal":["UnixUid",1000]})", uid},
      {R"({"kind":"User","principal":{"kind":{"UnixUid":null},"value":1000}})", uid},
      {R"({"kind":"User","principal":{"kind":"WindowsSid","value":"S-1-5-21-1"}})",
       ScopeInput::user(PrincipalInput::windows_sid("S-1-5-21-1"))},
      {R"({"kind":"User","principal":{"kind":"WindowsSid","value":""}})",
       ScopeInput::user(PrincipalInput::windows_sid(""))},
      {R"({"kind":"User","principal":{"kind":"UnixUid","value":18446744073709551615}})",
       ScopeInput::user(PrincipalInput::unix_uid(UINT64_MAX))},
  };
  for (const auto& [in, want] : cases) {
    // The input is added to each message because the cases share one test body. A failed ASSERT
    // ends the whole test, so the rows after it are not tried, whereas a failed EXPECT lets the
    // loop go on.
    auto t = read_text(in, scope);
    ASSERT_TRUE(t) << in << ": " << t.error().text();
    EXPECT_EQ(*t, want) << in;
    auto c = read_in_content(in, scope);
    ASSERT_TRUE(c) << in << ": " << c.error().text();
    EXPECT_EQ(*c, want) << in;
    auto v = read_in_tree(in, scope);
    ASSERT_TRUE(v) << in << ": " << v.error().text();
    EXPECT_EQ(*v, want) << in;
  }
}

TEST(Scope, Refusals) {
  // The outcome of an accepted input. It lets a row say that one context takes a form which the
  // other two refuse.
  const std::string ok = "ok";
  // Each row is the input followed by the outcome from text, content and tree. Only some text
  // messages state a position. For the repeated kind, the first member and its comma end at column
  // 15, so the closing quotation mark of the second name is column 21. In the row with a trailing
  // comma, the ] that follows it is column 17. Tag 2 is a wrong value in content, where indexes 0
  // and 1 exist, but a wrong type elsewhere. Lengths in array form leave out the tag: ["User"] has
  // length 0 and ["Machine",1] has length 1.
  const std::vector<ContextCase> cases = {
      {"null", "invalid type: null, expected internally tagged enum ScopeInput at line 1 column 4",
       "invalid type: null, expected internally tagged enum ScopeInput",
       "invalid type: null, expected internally tagged enum ScopeInput"},
      {"5", "invalid type: integer `5`, expected internally tagged enum ScopeInput",
       "invalid type: integer `5`, expected internally tagged enum ScopeInput",
       "invalid type: integer `5`, expected internally tagged enum ScopeInput"},
      {"{}", "missing field `kind` at line 1 column 2", "missing field `kind`", "missing field `kind`"},
      {"[]", "missing field `kind`", "missing field `kind`", "missing field `kind`"},
      {R"({"kind":"User"})", "missing field `principal`", "missing field `principal`", "missing field `principal`"},
      {R"({"kind":"User","kind":"User"})", "duplicate field `kind` at line 1 column 21", "duplicate field `kind`",
       ""},
      {R"({"kind":"Machine","principal":{"kind":"UnixUid","value":0}})",
       "unknown field `principal`, there are no fields", "unknown field `principal`, there are no fields",
       "unknown field `principal`, there are no fields"},
      {R"({"kind":"User","principal":{"kind":"UnixUid","value":0},"note":1})",
       "unknown field `note`, expected `principal`", "unknown field `note`, expected `principal`",
       "unknown field `note`, expected `principal`"},
      {R"({"kind":"User","principal":{"kind":"UnixUid","value":0},"principal":1})", "duplicate field `principal`",
       "duplicate field `principal`", ""},
      {R"({"kind":"user"})", "unknown variant `user`, expected `Machine` or `User`",
       "unknown variant `user`, expected `Machine` or `User`", "unknown variant `user`, expected `Machine` or `User`"},
      // An integer tag is a variant index only in buffered content.
      {R"({"kind":1,"principal":{"kind":"UnixUid","value":5}})",
       "invalid type: integer `1`, expected variant identifier", ok,
       "invalid type: integer `1`, expected variant identifier"},
      {R"({"kind":0})", "invalid type: integer `0`, expected variant identifier", ok,
       "invalid type: integer `0`, expected variant identifier"},
      {R"({"kind":2})", "invalid type: integer `2`, expected variant identifier",
       "invalid value: integer `2`, expected variant index 0 <= i < 2",
       "invalid type: integer `2`, expected variant identifier"},
      {R"({"kind":true})", "invalid type: boolean `true`, expected variant identifier",
       "invalid type: boolean `true`, expected variant identifier",
       "invalid type: boolean `true`, expected variant identifier"},
      {R"(["Machine",1])", "invalid length 1, expected 0 elements in sequence",
       "invalid length 1, expected 0 elements in sequence", "invalid length 1, expected 0 elements in sequence"},
      {R"(["User"])", "invalid length 0, expected struct variant ScopeInput::User with 1 element",
       "invalid length 0, expected struct variant ScopeInput::User with 1 element",
       "invalid length 0, expected struct variant ScopeInput::User with 1 element"},
      {R"(["User",{"kind":"UnixUid","value":1},2])", "invalid length 2, expected 1 element in sequence",
       "invalid length 2, expected 1 element in sequence", "invalid length 2, expected 1 element in sequence"},
      // The principal's errors come through the User scope.
      {R"({"kind":"User","principal":{"kind":"UnixUid","value":-1}})", "invalid value: integer `-1`, expected u64",
       "invalid value: integer `-1`, expected u64", "invalid value: integer `-1`, expected u64"},
      {R"({"kind":"User","principal":null})",
       "invalid type: null, expected adjacently tagged enum PrincipalInput",
       "invalid type: null, expected adjacently tagged enum PrincipalInput",
       "invalid type: null, expected adjacently tagged enum PrincipalInput"},
      // A syntax error inside a held member fails where it stands.
      {R"({"principal":[1,],"kind":"User"})", "trailing comma at line 1 column 17", "", ""},
  };
  // A scope needs no separate tree reader, unlike a whole record, so the one lambda is passed for
  // all contexts.
  check_contexts(cases, scope);
}

TEST(Principal, AcceptedForms) {
  // The first uid is 2^32, one more than 32 bits can hold, so a narrower integer anywhere on the
  // way would turn it into 0. In the rows with value first, the reader cannot yet know whether to
  // expect a number or a string. It has to hold the value until kind has been read.
  const std::vector<std::pair<std::string, PrincipalInput>> cases = {
      {R"({"kind":"UnixUid","value":4294967296})", PrincipalInput::unix_uid(4294967296ULL)},
      {R"({"value":7,"kind":"UnixUid"})", PrincipalInput::unix_uid(7)},
      {R"({"kind":{"UnixUid":null},"value":7})", PrincipalInput::unix_uid(7)},
      {R"(["WindowsSid","S-1-5-18"])", PrincipalInput::windows_sid("S-1-5-18")},
      {R"({"value":"S-1-5-18","kind":"WindowsSid"})", PrincipalInput::windows_sid("S-1-5-18")},
  };
  // Principals on their own are read from text and content only. The tree is covered through the
  // scope tests, where the principal is a member of a User scope.
  for (const auto& [in, want] : cases) {
    auto t = read_text(in, principal);
    ASSERT_TRUE(t) << in << ": " << t.error().text();
    EXPECT_EQ(*t, want);
    auto c = read_in_content(in, principal);
    ASSERT_TRUE(c) << in << ": " << c.error().text();
    EXPECT_EQ(*c, want);
  }
  // Buffered content also takes the variant index in array form, and {} as a unit value.
  auto c = read_in_content(R"([1,9])", principal);
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, PrincipalInput::unix_uid(9));
  // The same variable takes the second result, so it must be checked again before it is read.
  c = read_in_content(R"({"kind":{"UnixUid":{}},"value":9})", principal);
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, PrincipalInput::unix_uid(9));
}

// What matters here is which error is reported when several could be. With neither member present
// the missing kind is named, not the missing value. A repeated member is reported as a duplicate
// even if the other one is absent, as in {"value":5,"value":6}.
TEST(Principal, Refusals) {
  // For uids the message depends on how the number was parsed. -1 is an integer outside the range,
  // so it is an invalid value. 18446744073709551616 is 2^64, one past the largest u64, so it
  // arrives as a floating point number and is an invalid type. An array with three elements fails
  // differently too: text finds something other than the end after the second element, while
  // content can count all three. In the row with x and [1,], text names x although a syntax error
  // follows, since the name is judged first.
  const std::vector<ContextCase> cases = {
      {R"({"kind":"WindowsSid"})", "missing field `value`", "missing field `value`", ""},
      {R"({"value":5})", "missing field `kind`", "missing field `kind`", ""},
      {"{}", "missing field `kind`", "missing field `kind`", ""},
      {R"({"kind":"UnixUid","value":5,"value":6})", "duplicate field `value`", "duplicate field `value`", ""},
      {R"({"kind":"UnixUid","kind":"UnixUid"})", "duplicate field `kind`", "duplicate field `kind`", ""},
      {R"({"value":5,"value":6})", "duplicate field `value`", "duplicate field `value`", ""},
      {R"({"value":5,"kind":"UnixUid","kind":"UnixUid"})", "duplicate field `kind`", "duplicate field `kind`", ""},
      {R"({"kind":"UnixUid","value":1,"x":2})", "invalid value: string \"x\", expected \"kind\" or \"value\"",
       "invalid value: string \"x\", expected \"kind\" or \"value\"", ""},
      // An undeclared member fails before its value is looked at.
      {R"({"x":[1,],"kind":"UnixUid","value":1})", "invalid value: string \"x\", expected \"kind\" or \"value\"",
       "", ""},
      {R"({"kind":"UnixUid","value":-1})", "invalid value: integer `-1`, expected u64",
       "invalid value: integer `-1`, expected u64", ""},
      {R"({"kind":"UnixUid","value":1.5})", "invalid type: floating point `1.5`, expected u64",
       "invalid type: floating point `1.5`, expected u64", ""},
      {R"({"kind":"UnixUid","value":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64",
       "invalid type: floating point `1.8446744073709552e19`, expected u64", ""},
      {R"({"kind":"UnixUid","value":"5"})", "invalid type: string \"5\", expected u64",
       "invalid type: string \"5\", expected u64", ""},
      {R"({"kind":"WindowsSid","value":5})", "invalid type: integer `5`, expected a string",
       "invalid type: integer `5`, expected a string", ""},
      {R"({"kind":"Sid","value":5})", "unknown variant `Sid`, expected `WindowsSid` or `UnixUid`",
       "unknown variant `Sid`, expected `WindowsSid` or `UnixUid`", ""},
      {"[]", "invalid length 0, expected adjacently tagged enum PrincipalInput",
       "invalid length 0, expected adjacently tagged enum PrincipalInput", ""},
      {R"(["UnixUid"])", "invalid length 1, expected adjacently tagged enum PrincipalInput",
       "invalid length 1, expected adjacently tagged enum PrincipalInput", ""},
      {R"(["UnixUid",1,2])", "trailing characters", "invalid length 3, expected 2 elements in sequence", ""},
      {R"([2,1])", "", "invalid value: integer `2`, expected variant index 0 <= i < 2", ""},
      {R"([5,1])", "invalid type: integer `5`, expected variant identifier", "", ""},
      {R"([{"UnixUid":null},5])", "invalid type: map, expected variant identifier",
       "invalid type: map, expected variant identifier", ""},
      {"true", "invalid type: boolean `true`, expected adjacently tagged enum PrincipalInput",
       "invalid type: boolean `true`, expected adjacently tagged enum PrincipalInput", ""},
  };
  // This loop is written out instead of calling check_contexts because only two contexts are
  // wanted. The tree column of the table is not used.
  for (const auto& c : cases) {
    // An empty expectation means that the context is not run for this row, not that it should give
    // an empty message. A new row must therefore fill in each outcome it wants checked.
    if (!c.text.empty()) {
      // No position is asked for, so the comparison is on the message alone, and the rows need no
      // line or column.
      EXPECT_EQ(fixtures::outcome(read_text(c.in, principal)), c.text) << c.in;
    }
    if (!c.content.empty()) {
      EXPECT_EQ(fixtures::outcome(read_in_content(c.in, principal)), c.content) << c.in;
    }
  }
}

TEST(Scope, EqualityComparesVariantAndPrincipal) {
  EXPECT_EQ(ScopeInput::machine(), ScopeInput::machine());
  // Uid 0 is used on purpose: a User scope with a zero principal must still differ from Machine,
  // which has no principal.
  EXPECT_NE(ScopeInput::machine(), ScopeInput::user(PrincipalInput::unix_uid(0)));
  EXPECT_NE(ScopeInput::user(PrincipalInput::unix_uid(1)), ScopeInput::user(PrincipalInput::unix_uid(2)));
  // The payloads look alike, but one is the text "1" and the other the number 1. The variants
  // differ, so the principals do too.
  EXPECT_NE(PrincipalInput::windows_sid("1"), PrincipalInput::unix_uid(1));
  EXPECT_EQ(PrincipalInput::windows_sid("S-1"), PrincipalInput::windows_sid("S-1"));
}

}  // namespace
}  // namespace orvane::inventory

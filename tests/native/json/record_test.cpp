// The generic record readers in the three reading contexts, over small record types shaped
// like the inventory's: a record with an optional member and a list, an internally tagged
// scope, an adjacently tagged principal and a unit enum.

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "native/core/try.h"
#include "native/json/record.h"
#include "native/json/writer.h"

namespace orvane::json {
namespace {

// ---- test record types ------------------------------------------------------------------

constexpr std::array<std::string_view, 3> kLayoutNames{"Tree", "Flat", "Mixed"};

// Each field is filled by one case of the switch in read_item, so the fields, kItemFields and the
// case numbers have to keep the same order.
struct Item {
  std::string app_id;
  std::uint64_t size = 0;
  // Empty both when the input says null and when the object form leaves the member out; the two
  // can't be told apart afterwards.
  std::optional<std::string> note;
  std::vector<std::string> tags;
  // Position of the name in kLayoutNames, not the name itself: "Tree" is 0, "Flat" is 1, "Mixed"
  // is 2.
  std::size_t layout = 0;
};

// The order matters twice: it is the element order of the array form, and it decides which member
// is named when several are missing.
constexpr std::array<std::string_view, 5> kItemFields{"app_id", "size", "note", "tags", "layout"};
// The mask has one bit per entry of kItemFields, lowest bit first. 0b00100 sets bit 2, which is
// note, so an object without note is accepted while one without app_id is refused. Inserting a
// field before note means shifting the bit as well.
constexpr RecordShape kItemShape{"struct Item", kItemFields, 0b00100};

// One template serves the streaming Reader, buffered Content and the Value tree, so the expected
// messages can be compared for the same record code. The rules on missing, duplicate and unknown
// members live in read_record; this function only maps a member index to a typed read.
template <class Src>
Result<Item> read_item(Src& src) {
  Item out;
  // The callback receives the member's index in kItemFields whichever form the input has, so
  // `size` as a key and the second array element both arrive as 1. The source parameter is auto
  // because its type follows the context.
  ORVANE_TRY_VOID(read_record(src, kItemShape, [&](auto& v, std::size_t i) -> Result<void> {
    switch (i) {
      case 0: out.app_id = ORVANE_TRY(read_string(v)); break;
      case 1: out.size = ORVANE_TRY(read_u64(v)); break;
      // The inner reader runs for a value that is present; null becomes an empty optional instead
      // of a string error.
      case 2: out.note = ORVANE_TRY(read_optional(v, [](auto& x) { return read_string(x); })); break;
      case 3: out.tags = ORVANE_TRY(read_vector<std::string>(v, [](auto& x) { return read_string(x); })); break;
      // Index 4, the last declared field. A field appended to kItemFields without its own case
      // would land here and be read as a layout name.
      default: out.layout = ORVANE_TRY(read_unit_enum(v, kLayoutNames)); break;
    }
    return {};
  }));
  return out;
}

// Scope: internally tagged by "kind"; Machine has no members, User has one.
constexpr std::array<std::string_view, 2> kScopeVariants{"Machine", "User"};
constexpr std::array<std::string_view, 1> kUserFields{"principal"};
// With no declared fields, a leftover member of a Machine object is an unknown field and a
// leftover array element is a length error.
constexpr RecordShape kMachineShape{"struct variant Scope::Machine", {}};
constexpr RecordShape kUserShape{"struct variant Scope::User", kUserFields};
// The second entry is the key that holds the tag in the object form; in the array form the tag is
// the first element. The variant number passed on is the position in kScopeVariants.
constexpr TaggedShape kScopeShape{"internally tagged enum Scope", "kind", kScopeVariants};

struct Scope {
  std::size_t variant = 0;
  std::uint64_t principal = 0;
};

// Reading takes two stages: read_tagged finds the tag and gathers the other members, then
// read_record checks these against the shape of the chosen variant. The tag may therefore come
// after the members it governs.
template <class Src>
Result<Scope> read_scope(Src& src) {
  Scope out;
  // The rest is Content in all three contexts, so the parameter has a fixed type here, unlike the
  // auto& in read_item. The tag is no longer part of it: ["User",7] leaves one element, 7.
  ORVANE_TRY_VOID(read_tagged(src, kScopeShape, [&](std::size_t variant, Content& rest) -> Result<void> {
    out.variant = variant;
    // The member callback has nothing to read, because the shape declares no fields; it is there
    // to satisfy the signature.
    if (variant == 0) return read_record(rest, kMachineShape, [](Content&, std::size_t) -> Result<void> { return {}; });
    // The index is ignored because kUserFields has one entry, so a call can only mean principal.
    return read_record(rest, kUserShape, [&](Content& v, std::size_t) -> Result<void> {
      out.principal = ORVANE_TRY(read_u64(v));
      return {};
    });
  }));
  return out;
}

// Principal: adjacently tagged; WindowsSid carries a string, UnixUid a number.
constexpr std::array<std::string_view, 2> kPrincipalVariants{"WindowsSid", "UnixUid"};
// No key names are given here; the cases below show that the tag is found under "kind" and the
// payload under "value".
constexpr AdjacentShape kPrincipalShape{"adjacently tagged enum Principal", kPrincipalVariants};

// variant tells which of the other two members was read: sid for 0, uid for 1. The other keeps its
// default.
struct Principal {
  std::size_t variant = 0;
  std::string sid;
  std::uint32_t uid = 0;
};

template <class Src>
Result<Principal> read_principal(Src& src) {
  Principal out;
  // The payload's type depends on the variant, so the callback needs the variant number before it
  // can pick read_string or read_u32. The auto& lets it accept whichever source type
  // read_adjacent_any hands over.
  ORVANE_TRY_VOID(read_adjacent_any(src, kPrincipalShape, [&](std::size_t variant, auto& v) -> Result<void> {
    out.variant = variant;
    if (variant == 0) {
      out.sid = ORVANE_TRY(read_string(v));
    } else {
      out.uid = ORVANE_TRY(read_u32(v));
    }
    return {};
  }));
  return out;
}

constexpr std::array<std::string_view, 1> kPhases{"Launched"};
constexpr TaggedShape kStepShape{"internally tagged enum Step", "phase", kPhases};
constexpr std::array<std::string_view, 1> kAssetFields{"size"};
// The 0 marks no member as optional, so size is required. The final true makes read_record skip
// undeclared members, where the other shapes report them as unknown fields.
constexpr RecordShape kAssetShape{"struct Asset", kAssetFields, 0, true};

// ---- running a reader in each context ---------------------------------------------------

template <class F>
std::string in_text(std::string_view text, F&& read) {
  // read_document runs the reader on the text and its errors carry a line and column, which is why
  // the text column of the cases is longer than the other two.
  auto r = read_document(text, [&](Reader& rd) { return read(rd); });
  return r ? std::string("ok") : r.error().text();
}

// Buffers the whole text first and then reads from the buffer. By that time the text positions are
// gone, so errors of the record reader come out bare.
template <class F>
std::string in_content(std::string_view text, F&& read) {
  Reader rd(text);
  auto c = read_content(rd);
  // The prefix tells a text that could not even be buffered from one that the record reader
  // refused. Syntax errors end here and keep their position, since they arise while the text is
  // being read.
  if (!c) return "bad fixture: " + c.error().text();
  auto r = read(*c);
  return r ? std::string("ok") : r.error().text();
}

// Same split as in_content, but over a parsed Value. Repeated keys have already collapsed in the
// tree, so duplicate errors seen in the other two contexts don't appear here.
template <class F>
std::string in_tree(std::string_view text, F&& read) {
  auto v = parse_value(text);
  if (!v) return "bad fixture: " + v.error().text();
  auto r = read(*v);
  return r ? std::string("ok") : r.error().text();
}

// One input with the exact outcome expected in each context: "ok" or the full error text. The
// wording is compared whole, so a change to a message or a column shows up here.
struct Case {
  std::string input;
  std::string text;     // JSON text
  std::string content;  // buffered content
  std::string tree;     // value tree
};

// The same callable is run on a Reader, a Content and a Value, so it must be generic. EXPECT
// rather than ASSERT lets the remaining cases run after a mismatch, and the input is printed to
// find the row.
template <class F>
void check_cases(const std::vector<Case>& cases, F&& read) {
  for (const auto& c : cases) {
    EXPECT_EQ(in_text(c.input, read), c.text) << "text: " << c.input;
    EXPECT_EQ(in_content(c.input, read), c.content) << "content: " << c.input;
    EXPECT_EQ(in_tree(c.input, read), c.tree) << "tree: " << c.input;
  }
}

// A function template can't be passed as an argument without fixing its type. These lambdas put
// the choice off until each context calls them.
auto item_reader = [](auto& src) { return read_item(src); };
auto scope_reader = [](auto& src) { return read_scope(src); };
auto principal_reader = [](auto& src) { return read_principal(src); };

// ---- cases ------------------------------------------------------------------------------

TEST(JsonRecord, ObjectAndArrayFormsReadTheSameRecord) {
  // The three inputs cover the declared order, a shuffled object without note and with the enum
  // written as {"Flat":null}, and the array form, where position replaces the key. All must give
  // equal fields.
  for (std::string_view in : {R"({"app_id":"a","size":5,"note":null,"tags":["x"],"layout":"Flat"})",
                              R"({"layout":{"Flat":null},"tags":["x"],"size":5,"app_id":"a"})",
                              R"(["a",5,null,["x"],"Flat"])"}) {
    for (int ctx = 0; ctx < 3; ++ctx) {
      // Made anew for each context, so a value left from the previous run can't satisfy the
      // checks.
      Item item;
      std::string err;
      // The context helpers report only success or an error text, so the record itself is carried
      // out through the capture.
      auto take = [&](auto& src) -> Result<void> {
        item = ORVANE_TRY(read_item(src));
        return {};
      };
      err = ctx == 0 ? in_text(in, take) : ctx == 1 ? in_content(in, take) : in_tree(in, take);
      // Stops here on failure, because the field checks below would then compare a default Item.
      ASSERT_EQ(err, "ok") << in << " context " << ctx;
      EXPECT_EQ(item.app_id, "a");
      EXPECT_EQ(item.size, 5u);
      EXPECT_FALSE(item.note);
      EXPECT_EQ(item.tags, std::vector<std::string>{"x"});
      EXPECT_EQ(item.layout, 1u);
    }
  }
}

// Shows that the contexts share their rules but not always their outcome. Text is checked as it
// streams, so it stops at the first offending byte; content keeps repeated members and sees them;
// the tree has one member per key, so a repeated app_id passes.
TEST(JsonRecord, RecordRuleErrorsPerContext) {
  // In text, the column is that of the last byte consumed. A scalar is read before it is refused:
  // -1 in ["a",-1 ends at column 7, so 7 is reported. A container is refused before it is entered:
  // the { standing at column 13 in ["a",1,null,{} gives 12. A missing field is noticed at the
  // closing brace, column 39 in the third row. The number 18446744073709551616 is one past the
  // largest u64, so it is read as floating point and fails by type, not by range.
  const std::vector<Case> cases = {
      {"5", "invalid type: integer `5`, expected struct Item at line 1 column 1",
       "invalid type: integer `5`, expected struct Item", "invalid type: integer `5`, expected struct Item"},
      {"", "EOF while parsing a value at line 1 column 0", "bad fixture: EOF while parsing a value at line 1 column 0",
       "bad fixture: EOF while parsing a value at line 1 column 0"},
      // Two members missing: the first declared is named.
      {R"({"note":null,"tags":[],"layout":"Tree"})", "missing field `app_id` at line 1 column 39",
       "missing field `app_id`", "missing field `app_id`"},
      {R"({"app_id":"a","size":1,"tags":[],"layout":"Tree","app_id":"a"})",
       "duplicate field `app_id` at line 1 column 57", "duplicate field `app_id`", "ok"},
      // Undeclared member: text and content meet zz first; the tree meets app_id first.
      {R"({"zz":1,"app_id":5,"size":1,"tags":[],"layout":"Tree"})",
       "unknown field `zz`, expected one of `app_id`, `size`, `note`, `tags`, `layout` at line 1 column 5",
       "unknown field `zz`, expected one of `app_id`, `size`, `note`, `tags`, `layout`",
       "invalid type: integer `5`, expected a string"},
      // The optional member may be left out of the object form, not out of the array form.
      {R"({"app_id":"a","size":1,"tags":[],"layout":"Tree"})", "ok", "ok", "ok"},
      {R"(["a",1,null,[]])", "invalid length 4, expected struct Item with 5 elements at line 1 column 15",
       "invalid length 4, expected struct Item with 5 elements", "invalid length 4, expected struct Item with 5 elements"},
      {R"(["a",1,null,[],"Tree",7])", "trailing characters at line 1 column 23",
       "invalid length 6, expected 5 elements in sequence", "invalid length 6, expected fewer elements in array"},
      {R"(["a",1,null,[],"Tree",])", "trailing comma at line 1 column 23",
       "bad fixture: trailing comma at line 1 column 23", "bad fixture: trailing comma at line 1 column 23"},
      // Scalars.
      {R"(["a",-1,null,[],"Tree"])", "invalid value: integer `-1`, expected u64 at line 1 column 7",
       "invalid value: integer `-1`, expected u64", "invalid value: integer `-1`, expected u64"},
      {R"(["a",1.0,null,[],"Tree"])", "invalid type: floating point `1.0`, expected u64 at line 1 column 8",
       "invalid type: floating point `1.0`, expected u64", "invalid type: floating point `1.0`, expected u64"},
      {R"(["a",18446744073709551616,null,[],"Tree"])",
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 25",
       "invalid type: floating point `1.8446744073709552e19`, expected u64",
       "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {R"(["a","5",null,[],"Tree"])", "invalid type: string \"5\", expected u64 at line 1 column 8",
       "invalid type: string \"5\", expected u64", "invalid type: string \"5\", expected u64"},
      {R"([null,1,null,[],"Tree"])", "invalid type: null, expected a string at line 1 column 5",
       "invalid type: null, expected a string", "invalid type: null, expected a string"},
      {R"(["a",1,nul,[],"Tree"])", "expected ident at line 1 column 11", "bad fixture: expected ident at line 1 column 11",
       "bad fixture: expected ident at line 1 column 11"},
      {R"(["a",1,null,{},"Tree"])", "invalid type: map, expected a sequence at line 1 column 12",
       "invalid type: map, expected a sequence", "invalid type: map, expected a sequence"},
      {R"(["a",1,null,[true],"Tree"])", "invalid type: boolean `true`, expected a string at line 1 column 17",
       "invalid type: boolean `true`, expected a string", "invalid type: boolean `true`, expected a string"},
      // Unit enums.
      {R"(["a",1,null,[],{"Tree":1}])", "invalid type: integer `1`, expected unit at line 1 column 24",
       "invalid type: integer `1`, expected unit", "invalid type: integer `1`, expected unit"},
      {R"(["a",1,null,[],{"Tree":{}}])", "invalid type: map, expected unit at line 1 column 23", "ok",
       "invalid type: map, expected unit"},
      {R"(["a",1,null,[],3])", "expected value at line 1 column 16", "invalid type: integer `3`, expected string or map",
       "invalid type: integer `3`, expected string or map"},
      {R"(["a",1,null,[],{}])", "expected value at line 1 column 17",
       "invalid value: map, expected map with a single key", "invalid value: map, expected map with a single key"},
      {R"(["a",1,null,[],{"Tree":null,"Flat":null}])", "expected value at line 1 column 28",
       "invalid value: map, expected map with a single key", "invalid value: map, expected map with a single key"},
      {R"(["a",1,null,[],{1:null}])", "key must be a string at line 1 column 17",
       "bad fixture: key must be a string at line 1 column 17", "bad fixture: key must be a string at line 1 column 17"},
      {R"(["a",1,null,[],"tree"])", "unknown variant `tree`, expected one of `Tree`, `Flat`, `Mixed` at line 1 column 21",
       "unknown variant `tree`, expected one of `Tree`, `Flat`, `Mixed`",
       "unknown variant `tree`, expected one of `Tree`, `Flat`, `Mixed`"},
      {R"(["a",1,null,[],null])", "expected value at line 1 column 16",
       "invalid type: null, expected string or map", "invalid type: null, expected string or map"},
  };
  // Rows whose content and tree results start with "bad fixture" never reach read_item in those
  // two contexts; they pin the parser's own message.
  check_cases(cases, item_reader);
}

// Covers finding the tag, naming the variant and checking what is left. The order of these steps
// decides which error wins: without a tag the input fails on `kind`, whatever its other members
// are.
TEST(JsonRecord, InternallyTaggedPerContext) {
  const std::vector<Case> cases = {
      {R"({"kind":"User","principal":7})", "ok", "ok", "ok"},
      {R"({"principal":7,"kind":"User"})", "ok", "ok", "ok"},
      {R"({"kind":"Machine"})", "ok", "ok", "ok"},
      {R"(["User",7])", "ok", "ok", "ok"},
      {R"({"kind":"User","kind":"User","principal":7})", "duplicate field `kind` at line 1 column 21",
       "duplicate field `kind`", "ok"},
      {R"({"principal":7})", "missing field `kind` at line 1 column 15", "missing field `kind`", "missing field `kind`"},
      {"[]", "missing field `kind` at line 1 column 2", "missing field `kind`", "missing field `kind`"},
      {R"("User")", "invalid type: string \"User\", expected internally tagged enum Scope at line 1 column 6",
       "invalid type: string \"User\", expected internally tagged enum Scope",
       "invalid type: string \"User\", expected internally tagged enum Scope"},
      // Buffered content also takes the variant's index.
      {R"({"kind":1,"principal":7})", "invalid type: integer `1`, expected variant identifier at line 1 column 9", "ok",
       "invalid type: integer `1`, expected variant identifier"},
      {R"({"kind":2})", "invalid type: integer `2`, expected variant identifier at line 1 column 9",
       "invalid value: integer `2`, expected variant index 0 <= i < 2",
       "invalid type: integer `2`, expected variant identifier"},
      {R"({"kind":"Nobody"})", "unknown variant `Nobody`, expected `Machine` or `User` at line 1 column 16",
       "unknown variant `Nobody`, expected `Machine` or `User`", "unknown variant `Nobody`, expected `Machine` or `User`"},
      // The variant's members are always read from buffered content, after the value closed:
      // the surplus rule of buffered content even from text, and in text the position of the
      // whole value's last byte.
      {R"(["User",7,8])", "invalid length 2, expected 1 element in sequence at line 1 column 12",
       "invalid length 2, expected 1 element in sequence", "invalid length 2, expected 1 element in sequence"},
      {R"(["User"])", "invalid length 0, expected struct variant Scope::User with 1 element at line 1 column 8",
       "invalid length 0, expected struct variant Scope::User with 1 element",
       "invalid length 0, expected struct variant Scope::User with 1 element"},
      {R"({"kind":"Machine","x":1})", "unknown field `x`, there are no fields at line 1 column 24",
       "unknown field `x`, there are no fields", "unknown field `x`, there are no fields"},
      {R"(["Machine",1])", "invalid length 1, expected 0 elements in sequence at line 1 column 13",
       "invalid length 1, expected 0 elements in sequence", "invalid length 1, expected 0 elements in sequence"},
      {R"({"kind":"User"})", "missing field `principal` at line 1 column 15", "missing field `principal`",
       "missing field `principal`"},
      {"\n{ \"kind\" : \"User\" }\n", "missing field `principal` at line 2 column 19", "missing field `principal`",
       "missing field `principal`"},
  };
  check_cases(cases, scope_reader);
}

TEST(JsonRecord, TaggedVariantErrorsTakeThePositionOfTheEnclosingContainer) {
  // Inside an array, a variant error passes out through the array and gets its position.
  auto read = [](Reader& r) { return read_vector<Scope>(r, [](Reader& x) { return read_scope(x); }); };
  // The object closes at column 16 and the array at column 17. The variant error is raised without
  // a position and gets one only when the array is left, so 17 is expected.
  auto r = read_document(R"([{"kind":"User"}])", read);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "missing field `principal` at line 1 column 17");
}

// A plain unit variant has no shape to check members against, so leftover object members pass. The
// array form still has to be empty behind the tag.
TEST(JsonRecord, PlainUnitVariantIgnoresMembersButNotElements) {
  auto read = [&](auto& src) {
    // The variant number is unused because kPhases has a single name; an unknown phase would fail
    // before this callback runs.
    return read_tagged(src, kStepShape, [](std::size_t, Content& rest) { return read_unit_variant(rest); });
  };
  // Members stand both before and after the tag, so neither side may be refused.
  EXPECT_EQ(in_text(R"({"extra":[1],"phase":"Launched","more":null})", read), "ok");
  EXPECT_EQ(in_tree(R"(["Launched"])", read), "ok");
  // The length is 1, not 2, because the tag has already been removed from the sequence.
  EXPECT_EQ(in_content(R"(["Launched",1])", read), "invalid length 1, expected 0 elements in sequence");
}

// The payload may come before its tag, and it must then wait until the variant is known. The
// second row covers that order in all three contexts.
TEST(JsonRecord, AdjacentlyTaggedPerContext) {
  // Unlike the internally tagged form, lengths here count the tag: ["UnixUid"] is length 1 and []
  // is length 0. The tag under "kind" may be written {"WindowsSid":null}, but as an array head
  // that map is refused. A repeated kind passes in the tree, where one copy is left, and the input
  // then fails on the missing value.
  const std::vector<Case> cases = {
      {R"({"kind":"UnixUid","value":1000})", "ok", "ok", "ok"},
      {R"({"value":1000,"kind":"UnixUid"})", "ok", "ok", "ok"},
      {R"({"kind":{"WindowsSid":null},"value":"S-1-5-21"})", "ok", "ok", "ok"},
      {R"(["UnixUid",1000])", "ok", "ok", "ok"},
      {R"({"kind":"UnixUid","value":1000,"extra":1})",
       "invalid value: string \"extra\", expected \"kind\" or \"value\" at line 1 column 38",
       "invalid value: string \"extra\", expected \"kind\" or \"value\"",
       "invalid value: string \"extra\", expected \"kind\" or \"value\""},
      {"{}", "missing field `kind` at line 1 column 2", "missing field `kind`", "missing field `kind`"},
      {R"({"value":1})", "missing field `kind` at line 1 column 11", "missing field `kind`", "missing field `kind`"},
      {R"({"kind":"UnixUid"})", "missing field `value` at line 1 column 18", "missing field `value`",
       "missing field `value`"},
      {R"({"kind":"UnixUid","kind":"UnixUid"})", "duplicate field `kind` at line 1 column 24",
       "duplicate field `kind`", "missing field `value`"},
      {R"({"kind":"UnixUid","value":1,"value":2})", "duplicate field `value` at line 1 column 35",
       "duplicate field `value`", "ok"},
      {R"(["UnixUid"])", "invalid length 1, expected adjacently tagged enum Principal at line 1 column 11",
       "invalid length 1, expected adjacently tagged enum Principal",
       "invalid length 1, expected adjacently tagged enum Principal"},
      {"[]", "invalid length 0, expected adjacently tagged enum Principal at line 1 column 2",
       "invalid length 0, expected adjacently tagged enum Principal",
       "invalid length 0, expected adjacently tagged enum Principal"},
      {R"(["UnixUid",1,2])", "trailing characters at line 1 column 14",
       "invalid length 3, expected 2 elements in sequence", "invalid length 3, expected fewer elements in array"},
      // In array form the head is a variant identifier: a name, or (buffered) an index.
      {R"([1,1000])", "invalid type: integer `1`, expected variant identifier at line 1 column 2", "ok",
       "invalid type: integer `1`, expected variant identifier"},
      {R"([{"UnixUid":null},1000])", "invalid type: map, expected variant identifier at line 1 column 1",
       "invalid type: map, expected variant identifier", "invalid type: map, expected variant identifier"},
      {"true", "invalid type: boolean `true`, expected adjacently tagged enum Principal at line 1 column 4",
       "invalid type: boolean `true`, expected adjacently tagged enum Principal",
       "invalid type: boolean `true`, expected adjacently tagged enum Principal"},
      {R"({"kind":"UnixUid","value":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 28",
       "invalid value: integer `-1`, expected u32", "invalid value: integer `-1`, expected u32"},
  };
  check_cases(cases, principal_reader);
}

TEST(JsonRecord, SkipUnknownMembersWhenTheShapeSaysSo) {
  // Lives outside the callback so that the value survives the read; the callback returns nothing
  // but success or an error.
  std::uint64_t size = 0;
  auto read = [&](auto& src) {
    // The index is ignored because size is the one declared field, and skipped members never reach
    // this callback.
    return read_record(src, kAssetShape, [&](auto& v, std::size_t) -> Result<void> {
      size = ORVANE_TRY(read_u64(v));
      return {};
    });
  };
  // The first input puts undeclared members on both sides of size and nests containers in one of
  // them, so a skip that stops too early or too late would lose size.
  for (std::string_view in : {R"({"x":{"deep":[1,2,{"y":null}]},"size":9,"z":"s"})", R"({"size":9})"}) {
    EXPECT_EQ(in_text(in, read), "ok");
    EXPECT_EQ(in_content(in, read), "ok");
    EXPECT_EQ(in_tree(in, read), "ok");
    EXPECT_EQ(size, 9u);
  }
  // A skipped value is still checked.
  EXPECT_EQ(in_text(R"({"x":[1,],"size":9})", read), "trailing comma at line 1 column 9");
}

TEST(JsonRecord, BooleansAndWideIntegers) {
  const std::vector<std::pair<std::string, std::string>> bools = {
      {"true", "ok"},
      {"  false", "ok"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"tr", "EOF while parsing a value at line 1 column 2"},
      {"tx", "expected ident at line 1 column 2"},
      {"1", "invalid type: integer `1`, expected a boolean at line 1 column 1"},
      {"\"true\"", "invalid type: string \"true\", expected a boolean at line 1 column 6"},
      {"x", "expected value at line 1 column 1"},
  };
  for (const auto& [in, want] : bools) {
    // Works on a bare Reader without read_document. Leading blanks are passed over, and errors of
    // both syntax and type still carry a position.
    Reader r(in);
    auto b = read_bool(r);
    EXPECT_EQ(b ? std::string("ok") : b.error().text(), want) << in;
  }
  // The reader stands just behind the literal; what follows is not looked at.
  Reader r("truex");
  EXPECT_EQ(read_bool(r), true);
  // Four bytes for "true"; the x stays unread, so rejecting it is left to whoever reads on.
  EXPECT_EQ(r.offset(), 4u);

  // This is 2 to the power 63, one past the largest i64. It fits the unsigned Value, so the
  // failure is one of range and is worded as an invalid value, not an invalid type.
  Value big(std::uint64_t{9223372036854775808ULL});
  EXPECT_EQ(read_i64(big).error().text(), "invalid value: integer `9223372036854775808`, expected i64");
  Value min(std::int64_t{INT64_MIN});
  EXPECT_EQ(read_i64(min), INT64_MIN);
  // One past 255, the largest u8.
  Value byte(std::uint64_t{256});
  EXPECT_EQ(read_u8(byte).error().text(), "invalid value: integer `256`, expected u8");
}

// These texts go into error messages verbatim, so the notation is pinned at its edges. A whole
// number keeps a ".0" to show that it was floating point.
TEST(JsonRecord, FoundValuesAreDescribedExactly) {
  EXPECT_EQ(describe(Found::floating(1.0)), "floating point `1.0`");
  // The sign of negative zero is kept, although -0.0 compares equal to 0.0.
  EXPECT_EQ(describe(Found::floating(-0.0)), "floating point `-0.0`");
  EXPECT_EQ(describe(Found::floating(0.1)), "floating point `0.1`");
  EXPECT_EQ(describe(Found::floating(1e300)), "floating point `1e300`");
  EXPECT_EQ(describe(Found::floating(1.5e-7)), "floating point `1.5e-7`");
  EXPECT_EQ(describe(Found::floating(123456.789)), "floating point `123456.789`");
  // Plain notation still holds at 1e15 and gives way to an exponent at 1e16. On the small side
  // 0.00001 stays plain, while 1.5e-7 does not.
  EXPECT_EQ(describe(Found::floating(1e15)), "floating point `1000000000000000.0`");
  EXPECT_EQ(describe(Found::floating(1e16)), "floating point `1e16`");
  EXPECT_EQ(describe(Found::floating(0.00001)), "floating point `0.00001`");
  EXPECT_EQ(describe(Found::floating(1.0 / 0.0)), "floating point `inf`");
  EXPECT_EQ(describe(Found::floating(-1.0 / 0.0)), "floating point `-inf`");
  EXPECT_EQ(describe(Found::floating(0.0 / 0.0)), "floating point `NaN`");
  // Quote, backslash and tab get short escapes, and the printable accented letter stays as it is.
  // The control byte 1 and the combining accent U+0301 are written as hexadecimal code points
  // without leading zeros.
  EXPECT_EQ(describe(Found::string("a\"b\\c\td\u00e9\x01\u0301")), "string \"a\\\"b\\\\c\\td\u00e9\\u{1}\\u{301}\"");
  EXPECT_EQ(describe(Found::boolean(false)), "boolean `false`");
  EXPECT_EQ(describe(Found::signed_integer(-5)), "integer `-5`");
}

}  // namespace
}  // namespace orvane::json

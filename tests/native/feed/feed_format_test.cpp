/*
 * Gives JSON texts to read_release_info_document and checks which are refused outright and what
 * raw records come out of the rest. Strictness has two layers: a syntax error, a wrong top level,
 * a repeated known top-level member or too much nesting yields no document, while a well-formed
 * value of the wrong kind costs just its own field or record. The first two tests cover refusals,
 * the later ones the tolerant layer, including the positional form in which arrays stand for
 * objects. Each test parses its own literals, so no state passes between them.
 */
#include "native/feed/feed_format.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace orvane::feed {
namespace {

// Gives an array whose depth is exactly `levels`: nested(2) is "[[]]". The argument must be at
// least 1, since nested(0) is an empty string and not a JSON value.
std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// A row compares just whether a document comes back. Members the reader ignores are still parsed
// in full, which is why bad syntax or bad UTF-8 inside an unknown member refuses the whole text.
TEST(FeedDocument, AcceptsOrRefusesTheTopLevel) {
  struct Case {
    std::string name;
    std::string text;
    bool accepted;
  };
  // A top-level array is read by position and holds at most four values, so four nulls pass and
  // five do not. The rows with raw bytes use ordinary literals so that the bytes themselves are in
  // the text; the surrogate row is a raw literal so that the six characters of the escape reach
  // the reader.
  const std::vector<Case> cases = {
      {"empty object", "{}", true},
      {"white space around", " \r\n\t{}\n ", true},
      {"empty array", "[]", true},
      {"four nulls", "[null,null,null,null]", true},
      {"unknown member ignored", R"({"other": {"x": [1, 2]}, "release_info": {}})", true},
      {"release_info a number", R"({"release_info": 5})", true},
      {"empty body", "", false},
      {"only white space", "  \n", false},
      {"top-level null", "null", false},
      {"bare string", R"("release_info")", false},
      {"bare number", "5", false},
      {"five values", "[null,null,null,null,null]", false},
      {"release_info twice", R"({"release_info": {}, "release_info": {}})", false},
      {"app_renames twice", R"({"app_renames": [], "x": 1, "app_renames": []})", false},
      {"unknown member twice is fine", R"({"x": 1, "x": 2})", true},
      {"trailing text", "{} x", false},
      {"second document", "{}{}", false},
      {"byte-order mark", "\xEF\xBB\xBF{}", false},
      {"syntax error in an unknown member", R"({"other": [1,], "release_info": {}})", false},
      {"syntax error deep inside", R"({"release_info": {"apps": {"a": {"repo": tru}}}})", false},
      {"invalid UTF-8 in an unknown member", "{\"other\": \"\xC3\x28\"}", false},
      {"invalid UTF-8 in a key", "{\"\xFF\": 1}", false},
      {"control character in a string", "{\"other\": \"a\x01\"}", false},
      {"lone surrogate escape", R"({"other": "\ud800"})", false},
      {"trailing comma", R"({"release_info": {},})", false},
      {"unclosed", R"({"release_info": {})", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_release_info_document(c.text).has_value(), c.accepted) << c.name;
  }
}

TEST(FeedDocument, NestingIsBoundedAt128Levels) {
  // The top-level object is the first level, anywhere in the document.
  EXPECT_TRUE(read_release_info_document("{\"other\":" + nested(127) + "}"));
  // The object and 128 arrays inside it make 129 levels, one too many, even though the member is
  // unknown and its value is dropped.
  EXPECT_FALSE(read_release_info_document("{\"other\":" + nested(128) + "}"));
  // Depth counts the same way below a known member. These arrays form no useful release_info, but
  // within the bound that alone does not refuse the document.
  EXPECT_TRUE(read_release_info_document("{\"release_info\":" + nested(127) + "}"));
  EXPECT_FALSE(read_release_info_document("{\"release_info\":" + nested(128) + "}"));
  // With no object around them the outermost array is itself the first level, so all 128 levels
  // can be arrays.
  EXPECT_TRUE(read_release_info_document(nested(128)));
  EXPECT_FALSE(read_release_info_document(nested(129)));
}

// One document is written twice, once with member names and once by position, and both must read
// as equal values. Member order is free in the object form: app_last_fetched stands before
// latest_release there but comes last in the positional app.
TEST(FeedDocument, ReadsBothFormsOfEveryRecord) {
  const auto object_form = read_release_info_document(R"({
    "release_info": {"apps": {"lumivar": {"repo": "quorvale/lumivar", "app_last_fetched": "2024-03-01T12:00:00Z",
      "latest_release": {"tag": "v1.2.0", "name": "One", "published_at": "2024-02-01T00:00:00Z",
        "html_url": "https://github.com/quorvale/lumivar/releases/tag/v1.2.0", "prerelease": true,
        "notes_markdown": "notes", "assets": [{"name": "a.zip", "size_bytes": 12,
        "download_url": "https://x/a.zip", "sha256": "ab"}]}}}, "last_fetched": "2024-03-01T12:00:00Z"},
    "app_renames": [{"old_name": "Old", "old_name_lower": "old", "new_name": "New", "new_name_lower": "new",
      "description": "why", "renamed_at": "2024-01-01T00:00:00Z"}],
    "repo_renames": [{"old_name": "quorvale/a", "new_name": "quorvale/b", "renamed_at": "2024-01-01T00:00:00Z"}],
    "important_notices": {"announcements": [{"title": "T", "body": "B", "maybe_web_link": "https://l",
      "created_at": "2024-01-01T00:00:00Z"}], "alerts": []}
  })");
  // The positions follow a fixed order: an app is repository, release, fetch time; a release is
  // tag, name, publish time, page, prerelease, notes, assets; an asset is name, size, address,
  // digest.
  const auto positional = read_release_info_document(R"([
    [{"lumivar": ["quorvale/lumivar",
      ["v1.2.0", "One", "2024-02-01T00:00:00Z", "https://github.com/quorvale/lumivar/releases/tag/v1.2.0", true,
       "notes", [["a.zip", 12, "https://x/a.zip", "ab"]]],
      "2024-03-01T12:00:00Z"]}, "2024-03-01T12:00:00Z"],
    [["Old", "old", "New", "new", "why", "2024-01-01T00:00:00Z"]],
    [["quorvale/a", "quorvale/b", "2024-01-01T00:00:00Z"]],
    [[["T", "B", "https://l", "2024-01-01T00:00:00Z"]], []]
  ])");
  ASSERT_TRUE(object_form);
  ASSERT_TRUE(positional);
  // Equality catches two swapped positions, but it would also hold if both forms lost the same
  // field. The spot checks below rule that out for the values they name.
  EXPECT_EQ(*object_form, *positional);

  const RawApp& app = object_form->release_info.apps.at("lumivar");
  ASSERT_TRUE(app.latest_release);
  EXPECT_EQ(app.latest_release->tag, "v1.2.0");
  EXPECT_TRUE(app.latest_release->prerelease);
  ASSERT_EQ(app.latest_release->assets.size(), 1u);
  EXPECT_EQ(app.latest_release->assets[0], (RawAsset{"a.zip", 12, "https://x/a.zip", "ab"}));
  EXPECT_EQ(object_form->app_renames.at(0).description, "why");
  EXPECT_EQ(object_form->repo_renames.at(0).new_name, "quorvale/b");
  EXPECT_EQ(object_form->important_notices.announcements.at(0).maybe_web_link, "https://l");
}

TEST(FeedDocument, FieldsOfAnotherKindTakeTheirDefaults) {
  // App "a" has a wrong kind in nearly every field, the short entries after it test whole records
  // of a wrong kind or length, and the notices do the same for list items. The text is valid JSON
  // throughout, so the document itself must be accepted.
  const auto doc = read_release_info_document(R"({"release_info": {"apps": {
      "a": {"latest_release": {"assets": [
        {"name": "n1", "size_bytes": 12.0}, {"name": "n2", "size_bytes": -1}, {"name": "n3", "size_bytes": "12"},
        {"name": "n4", "size_bytes": 18446744073709551615}, {"name": "n5", "size_bytes": 18446744073709551616},
        {"name": "n6", "size_bytes": 1e3}, {"name": 7, "download_url": null, "sha256": false}],
        "prerelease": "true", "tag": 1, "notes_markdown": ["x"]}, "repo": {"x": 1}, "app_last_fetched": 5},
      "b": {"latest_release": null},
      "c": 5, "d": "x", "e": null, "f": [null, 3, null], "f2": [null, 3, null, 9],
      "g": {"latest_release": []},
      "h": {"latest_release": [1, 2, 3, 4, 5, 6, 7, 8]}},
    "last_fetched": 1},
   "important_notices": {"announcements": [{"title": 7, "body": "first", "body": "second"}, 3, "x", [], null],
                         "alerts": {"title": "not a list"}}})");
  ASSERT_TRUE(doc);
  const auto& apps = doc->release_info.apps;
  // The number 1 is not a string, so the time is left unset instead of being read as seconds.
  EXPECT_FALSE(doc->release_info.last_fetched);
  // Records that are not objects or arrays are skipped; a positional record takes defaults.
  // Four values for a three-member record fail it as well.
  std::vector<std::string> keys;
  for (const auto& [k, v] : apps) keys.push_back(k);
  EXPECT_THAT(keys, ::testing::ElementsAre("a", "b", "f", "g", "h"));
  const RawApp& a = apps.at("a");
  EXPECT_FALSE(a.repo);
  EXPECT_FALSE(a.app_last_fetched);
  ASSERT_TRUE(a.latest_release);
  EXPECT_FALSE(a.latest_release->tag);
  EXPECT_FALSE(a.latest_release->prerelease);
  EXPECT_FALSE(a.latest_release->notes_markdown);
  std::vector<std::uint64_t> sizes;
  for (const auto& asset : a.latest_release->assets) sizes.push_back(asset.size_bytes);
  // A size counts when it is written as an integer that fits 64 unsigned bits. 12.0 and 1e3 are
  // not written as integers, -1 is below the range, "12" is a string and 18446744073709551616 is
  // one past the largest value, so each gives 0. The seventh asset has no size at all.
  EXPECT_THAT(sizes, ::testing::ElementsAre(0u, 0u, 0u, 18446744073709551615u, 0u, 0u, 0u));
  // The last asset's three members are all of a wrong kind. It ends up equal to an empty asset but
  // keeps its place in the list.
  EXPECT_EQ(a.latest_release->assets.back(), RawAsset{});
  EXPECT_FALSE(apps.at("b").latest_release);
  EXPECT_EQ(apps.at("f"), RawApp{});
  // An empty array is a positional release with nothing filled in, so a release is present with
  // defaults, whereas the null of "b" means no release.
  ASSERT_TRUE(apps.at("g").latest_release);
  EXPECT_EQ(*apps.at("g").latest_release, RawRelease{});
  // Eight values for a seven-member record: the record fails and reads as no release.
  EXPECT_FALSE(apps.at("h").latest_release);

  const auto& announcements = doc->important_notices.announcements;
  ASSERT_EQ(announcements.size(), 2u);  // the object and the empty array
  // A notice's title is a plain string, not an optional one, so the number 7 reads as empty text.
  EXPECT_EQ(announcements[0].title, "");
  // A member repeated inside a record keeps its later value; repeating a known member at the top
  // level refuses the document instead.
  EXPECT_EQ(announcements[0].body, "second");
  EXPECT_EQ(announcements[1], RawNotice{});
  EXPECT_TRUE(doc->important_notices.alerts.empty());
}

TEST(FeedDocument, ListsAndNoticesKeepTheirOrderAndSkipWhatFails) {
  // Seven items go in and three come out. The two objects and the short array are kept, the array
  // filling fields from the front; the number, the string and the null are no records, and seven
  // values are too many for a rename's six members.
  const auto renames = read_release_info_document(R"({"app_renames": [
      {"old_name_lower": "a"}, 5, "x", ["B", "b"], null, {"old_name_lower": "c"}, [1,2,3,4,5,6,7]]})");
  ASSERT_TRUE(renames);
  ASSERT_EQ(renames->app_renames.size(), 3u);
  EXPECT_EQ(renames->app_renames[0].old_name_lower, "a");
  EXPECT_EQ(renames->app_renames[1].old_name, "B");
  EXPECT_EQ(renames->app_renames[2].old_name_lower, "c");

  // In the positional form the first list holds the announcements and the second the alerts.
  const auto two = read_release_info_document(R"({"important_notices": [[{"title": "a"}], [{"title": "b"}]]})");
  ASSERT_TRUE(two);
  ASSERT_EQ(two->important_notices.announcements.size(), 1u);
  EXPECT_EQ(two->important_notices.announcements[0].title, "a");
  ASSERT_EQ(two->important_notices.alerts.size(), 1u);
  EXPECT_EQ(two->important_notices.alerts[0].title, "b");

  const auto three = read_release_info_document(R"({"important_notices": [[{"title": "a"}], [], []]})");
  ASSERT_TRUE(three);
  // Three values for a two-member record fail it as a whole, so the announcement "a" is lost too.
  EXPECT_EQ(three->important_notices, RawNotices{});

  // An object or a string where a list belongs gives an empty list and leaves the document
  // accepted.
  const auto wrong = read_release_info_document(R"({"app_renames": {"a": 1}, "repo_renames": "x"})");
  ASSERT_TRUE(wrong);
  EXPECT_TRUE(wrong->app_renames.empty());
  EXPECT_TRUE(wrong->repo_renames.empty());
}

TEST(FeedDocument, AppKeysAreHeldInByteOrderAndARepeatedKeyKeepsTheLaterValue) {
  const auto doc = read_release_info_document(R"({"release_info": {"apps": {
      "b": {"repo": "1"}, "a": {"repo": "2"}, "\u00e9": {}, "Z": {}, "b": {"repo": "3"}}}})");
  ASSERT_TRUE(doc);
  std::vector<std::string> keys;
  for (const auto& [k, v] : doc->release_info.apps) keys.push_back(k);
  // Keys are compared after their escapes are decoded: "Z" is byte 5A, "a" is 61, and the escaped
  // é starts with byte C3, so it sorts last.
  EXPECT_THAT(keys, ::testing::ElementsAre("Z", "a", "b", "\xC3\xA9"));
  EXPECT_EQ(doc->release_info.apps.at("b").repo, "3");
}

}  // namespace
}  // namespace orvane::feed

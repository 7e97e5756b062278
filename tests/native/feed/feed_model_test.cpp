/*
 * Checks how a raw feed document becomes a ReleaseFeed and what that feed then answers. Most tests
 * fill a RawResponse by hand and pass it to clean_release_info, which normalises keys, drops
 * unusable items and applies limits; feed_release_for_app then judges one catalog app and answers
 * with a release, no release or unusable. The last test starts from JSON instead and so joins the
 * reader to the model. The current time is an argument fixed at kNow, so no result depends on the
 * real clock, and tests that need a feed base set it after cleaning.
 */
#include "native/feed/feed_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "native/catalog/catalog.h"
#include "native/release/unicode_text.h"

namespace orvane::feed {
namespace {

using ::testing::ElementsAre;

constexpr std::int64_t kNow = 1'709'294'400;  // 2024-03-01T12:00:00Z
// The same moment as kNow in the feed's written form, so an entry fetched then has an age of zero.
constexpr std::string_view kNowText = "2024-03-01T12:00:00Z";
const std::string kPages = "https://github.com/quorvale/lumivar/releases/";
// This must stay below kPages: globals of one file are initialised in the order of their
// definitions, and this one copies the other.
const std::string kDownloads = kPages + "download/";

// The catalog must hold this id, because the entry is dereferenced straight away. The tests also
// count on its repository being quorvale/lumivar.
const catalog::CatalogApp& lumivar() { return *catalog::catalog_entry("lumivar"); }

std::string ellipsis() { return std::string(release::kEllipsis); }

// Sets the tag and nothing else, so a test sees the defaults of the fields it does not fill
// itself.
RawRelease raw_release(std::string tag) {
  RawRelease r;
  r.tag = std::move(tag);
  return r;
}

// A document with one app entry for lumivar fetched at `fetched`.
RawResponse one_app(std::optional<RawRelease> release, std::optional<std::string> fetched = std::string(kNowText),
                    std::optional<std::string> repo = std::nullopt) {
  RawResponse doc;
  // RawApp is filled by position as repository, release, fetch time, which is not the order of
  // this function's parameters.
  doc.release_info.apps["lumivar"] = RawApp{std::move(repo), std::move(release), std::move(fetched)};
  return doc;
}

// Writes the time `seconds` before kNow; a negative age gives a time in the future.
std::string at_age(std::int64_t seconds) {
  // The feed's timestamps are read back with the shared reader; keep the fixtures in its form.
  const std::int64_t t = kNow - seconds;
  const std::int64_t day = t / 86400, rest = t % 86400;
  // 2024-03-01 is day 19783; the fixtures stay within February and March 2024.
  const std::int64_t d = day - 19783;
  // February 2024 has 29 days, so day -1 is 30 - 1 = 29. An age of 86400 therefore gives
  // 2024-02-29T12:00:00Z, and an age of 20 days gives d = -20 and February 10.
  const std::string date = d >= 0 ? fmt::format("2024-03-{:02}", 1 + d) : fmt::format("2024-02-{:02}", 30 + d);
  // The minutes come from dividing first and then taking the remainder. For an age of 86401, rest
  // is 43199: 43199 / 3600 = 11, 43199 / 60 = 719 and 719 % 60 = 59, and 43199 % 60 = 59, so the
  // time is 11:59:59.
  return fmt::format("{}T{:02}:{:02}:{:02}Z", date, rest / 3600, rest / 60 % 60, rest % 60);
}

TEST(FeedApps, KeysAreLoweredAndTheLastWrittenKeyWins) {
  RawResponse doc;
  doc.release_info.apps["Lumivar"] = RawApp{std::string("quorvale/one"), std::nullopt, std::nullopt};
  // Both spellings lower to the same key. The raw map is in byte order, where capitals come before
  // small letters, so "strakel" is handled last and its repository replaces this one.
  doc.release_info.apps["STRAKEL"] = RawApp{std::string("quorvale/upper"), std::nullopt, std::nullopt};
  doc.release_info.apps["strakel"] = RawApp{std::string("quorvale/lower"), std::nullopt, std::nullopt};
  doc.release_info.apps["\xC3\x85PP"] = RawApp{};  // ÅPP
  const ReleaseFeed feed = clean_release_info(doc);
  std::vector<std::string> keys;
  for (const auto& [k, v] : feed.apps) keys.push_back(k);
  // Lowering goes beyond ASCII: Å (C3 85) becomes å (C3 A5).
  EXPECT_THAT(keys, ElementsAre("lumivar", "strakel", "\xC3\xA5pp"));
  EXPECT_EQ(feed.apps.at("lumivar").repo, "quorvale/one");
  EXPECT_EQ(feed.apps.at("strakel").repo, "quorvale/lower");
}

TEST(FeedApps, RepositoryNeedsExactlyOneSlash) {
  RawResponse doc;
  doc.release_info.apps["a"] = RawApp{std::string("quorvale/a"), std::nullopt, std::nullopt};
  doc.release_info.apps["b"] = RawApp{std::string("quorvale/a/b"), std::nullopt, std::nullopt};
  doc.release_info.apps["c"] = RawApp{std::string("quorvale"), std::nullopt, std::nullopt};
  const ReleaseFeed feed = clean_release_info(doc);
  EXPECT_EQ(feed.apps.at("a").repo, "quorvale/a");
  // A bad repository is cleared, but the app entry itself stays.
  EXPECT_FALSE(feed.apps.at("b").repo);
  EXPECT_FALSE(feed.apps.at("c").repo);
}

TEST(FeedApps, ReleasesAreCleaned) {
  RawRelease r = raw_release("v1.0.0");
  r.published_at = "2024-02-01 00:00:00";
  // This makes 302 assets, of which number 5 has no address. That leaves 301 usable ones, one more
  // than the limit, so that the cut can be seen.
  for (int i = 0; i < 302; ++i) {
    RawAsset a;
    a.name = fmt::format("a{}.zip", i);
    a.size_bytes = static_cast<std::uint64_t>(i);
    if (i != 5) a.download_url = kDownloads + "v1.0.0/" + *a.name;
    r.assets.push_back(a);
  }
  r.assets.insert(r.assets.begin(), RawAsset{std::nullopt, 1, std::string("https://x"), std::nullopt});
  const ReleaseFeed feed = clean_release_info(one_app(r));
  const auto& cleaned = feed.apps.at("lumivar").release;
  ASSERT_TRUE(cleaned);
  // A space in place of the T is accepted between date and time, and the result is in seconds
  // since 1970.
  EXPECT_EQ(cleaned->published_at, 1'706'745'600);
  EXPECT_EQ(cleaned->name, "");
  EXPECT_EQ(cleaned->html_url, "");
  EXPECT_EQ(cleaned->notes, "");
  // The nameless asset and the one without an address do not count toward the 300.
  ASSERT_EQ(cleaned->assets.size(), 300u);
  EXPECT_EQ(cleaned->assets.front().name, "a0.zip");
  EXPECT_EQ(cleaned->assets[5].name, "a6.zip");
  // Without a5, the names a0 to a300 make exactly 300 assets, so a301 is the one cut. Had the
  // nameless asset or a5 counted toward the limit, the list would end earlier.
  EXPECT_EQ(cleaned->assets.back().name, "a300.zip");

  // An empty tag and one of 65 bytes both remove the release.
  for (const std::string& tag : {std::string(), std::string(65, 'v')}) {
    const ReleaseFeed no_release = clean_release_info(one_app(raw_release(tag)));
    EXPECT_FALSE(no_release.apps.at("lumivar").release) << tag.size();
    // The entry is still fresh and names no wrong repository, so the answer is that the app has no
    // release, which is different from an entry that cannot be used.
    EXPECT_EQ(feed_release_for_app(no_release, lumivar(), kNow).value,
              FeedReleaseLookup{FeedReleaseLookup::NoRelease{}}.value);
  }
  // Cleaning checks the tag's length and not whether it names a version; 64 bytes is the longest
  // kept.
  EXPECT_TRUE(clean_release_info(one_app(raw_release(std::string(64, 'v')))).apps.at("lumivar").release);
}

TEST(FeedLookup, AnswersFromAUsableEntry) {
  RawRelease r = raw_release("v2.1");
  // The name and the notes below are each one byte over their limits of 120 and 65536 bytes, the
  // shortest texts that must be cut.
  r.name = std::string(121, 'n');
  r.html_url = kPages + "tag/v2.1";
  r.notes_markdown = std::string(65537, 'x');
  r.prerelease = true;
  r.published_at = "2024-02-01T00:00:00Z";
  // The first asset is good throughout, the second has a slash in its name, the third is at a
  // foreign address and the fourth has a digest of the wrong length. The first and the fourth
  // survive.
  r.assets = {
      RawAsset{std::string("lumivar-2.1-windows-x64.zip"), 10, kDownloads + "v2.1/lumivar-2.1-windows-x64.zip",
               std::string(64, 'A')},
      RawAsset{std::string("bad/name.zip"), 1, kDownloads + "v2.1/bad/name.zip", std::nullopt},
      RawAsset{std::string("elsewhere.zip"), 1, std::string("https://example.com/elsewhere.zip"), std::nullopt},
      RawAsset{std::string("short-digest.zip"), 3, kDownloads + "v2.1/short-digest.zip", std::string("abc")},
  };
  const ReleaseFeed feed = clean_release_info(one_app(r));
  const auto lookup = feed_release_for_app(feed, lumivar(), kNow);
  const release::Release* found = lookup.found();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->tag, "v2.1");
  ASSERT_TRUE(found->version);
  // The tag's missing third number is read as zero.
  EXPECT_EQ(to_string(*found->version), "2.1.0");
  EXPECT_EQ(found->name, std::string(120, 'n') + ellipsis());
  EXPECT_EQ(found->html_url, kPages + "tag/v2.1");
  EXPECT_EQ(found->notes, std::string(65536, 'x') + ellipsis());
  EXPECT_TRUE(found->prerelease);
  EXPECT_EQ(found->published_at, 1'706'745'600);
  ASSERT_EQ(found->assets.size(), 2u);
  // The digest comes out in small letters although the feed wrote capitals.
  EXPECT_EQ(found->assets[0], (release::Asset{"lumivar-2.1-windows-x64.zip", 10,
                                              kDownloads + "v2.1/lumivar-2.1-windows-x64.zip", std::string(64, 'a')}));
  // A digest of three characters is dropped without dropping its asset, which then simply has
  // none.
  EXPECT_EQ(found->assets[1].sha256, std::nullopt);

  // An empty name is the tag; a page link outside the release pages is rebuilt.
  r.name.reset();
  r.html_url = "https://evil.example/quorvale/lumivar/releases/tag/v2.1";
  const auto rebuilt = feed_release_for_app(clean_release_info(one_app(r)), lumivar(), kNow);
  ASSERT_TRUE(rebuilt.found());
  EXPECT_EQ(rebuilt.found()->name, "v2.1");
  EXPECT_EQ(rebuilt.found()->html_url, kPages + "tag/v2.1");
  // The same page with a scheme in capitals comes out in the ordinary spelling, not as the feed
  // wrote it.
  r.html_url = "HTTPS://github.com/quorvale/lumivar/releases/tag/v2.1";
  EXPECT_EQ(feed_release_for_app(clean_release_info(one_app(r)), lumivar(), kNow).found()->html_url,
            kPages + "tag/v2.1");
}

TEST(FeedLookup, UnusableEntries) {
  const FeedReleaseLookup unusable{FeedReleaseLookup::Unusable{}};
  // Runs both steps, cleaning and lookup, since several of the rows below depend on what cleaning
  // has already removed.
  const auto lookup = [](const RawResponse& doc) { return feed_release_for_app(clean_release_info(doc), lumivar(), kNow); };
  EXPECT_EQ(lookup(RawResponse{}), unusable);                                            // no entry
  EXPECT_EQ(lookup(one_app(raw_release("v1.0.0"), std::nullopt)), unusable);           // no fetch time
  EXPECT_EQ(lookup(one_app(raw_release("v1.0.0"), std::string("yesterday"))), unusable);  // not a time
  // The tag is 64 bytes long so that it passes cleaning and the refusal comes from the lookup.
  EXPECT_EQ(lookup(one_app(raw_release(std::string(64, 'x')))), unusable);              // tag names no version
  // A well-formed repository that is not the app's, with no rename leading to it, makes the entry
  // unusable.
  EXPECT_EQ(lookup(one_app(raw_release("v1.0.0"), std::string(kNowText), std::string("quorvale/strakel"))), unusable);

  // Age: 86400 seconds is still fresh, one more is not, unless the feed has a base; the future
  // is never too old.
  EXPECT_TRUE(lookup(one_app(raw_release("v1.0.0"), at_age(86400))).found());
  EXPECT_EQ(lookup(one_app(raw_release("v1.0.0"), at_age(86401))), unusable);
  EXPECT_TRUE(lookup(one_app(raw_release("v1.0.0"), at_age(-10 * 86400))).found());
  // Twenty days is far past the one-day limit, so this entry is found below just because a base is
  // set.
  ReleaseFeed based = clean_release_info(one_app(raw_release("v1.0.0"), at_age(20 * 86400)));
  based.base = "https://mirror.example/feed/";
  EXPECT_TRUE(feed_release_for_app(based, lumivar(), kNow).found());
  // Here the current time minus the fetch time lies below the range of 64 bits. The lookup must
  // still find the entry at this extreme.
  EXPECT_EQ(feed_release_for_app(based, lumivar(), std::numeric_limits<std::int64_t>::min()).found() != nullptr, true);
  ReleaseFeed far = clean_release_info(one_app(raw_release("v1.0.0")));
  // At the other end the difference fits, because the fetch time is positive. Without a base the
  // entry is simply too old.
  EXPECT_EQ(feed_release_for_app(far, lumivar(), std::numeric_limits<std::int64_t>::max()), unusable);

  // Exact id match: the catalog id is lowercase, a lowered key matches it.
  RawResponse upper;
  upper.release_info.apps["LUMIVAR"] = RawApp{std::nullopt, raw_release("v1.0.0"), std::string(kNowText)};
  EXPECT_TRUE(lookup(upper).found());
  // A repository differing only in ASCII case is the same; two slashes are no repository.
  EXPECT_TRUE(lookup(one_app(raw_release("v1.0.0"), std::string(kNowText), std::string("Quorvale/LUMIVAR"))).found());
  // Cleaning clears "a/b/c", so there is no repository left to contradict the catalog. An absent
  // repository is accepted where a different one is not.
  EXPECT_TRUE(lookup(one_app(raw_release("v1.0.0"), std::string(kNowText), std::string("a/b/c"))).found());
}

TEST(FeedLookup, AssetsUnderTheFeedBaseCountOnlyWithABase) {
  RawRelease r = raw_release("v1.0.0");
  r.assets = {RawAsset{std::string("a.zip"), 1, std::string("https://mirror.example/feed/a.zip"), std::nullopt}};
  ReleaseFeed feed = clean_release_info(one_app(r));
  // A release without a usable asset is still found; it just has an empty list.
  EXPECT_TRUE(feed_release_for_app(feed, lumivar(), kNow).found()->assets.empty());
  // The base is set after cleaning and still changes the result, so cleaning has to keep foreign
  // addresses and the lookup has to sort them out.
  feed.base = "https://mirror.example/feed/";
  EXPECT_EQ(feed_release_for_app(feed, lumivar(), kNow).found()->assets.size(), 1u);
}

// The unset first member is the time of the rename, which the walk over the renames does not need.
RepoRename rename(std::string from, std::string to) { return RepoRename{std::nullopt, std::move(from), std::move(to)}; }

TEST(RepoRenames, FollowsAtMostEightHops) {
  ReleaseFeed feed;
  feed.repo_renames = {rename("quorvale/a", "quorvale/b"), rename("quorvale/b", "quorvale/c"),
                       rename("quorvale/c", "Quorvale/D")};
  // The walk goes from a to b to c to D, and the result has the spelling of the last rename's new
  // name.
  EXPECT_EQ(follow_repo_renames(feed, "quorvale/a"), "Quorvale/D");
  // Old names are matched without regard to ASCII case. A name that matches no rename, as in the
  // next line, comes back unchanged.
  EXPECT_EQ(follow_repo_renames(feed, "QUORVALE/B"), "Quorvale/D");
  EXPECT_EQ(follow_repo_renames(feed, "quorvale/x"), "quorvale/x");

  // These two renames form a circle. Eight hops round a circle of two end where they began, so
  // each name leads back to itself and the walk still ends.
  feed.repo_renames = {rename("quorvale/a", "quorvale/b"), rename("quorvale/b", "quorvale/a")};
  EXPECT_EQ(follow_repo_renames(feed, "quorvale/a"), "quorvale/a");
  EXPECT_EQ(follow_repo_renames(feed, "quorvale/b"), "quorvale/b");

  // Nine renames in a row: the walk stops after the eighth.
  feed.repo_renames.clear();
  for (int i = 0; i < 9; ++i) feed.repo_renames.push_back(rename(fmt::format("quorvale/r{}", i), fmt::format("quorvale/r{}", i + 1)));
  // r0 needs nine hops to reach r9; after eight it stands at r8, and that is the answer.
  EXPECT_EQ(follow_repo_renames(feed, "quorvale/r0"), "quorvale/r8");

  // A rename to itself (ignoring case) ends the walk even when a later rename would apply.
  feed.repo_renames = {rename("quorvale/a", "QUORVALE/A"), rename("quorvale/a", "quorvale/b")};
  // The answer is the name as it was asked for, not the capitals of the rename. If the first
  // rename were merely skipped, the second would lead to quorvale/b.
  EXPECT_EQ(follow_repo_renames(feed, "quorvale/a"), "quorvale/a");
  // The first matching rename counts.
  feed.repo_renames = {rename("quorvale/a", "quorvale/b"), rename("quorvale/a", "quorvale/c")};
  EXPECT_EQ(follow_repo_renames(feed, "quorvale/a"), "quorvale/b");
}

TEST(RepoRenames, OnlyRenamesWithinTheOrganisationAreKept) {
  RawResponse doc;
  // Both sides must be an organisation name, one slash and a non-empty name of permitted
  // characters. The rows in between fail on another organisation, a space, an empty name and a
  // second slash; the first and the last pass, with the organisation matched regardless of case.
  doc.repo_renames = {
      RawRepoRename{"quorvale/lumivar", "Quorvale/Lumivar-Pro", std::string("2024-01-01T00:00:00Z")},
      RawRepoRename{"quorvale/lumivar", "someone/lumivar", std::nullopt},
      RawRepoRename{"quorvale/lumivar", "quorvale/lumi var", std::nullopt},
      RawRepoRename{"quorvale/", "quorvale/x", std::nullopt},
      RawRepoRename{"quorvale/a/b", "quorvale/x", std::nullopt},
      RawRepoRename{"quorvale/x_y.z-1", "QUORVALE/y", std::nullopt},
  };
  const ReleaseFeed feed = clean_release_info(doc);
  ASSERT_EQ(feed.repo_renames.size(), 2u);
  // The names keep the feed's own spelling, and the time is read into seconds.
  EXPECT_EQ(feed.repo_renames[0], (RepoRename{1'704'067'200, "quorvale/lumivar", "Quorvale/Lumivar-Pro"}));
  EXPECT_EQ(feed.repo_renames[1].old_name, "quorvale/x_y.z-1");
  // Letters outside ASCII are refused in the name, and the line below shows that the organisation
  // must match in full.
  EXPECT_FALSE(is_org_repository("quorvale/l\xC3\xBC"));
  EXPECT_FALSE(is_org_repository("quorval/x"));
}

TEST(RepoRenames, TheLookupComparesWithTheCurrentRepository) {
  // The feed already uses the new repository name while the catalog still has the old one.
  RawResponse doc = one_app(raw_release("v1.0.0"), std::string(kNowText), std::string("quorvale/lumivar-pro"));
  doc.release_info.apps["lumivar"].latest_release->assets = {RawAsset{
      std::string("x.zip"), 1, std::string("https://github.com/Quorvale/Lumivar-Pro/releases/download/v1.0.0/x.zip"),
      std::nullopt}};
  // With no rename linking the two names the entry looks like another app's, so it is unusable.
  EXPECT_EQ(feed_release_for_app(clean_release_info(doc), lumivar(), kNow), FeedReleaseLookup{FeedReleaseLookup::Unusable{}});
  // Now the catalog's repository is followed to its new name before the comparison, which ignores
  // the difference in case.
  doc.repo_renames = {RawRepoRename{"quorvale/lumivar", "Quorvale/Lumivar-Pro", std::nullopt}};
  const auto lookup = feed_release_for_app(clean_release_info(doc), lumivar(), kNow);
  ASSERT_TRUE(lookup.found());
  // The feed gave no page link, so one is built from the followed name in the rename's spelling.
  // The asset is likewise accepted under the new repository.
  EXPECT_EQ(lookup.found()->html_url, "https://github.com/Quorvale/Lumivar-Pro/releases/tag/v1.0.0");
  EXPECT_EQ(lookup.found()->assets.size(), 1u);
}

// The default body keeps a notice from being blank, so a test can give a title alone.
RawNotice notice(std::string title, std::string body = "body", std::optional<std::string> link = std::nullopt,
                 std::optional<std::string> created = std::nullopt) {
  return RawNotice{std::move(title), std::move(body), std::move(link), std::move(created)};
}

TEST(Notices, BlankNoticesAreDroppedAndTextsTrimmedAndCut) {
  EXPECT_FALSE(validate_notice(notice("", "  "), "announcement"));
  // Blank means blank in Unicode terms, so an ideographic space does not count as text.
  EXPECT_FALSE(validate_notice(notice(" \xE3\x80\x80", "\n\t"), "alert"));  // ideographic space
  const auto kept = validate_notice(notice("   ", " text "), "announcement");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->title, "");
  EXPECT_EQ(kept->body, "text");
  // An id is the kind, the creation time and the title, joined by colons. Both of the latter are
  // empty here, which leaves two colons in a row; a notice with a body but no title is still kept.
  EXPECT_EQ(kept->id, "announcement::");

  const auto ascii = validate_notice(notice(std::string(201, 't')), "alert");
  EXPECT_EQ(ascii->title, std::string(200, 't') + ellipsis());
  // The id is made from the whole title of 201 bytes, not from the shortened one, so two long
  // titles that differ after byte 200 keep different ids.
  EXPECT_EQ(ascii->id, "alert::" + std::string(201, 't'));
  // Bytes 200 and 201 are one two-byte character: the cut falls before it.
  const auto wide = validate_notice(notice(std::string(199, 't') + "\xC3\xA9" + "x"), "alert");
  EXPECT_EQ(wide->title, std::string(199, 't') + ellipsis());
  // A text exactly at the limit is left alone and gets no ellipsis.
  EXPECT_EQ(validate_notice(notice(std::string(200, 't')), "alert")->title, std::string(200, 't'));

  // The euro sign takes bytes 4000 to 4002. A cut at 4000 would split it, so the whole character
  // goes.
  const auto body = validate_notice(notice("t", std::string(3999, 'b') + "\xE2\x82\xAC"), "alert");  // €
  EXPECT_EQ(body->body, std::string(3999, 'b') + ellipsis());
  EXPECT_EQ(validate_notice(notice("t", std::string(4000, 'b')), "alert")->body, std::string(4000, 'b'));
}

TEST(Notices, IdsAreStableAndTimesRead) {
  const RawNotice raw = notice("  " + std::string(300, 'T') + "  ", "b", std::nullopt, std::string(" 2024-03-01 12:00:00"));
  const auto first = validate_notice(raw, "announcement");
  const auto again = validate_notice(raw, "announcement");
  EXPECT_EQ(first->id, again->id);
  // The creation time enters the id as written, with its leading space, even though it could be
  // read as a time. The title is trimmed first but not cut.
  EXPECT_EQ(first->id, "announcement: 2024-03-01 12:00:00:" + std::string(300, 'T'));
  EXPECT_EQ(first->created_at, kNow);
  // A time without seconds is not read. The notice is kept and just has no time.
  EXPECT_FALSE(validate_notice(notice("t", "b", std::nullopt, std::string("2024-03-01T12:00")), "alert")->created_at);
}

TEST(Notices, LinksAreKeptWhenTheFeedRuleAllowsThem) {
  struct Case {
    std::string link;
    bool kept;
  };
  // The part before the repeated letters is 20 bytes long, so 1980 letters make exactly 2000 and
  // one more is too long. The scheme must be written in small letters, and characters such as &,
  // %, braces and blanks refuse a link wherever they stand.
  const std::vector<Case> cases = {
      {"https://example.com/news/1", true},
      {"https://example.com/a?b=c#d", true},
      {"https://example.com/?a=1&b=2", false},
      {"https://example.com/100%25", false},
      {"https://example.com/" + std::string(1980, 'a'), true},  // 2000 bytes
      {"https://example.com/" + std::string(1981, 'a'), false},
      {"ftp://example.com/", false},
      {"HTTPS://example.com/", false},
      {"javascript:alert(1)", false},
      {"https://example.com/a b", false},
      {"https://example.com/\xC2\xA0", false},   // no-break space
      {"https://example.com/\xC2\x85", false},   // a C1 control
      {"https://example.com/{x}", false},
      // Plain http and a user part are the window's to refuse when it opens a link.
      {"https://user@example.com/", true},
      {"http://example.com/news", true},
      {"http://user:pw@example.com/news", true},
  };
  for (const auto& c : cases) {
    // A refused link costs the notice its link and nothing else, so the notice must exist in every
    // row.
    const auto n = validate_notice(notice("t", "b", c.link), "announcement");
    ASSERT_TRUE(n) << c.link;
    EXPECT_EQ(n->link.has_value(), c.kept) << c.link;
    if (c.kept) {
      // A link that is kept is not rewritten in any way.
      EXPECT_EQ(n->link, c.link);
    }
  }
  EXPECT_TRUE(is_feed_link("http://example.com/news"));
  EXPECT_FALSE(is_feed_link("http://example.com/a|b"));
}

TEST(Notices, AtMostTwentyOfEachKindThenTheRenameNotices) {
  RawResponse doc;
  doc.important_notices.announcements.push_back(notice(" ", " "));  // dropped, not counted
  for (int i = 0; i < 21; ++i) doc.important_notices.announcements.push_back(notice(fmt::format("a{}", i)));
  for (int i = 0; i < 25; ++i) doc.important_notices.alerts.push_back(notice(fmt::format("b{}", i)));
  // The first row has no display name for the old app and the second none for the new one, so the
  // lowered-name field fills in. The last two lack a lowered name on one side, which drops them
  // even though the display names are there.
  doc.app_renames = {
      RawAppRename{"", "Old\xC3\x89", "New App", "NEW-APP", "why", std::string("2024-03-01T12:00:00Z")},
      RawAppRename{std::string(81, 'o'), "o", "", "n", std::string(4001, 'd'), std::nullopt},
      RawAppRename{"Dropped", "", "x", "x", "", std::nullopt},
      RawAppRename{"x", "x", "Dropped", "", "", std::nullopt},
  };
  const ReleaseFeed feed = clean_release_info(doc);
  // Twenty of the 21 usable announcements are kept, and the two renames add a notice each. These
  // come after the limit is applied, so the list may grow past twenty.
  ASSERT_EQ(feed.announcements.size(), 22u);
  EXPECT_EQ(feed.announcements[0].title, "a0");
  EXPECT_EQ(feed.announcements[19].title, "a19");
  ASSERT_EQ(feed.alerts.size(), 20u);
  EXPECT_EQ(feed.alerts[19].id, "alert::b19");

  ASSERT_EQ(feed.app_renames.size(), 2u);
  // The lowered names are lowered again, since the feed gave "OldÉ" and "NEW-APP" in those fields.
  // The display name that was filled in keeps its capitals.
  EXPECT_EQ(feed.app_renames[0], (AppRename{kNow, "Old\xC3\x89", "old\xC3\xA9", "New App", "new-app", "why"}));
  EXPECT_EQ(feed.app_renames[1].old_name, std::string(80, 'o') + ellipsis());
  EXPECT_EQ(feed.app_renames[1].new_name, "n");
  EXPECT_EQ(feed.app_renames[1].description, std::string(4000, 'd') + ellipsis());

  const FeedNotice& first = feed.announcements[20];
  // A rename notice takes its id from the two lowered names, its title from the display names and
  // its body from the description.
  EXPECT_EQ(first, (FeedNotice{kNow, "rename:old\xC3\xA9:new-app", "Old\xC3\x89 is now New App", "why", std::nullopt}));
  EXPECT_EQ(feed.announcements[21].id, "rename:o:n");
  // The title is built from names that have already been cut, so the ellipsis ends up in the
  // middle of it.
  EXPECT_EQ(feed.announcements[21].title, std::string(80, 'o') + ellipsis() + " is now n");
}

TEST(ParseReleaseInfo, EndToEnd) {
  EXPECT_FALSE(parse_release_info("null"));
  const auto empty = parse_release_info("{}");
  ASSERT_TRUE(empty);
  // An empty object is a valid feed that says nothing, unlike "null", which is refused.
  EXPECT_EQ(*empty, ReleaseFeed{});

  // This mixes the forms: an object for the app, an array for its release, nulls for two of the
  // release's values and an asset of three values without a digest. The times also vary, with an
  // offset in one and small letters and a fraction in the other.
  const auto feed = parse_release_info(R"({
    "release_info": {"last_fetched": "2024-03-01T14:00:00+02:00", "apps": {
      "Lumivar": {"repo": "quorvale/lumivar", "app_last_fetched": "2024-03-01t12:00:00.5z",
        "latest_release": ["v3.0.0", "Three", null, null, false, "Notes",
          [["lumivar-3.0.0-windows-x64.zip", 42,
            "https://github.com/quorvale/lumivar/releases/download/v3.0.0/lumivar-3.0.0-windows-x64.zip"]]]}}},
    "important_notices": {"alerts": [{"title": "Heads up", "body": "b", "created_at": "2024-03-01T12:00:00Z",
                                      "maybe_web_link": "https://example.com/x"}]},
    "unknown": true
  })");
  ASSERT_TRUE(feed);
  // 14:00 at an offset of +02:00 is 12:00 UTC, which is kNow.
  EXPECT_EQ(feed->last_fetched, kNow);
  // Parsing leaves the base unset.
  EXPECT_FALSE(feed->base);
  ASSERT_EQ(feed->alerts.size(), 1u);
  EXPECT_EQ(feed->alerts[0], (FeedNotice{kNow, "alert:2024-03-01T12:00:00Z:Heads up", "Heads up", "b",
                                         std::string("https://example.com/x")}));
  const auto lookup = feed_release_for_app(*feed, lumivar(), kNow);
  // The key "Lumivar" was lowered on the way, so it matches the catalog id.
  ASSERT_TRUE(lookup.found());
  EXPECT_EQ(lookup.found()->name, "Three");
  EXPECT_EQ(lookup.found()->notes, "Notes");
  ASSERT_EQ(lookup.found()->assets.size(), 1u);
  EXPECT_EQ(lookup.found()->assets[0].size, 42u);
}

}  // namespace
}  // namespace orvane::feed

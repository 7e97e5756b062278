/*
 * Checks the reader that turns one page of GitHub's release list into releases with ids, plus the
 * number of the next page. Builders write the JSON from ids, tags and raw assets, and leave room
 * for wrong kinds and extra members. The request is checked before the body is parsed, and the
 * body's size before both, so several tests pass a bad body on purpose to prove that order. Unlike
 * the latest-release reader, this one is strict: a bad identity, asset or digest refuses the whole
 * page instead of being dropped.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "native/json/writer.h"
#include "native/release/history_page.h"

namespace orvane::release {
namespace {

const std::string kHistoryRepo = "quorvale/lumivar";
const std::string kHistoryDownload = "https://github.com/quorvale/lumivar/releases/download/";

std::string history_quoted(const std::string& s) {
  std::string out;
  json::write_json_string(out, s);
  return out;
}

struct RawAsset {
  std::uint64_t id;
  std::string name;
  std::string url;  // empty: the release's own download address of `name`
  // Digest and size are pasted into the body without quoting, so a case can supply null, a number
  // or a fraction. A text must bring its own quotes.
  std::string digest = "null";  // JSON text
  std::string size = "10";      // JSON text
};

// `extra` goes between the tag and the assets, so it must begin with a comma.
std::string element(std::uint64_t id, const std::string& tag, const std::vector<RawAsset>& assets,
                    const std::string& extra = "") {
  std::string out = "{\"id\":" + std::to_string(id) + ",\"tag_name\":" + history_quoted(tag) + extra + ",\"assets\":[";
  for (std::size_t i = 0; i < assets.size(); ++i) {
    const RawAsset& a = assets[i];
    const std::string url = a.url.empty() ? kHistoryDownload + tag + "/" + a.name : a.url;
    // The std::string is needed here: without it the line would try to add two character pointers,
    // which does not compile.
    out += (i ? "," : "") + std::string("{\"id\":") + std::to_string(a.id) + ",\"name\":" + history_quoted(a.name) +
           ",\"size\":" + a.size + ",\"browser_download_url\":" + history_quoted(url) + ",\"digest\":" + a.digest + "}";
  }
  return out + "]}";
}

std::string list(const std::vector<std::string>& elements) {
  std::string out = "[";
  for (std::size_t i = 0; i < elements.size(); ++i) out += (i ? "," : "") + elements[i];
  return out + "]";
}

// The error text, or "" on success.
std::string history_error(const std::string& body, std::uint32_t page = 1, std::uint32_t per_page = 20,
                     const std::string& repo = kHistoryRepo) {
  auto r = parse_history_page(body, repo, page, per_page);
  return r ? std::string() : r.error();
}

// Asset ids are ten times the release id, which keeps them unique within the list, so a page built
// here passes the identity checks.
std::vector<std::string> releases(std::size_t n, std::uint64_t first = 1) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t id = first + i;
    out.push_back(element(id, "v1.0." + std::to_string(id), {{id * 10, "a.zip", ""}}));
  }
  return out;
}

TEST(HistoryPageTest, ReadsAPageWithIdentities) {
  const std::string digest = "\"sha256:" + std::string(64, 'A') + "\"";
  // Three elements for a page size of 3, and one of them is a draft. The draft is left out of the
  // result but still counts when the page is judged full.
  const std::string body = list({
      element(7, "v2.0.0", {{70, "lumivar-2.0.0-windows-x64.zip", "", digest, "123"}, {71, "SHA256SUMS.txt", ""}},
              ",\"name\":\"Two\",\"prerelease\":false,\"published_at\":\"2024-05-17T12:30:45Z\""),
      element(6, "v1.9.0", {}, ",\"draft\":true"),
      element(5, "v1.8.0", {}),
  });
  const auto page = parse_history_page(body, kHistoryRepo, 2, 3);
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->page, 2u);
  EXPECT_EQ(page->next_page, 3u);  // a full page, the draft counted
  ASSERT_EQ(page->releases.size(), 2u);
  const HistoryRelease& r = page->releases[0];
  EXPECT_EQ(r.id, 7u);
  EXPECT_EQ(r.release.name, "Two");
  EXPECT_EQ(r.release.published_at, 1715949045);
  ASSERT_EQ(r.assets.size(), 2u);
  EXPECT_EQ(r.assets[0].id, 70u);
  // The list with identities and the plain list must stay in step: entry for entry they hold the
  // same asset.
  EXPECT_EQ(r.assets[0].asset, r.release.assets[0]);
  EXPECT_EQ(r.assets[0].asset.sha256, std::string(64, 'a'));
  EXPECT_EQ(r.assets[0].asset.size, 123u);
  EXPECT_EQ(r.assets[1].asset.sha256, std::nullopt);
  EXPECT_EQ(page->releases[1].id, 5u);
}

// The bodies that are not JSON show that a bad repository is reported before parsing starts. If
// the order changed, these cases would fail with the error for an unreadable answer.
TEST(HistoryPageTest, RequestChecksComeBeforeTheBody) {
  constexpr const char* kRange = "release history requires page >= 1 and per_page between 1 and 100";
  constexpr const char* kOwner = "release history repository must be under quorvale";
  constexpr const char* kComponent = "release history repository must have one valid repository component";
  const auto empty = parse_history_page("[]", kHistoryRepo, 1, 20);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->releases.empty());
  // An empty list is a success and ends the history, as it is shorter than the page size.
  EXPECT_EQ(empty->next_page, std::nullopt);
  EXPECT_EQ(history_error("[]", 0, 20), kRange);
  EXPECT_EQ(history_error("[]", 1, 0), kRange);
  EXPECT_EQ(history_error("[]", 1, 101), kRange);
  EXPECT_EQ(history_error("[]", 1, 100), "");
  EXPECT_EQ(history_error("not json", 1, 20, "quorvale/"), kComponent);
  EXPECT_EQ(history_error("not json", 1, 20, "quorvale/.."), kComponent);
  EXPECT_EQ(history_error("not json", 1, 20, "quorvale/."), kComponent);
  EXPECT_EQ(history_error("not json", 1, 20, "quorvale/a/b"), kComponent);
  // The repository part may have 100 characters; this has 101, and the next line shows that 100
  // pass.
  EXPECT_EQ(history_error("not json", 1, 20, "quorvale/" + std::string(101, 'r')), kComponent);
  EXPECT_EQ(history_error("[]", 1, 20, "quorvale/" + std::string(100, 'r')), "");
  EXPECT_EQ(history_error("not json", 1, 20, "other/lumivar"), kOwner);
  // The owner is compared with case, so a capital letter is enough for a refusal.
  EXPECT_EQ(history_error("not json", 1, 20, "Quorvale/lumivar"), kOwner);
  // The size limit is checked first of all.
  const std::string big(2 * 1024 * 1024 + 1, ' ');
  // Page, page size and repository are all wrong too, so the size sentence proves which check runs
  // first.
  EXPECT_EQ(history_error(big, 0, 0, "x"), "release history exceeds the 2 MiB limit");
  // Spaces and brackets together make exactly 2,097,152 bytes, the largest body accepted. JSON
  // allows white space before the value.
  EXPECT_EQ(history_error(std::string(2 * 1024 * 1024 - 2, ' ') + "[]"), "");
}

TEST(HistoryPageTest, PageSizeAndNextPage) {
  // A list as long as the page size means that more may follow, so page 3 leads to 4; with one
  // element fewer the history ends.
  EXPECT_EQ(parse_history_page(list(releases(20)), kHistoryRepo, 3, 20)->next_page, 4u);
  EXPECT_EQ(parse_history_page(list(releases(19)), kHistoryRepo, 3, 20)->next_page, std::nullopt);
  EXPECT_EQ(history_error(list(releases(21)), 3, 20), "release history contains more releases than requested");
  // A full last page would need page number 4294967296, which does not fit 32 bits. The empty list
  // on the next line needs no next page and so passes with the same number.
  EXPECT_EQ(history_error(list(releases(1)), 4294967295u, 1), "release history page overflow");
  EXPECT_EQ(history_error(list(releases(0)), 4294967295u, 1), "");
  // A full page whose last element is a draft still has a next page.
  auto with_draft = releases(2);
  // Two releases and this draft fill the page size of 3. Counting the kept releases alone would
  // end the history too early.
  with_draft.push_back(element(99, "v9", {}, ",\"draft\":true"));
  const auto page = parse_history_page(list(with_draft), kHistoryRepo, 1, 3);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->releases.size(), 2u);
  EXPECT_EQ(page->next_page, 2u);
}

TEST(HistoryPageTest, Refusals) {
  // Drafts go through the identity check before they are left out, so a draft's tag still blocks a
  // later release with the same tag.
  constexpr const char* kReleaseIds = "release history has a zero/duplicate release ID or duplicate tag";
  // Asset ids must be unique over the whole page, names and addresses just within one release. In
  // the two cases for name and address the ids differ and one of the two values repeats, so each
  // rule is tested alone.
  constexpr const char* kAssetIds = "release history has a zero/duplicate asset ID or duplicate asset name/URL";
  // The address must belong to this repository, but its tag folder need not be the release's own
  // tag: an asset of v1 under v2 is accepted.
  constexpr const char* kUnsafe = "release history contains an unsafe or malformed asset";
  // A digest may be null, but one that is present must be "sha256:" in small letters and 64 hex
  // digits. The latest-release reader would keep such an asset without its digest; here the page
  // is refused.
  constexpr const char* kMismatch = "release history asset metadata does not match its validated identity";
  const std::string sha = std::string(64, 'e');
  // The identity members are read before the release itself. An element with nothing but a message
  // therefore fails on the missing `assets`, while one with a full identity gets as far as the
  // message and reports it. An empty expected error marks a body that must be accepted.
  const struct {
    const char* what;
    std::string body;
    std::string error;
  } cases[] = {
      {"same tag twice", list({element(1, "v1", {}), element(2, "v1", {})}), kReleaseIds},
      {"same id twice", list({element(1, "v1", {}), element(1, "v2", {})}), kReleaseIds},
      {"release id 0", list({element(0, "v1", {})}), kReleaseIds},
      {"a draft's tag blocks a later one", list({element(1, "v1", {}, ",\"draft\":true"), element(2, "v1", {})}),
       kReleaseIds},
      {"asset id 0", list({element(1, "v1", {{0, "a.zip", ""}})}), kAssetIds},
      {"asset name twice in a release",
       list({element(1, "v1", {{10, "a.zip", ""}, {11, "a.zip", kHistoryDownload + "v1/b.zip"}})}), kAssetIds},
      {"asset URL twice in a release",
       list({element(1, "v1", {{10, "a.zip", ""}, {11, "b.zip", kHistoryDownload + "v1/a.zip"}})}), kAssetIds},
      {"asset id in two releases", list({element(1, "v1", {{10, "a.zip", ""}}), element(2, "v2", {{10, "b.zip", ""}})}),
       kAssetIds},
      {"asset of another repository",
       list({element(1, "v1", {{10, "a.zip", "https://github.com/quorvale/other/releases/download/v1/a.zip"}})}),
       kUnsafe},
      {"unsafe asset name", list({element(1, "v1", {{10, ".a.zip", ""}})}), kUnsafe},
      {"asset under another tag", list({element(1, "v1", {{10, "a.zip", kHistoryDownload + "v2/a.zip"}})}), ""},
      {"digest of another algorithm", list({element(1, "v1", {{10, "a.zip", "", "\"sha512:" + sha + "\""}})}), kMismatch},
      {"digest with 63 digits", list({element(1, "v1", {{10, "a.zip", "", "\"sha256:" + sha.substr(1) + "\""}})}),
       kMismatch},
      {"digest prefix in capitals", list({element(1, "v1", {{10, "a.zip", "", "\"SHA256:" + sha + "\""}})}), kMismatch},
      {"empty digest", list({element(1, "v1", {{10, "a.zip", "", "\"\""}})}), kMismatch},
      {"null digest", list({element(1, "v1", {{10, "a.zip", "", "null"}})}), ""},
      {"uppercase digest", list({element(1, "v1", {{10, "a.zip", "", "\"sha256:" + std::string(64, 'E') + "\""}})}), ""},
      {"same asset name in two releases",
       list({element(1, "v1", {{10, "a.zip", ""}}), element(2, "v2", {{11, "a.zip", ""}})}), ""},
      {"not an array", R"({"message":"Not Found"})",
       "unreadable release history from GitHub (invalid type: map, expected a sequence)"},
      {"a message beside a full identity", list({element(1, "v1", {}, ",\"message\":\"Server Error\"")}),
       "GitHub says: Server Error"},
      {"Not Found beside a full identity", list({element(1, "v1", {}, ",\"message\":\"Not Found\"")}),
       "no releases yet"},
      {"a tag the release reader refuses", list({element(1, std::string(65, 't'), {})}), "no release found"},
      {"only a message", R"([{"message":"Not Found"}])",
       "invalid release history identity or metadata (missing field `assets`)"},
      {"missing id", R"([{"tag_name":"v1","assets":[]}])", "invalid release history identity or metadata (missing field `id`)"},
      {"negative id", R"([{"id":-1,"tag_name":"v1","assets":[]}])",
       "invalid release history identity or metadata (invalid value: integer `-1`, expected u64)"},
      {"fractional size", list({element(1, "v1", {{10, "a.zip", "", "null", "1.5"}})}),
       "invalid release history identity or metadata (invalid type: floating point `1.5`, expected u64)"},
      {"draft of another kind", list({element(1, "v1", {}, ",\"draft\":null")}),
       "invalid release history identity or metadata (invalid type: null, expected a boolean)"},
      {"digest of another kind", list({element(1, "v1", {{10, "a.zip", "", "5"}})}),
       "invalid release history identity or metadata (invalid type: integer `5`, expected a string)"},
  };
  for (const auto& c : cases) EXPECT_EQ(history_error(c.body), c.error) << c.what;
  // The start of the sentence is compared and the parser's detail left open.
  EXPECT_EQ(history_error("[1,").rfind("unreadable release history from GitHub (", 0), 0u);
}

}  // namespace
}  // namespace orvane::release

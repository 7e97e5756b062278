/*
 * Feeds hand-written JSON answers to the latest-release reader, the release-list reader and the
 * asset checks, and compares the values or error sentences that come back. The bodies are mostly
 * put together by small string builders, which escape names and addresses through the project's
 * JSON writer, so a test can use odd bytes without breaking the JSON around them. One pair of
 * helpers reduces the single-release reader to a result or an error text, and another reduces the
 * list reader to one comparable text. The tests are independent of each other; they share just the
 * constant repository, its addresses and a sample digest.
 */
#include <gtest/gtest.h>

#include <string>

#include "native/json/writer.h"
#include "native/release/github_answers.h"
#include "native/release/release_checks.h"

namespace orvane::release {
namespace {

const std::string kRepo = "quorvale/lumivar";
const std::string kPages = "https://github.com/quorvale/lumivar/releases";
// Built from kPages, so it must stay below it: globals of one source file are initialised from top
// to bottom.
const std::string kDownload = kPages + "/download/";
// The lower-case form in which a digest is expected back, also when the answer spells its digits
// in capitals.
const std::string kDigest(64, 'c');

std::string quoted(const std::string& s) {
  std::string out;
  json::write_json_string(out, s);
  return out;
}

// `extra` is pasted unescaped before the closing brace. It must therefore be empty or begin with a
// comma and hold complete JSON members.
std::string asset_json(const std::string& name, const std::string& url, const std::string& extra = "") {
  return "{\"name\":" + quoted(name) + ",\"browser_download_url\":" + quoted(url) + extra + "}";
}

tl::expected<Release, std::string> read(const std::string& body, const std::string& repo = kRepo) {
  return parse_latest_release_answer(body, repo);
}

// Success becomes "<ok>", so a table or a single check can state acceptance and refusal in the
// same way.
std::string error_of(const std::string& body) {
  auto r = read(body);
  return r ? std::string("<ok>") : r.error();
}

TEST(ReleaseAnswerTest, ReadsAFullRelease) {
  // The size is the largest 64-bit value, which a detour through a double would round, and the
  // digest is in capitals to show that it is folded to lower case.
  const std::string body = R"({"id":1,"tag_name":"v1.2.0","name":"Lumivar 1.2","draft":false,"prerelease":true,
    "published_at":"2024-05-17T12:30:45Z","html_url":")" + kPages + R"(/tag/v1.2.0","body":"## Notes",
    "assets":[)" + asset_json("lumivar-1.2.0-windows-x64.zip", kDownload + "v1.2.0/lumivar-1.2.0-windows-x64.zip",
                               ",\"size\":18446744073709551615,\"digest\":\"sha256:" + std::string(64, 'C') + "\"") +
                               "]}";
  const auto r = read(body);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->tag, "v1.2.0");
  EXPECT_EQ(to_string(*r->version), "1.2.0");
  EXPECT_EQ(r->name, "Lumivar 1.2");
  // 2024-05-17 is day 19,860 after 1970-01-01, so this is 19,860 * 86,400 + 45,045 seconds, the
  // last part being 12:30:45.
  EXPECT_EQ(r->published_at, 1715949045);
  EXPECT_EQ(r->html_url, kPages + "/tag/v1.2.0");
  EXPECT_EQ(r->notes, "## Notes");
  EXPECT_TRUE(r->prerelease);
  ASSERT_EQ(r->assets.size(), 1u);
  EXPECT_EQ(r->assets[0], (Asset{"lumivar-1.2.0-windows-x64.zip", UINT64_MAX,
                                 kDownload + "v1.2.0/lumivar-1.2.0-windows-x64.zip", kDigest}));
}

TEST(ReleaseAnswerTest, ErrorAnswers) {
  // Longer than the 200 bytes of a message that are kept. The expected text is the first 200 bytes
  // followed by the three-byte UTF-8 ellipsis, which does not count towards the limit.
  const std::string m300(300, 'm');
  // 199 ASCII bytes then "é": the character straddles byte 200 and is left out whole.
  const std::string straddle = std::string(199, 's') + "\xC3\xA9" + "tail";
  // A text under `message` wins even when a tag stands beside it, and "Not Found" has a sentence
  // of its own. Without such a message, an unusable tag or a body that is not an object ends in
  // "no release found".
  const struct {
    std::string body;
    std::string error;
  } cases[] = {
      {R"({"message":"Not Found"})", "no releases yet"},
      {R"({"message":"Bad credentials","documentation_url":"x"})", "GitHub says: Bad credentials"},
      {R"({"message":"API down","tag_name":"v1.0.0"})", "GitHub says: API down"},
      {"{\"message\":\"" + m300 + "\"}", "GitHub says: " + std::string(200, 'm') + "\xE2\x80\xA6"},
      {"{\"message\":" + quoted(straddle) + "}", "GitHub says: " + std::string(199, 's') + "\xE2\x80\xA6"},
      {R"({"message":5})", "no release found"},  // a message that is not a text is ignored
      {R"({"tag_name":""})", "no release found"},
      {"{\"tag_name\":\"" + std::string(65, 't') + "\"}", "no release found"},
      {R"({"tag_name":12})", "no release found"},
      {R"([{"tag_name":"v1.0.0"}])", "no release found"},
      {R"("v1.0.0")", "no release found"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.body), c.error) << c.body;
  // The other side of the tag limit: 64 bytes pass, while the 65 in the table are refused.
  EXPECT_EQ(error_of("{\"tag_name\":\"" + std::string(64, 't') + "\"}"), "<ok>");
  const std::string unreadable = error_of("{\"tag_name\":");
  // rfind with position 0 tests for a prefix. The parser's own detail between the brackets is left
  // open, so its wording can change without breaking this test.
  EXPECT_EQ(unreadable.rfind("unreadable answer from GitHub (", 0), 0u) << unreadable;
  EXPECT_EQ(unreadable.back(), ')');
}

// A page link that is not accepted does not fail the release; the repository's releases page takes
// its place. The "releasesx" case shows that a plain prefix match is not enough: the prefix must
// end the link or be followed by a slash. A query, a fragment or a backslash is refused even under
// the right prefix.
TEST(ReleaseAnswerTest, PageLinkStaysOnTheRepositorysReleasePages) {
  const struct {
    std::string html_url;
    std::string expected;
  } cases[] = {
      {kPages + "/tag/v1.0.0", kPages + "/tag/v1.0.0"},
      {kPages, kPages},
      {kPages + "/", kPages + "/"},
      {kPages + "x/tag/v1", kPages},
      {"https://github.com/quorvale/other/releases/tag/v1", kPages},
      {kPages + "/tag/v1?x=1", kPages},
      {kPages + "/tag/v1#top", kPages},
      {kPages + "/tag\\v1", kPages},
  };
  for (const auto& c : cases) {
    const auto r = read("{\"tag_name\":\"v1\",\"html_url\":" + quoted(c.html_url) + "}");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->html_url, c.expected) << c.html_url;
  }
  EXPECT_EQ(read(R"({"tag_name":"v1","html_url":7})")->html_url, kPages);
}

// One bad optional field must not cost the user the whole release. The name falls back to the tag,
// also when it is empty, while the other fields become absent, empty or false. The text "true" is
// not taken for a boolean, nor a number for a publishing time.
TEST(ReleaseAnswerTest, FieldsOfTheWrongKindCountAsAbsent) {
  const auto r = read(R"({"tag_name":"v1.0.0","name":5,"published_at":1715949045,"body":["x"],
                          "prerelease":"true","assets":{"name":"a"}})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->name, "v1.0.0");
  EXPECT_EQ(r->published_at, std::nullopt);
  EXPECT_EQ(r->notes, "");
  EXPECT_FALSE(r->prerelease);
  EXPECT_TRUE(r->assets.empty());
  EXPECT_EQ(read(R"({"tag_name":"v1","published_at":"yesterday"})")->published_at, std::nullopt);
  EXPECT_EQ(read(R"({"tag_name":"v1","name":""})")->name, "v1");
  EXPECT_EQ(read(R"({"tag_name":"nightly"})")->version, std::nullopt);
  // A repeated key keeps its last value.
  EXPECT_EQ(read(R"({"tag_name":"v1","tag_name":"v2"})")->tag, "v2");
}

TEST(ReleaseAnswerTest, NamesAndNotesAreCut) {
  // Exactly at the limit of 120 bytes, so it comes back whole; one byte more brings the cut and
  // the ellipsis.
  const std::string n120(120, 'n');
  EXPECT_EQ(read("{\"tag_name\":\"v1\",\"name\":\"" + n120 + "\"}")->name, n120);
  EXPECT_EQ(read("{\"tag_name\":\"v1\",\"name\":\"" + n120 + "x\"}")->name, n120 + "\xE2\x80\xA6");
  // The sign takes three bytes, so the name is 122 bytes long and a cut at 120 would split it. The
  // cut moves back to byte 119 to keep the text valid UTF-8.
  const std::string name = std::string(119, 'n') + "\xE2\x82\xAC";  // "€" straddles byte 120
  EXPECT_EQ(read("{\"tag_name\":\"v1\",\"name\":" + quoted(name) + "}")->name, std::string(119, 'n') + "\xE2\x80\xA6");
  // One byte over the 65,536 bytes kept of the notes. Dropping a byte with substr(1) further down
  // gives the longest notes that stay uncut.
  const std::string notes(65537, 'b');
  const auto r = read("{\"tag_name\":\"v1\",\"body\":\"" + notes + "\"}");
  EXPECT_EQ(r->notes, std::string(65536, 'b') + "\xE2\x80\xA6");
  EXPECT_EQ(read("{\"tag_name\":\"v1\",\"body\":\"" + notes.substr(1) + "\"}")->notes.size(), 65536u);
}

// The tag's "belmuth-" prefix is skipped for quorvale/belmuth. For another repository, even one
// whose name merely starts the same way, the tag is still kept but yields no version.
TEST(ReleaseAnswerTest, TheSelfUpdaterTagPrefix) {
  const std::string tag = R"({"tag_name":"belmuth-2.1.0"})";
  EXPECT_EQ(to_string(*read(tag, "quorvale/belmuth")->version), "2.1.0");
  EXPECT_EQ(read(tag, "quorvale/lumivar")->version, std::nullopt);
  EXPECT_EQ(read(tag, "quorvale/belmuth2")->version, std::nullopt);
}

// An address must lie under the given download prefix and consist of one tag folder and one file
// name. A further folder, an encoded slash or ".." is refused, and so is a file name with a
// leading dot in the address, even when the asset's own name is fine. A space is allowed in both
// places.
TEST(ReleaseAnswerTest, AssetsAreCheckedOneByOne) {
  const std::string ok = kDownload + "v1/a.zip";
  const struct {
    std::string element;
    bool kept;
  } cases[] = {
      {asset_json("a.zip", ok), true},
      {asset_json("a b.zip", kDownload + "v1/a b.zip"), true},
      {asset_json("a.zip", kDownload + "v1/x/a.zip"), false},
      {asset_json("a.zip", kDownload + "v1%2Fx/a.zip"), false},
      {asset_json("a.zip", kDownload + "../a.zip"), false},
      {asset_json("a.zip", kDownload + "v1/.a.zip"), false},
      {asset_json("a.zip", "https://github.com/quorvale/other/releases/download/v1/a.zip"), false},
      {asset_json(".a.zip", kDownload + "v1/.a.zip"), false},
      {asset_json("a:b.zip", kDownload + "v1/a:b.zip"), false},
      {R"({"name":"a.zip"})", false},
      {R"({"name":5,"browser_download_url":")" + ok + "\"}", false},
      {"\"" + ok + "\"", false},
  };
  for (const auto& c : cases) {
    // The element is parsed alone and handed straight to the asset check, so a refusal here cannot
    // come from the release around it.
    const auto value = json::parse_value(c.element);
    ASSERT_TRUE(value) << c.element;
    EXPECT_EQ(convert_github_asset(*value, kDownload).has_value(), c.kept) << c.element;
  }
}

// Size and digest are extras: when unusable they become 0 and absent, and the asset stays. The
// digits of a digest may be capitals but the prefix may not. A size must be written as an integer,
// so 1.0 and 1e3 do not count although their values are whole; 18446744073709551616 is one above
// the 64-bit maximum.
TEST(ReleaseAnswerTest, DigestsAndSizesNeverDropAnAsset) {
  const std::string url = kDownload + "v1/a.zip";
  const struct {
    std::string extra;
    std::optional<std::string> sha256;
    std::uint64_t size;
  } cases[] = {
      {",\"digest\":\"sha256:" + kDigest + "\",\"size\":12", kDigest, 12},
      {",\"digest\":\"sha256:" + std::string(64, 'C') + "\"", kDigest, 0},
      {",\"digest\":\"SHA256:" + kDigest + "\"", std::nullopt, 0},
      {",\"digest\":\"sha256:" + kDigest.substr(1) + "\"", std::nullopt, 0},
      {",\"digest\":\"sha512:" + kDigest + "\"", std::nullopt, 0},
      {",\"digest\":\"sha256:" + std::string(63, 'c') + "g\"", std::nullopt, 0},
      {",\"digest\":null,\"size\":-1", std::nullopt, 0},
      {",\"size\":1.0", std::nullopt, 0},
      {",\"size\":1e3", std::nullopt, 0},
      {",\"size\":18446744073709551616", std::nullopt, 0},
      {",\"size\":\"12\"", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    const auto value = json::parse_value(asset_json("a.zip", url, c.extra));
    ASSERT_TRUE(value);
    const auto asset = convert_github_asset(*value, kDownload);
    ASSERT_TRUE(asset) << c.extra;
    EXPECT_EQ(asset->sha256, c.sha256) << c.extra;
    EXPECT_EQ(asset->size, c.size) << c.extra;
  }
}

std::string list_element(const std::string& tag, const std::string& extra = "") {
  return "{\"tag_name\":" + quoted(tag) + extra + "}";
}

// The reader's result has two layers: an error for an unreadable list, and an empty optional for a
// readable list with nothing to offer. The name is added to the tag so that a tie between equal
// versions shows which element won.
std::string newest(const std::vector<std::string>& elements) {
  std::string body = "[";
  for (std::size_t i = 0; i < elements.size(); ++i) body += (i ? "," : "") + elements[i];
  body += "]";
  const auto r = parse_release_list_answer(body, kRepo);
  if (!r) return "error: " + r.error();
  return *r ? (*r)->tag + "/" + (*r)->name : "none";
}

TEST(ReleaseListAnswerTest, PicksTheHighestUsableVersion) {
  EXPECT_EQ(newest({}), "none");
  EXPECT_EQ(newest({list_element("nightly")}), "none");
  // Version parts compare as numbers, 10 above 2; compared as text, "1.2.0" would win.
  EXPECT_EQ(newest({list_element("v1.2.0"), list_element("v1.10.0")}), "v1.10.0/v1.10.0");
  EXPECT_EQ(newest({list_element("2.0.0"), list_element("2.0.0-rc.1")}), "2.0.0/2.0.0");
  EXPECT_EQ(newest({list_element("2.0.0-rc.1"), list_element("2.0.0")}), "2.0.0/2.0.0");
  EXPECT_EQ(newest({list_element("1.0.0-alpha.2"), list_element("1.0.0-alpha.10")}), "1.0.0-alpha.10/1.0.0-alpha.10");
  // Build metadata does not take part in the ordering, so both versions are equal and the earlier
  // element stays.
  EXPECT_EQ(newest({list_element("3.0.0+a", ",\"name\":\"first\""), list_element("3.0.0+b", ",\"name\":\"second\"")}),
            "3.0.0+a/first");
  // Drafts, error elements and pre-releases.
  EXPECT_EQ(newest({list_element("v9.0.0", ",\"draft\":true"), list_element("v1.0.0")}), "v1.0.0/v1.0.0");
  // A draft mark that is not a boolean counts as absent, so this element takes part and wins.
  EXPECT_EQ(newest({list_element("v9.0.0", ",\"draft\":\"yes\""), list_element("v1.0.0")}), "v9.0.0/v9.0.0");
  EXPECT_EQ(newest({R"({"message":"x","tag_name":"v9.0.0"})", list_element("v1.0.0")}), "v1.0.0/v1.0.0");
  // Elements that are not objects are skipped without failing the list, and a pre-release may be
  // the result.
  EXPECT_EQ(newest({"5", "[]", list_element("v2.0.0-beta", ",\"prerelease\":true")}), "v2.0.0-beta/v2.0.0-beta");
}

TEST(ReleaseListAnswerTest, AnswersThatAreNoList) {
  EXPECT_EQ(parse_release_list_answer(R"({"message":"Not Found"})", kRepo).error(), "unexpected answer from GitHub");
  EXPECT_EQ(parse_release_list_answer("null", kRepo).error(), "unexpected answer from GitHub");
  EXPECT_EQ(parse_release_list_answer("[", kRepo).error().rfind("unreadable answer from GitHub (", 0), 0u);
}

// Each asset is judged by itself: its address must belong to the repository's downloads or, when a
// feed base is given, lie under that base. The base does not loosen the other rules, as the ".."
// in the last address shows.
TEST(FeedAssetsTest, AcceptedByRepositoryOrFeedBase) {
  const std::optional<std::string> base = "https://mirror.example/lumivar/";
  const std::vector<FeedAsset> input = {
      {"a.zip", kDownload + "v1/a.zip", 5, std::string(64, 'D')},
      {"b.zip", "https://mirror.example/lumivar/1.0/b.zip", 6, std::string(63, 'd')},
      {"c.zip", "https://elsewhere.example/c.zip", 7, std::nullopt},
      {".d.zip", kDownload + "v1/.d.zip", 8, std::nullopt},
      {"e.zip", "https://mirror.example/lumivar/../e.zip", 9, std::nullopt},
  };
  // Asset holds the size before the address, FeedAsset after it. The second asset stays but loses
  // its digest of 63 digits, and the first one's digest is folded to lower case.
  const std::vector<Asset> with_base = {
      {"a.zip", 5, kDownload + "v1/a.zip", std::string(64, 'd')},
      {"b.zip", 6, "https://mirror.example/lumivar/1.0/b.zip", std::nullopt},
  };
  EXPECT_EQ(check_release_assets(input, kRepo, base), with_base);
  const std::vector<Asset> without_base = {with_base[0]};
  EXPECT_EQ(check_release_assets(input, kRepo, std::nullopt), without_base);
}

}  // namespace
}  // namespace orvane::release

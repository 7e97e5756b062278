// The strict checksum-document reader, URL segment matching and the identity checks of
// packages, checksum documents, pins and recorded artifacts (no network here).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "native/catalog/release_tags.h"
#include "native/source/checksums.h"
#include "tests/native/source/source_test_support.h"

namespace orvane::release {
namespace {

using namespace testing;
using K = SelectedVersionError::Kind;

// The a and b digests are both well formed and differ only in value, for mismatch cases. The
// upper-case one shows where code lowers a digest and where it keeps the spelling it was given.
const std::string kDigest(64, 'a');
const std::string kDigestB(64, 'b');
const std::string kUpperDigest(64, 'C');

// Expected errors are built whole, so a comparison covers the kind and the sentence together.
SelectedVersionError validation(std::string_view s) { return {K::Validation, std::string(s), {}}; }
// For kinds that carry no sentence: the text must be empty as well for the comparison to hold.
SelectedVersionError of(K k) { return {k, {}, {}}; }
// Gives the value the full result type, so found(std::nullopt) reads as success without a checksum
// document, which is not the same as an error.
tl::expected<std::optional<HistoryAsset>, SelectedVersionError> found(std::optional<HistoryAsset> a) { return a; }

// --- The checksum document --------------------------------------------------------------

struct DocumentCase {
  const char* what;
  std::string document;
  std::optional<std::string> digest;  // none: refused as malformed
};

// Each row is a whole document. Where damage follows a good line for the package, the row shows
// that the reader goes on to the end before it hands out a digest. A CR is dropped only in front
// of LF: at the very end of the document it stays in the name, which is then refused. With a
// trailing blank the name is a different one, so that line and the package's own line are no
// duplicate. A second star is likewise left in the name, since only one is taken as the mode sign.
TEST(ParseChecksumDocument, ReadsOneLinePerFileAndRefusesTheWholeDocumentForOneBadLine) {
  const std::string pkg(kPackage);
  const std::string line = kDigest + "  " + pkg + "\n";
  const std::vector<DocumentCase> cases = {
      {"two spaces", line, kDigest},
      {"upper-case digest is lowered", kUpperDigest + "  " + pkg + "\n", std::string(64, 'c')},
      {"one star (binary mode)", kDigest + " *" + pkg + "\n", kDigest},
      {"a second star makes the name unsafe", kDigest + " **" + pkg + "\n", std::nullopt},
      {"tab between digest and name", kDigest + "\t" + pkg + "\n", kDigest},
      {"no final line feed", kDigest + "  " + pkg, kDigest},
      {"CRLF reads like LF", kDigest + "  other.zip\r\n" + kDigest + "  " + pkg + "\r\n", kDigest},
      {"last line ending in CR keeps it in the name", kDigest + "  " + pkg + "\r", std::nullopt},
      {"blank lines and white-space lines are skipped", "\n  \n" + line + "\t\n\n", kDigest},
      {"line beginning with a space", " " + line, std::nullopt},
      {"line without white space", kDigest + pkg + "\n", std::nullopt},
      {"digest of 63 hex", std::string(63, 'a') + "  " + pkg + "\n", std::nullopt},
      {"digest with a non-hex character", std::string(63, 'a') + "g  " + pkg + "\n", std::nullopt},
      {"name with a slash", kDigest + "  dir/" + pkg + "\n", std::nullopt},
      {"name beginning with a dot", kDigest + "  .hidden\n", std::nullopt},
      {"same name twice, same digest", line + line, std::nullopt},
      {"damaged line after the package's line", line + "garbage\n", std::nullopt},
      {"not UTF-8", line + kDigest + "  caf\xE9.zip\n", std::nullopt},
      {"no-break space separates digest and name", kDigest + "\xC2\xA0" + pkg + "\n", kDigest},
      {"trailing blank stays in the name (other file)", kDigest + "  " + pkg + " \n" + line, kDigest},
      {"one leading byte-order mark is skipped", "\xEF\xBB\xBF" + line, kDigest},
      {"a second byte-order mark is part of the line", "\xEF\xBB\xBF\xEF\xBB\xBF" + line, std::nullopt},
  };
  for (const DocumentCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto result = parse_checksum_document(c.document, pkg);
    if (c.digest) {
      ASSERT_TRUE(result.has_value()) << selected_version_error_text(result.error());
      EXPECT_EQ(*result, *c.digest);
    } else {
      ASSERT_FALSE(result.has_value());
      // Whatever is wrong with the line, the error is the same fixed sentence; the text check
      // below adds the prefix that the Validation kind puts in front of it.
      EXPECT_EQ(result.error(), validation(sentences::kDocumentMalformed));
      EXPECT_EQ(selected_version_error_text(result.error()),
                "Selected-version metadata couldn't be validated: The release checksum file is malformed, ambiguous "
                "or exceeds its line limit.");
    }
  }
}

// Here the documents are well formed but say nothing about the package, so the answer is
// NeedsChecksum and not the malformed error. The last one differs from the package name only in
// letter case, which shows that names are compared exactly.
TEST(ParseChecksumDocument, APackageThatIsNotListedNeedsChecksum) {
  const std::string pkg(kPackage);
  for (const std::string& document :
       {std::string(), std::string("\n\n"), kDigest + "  other.zip\n",
        kDigest + "  LUMIVAR-1.2.0-windows-x64-portable.zip\n"}) {
    EXPECT_EQ(parse_checksum_document(document, pkg), tl::unexpected(of(K::NeedsChecksum))) << document;
  }
}

TEST(ParseChecksumDocument, LineLimitCountsBlankLines) {
  const std::string pkg(kPackage);
  const std::string last = kDigest + "  " + pkg;
  std::string lines_9999;
  // Even numbers add an empty line, odd ones a line for f1.zip, f3.zip and so on, so no name
  // occurs twice. That makes 9999 finished lines, and the package's line becomes number 10,000,
  // the last one allowed.
  for (int i = 0; i < 9999; ++i) lines_9999 += (i % 2 == 0) ? "\n" : kDigest + "  f" + std::to_string(i) + ".zip\n";

  EXPECT_EQ(parse_checksum_document(lines_9999 + last, pkg), kDigest);
  EXPECT_EQ(parse_checksum_document(lines_9999 + last + "\n", pkg), kDigest) << "a final line feed opens no line";
  EXPECT_EQ(parse_checksum_document(lines_9999 + last + "\n\n", pkg),
            tl::unexpected(validation(sentences::kDocumentMalformed)))
      << "line 10,001 is blank";
  EXPECT_EQ(parse_checksum_document(lines_9999 + last + "\n ", pkg),
            tl::unexpected(validation(sentences::kDocumentMalformed)));
}

TEST(ParseChecksumDocument, ByteLimitIsOneMebibyte) {
  const std::string pkg(kPackage);
  const std::string line = kDigest + "  " + pkg + "\n";
  // The padding forms a second line of spaces, which the reader skips. The content is therefore
  // valid at any length, and the extra byte below fails on size alone.
  const std::string at_limit = line + std::string(kMaxChecksumDocumentBytes - line.size(), ' ');
  ASSERT_EQ(at_limit.size(), 1048576u);
  EXPECT_EQ(parse_checksum_document(at_limit, pkg), kDigest);
  EXPECT_EQ(parse_checksum_document(at_limit + " ", pkg), tl::unexpected(validation(sentences::kDocumentMalformed)));
}

// --- URL segments -----------------------------------------------------------------------

TEST(PercentEncodeSegment, KeepsUnreservedBytesAndEscapesEveryOther) {
  EXPECT_EQ(percent_encode_segment("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(percent_encode_segment("v1.0+b/x y"), "v1.0%2Bb%2Fx%20y");
  // Escaping works on bytes, not characters: the accented letter is C3 A9 in UTF-8 and becomes two
  // escapes.
  EXPECT_EQ(percent_encode_segment("caf\xC3\xA9"), "caf%C3%A9");
  EXPECT_EQ(percent_encode_segment(""), "");
}

// The segment is never simply decoded and compared. It must equal the text as it stands, or the
// text's full encoding with hex digits in either case. So %41bc fails against Abc, because A needs
// no escape, and "a b%2B" fails against "a b+", because it escapes the plus but leaves the space
// raw.
TEST(UrlSegmentMatches, VerbatimOrTheExactEncodingInEitherCase) {
  struct Case {
    std::string_view segment, text;
    bool match;
  };
  const Case cases[] = {
      {"v1.0+b", "v1.0+b", true},        {"v1.0%2Bb", "v1.0+b", true},     {"v1.0%2bb", "v1.0+b", true},
      {"%41bc", "Abc", false},           {"a b%2B", "a b+", false},        {"a%20b%2B", "a b+", true},
      {"v1%2", "v1+", false},            {"v1%zz", "v1+", false},          {"v1%", "v1", false},
      {"caf%c3%a9", "caf\xC3\xA9", true}, {"v1.0", "v1.1", false},         {"", "", true},
  };
  for (const Case& c : cases) EXPECT_EQ(url_segment_matches(c.segment, c.text), c.match) << c.segment << " / " << c.text;
}

TEST(AssetUrlMatches, TheUrlMustBeThisReleasesDownloadOfThisName) {
  // Size 1, id 5 and the absent digest are fillers; the cases vary only the URL and the name.
  const auto identity = [](std::string url, std::string name) { return HistoryAsset{{name, 1, url, {}}, 5}; };
  const std::string base = download_base(kRepo);
  EXPECT_TRUE(asset_url_matches(kRepo, "v1.0+b", identity(base + "v1.0+b/a.zip", "a.zip")));
  EXPECT_TRUE(asset_url_matches(kRepo, "v1.0+b", identity(base + "v1.0%2Bb/a%20b.zip", "a b.zip")));
  EXPECT_FALSE(asset_url_matches(kRepo, "v1.0", identity(base + "v1.1/a.zip", "a.zip")));
  EXPECT_FALSE(asset_url_matches(kRepo, "v1.0", identity(base + "v1.0/b.zip", "a.zip")));
  // The query counts as part of the last segment, so that segment is a.zip?x=1 and no longer
  // equals the name.
  EXPECT_FALSE(asset_url_matches(kRepo, "v1.0", identity(base + "v1.0/a.zip?x=1", "a.zip")));
  EXPECT_FALSE(asset_url_matches(kRepo, "v1.0", identity(download_base("quorvale/other") + "v1.0/a.zip", "a.zip")));
  // Only the tag follows the base. It equals both the tag and the asset name, yet one segment
  // can't stand for the two that are required.
  EXPECT_FALSE(asset_url_matches(kRepo, "v1.0", identity(base + "v1.0", "v1.0")));
}

// --- Releases built in memory -------------------------------------------------------------

HistoryAsset identity(std::string_view tag, std::string name, std::uint64_t id, std::uint64_t size,
                      std::optional<std::string> sha256) {
  // The URL is derived from tag and name and so fits the release; a test that needs a foreign URL
  // overwrites it afterwards.
  return {{name, size, download_url(tag, name), std::move(sha256)}, id};
}

// Builds a release that passes the checks unless a test spoils it. Assets are kept twice:
// release.assets holds the identities with their GitHub ids, release.release.assets the plain
// listing copied from them. The code under test compares the two, so a test that changes one list
// creates a disagreement, while a change made to the argument reaches both.
SelectedRelease selected(std::vector<HistoryAsset> assets, std::string tag = "v1.2.0") {
  SelectedRelease s;
  s.release.id = 7;
  s.release.release.tag = tag;
  s.release.release.version = catalog::parse_tag_version(tag);
  s.release.release.name = tag;
  s.release.release.html_url = tag_page_prefix(kRepo) + tag;
  // Has to run before the listing is copied in the next loop, or the listing would keep an empty
  // URL while the identity got a filled one.
  for (HistoryAsset& a : assets) a.asset.url = a.asset.url.empty() ? download_url(tag, a.asset.name) : a.asset.url;
  for (const HistoryAsset& a : assets) s.release.release.assets.push_back(a.asset);
  // Moved last, because both loops above still read from it.
  s.release.assets = std::move(assets);
  s.repo = std::string(kRepo);
  s.fetched_at = kStart;
  // Zero makes verify_selected_package and check_pinned_release_identity refuse the release, so a
  // usable one needs a non-zero value here.
  s.direct = 1;
  return s;
}

HistoryAsset package(std::optional<std::string> sha256 = kDigest) {
  // Id 11 and size 1000 are written out again in recorded_for and in the pin assertions, so they
  // have to change together.
  return identity("v1.2.0", std::string(kPackage), 11, 1000, std::move(sha256));
}
HistoryAsset checksum_identity(std::uint64_t size = 100, std::optional<std::string> sha256 = std::nullopt) {
  // Id 12 must differ from the package's 11, since a shared id is refused. The default size of 100
  // lies inside the accepted range of 1 to 1,048,576 bytes.
  return identity("v1.2.0", "SHA256SUMS.txt", 12, size, std::move(sha256));
}

constexpr PackageKind kZip[] = {PackageKind::PortableZip};

// There are three outcomes: no document at all is a success with an empty value, a listed document
// without an identity is Changed, and the remaining faults share one validation sentence.
TEST(CheckChecksumAsset, AcceptsOneTrustworthyDocumentAndRefusesEveryDoubtfulOne) {
  EXPECT_EQ(check_checksum_asset(selected({package()})), found(std::nullopt));
  EXPECT_EQ(check_checksum_asset(selected({package(), checksum_identity()})), found(checksum_identity()));
  // The size limit is inclusive, and the identity comes back with its upper-case digest untouched:
  // nothing is lowered at this step.
  EXPECT_EQ(check_checksum_asset(selected({package(), checksum_identity(1048576, kUpperDigest)})),
            found(checksum_identity(1048576, kUpperDigest)));

  // Listed without a GitHub identity.
  SelectedRelease unidentified = selected({package()});
  unidentified.release.release.assets.push_back(checksum_identity().asset);
  EXPECT_EQ(check_checksum_asset(unidentified), tl::unexpected(of(K::Changed)));

  const auto invalid = tl::unexpected(validation(sentences::kChecksumAssetInvalid));
  SelectedRelease twice = selected({package(), checksum_identity()});
  // The duplicate goes into the identities only; the next case puts it into the listing only.
  // Either one alone must be enough for a refusal.
  twice.release.assets.push_back(checksum_identity());
  EXPECT_EQ(check_checksum_asset(twice), invalid) << "two identities";
  SelectedRelease listed_twice = selected({package(), checksum_identity()});
  listed_twice.release.release.assets.push_back(checksum_identity().asset);
  EXPECT_EQ(check_checksum_asset(listed_twice), invalid) << "listed twice";

  HistoryAsset zero_id = checksum_identity();
  zero_id.id = 0;
  EXPECT_EQ(check_checksum_asset(selected({package(), zero_id})), invalid);
  HistoryAsset shared_id = checksum_identity();
  shared_id.id = package().id;
  EXPECT_EQ(check_checksum_asset(selected({package(), shared_id})), invalid);
  EXPECT_EQ(check_checksum_asset(selected({package(), checksum_identity(0)})), invalid);
  EXPECT_EQ(check_checksum_asset(selected({package(), checksum_identity(1048577)})), invalid);
  EXPECT_EQ(check_checksum_asset(selected({package(), checksum_identity(100, std::string(63, 'a'))})), invalid);
  HistoryAsset foreign = checksum_identity();
  // The file name is right but the URL belongs to another tag. The listing copies this URL too, so
  // the two lists agree and only the URL check can fail.
  foreign.asset.url = download_url("v9.9.9", "SHA256SUMS.txt");
  EXPECT_EQ(check_checksum_asset(selected({package(), foreign})), invalid);
  SelectedRelease drifted = selected({package(), checksum_identity()});
  // Index 1 is the checksum document, because selected keeps the order of its arguments. Its
  // identity still says 100 bytes.
  drifted.release.release.assets[1].size = 101;
  EXPECT_EQ(check_checksum_asset(drifted), invalid) << "identity and listing disagree";
}

TEST(VerifySelectedPackage, RefusesWhatWasNotVerifiedForThisAppAndPackage) {
  const auto not_verified = tl::unexpected(validation(sentences::kNotVerifiedForApp));
  // Each of these three releases differs from a good one in a single field, so each refusal can be
  // traced to that field.
  SelectedRelease indirect = selected({package()});
  indirect.direct = 0;
  EXPECT_EQ(verify_selected_package(lumivar(), indirect, Os::Windows, Arch::X64, kZip), not_verified);
  SelectedRelease other_repo = selected({package()});
  other_repo.repo = "quorvale/strakel";
  EXPECT_EQ(verify_selected_package(lumivar(), other_repo, Os::Windows, Arch::X64, kZip), not_verified);
  SelectedRelease no_id = selected({package()});
  no_id.release.id = 0;
  EXPECT_EQ(verify_selected_package(lumivar(), no_id, Os::Windows, Arch::X64, kZip), not_verified);

  // The release itself is fine, but it holds just a Windows zip. That is reported as NoPackage,
  // apart from the validation errors above.
  EXPECT_EQ(verify_selected_package(lumivar(), selected({package()}), Os::Linux, Arch::X64, kZip),
            tl::unexpected(of(K::NoPackage)));

  SelectedRelease lost_identity = selected({package()});
  // The listing still says 1000 bytes, so no identity matches the listed package any more.
  lost_identity.release.assets[0].asset.size = 999;
  EXPECT_EQ(verify_selected_package(lumivar(), lost_identity, Os::Windows, Arch::X64, kZip),
            tl::unexpected(validation(sentences::kNoGithubIdentity)));

  HistoryAsset empty = package();
  // Changed before selected copies it, so identity and listing agree on zero bytes and the case
  // gets past the identity match to the size check.
  empty.asset.size = 0;
  EXPECT_EQ(verify_selected_package(lumivar(), selected({empty}), Os::Windows, Arch::X64, kZip),
            tl::unexpected(validation(sentences::kPackageUrlSize)));

  // The checksum document stands first here, so the package can't be found by position.
  const auto chosen = verify_selected_package(lumivar(), selected({checksum_identity(), package()}), Os::Windows,
                                              Arch::X64, kZip);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(chosen->package, package());
  EXPECT_EQ(chosen->kind, PackageKind::PortableZip);
}

TEST(CheckAssetVersion, TheNameAndTheUrlMustNameTheReleasesVersion) {
  const std::string mismatch = "Lumivar's download does not match the advertised version 1.2.0.";
  // The asset list can stay empty, because check_asset_version is given the asset separately and
  // takes the tag and version from the release.
  const Release release = selected({}).release.release;
  const auto asset = [](std::string name, std::string url) { return Asset{name, 1, url, {}}; };
  const std::string base = download_base(kRepo);
  EXPECT_EQ(check_asset_version(lumivar(), release, asset(std::string(kPackage), base + "v1.2.0/x")), std::nullopt);
  // The tag in the URL may lack the leading v and still name version 1.2.0.
  EXPECT_EQ(check_asset_version(lumivar(), release, asset(std::string(kPackage), base + "1.2.0/x")), std::nullopt);
  // This name carries no version, so it raises no objection and the URL's tag is enough.
  EXPECT_EQ(check_asset_version(lumivar(), release, asset("notes.txt", base + "v1.2.0/notes.txt")), std::nullopt);
  // Name and URL are judged separately: here the URL is right and the name says 1.2.1. The v1.3.0
  // case below is the reverse.
  EXPECT_EQ(check_asset_version(lumivar(), release, asset("lumivar-1.2.1-windows-x64-portable.zip", base + "v1.2.0/x")),
            mismatch);
  EXPECT_EQ(check_asset_version(lumivar(), release, asset("lumivar-1.2.0+b-windows-x64-portable.zip", base + "v1.2.0/x")),
            mismatch)
      << "build metadata counts";
  EXPECT_EQ(check_asset_version(lumivar(), release, asset(std::string(kPackage), base + "v1.3.0/x")), mismatch);

  Release unversioned = release;
  // Without a release version there is nothing to compare with, so even a 9.0.0 name and a URL of
  // "x" pass.
  unversioned.version.reset();
  EXPECT_EQ(check_asset_version(lumivar(), unversioned, asset("lumivar-9.0.0-windows-x64-portable.zip", "x")),
            std::nullopt);

  // A tag with "+" is written %2B in download URLs.
  Release plus = selected({}, "v1.2.0+b1").release.release;
  EXPECT_EQ(check_asset_version(lumivar(), plus, asset("lumivar-1.2.0+b1-windows-x64-portable.zip",
                                                       base + "v1.2.0%2Bb1/lumivar-1.2.0%2Bb1-windows-x64-portable.zip")),
            std::nullopt);
}

TEST(VerifyPackageByApiDigest, PinsTheLoweredApiDigestOrNeedsChecksum) {
  http::HttpClientConfig offline;
  // The client learns nothing from the machine's environment or internet settings, so the result
  // doesn't depend on where the test runs.
  offline.env = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  offline.internet_settings = [] { return std::unique_ptr<http::InternetSettings>(); };
  const auto client = http::new_http_client(std::move(offline));

  const auto pin = verify_checksum_document(*client, lumivar(), selected({package(kUpperDigest)}), Os::Windows,
                                            Arch::X64, kZip);
  ASSERT_TRUE(pin.has_value());
  // The pin holds the digest in two forms: expected_sha256 is lowered for comparison, while sha256
  // keeps the API's spelling so that it still equals the release's own entry.
  EXPECT_EQ(pin->expected_sha256, std::string(64, 'c'));
  EXPECT_EQ(pin->sha256, kUpperDigest);
  EXPECT_EQ(pin->checksum, std::nullopt);
  // Two different ids: 11 belongs to the package, 7 to the release built by selected.
  EXPECT_EQ(pin->id, 11u);
  EXPECT_EQ(pin->release_id, 7u);
  EXPECT_EQ(pin->size, 1000u);

  // With neither an API digest nor a checksum document there is nothing to pin to, so the call
  // fails instead of returning a pin without a digest.
  EXPECT_EQ(verify_checksum_document(*client, lumivar(), selected({package(std::nullopt)}), Os::Windows, Arch::X64, kZip),
            tl::unexpected(of(K::NeedsChecksum)));
}

// --- Pins and recorded artifacts --------------------------------------------------------

VerifiedPackage pin_for(const SelectedRelease& s) {
  // Repository, tag and release id come from the given release, the package fields from package().
  // The pin therefore fits a release built around the default package.
  VerifiedPackage pin;
  pin.repo = s.repo;
  pin.tag = s.release.release.tag;
  const HistoryAsset p = package();
  pin.name = p.asset.name;
  pin.url = p.asset.url;
  pin.sha256 = p.asset.sha256;
  pin.size = p.asset.size;
  pin.id = p.id;
  pin.expected_sha256 = kDigest;
  pin.release_id = s.release.id;
  pin.prerelease = false;
  return pin;
}

TEST(CheckPinnedReleaseIdentity, AnyPinnedDifferenceIsChanged) {
  const SelectedRelease fresh = selected({package()});
  const VerifiedPackage pin = pin_for(fresh);
  // The unchanged release has to pass first; otherwise the failures below would prove nothing
  // about the single change in each variant.
  EXPECT_TRUE(check_pinned_release_identity(pin, fresh).has_value());

  // Six copies, one for each change below; the loop expects the same Changed error from all of
  // them, without a hint at which field differed.
  std::vector<SelectedRelease> variants(6, fresh);
  variants[0].direct = 0;
  variants[1].release.id = 8;
  variants[2].release.release.prerelease = true;
  variants[3].release.assets[0].id = 99;                  // the package got a new id
  variants[4].release.assets[0].asset.sha256 = kDigestB;  // identity differs from the pin
  variants[5].release.release.assets[0].size = 1;         // listing differs from the identity
  for (const SelectedRelease& v : variants) {
    EXPECT_EQ(check_pinned_release_identity(pin, v), tl::unexpected(of(K::Changed)));
  }
}

ArtifactIdentityInput recorded_for(const SelectedRelease& s) {
  // Id 11, size 1000 and both digests repeat what package() supplies. The fields are filled by
  // position, so their order must follow the struct.
  return ArtifactIdentityInput{s.repo, s.release.id, s.release.release.tag, false, 11, std::string(kPackage),
                               package().asset.url, 1000, kDigest, kDigest, PackageKind::PortableZip};
}

TEST(VerifyRecordedArtifact, PinsExactlyTheRecordedPackageByItsApiDigest) {
  http::HttpClientConfig offline;
  offline.env = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  offline.internet_settings = [] { return std::unique_ptr<http::InternetSettings>(); };
  const auto client = http::new_http_client(std::move(offline));

  // Without a checksum document nothing is downloaded: the pin rests on the API digest.
  const SelectedRelease release = selected({package(), identity("v1.2.0", "extra.txt", 13, 5, {})});
  const ArtifactIdentityInput recorded = recorded_for(release);
  const auto pin = verify_recorded_artifact(*client, lumivar(), release, Os::Windows, Arch::X64, recorded);
  ASSERT_TRUE(pin.has_value()) << selected_version_error_text(pin.error());
  // A round trip: reducing the pin to an identity must give back exactly the record it was made
  // from.
  EXPECT_EQ(selected_artifact_identity(*pin), recorded);
  EXPECT_EQ(pin->checksum, std::nullopt);

  const auto reduced = check_selection_metadata(release, recorded);
  ASSERT_TRUE(reduced.has_value());
  // Both lists shrink to the recorded package; extra.txt is gone from each, so they still agree
  // with one another.
  EXPECT_EQ(reduced->release.assets, std::vector<HistoryAsset>{package()});
  EXPECT_EQ(reduced->release.release.assets, std::vector<Asset>{package().asset});

  const auto changed = tl::unexpected(of(K::Changed));
  std::vector<SelectedRelease> moved(4, release);
  // The id exists only in the identity list, so this change has no counterpart in the listing.
  moved[0].release.assets[0].id = 77;  // new GitHub id
  const std::string other_url = download_url("v1.2.0", "lumivar-1.2.0-windows-x64-portable%2Ezip");
  moved[1].release.assets[0].asset.url = other_url;  // new URL
  // The URL, size and digest changes are made in both lists. These therefore keep agreeing, and
  // the difference lies between the release and the record.
  moved[1].release.release.assets[0].url = other_url;
  moved[2].release.assets[0].asset.size = 1001;  // new size
  moved[2].release.release.assets[0].size = 1001;
  moved[3].release.assets[0].asset.sha256 = kDigestB;  // new digest
  moved[3].release.release.assets[0].sha256 = kDigestB;
  for (const SelectedRelease& m : moved) {
    EXPECT_EQ(verify_recorded_artifact(*client, lumivar(), m, Os::Windows, Arch::X64, recorded), changed);
  }

  SelectedRelease duplicate_url = release;
  // The recorded package is unchanged, but a second asset now claims its URL, so the URL no longer
  // points to one identity.
  duplicate_url.release.assets[1].asset.url = duplicate_url.release.assets[0].asset.url;
  EXPECT_EQ(check_selection_metadata(duplicate_url, recorded), changed);
  SelectedRelease huge_notes = release;
  // The notes alone use up the whole budget, and the rest of the metadata takes it over the limit.
  huge_notes.release.release.notes = std::string(kMaxSelectionMetadataBytes, 'n');
  EXPECT_EQ(check_selection_metadata(huge_notes, recorded), changed) << "metadata budget";

  ArtifactIdentityInput other_expected = recorded;
  // The release is untouched; the record now expects a digest other than the one the API gives.
  other_expected.expected_sha256 = kDigestB;
  EXPECT_EQ(verify_recorded_artifact(*client, lumivar(), release, Os::Windows, Arch::X64, other_expected), changed);

  // Not a package of the recorded kind for this host.
  ArtifactIdentityInput msi = recorded;
  // Name, URL and digest still match, but the recorded kind doesn't fit the zip, so the answer is
  // NoPackage and not Changed.
  msi.kind = PackageKind::Msi;
  EXPECT_EQ(verify_recorded_artifact(*client, lumivar(), release, Os::Windows, Arch::X64, msi),
            tl::unexpected(of(K::NoPackage)));
}

}  // namespace
}  // namespace orvane::release

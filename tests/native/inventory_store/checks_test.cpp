/*
 * Pins down which release artifacts and which scope principals the inventory checks accept, and
 * the exact error given for the rest. Artifact cases start from one valid input, change it through
 * a small function and run it through check_record_artifact with an app id and host platform.
 * Because errors are compared by value, a case that breaks two rules also fixes which rule is
 * judged first. Principal cases go through check_scope_principal, where the host system decides
 * whether a Unix uid or a Windows SID is acceptable at all.
 */
#include "native/inventory_store/checks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/native/inventory_store/store_records.h"
#include "tests/native/inventory_store/store_test_support.h"

namespace orvane::inventory {
namespace {

using testing::limit_error;
using testing::record_error;
namespace rr = record_reasons;

// Returns a new value on each call, so a case can change its copy without affecting the next one.
// Its tag is v1.2.0, and cases that build their own URL rely on that.
ArtifactIdentityInput zip() {
  return testing::artifact_for("lumivar", PackageKind::PortableZip, "windows-x64", "1.2.0", 5);
}

// The trailing defaults describe a matching host, so most rows give only a change and an expected
// error. Rows that test the host itself leave the artifact alone and override app_id or os.
struct ArtifactCase {
  const char* what;
  std::function<void(ArtifactIdentityInput&)> change;
  std::optional<InventoryError> error;  // nothing: accepted
  std::string_view app_id = "lumivar";
  Os os = Os::Windows;
  Arch arch = Arch::X64;
};

TEST(ArtifactChecks, EachRuleInItsOrder) {
  const std::string base = "https://github.com/quorvale/lumivar/releases/download/";
  // Changing the tag alone leaves the URL naming the old tag, so those rows break the URL rule as
  // well. A 64-byte tag passes the length rule and fails as kUrlNotExact, while a 65-byte tag, a
  // control character or a lone dot is reported before the URL is compared. Keep such rows
  // half-changed, or they stop proving the order.
  const ArtifactCase cases[] = {
      {"valid", [](auto&) {}, std::nullopt},
      {"legacy id as the app", [](auto&) {}, record_error(rr::kUnknownApp), "marlowen"},
      {"repository case", [](auto& a) { a.repo = "quorvale/Lumivar"; }, record_error(rr::kArtifactMismatch)},
      {"zero size", [](auto& a) { a.size = 0; }, record_error(rr::kArtifactMismatch)},
      {"zero release id", [](auto& a) { a.release_id = 0; }, record_error(rr::kArtifactMismatch)},
      {"tag of 64 bytes", [](auto& a) { a.tag = std::string(64, 'x'); }, record_error(rr::kUrlNotExact)},
      {"tag of 65 bytes", [](auto& a) { a.tag = std::string(65, 'x'); }, limit_error(labels::kFieldBytes)},
      {"tag with a control character", [](auto& a) { a.tag = "v1\n"; }, record_error(reasons::kEmptyOrControlText)},
      {"name of 257 bytes", [](auto& a) { a.name = std::string(257, 'n'); }, limit_error(labels::kFieldBytes)},
      {"empty url", [](auto& a) { a.url.clear(); }, record_error(reasons::kEmptyOrControlText)},
      {"dot tag", [](auto& a) { a.tag = "."; }, record_error(rr::kInvalidTag)},
      {"upper-case expected digest",
       [](auto& a) {
         // toupper needs a value in the unsigned char range, hence the inner cast. The API digest
         // is dropped as well, so the expected digest is the only one left to refuse.
         for (char& c : a.expected_sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         a.asset_sha256.reset();
       },
       record_error(rr::kInvalidDigest)},
      {"upper-case API digest",
       [](auto& a) {
         // Accepted, unlike the same spelling in expected_sha256: letter case in the API digest is
         // no contradiction.
         for (char& c : *a.asset_sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       },
       std::nullopt},
      {"no API digest", [](auto& a) { a.asset_sha256.reset(); }, std::nullopt},
      {"short API digest", [](auto& a) { a.asset_sha256->pop_back(); }, record_error(rr::kInvalidDigest)},
      {"API digest differs", [](auto& a) { a.asset_sha256 = testing::digest(999); },
       record_error(rr::kDigestContradiction)},
      {"percent-encoded segments",
       [&](auto& a) {
         // The space must appear as %20 in the URL. In the next row %76%31 decodes to "v1", so it
         // names the right tag, yet it is refused: the URL has to match the one expected encoding,
         // not merely decode to the same text.
         a.tag = "release 1";
         a.url = base + "release%201/" + a.name;
       },
       std::nullopt},
      {"escaped byte the encoding keeps",
       [&](auto& a) { a.url = base + "%76%31.2.0/" + a.name; }, record_error(rr::kUrlNotExact)},
      {"query", [](auto& a) { a.url += "?x=1"; }, record_error(rr::kUrlNotExact)},
      {"fragment", [](auto& a) { a.url += "#x"; }, record_error(rr::kUrlNotExact)},
      {"extra segment", [&](auto& a) { a.url = base + "v1.2.0/x/" + a.name; }, record_error(rr::kUrlNotExact)},
      {"backslash", [&](auto& a) { a.url = base + "v1.2.0\\" + a.name; }, record_error(rr::kUrlNotExact)},
      {"encoded slash", [&](auto& a) { a.url = base + "v1.2.0%2f" + a.name; }, record_error(rr::kUrlNotExact)},
      {"other tag in the url", [&](auto& a) { a.url = base + "v1.2.1/" + a.name; }, record_error(rr::kUrlNotExact)},
      {"other host", [](auto& a) { a.url.replace(8, 10, "example.co"); }, record_error(rr::kUrlNotExact)},
      {"no catalog asset name",
       [&](auto& a) {
         // Name and URL change together so that the URL rule passes and the name rule is the one
         // that fails.
         a.name = "lumivar.zip";
         a.url = base + "v1.2.0/lumivar.zip";
       },
       record_error(rr::kUnrecognizedAssetName)},
      {"kind contradicts the name", [](auto& a) { a.kind = PackageKind::Msi; }, record_error(rr::kFormatPlatformMismatch)},
      {"platform tag of another host", [](auto&) {}, record_error(rr::kFormatPlatformMismatch), "lumivar", Os::Linux},
      {"x86 asset on x64", [](auto& a) {
         // The host stays X64, so this shows that a 32-bit Windows asset may be recorded on a
         // 64-bit host.
         a.name = "lumivar-1.2.0-windows-x86-portable.zip";
         a.url = "https://github.com/quorvale/lumivar/releases/download/v1.2.0/" + a.name;
       }, std::nullopt},
      {"versions disagree",
       [&](auto& a) {
         // The URL follows the tag to 1.3.0 while the asset name still says 1.2.0, which leaves
         // the version comparison as the failing rule.
         a.tag = "v1.3.0";
         a.url = base + "v1.3.0/" + a.name;
       },
       record_error(rr::kVersionsDisagree)},
      {"tag that is no version",
       [&](auto& a) {
         // "stable" does not read as a version, so there is nothing to compare with the 1.2.0 in
         // the asset name.
         a.tag = "stable";
         a.url = base + "stable/" + a.name;
       },
       std::nullopt},
  };
  for (const ArtifactCase& c : cases) {
    SCOPED_TRACE(c.what);
    ArtifactIdentityInput a = zip();
    c.change(a);
    const auto got = check_record_artifact(a, c.app_id, c.os, c.arch);
    if (!c.error) {
      // The streamed text is evaluated only if the expectation fails, which is the only time got
      // holds an error to read.
      EXPECT_TRUE(got) << inventory_error_text(got.error());
    } else {
      // Must be an ASSERT, since error() may not be read from a result that holds a value. It also
      // ends the test, so later rows do not run after such a failure.
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), *c.error);
    }
  }
}

TEST(ArtifactChecks, LegacyIdsInNamesAndKindsByPlatform) {
  // An asset named with the app's earlier id belongs to it.
  auto legacy = testing::artifact_for("marlowen", PackageKind::PortableZip, "windows-x64", "1.0.0", 9);
  // The helper was given "marlowen", so the repository and URL are set to those of quillot and
  // only the file name keeps the earlier id. As the app_id argument that id is refused, as the
  // table above shows.
  legacy.repo = "quorvale/quillot";
  legacy.url = "https://github.com/quorvale/quillot/releases/download/v1.0.0/" + legacy.name;
  EXPECT_TRUE(check_record_artifact(legacy, "quillot", Os::Windows, Arch::X64));

  auto tar = testing::artifact_for("lumivar", PackageKind::TarGz, "freebsd-x86_64", "1.0.0", 9);
  EXPECT_TRUE(check_record_artifact(tar, "lumivar", Os::FreeBsd, Arch::X64));
  // Same artifact as the line before; only the host differs, so the refusal comes from the freebsd
  // tag in the name.
  EXPECT_FALSE(check_record_artifact(tar, "lumivar", Os::Linux, Arch::X64));

  EXPECT_TRUE(package_kind_allowed_on(PackageKind::TarGz, Os::FreeBsd));
  EXPECT_TRUE(package_kind_allowed_on(PackageKind::Flatpak, Os::Linux));
  EXPECT_FALSE(package_kind_allowed_on(PackageKind::Deb, Os::FreeBsd));
  EXPECT_FALSE(package_kind_allowed_on(PackageKind::PortableZip, Os::Linux));
  EXPECT_FALSE(package_kind_allowed_on(PackageKind::Dmg, Os::Windows));
}

TEST(PrincipalChecks, ScopesByPlatform) {
  const auto sid = [](std::string text) { return ScopeInput::user(PrincipalInput::windows_sid(std::move(text))); };
  // The 64-bit parameter lets 4294967296 arrive whole; a 32-bit one would wrap it to 0.
  const auto uid = [](std::uint64_t n) { return ScopeInput::user(PrincipalInput::unix_uid(n)); };
  EXPECT_TRUE(check_scope_principal(ScopeInput::machine(), Os::Linux));
  // 4294967295 is 2^32 - 1, the largest uid accepted; the next line goes one past it.
  EXPECT_TRUE(check_scope_principal(uid(4'294'967'295u), Os::Linux));
  EXPECT_EQ(check_scope_principal(uid(4'294'967'296u), Os::Linux).error(), record_error(rr::kPrincipalMismatch));
  EXPECT_EQ(check_scope_principal(uid(1000), Os::Windows).error(), record_error(rr::kPrincipalMismatch));
  EXPECT_EQ(check_scope_principal(sid("S-1-5-18"), Os::Linux).error(), record_error(rr::kPrincipalMismatch));
  EXPECT_EQ(check_scope_principal(sid(""), Os::Windows).error(), record_error(reasons::kEmptyOrControlText));
  // 4 + 253 gives 257 bytes. The digit run is also far out of range for a SID, so the limit error
  // shows that length is judged before the SID's form.
  EXPECT_EQ(check_scope_principal(sid("S-1-" + std::string(253, '1')), Os::Windows).error(),
            limit_error(labels::kFieldBytes));

  // After the authority 5 come the subauthorities 1 to 15, the most that are accepted; appending
  // "-16" makes a sixteenth.
  const std::string fifteen = "S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15";
  // The authority may reach 281474976710655 (2^48 - 1) and a subauthority 4294967295 (2^32 - 1);
  // one more is refused in both places. A number too big for 64 bits must be refused too, not
  // wrapped into range. Leading zeros are accepted, and so is an authority with no subauthorities.
  const struct {
    std::string text;
    bool ok;
  } sids[] = {
      {"S-1-5-21-1004336348-1177238915-682003330-1001", true},
      {"S-1-5-18", true},
      {"S-1-5", true},
      {"S-1-0005-00018", true},
      {"S-1-281474976710655-4294967295", true},
      {fifteen, true},
      {fifteen + "-16", false},
      {"S-1-5-", false},
      {"S-1-", false},
      {"S-2-5-18", false},
      {"s-1-5-18", false},
      {"S-1-5-4294967296", false},
      {"S-1-281474976710656", false},
      {"S-1-5-99999999999999999999999999", false},
      {"S-1-5-1a", false},
      {"S-1--5", false},
  };
  for (const auto& s : sids) {
    SCOPED_TRACE(s.text);
    const auto got = check_scope_principal(sid(s.text), Os::Windows);
    if (s.ok) {
      EXPECT_TRUE(got);
    } else {
      EXPECT_EQ(got.error(), record_error(rr::kInvalidSid));
    }
  }
}


}  // namespace
}  // namespace orvane::inventory

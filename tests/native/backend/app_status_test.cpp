/*
 * Checks how an installation and what is known about releases combine into one AppStatus, and
 * which text stands for a release version. Without an installation the kind of knowledge decides,
 * and for a known release also its flag. With one, the two versions are compared, and the status
 * falls back to Installed when either is missing or no release is known.
 */
#include "native/backend/app_status.h"

#include <gtest/gtest.h>

namespace orvane::backend {
namespace {

// Dereferences the parse result unchecked, so it may be given only text that parses as a version.
Version v(std::string_view text) { return *parse_version(text); }

TEST(AppStatus, WithoutAnInstallation) {
  using K = ReleaseKnowledge::Kind;
  EXPECT_EQ(app_status(nullptr, {K::NotChecked, false, {}}), AppStatus::Checking);
  EXPECT_EQ(app_status(nullptr, {K::Failed, false, {}}), AppStatus::NotAvailableHere);
  EXPECT_EQ(app_status(nullptr, {K::NoRelease, false, {}}), AppStatus::ComingSoon);
  EXPECT_EQ(app_status(nullptr, {K::Known, true, v("1.0.0")}), AppStatus::Available);
  // Same release as above, but the flag is false: a release exists and can't be offered here.
  EXPECT_EQ(app_status(nullptr, {K::Known, false, v("1.0.0")}), AppStatus::NotAvailableHere);
}

TEST(AppStatus, WithAnInstallation) {
  using K = ReleaseKnowledge::Kind;
  InstalledApp installed{"C:\\Apps\\lumivar.exe", std::nullopt, v("1.2.0"), kInstalledOwned};
  EXPECT_EQ(app_status(&installed, {K::Known, true, v("1.3.0")}), AppStatus::UpdateAvailable);
  // Once the app is installed the flag no longer matters: a newer version is reported either way.
  EXPECT_EQ(app_status(&installed, {K::Known, false, v("1.3.0")}), AppStatus::UpdateAvailable);
  EXPECT_EQ(app_status(&installed, {K::Known, true, v("1.2.0")}), AppStatus::UpToDate);
  EXPECT_EQ(app_status(&installed, {K::Known, true, v("1.1.0")}), AppStatus::UpToDate);
  // A pre-release of the installed version orders below it; build metadata is ignored.
  EXPECT_EQ(app_status(&installed, {K::Known, true, v("1.2.0-rc.1")}), AppStatus::UpToDate);
  EXPECT_EQ(app_status(&installed, {K::Known, true, v("1.2.0+build.7")}), AppStatus::UpToDate);
  EXPECT_EQ(app_status(&installed, {K::Known, true, std::nullopt}), AppStatus::Installed);
  EXPECT_EQ(app_status(&installed, {K::Failed, false, {}}), AppStatus::Installed);
  EXPECT_EQ(app_status(&installed, {K::NotChecked, false, {}}), AppStatus::Installed);
  EXPECT_EQ(app_status(&installed, {K::NoRelease, false, {}}), AppStatus::Installed);
  // With no installed version there is nothing to compare, so even a known 1.3.0 must not claim an
  // update.
  installed.version.reset();
  EXPECT_EQ(app_status(&installed, {K::Known, true, v("1.3.0")}), AppStatus::Installed);
  InstalledApp pre{"x", std::nullopt, v("1.2.0-beta"), kInstalledRegistry};
  // A pre-release orders below its release, so 1.2.0-beta is older than 1.2.0.
  EXPECT_EQ(app_status(&pre, {K::Known, true, v("1.2.0")}), AppStatus::UpdateAvailable);
}

TEST(ReleaseVersionText, VersionElseTag) {
  release::Release r;
  r.tag = "v1.4";
  EXPECT_EQ(release_version_text(r), "v1.4");
  // The tag stays set, which shows that a parsed version wins over it.
  r.version = v("1.4.0");
  EXPECT_EQ(release_version_text(r), "1.4.0");
  EXPECT_EQ(release_version_text(ReleaseLookup::found(r)), "1.4.0");
  EXPECT_EQ(release_version_text(ReleaseLookup::no_release()), std::nullopt);
  EXPECT_EQ(release_version_text(ReleaseLookup::error("offline")), std::nullopt);
}

}  // namespace
}  // namespace orvane::backend

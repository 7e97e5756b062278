/*
 * Runs plan_maintenance over a real work folder holding a damaged installation and checks the
 * review or the refusal it returns. SetUp writes the files, then builds a context whose inventory
 * holds one record of that folder, so the planner compares recorded entries with what is on disk.
 * A request pairs an app id with a flag: true plans an uninstall, false a repair. Only the repair
 * turns to the release source, which here is a RecordedSource that counts its fetches.
 */
#include "native/planning/maintenance.h"

#include <gtest/gtest.h>

#include "native/core/sha256.h"
#include "native/transaction/evidence.h"
#include "tests/native/planning/review_fixtures.h"
#include "tests/native/transaction/transaction_test_support.h"

namespace orvane::planning {
namespace {

using namespace test;
using F = PlanFinding;

// Answers the recorded release with the recorded asset; counts its calls.
struct RecordedSource : release::ReleaseSource {
  // Counts fetch_selected_release alone; verifying an artifact leaves it unchanged.
  int calls = 0;
  release::LatestRelease latest_release(std::string_view, bool) override { return {}; }
  release::ReleaseOutcome cached_release(std::string_view, bool) override { return {}; }
  std::optional<std::int64_t> cached_check_time(std::string_view, bool) override { return {}; }
  std::optional<std::string> probe_latest_tag(std::string_view) override { return {}; }
  std::optional<std::int64_t> rate_limited_until() override { return {}; }
  void save_release_cache() override {}
  tl::expected<release::SelectedRelease, errors::SelectedVersionError> fetch_selected_release(
      std::string_view repo, const release::ReleaseSelection&) override {
    ++calls;
    release::SelectedRelease s;
    s.repo = std::string(repo);
    s.direct = 1;
    return s;
  }
  tl::expected<VerifiedArtifact, errors::SelectedVersionError> verify_recorded_artifact(
      const catalog::CatalogApp&, const release::SelectedRelease&, Os, Arch, const ArtifactIdentityInput& recorded) override {
    // Echoes the recorded identity back as verified, so a repair cannot fail here over a differing
    // asset.
    return verified(recorded);
  }
};

struct Maintenance : transaction::test::WorkFolder {
  PlanningContext context;
  std::shared_ptr<RecordedSource> source = std::make_shared<RecordedSource>();

  void SetUp() override {
    // The base makes the work folder that the writes below go into, so it runs first.
    transaction::test::WorkFolder::SetUp();
    write("Lumivar/Lumivar.exe", "program");
    write("Lumivar/resources/app.pak", "changed");
    // Assigns just the CapturedContext part of the planning context. The fields set below must
    // follow it, since accepted_kinds belongs to that part and would be overwritten.
    static_cast<CapturedContext&>(context) = windows_context();
    context.accepted_kinds = {PackageKind::Msi, PackageKind::PortableZip};
    context.settings_revision = "options-2";
    // installed_record() reads the identity of the Lumivar folder from disk, so the files have to
    // be written by now.
    context.inventory = inventory::InventorySnapshot{{installed_record()}, fx::digest(50), 4096};
  }

  // The fixture's portable record, installed under C:\work\Lumivar: the program intact, one
  // file missing and one changed.
  RecordInput installed_record() {
    // The record belongs to kSid, the account that the last test swaps out and back to provoke the
    // ownership refusal.
    auto r = fx::portable_record(fx::sid_scope(kSid));
    r.integrations.clear();
    r.preserved_data.clear();
    auto& fs = std::get<inventory::FilesystemInstallation>(r.installation.variant);
    fs.root = windows + "\\Lumivar";
    fs.canonical_root = "\\\\?\\C:\\work\\Lumivar";
    // The stat result is dereferenced at once, so the folder must exist. Its real volume and file
    // ids go into the record, which ties the record to this very folder.
    const auto st = platform::stat_path(machine, fs.root, false);
    const auto id = transaction::identity_of(st->identity);
    fs.identity = {id.volume, id.file};
    const auto entry = [](std::string path, std::string_view bytes) {
      return inventory::EntryInput{inventory::FileEntry{std::move(path), sha256_hex(bytes), bytes.size()}};
    };
    // gone.dll is never written. app.pak is recorded as the 8 bytes of "original" while the disk
    // holds the 7 bytes of "changed", so both size and digest differ.
    fs.entries = {entry("Lumivar.exe", "program"), entry("gone.dll", "gone"), {inventory::DirectoryEntry{"resources"}},
                  entry("resources\\app.pak", "original")};
    return r;
  }

  tl::expected<PreparedReview, errors::RequestError> plan(std::vector<MaintenanceRequest> requests,
                                                           bool with_source = true, CancelCheck cancel = {}) {
    return plan_maintenance(machine, requests, context, with_source ? source : nullptr, cancel);
  }
};

TEST_F(Maintenance, AnUninstallCarriesTheWalksFindingsInOrder) {
  // No source is passed: an uninstall has to plan without one.
  auto review = plan({{"lumivar", true}}, false);
  ASSERT_TRUE(review) << review.error().message;
  ASSERT_EQ(review->targets.size(), 1u);
  const auto& t = review->targets[0];
  EXPECT_EQ(t.operation.kind(), OperationKind::Uninstall);
  // Vector equality makes the order part of the contract, with the two findings about program
  // files after the general ones.
  EXPECT_EQ(t.findings, (std::vector{F::OwnershipUnverified, F::RuntimePrerequisitesUnverified, F::MaintenanceChecksNeeded,
                                     F::ProgramFilesMissing,
                                     F::ProgramFilesChanged}));
  EXPECT_EQ(source->calls, 0);
}

TEST_F(Maintenance, ARepairFetchesTheRecordedReleaseOnce) {
  auto review = plan({{"lumivar", false}});
  ASSERT_TRUE(review) << review.error().message;
  EXPECT_EQ(review->targets[0].operation.kind(), OperationKind::Repair);
  EXPECT_EQ(source->calls, 1);
}

TEST_F(Maintenance, Refusals) {
  // Folds both outcomes into one string, so an unexpected success shows up as "review" in the
  // failure text.
  const auto message = [](const tl::expected<PreparedReview, errors::RequestError>& r) {
    return r ? std::string("review") : r.error().app + ": " + r.error().message;
  };
  EXPECT_EQ(message(plan({{"lumivar", false}}, false)), "lumivar: Repair needs a secure release source.");
  // One app without a record refuses the whole batch, and the error names that app even though
  // lumivar could be planned.
  EXPECT_EQ(message(plan({{"tonquin", true}, {"lumivar", true}})),
            "tonquin: No Orvane-owned installation record was found.");
  EXPECT_EQ(plan({{"lumivar", true}}, true, [] { return true; }).error().kind, errors::RequestError::Kind::Cancelled);
  EXPECT_EQ(plan({}).error().kind, errors::RequestError::Kind::InvalidRequest);

  context.actor = PrincipalInput::windows_sid("S-1-5-21-1-2-3-1001");
  EXPECT_EQ(message(plan({{"lumivar", true}})),
            "lumivar: The recorded installation belongs to a different account or platform.");
  context.actor = PrincipalInput::windows_sid(kSid);
  // The actor is restored first, so the absent inventory is the only thing wrong. The message then
  // starts with a bare colon because the error names no app.
  context.inventory.reset();
  EXPECT_EQ(message(plan({{"lumivar", true}})), ": No Orvane-owned installation record was found.");
}

}  // namespace
}  // namespace orvane::planning

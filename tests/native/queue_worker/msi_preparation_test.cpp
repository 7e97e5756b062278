// The installer-package target of a review: refusals in their order, the folders chosen
// for each kind of owned record and setting, and the golden package downloaded from the
// loopback server and read to its ProductCode.

#include <gtest/gtest.h>

#include <filesystem>

#include "native/core/sha256.h"
#include "native/http/http_client.h"
#include "native/queue/msi_preparation.h"
#include "tests/native/backend/fake_release_source.h"
#include "tests/native/source/source_test_support.h"
#include "tests/support/msi/msi_tables.h"
#include "tests/support/test_support.h"
#include "tests/test_server/test_server.h"

namespace orvane::errors {
// GoogleTest finds this printer by argument-dependent lookup, so it has to sit in the namespace of
// RequestError. With it, a failed comparison shows the refusal's text instead of raw bytes.
inline void PrintTo(const RequestError& error, std::ostream* os) { *os << request_error_text(error); }
}  // namespace orvane::errors

namespace orvane::queue {
namespace {

namespace fs = std::filesystem;
using errors::RequestError;

// Used both in the pin's URL and as the path the loopback server answers and counts, so the two
// can't drift apart.
constexpr std::string_view kGoldenPath =
    "/quorvale/belmuth/releases/download/belmuth-3.0.7/belmuth-3.0.7-windows-x64.msi";

// Answers the pin's recheck as scripted and counts the calls.
struct RecheckingSource : backend::test::FakeReleaseSource {
  // While empty, the recheck succeeds. Once set, every later call is refused with this error until
  // it is cleared.
  std::optional<errors::SelectedVersionError> refusal;
  int rechecks = 0;
  tl::expected<release::SelectedRelease, errors::SelectedVersionError> recheck_pinned_release(
      const release::VerifiedPackage&) override {
    // Counted before the refusal is looked at, so a refused recheck counts as well.
    ++rechecks;
    if (refusal) return tl::make_unexpected(*refusal);
    return release::SelectedRelease{};
  }
};

// The barest context that can place an installer: one machine-wide MSI default, no settings and no
// inventory. Each test adds or removes what it is about.
planning::PlanningContext machine_context() {
  planning::PlanningContext context;
  // This is the parent folder. The expected targets add the app's own folder to it, giving
  // C:\Program Files\Belmuth.
  context.defaults = {{"C:\\Program Files", inventory::ScopeInput::machine(), PackageKind::Msi}};
  context.os = Os::Windows;
  context.arch = Arch::X64;
  return context;
}

// The record counts as an owned package because its one location is verified and has the
// InstallationRoot role; the recorded-root row below relies on that root being kept.
inventory::RecordInput owned_package_record(std::string root) {
  inventory::RecordInput record;
  record.app_id = "belmuth";
  inventory::PackageInstallation package;
  package.locations = inventory::PackageLocationsInput::verified(
      {{std::move(root), inventory::LocationRole::InstallationRoot, "msi-sha256:x"}});
  record.installation.variant = std::move(package);
  return record;
}

// Size and hash are computed from the given bytes, so the pin agrees with any body. Tests that
// stop before the download can therefore pass a short string that is no MSI at all.
planning::VerifiedArtifact msi_pin(std::string_view bytes) {
  const auto asset = test::msi::golden_asset();
  planning::VerifiedArtifact pin;
  pin.repo = asset.repo;
  pin.tag = asset.tag;
  pin.name = asset.name;
  pin.url = "https://github.com" + std::string(kGoldenPath);
  pin.size = bytes.size();
  pin.id = asset.asset_id;
  pin.release_id = asset.release_id;
  pin.expected_sha256 = sha256_hex(bytes);
  pin.kind = PackageKind::Msi;
  return pin;
}

// The rows set competing sources against each other to fix their precedence: a recorded root beats
// the per-app folder, which beats the general root, which beats the machine default. In the last
// row D:\Apps is set, yet F:\Kept\Belmuth wins, and the effect becomes Replace because the app
// already lives there.
TEST(MsiTarget, FoldersFollowTheOwnedRecordAndTheSettings) {
  const std::string product = "{3F2504E0-4F89-41D3-9A0C-0305E82C3301}";
  const std::string machine_default = "C:\\Program Files\\Belmuth";
  struct Case {
    const char* name;
    std::optional<std::string> per_app;
    std::optional<std::string> root;
    std::optional<std::string> recorded;
    // The full folder the target must end up with, including the app's own folder unless it comes
    // from a record.
    std::string override_dir;
    // The settings folder as configured, without the app's folder: D:\Apps, not D:\Apps\Belmuth.
    // Empty when the default or a recorded root decided.
    std::optional<std::string> custom;
    planning::EffectKind kind;
  };
  const Case cases[] = {
      {"first install", {}, {}, {}, machine_default, {}, planning::EffectKind::Create},
      {"app folder", "D:\\Apps", "E:\\Root", {}, "D:\\Apps\\Belmuth", "D:\\Apps", planning::EffectKind::Create},
      {"root folder", {}, "E:\\Root", {}, "E:\\Root\\Belmuth", "E:\\Root", planning::EffectKind::Create},
      {"recorded root", "D:\\Apps", {}, "F:\\Kept\\Belmuth", "F:\\Kept\\Belmuth", {}, planning::EffectKind::Replace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto context = machine_context();
    if (c.per_app) context.settings.install_locations.per_app["belmuth"] = *c.per_app;
    context.settings.install_locations.root = c.root;
    if (c.recorded) context.inventory = inventory::InventorySnapshot{{owned_package_record(*c.recorded)}, "", 0};
    const auto pin = msi_pin("package");
    auto target = build_msi_target(product, pin, context);
    ASSERT_TRUE(target) << target.error().message;
    EXPECT_EQ(target->app_id, "belmuth");
    EXPECT_EQ(target->package_identity, product);
    EXPECT_EQ(target->verification_revision, "msi-sha256:" + pin.expected_sha256);
    EXPECT_EQ(target->artifact, release::selected_artifact_identity(pin));
    ASSERT_EQ(target->registrations.size(), 1u);
    // The registration is Create in all four rows, even where the file effect is Replace.
    EXPECT_EQ(target->registrations[0],
              (inventory::RegistrationEffectInput{"MSI/Product", product, inventory::RegistrationAction::Create}));
    ASSERT_EQ(target->file_effects.size(), 1u);
    EXPECT_EQ(target->file_effects[0], (planning::PackageFileEffect{c.override_dir, c.kind,
                                                                    planning::EffectCategory::ApplicationFiles,
                                                                    inventory::InstallShape::Tree}));
    EXPECT_EQ(target->custom_folder, c.custom);
    ASSERT_TRUE(target->binding);
    planning::MsiDirectoryBinding binding;
    binding.property = "INSTALLDIR";
    // The default stays the machine folder even when the override points to another drive. In the
    // first-install row both are the same.
    binding.default_dir = machine_default;
    binding.override_dir = c.override_dir;
    binding.first_scope_default = "1";
    EXPECT_EQ(*target->binding, binding);
    EXPECT_TRUE(target->scope.is_machine());
  }
}

TEST(MsiTarget, NoMachineDefaultNeedsAttention) {
  auto context = machine_context();
  // With no setting and no owned record either, nothing is left to name a folder.
  context.defaults.clear();
  auto target = build_msi_target("{3F2504E0-4F89-41D3-9A0C-0305E82C3301}", msi_pin("p"), context);
  ASSERT_FALSE(target);
  EXPECT_EQ(target.error(),
            RequestError::unavailable("belmuth", "Target preparation needs attention: MissingDefault. No operation was "
                                                 "authorized; review the inputs and prepare again."));
}

// Members are built in the order they are declared: dir must come before machine and cache_msi,
// which are derived from its path, and it is destroyed after them.
struct MsiPreparation : ::testing::Test {
  test::TempDir dir;
  platform::Machine machine = *platform::Machine::open({.root = dir.path(), .user_name = std::string("tester")});
  test::TestServer server;
  std::shared_ptr<release::testing::ManualClock> clock = std::make_shared<release::testing::ManualClock>();
  std::shared_ptr<RecheckingSource> source = std::make_shared<RecheckingSource>();
  planning::PlanningContext context = machine_context();
  // Where the machine's C:\Cache, as passed by prepare, lies on the real disk, plus the subfolder
  // used for package inspection.
  fs::path cache_msi = dir.path() / "drive_c" / "Cache" / "prepared-msi";

  // App and pin are separate arguments so a test can mismatch them. The source and context are
  // read at the call, so a test may change or reset them beforehand.
  tl::expected<planning::PreparedPackageTarget, RequestError> prepare(std::string_view app,
                                                                       const planning::VerifiedArtifact& pin,
                                                                       bool with_client = true) {
    std::shared_ptr<const http::HttpClient> client;
    if (with_client) client = release::testing::server_client(server, clock);
    return prepare_msi_target(machine, MsiPreparationInputs{app, pin, context, "C:\\Cache", client, source, {}});
  }
};

// The last two rows fix the order: without a client, tonquin is still refused for its recipe, and
// only belmuth with an MSI pin gets as far as the client check.
TEST_F(MsiPreparation, RefusalsBeforeAnyFolder) {
  auto zip = msi_pin("p");
  zip.kind = PackageKind::PortableZip;
  struct Case {
    std::string app;
    planning::VerifiedArtifact pin;
    bool client;
    RequestError expected;
  };
  const Case cases[] = {
      {"lumivar", msi_pin("p"), true, RequestError::unavailable("lumivar", "Unsupported system installer recipe.")},
      {"belmuth", zip, true, RequestError::unavailable("belmuth", "Unsupported system installer recipe.")},
      {"tonquin", msi_pin("p"), false, RequestError::unavailable("tonquin", "Unsupported system installer recipe.")},
      {"belmuth", msi_pin("p"), false, RequestError::unavailable("belmuth", "Secure package inspection is unavailable.")},
  };
  for (const Case& c : cases) {
    auto result = prepare(c.app, c.pin, c.client);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.expected);
  }
  // Checked after the loop, so these cover all four refusals together: no folder, no request, no
  // recheck.
  EXPECT_FALSE(fs::exists(dir.path() / "drive_c" / "Cache"));
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(source->rechecks, 0);
}

// msibuild takes seconds; each package is built once per test binary (in the Windows build,
// copied from the build's own: build_time_packages()).
std::string built_package(const test::msi::PackageSpec& spec, const std::string& name) {
  // Static, so the built packages outlive single tests. The file name is the cache key: two specs
  // under one name would both get the package built first.
  static test::TempDir folder;
  const fs::path path = folder.path() / name;
  if (!fs::exists(path)) {
    const std::string complaint = test::msi::build_with_msibuild(spec, path.string());
    if (!complaint.empty()) ADD_FAILURE() << complaint;
  }
  // A failed build gives an empty string, which callers turn into a fatal assertion before using
  // the bytes.
  return fs::exists(path) ? test::read_file(path) : std::string();
}

struct GoldenPreparation : MsiPreparation {
  std::string bytes;
  void SetUp() override {
    bytes = built_package(test::msi::golden_package(), "golden.msi");
    ASSERT_FALSE(bytes.empty());
    server.serve(std::string(test::kWebHost), std::string(kGoldenPath), test::Reply{.body = bytes, .ranges = true});
  }
  // Iterating a folder that doesn't exist throws, so call this only after a prepare that got as
  // far as creating its scratch folder.
  std::vector<fs::path> scratch_folders() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(cache_msi)) found.push_back(entry.path());
    return found;
  }
};

TEST_F(GoldenPreparation, TheGoldenPackageGivesItsProductCodeAndLeavesOneEmptyScratchFolder) {
  auto target = prepare("belmuth", msi_pin(bytes));
  ASSERT_TRUE(target) << target.error().message;
  EXPECT_EQ(target->package_identity, "{3F2504E0-4F89-41D3-9A0C-0305E82C3301}");
  EXPECT_EQ(target->binding->override_dir, "C:\\Program Files\\Belmuth");
  EXPECT_EQ(source->rechecks, 1);
  EXPECT_EQ(server.count(kGoldenPath), 1u);
  const auto folders = scratch_folders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_TRUE(folders[0].filename().string().starts_with(".orvane-archive-"));
  EXPECT_TRUE(fs::is_empty(folders[0]));
}

// Both refusals come after a full download, hence two requests and two scratch folders at the end,
// one for each attempt.
TEST_F(GoldenPreparation, TheReleaseSourceDecidesAfterTheDownload) {
  source.reset();
  auto without = prepare("belmuth", msi_pin(bytes));
  ASSERT_FALSE(without);
  EXPECT_EQ(without.error(), RequestError::unavailable("belmuth", "Missing release source."));

  // The earlier reset left the pointer null, so a new source is needed before a refusal can be set
  // on it.
  source = std::make_shared<RecheckingSource>();
  source->refusal = errors::SelectedVersionError{errors::SelectedVersionError::Kind::Changed, "", std::nullopt};
  auto changed = prepare("belmuth", msi_pin(bytes));
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(),
            RequestError::unavailable("belmuth", errors::selected_version_error_text(*source->refusal)));
  EXPECT_EQ(server.count(kGoldenPath), 2u);
  EXPECT_EQ(scratch_folders().size(), 2u);
}

TEST_F(GoldenPreparation, APackageOfAnotherFamilyIsRefusedByTheRecipe) {
  const std::string foreign = built_package(test::msi::foreign_family_package(), "foreign.msi");
  ASSERT_FALSE(foreign.empty());
  server.serve(std::string(test::kWebHost), std::string(kGoldenPath), test::Reply{.body = foreign, .ranges = true});
  // The pin is made from the foreign bytes, so size and hash agree and the refusal can come only
  // from the product family.
  auto target = prepare("belmuth", msi_pin(foreign));
  ASSERT_FALSE(target);
  EXPECT_EQ(target.error(), RequestError::unavailable("belmuth", "This MSI belongs to a different product family."));
}

}  // namespace
}  // namespace orvane::queue

/*
 * Checks what discovery of a planning context reports and refuses on a machine backed by a
 * temporary folder. A test writes registry values or an inventory file, calls discover, and
 * compares the result with expected values. A counting byte source stands in for randomness, so
 * context revisions can be predicted. The last test carries a discovered context on into
 * build_target_plan and compares the complete plan set for one app that has an inventory record
 * and one that has none.
 */
#include "native/planning/context.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "native/inventory_store/snapshot.h"
#include "native/planning/plan_error.h"
#include "native/planning/target_plan.h"
#include "platform/account.h"
#include "tests/support/inventory/record_fixtures.h"
#include "tests/support/test_support.h"

namespace orvane::planning {
namespace {

namespace fs = std::filesystem;
namespace fx = inventory::fixtures;

constexpr std::string_view kState = "C:\\Users\\tester\\AppData\\Local\\Orvane";
constexpr std::string_view kVersionKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

struct Context : ::testing::Test {
  test::TempDir dir;
  platform::Machine machine = *platform::Machine::open({.root = dir.path(), .user_name = std::string("tester"), .uid = 1000});
  platform::Registry registry{machine};
  // Counts the draws and is also the byte handed out: the first call fills its span with 00, the
  // second with 01, so two contexts get different revisions.
  int draws = 0;
  PlanningHost host{machine, registry, [this](std::span<std::uint8_t> bytes) {
                      for (auto& b : bytes) b = static_cast<std::uint8_t>(draws);
                      ++draws;
                    }};

  Context() { fs::create_directories(*machine.to_host_path(kState)); }

  // The account the context must name: on Linux the uid's SID, on Windows the running one.
  std::string sid() {
    auto account = platform::current_account_sid(machine);
    return account ? *account : std::string();
  }

  // Binary mode matters: newline translation could change the length, and a test compares the
  // inventory's byte_length with the encoded size.
  void write(std::string_view windows, std::string_view bytes) {
    const auto host_path = *machine.to_host_path(windows);
    fs::create_directories(host_path.parent_path());
    std::ofstream(host_path, std::ios::binary) << bytes;
  }

  // Takes the raw type and bytes so that tests can store values a plain string write would not
  // produce. A failed ASSERT leaves just this helper, and the calling test goes on.
  void program_files(std::uint32_t type, std::vector<std::uint8_t> data) {
    auto key = registry.create_key(platform::RegistryRoot::LocalMachine, kVersionKey, platform::RegistryView::View64);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->set_value("ProgramFilesDir", platform::RegistryValue{type, std::move(data)}));
  }

  tl::expected<PlanningContext, errors::RequestError> discover(Os os = Os::Windows) {
    return discover_owned_installations(host, kState, os, Arch::X64, {}, "options-3", {"lumivar"});
  }
};

// Gives UTF-16 code units as little-endian bytes: U+00C4 becomes C4 00. No terminator is added; a
// caller that wants one puts it in the text.
std::vector<std::uint8_t> units(std::u16string_view text) {
  std::vector<std::uint8_t> out;
  for (const char16_t u : text) {
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return out;
}

TEST_F(Context, ProgramFilesDirForms) {
  const std::u16string pf = u"D:\\Programme";
  struct Case {
    std::uint32_t type;
    std::vector<std::uint8_t> data;
    std::optional<std::string> text;
  };
  // Twelve units give 24 bytes; the extra one makes 25, which cannot be split into whole units.
  auto odd = units(pf);
  odd.push_back('x');
  // One trailing null is dropped and a missing one is accepted, but of two the first stays in the
  // text. The refused values are other registry types, an odd byte count, unpaired surrogates and
  // too much text, while the proper pair of U+1F600 decodes. The size limit falls between 32768
  // units, or 65536 bytes, and 32769.
  const Case cases[] = {
      {platform::reg_type::sz, units(pf + u'\0'), "D:\\Programme"},
      {platform::reg_type::sz, units(pf), "D:\\Programme"},
      {platform::reg_type::sz, units(pf + u'\0' + u'\0'), std::string("D:\\Programme") + '\0'},
      {platform::reg_type::sz, units(u"D:\\\u00c4pps"), "D:\\\u00c4pps"},
      {platform::reg_type::sz, units(u"D:\\\U0001F600"), "D:\\\U0001F600"},
      {platform::reg_type::expand_sz, units(pf + u'\0'), std::nullopt},
      {platform::reg_type::binary, units(pf + u'\0'), std::nullopt},
      {platform::reg_type::sz, odd, std::nullopt},
      {platform::reg_type::sz, units(pf + u'\xD800' + u'\0'), std::nullopt},
      {platform::reg_type::sz, units(u"\xDC00" + pf), std::nullopt},
      {platform::reg_type::sz, units(std::u16string(32768, u'a')), std::string(32768, 'a')},
      {platform::reg_type::sz, units(std::u16string(32769, u'a')), std::nullopt},
  };
  EXPECT_EQ(read_windows_install_defaults(registry), "C:\\Program Files");  // as the machine comes
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    program_files(cases[i].type, cases[i].data);
    EXPECT_EQ(read_windows_install_defaults(registry), cases[i].text) << i;
  }
  // A missing key; the 32-bit view is not consulted.
  ASSERT_TRUE(registry.delete_tree(platform::RegistryRoot::LocalMachine, kVersionKey, platform::RegistryView::View64));
  EXPECT_EQ(read_windows_install_defaults(registry), std::nullopt);
  auto wow = registry.create_key(platform::RegistryRoot::LocalMachine, kVersionKey, platform::RegistryView::View32);
  ASSERT_TRUE(wow->set_string("ProgramFilesDir", "C:\\Program Files (x86)"));
  EXPECT_EQ(read_windows_install_defaults(registry), std::nullopt);
}

TEST_F(Context, DiscoversTheMachine) {
  program_files(platform::reg_type::sz, units(u"C:\\Program Files\0"));
  const auto first = discover();
  ASSERT_TRUE(first) << first.error().message;
  const auto actor = PrincipalInput::windows_sid(sid());
  EXPECT_EQ(first->actor, actor);
  // Order counts in this comparison: the per-user folder for portable zips comes first, then the
  // machine folder for MSI packages.
  EXPECT_EQ(first->defaults, (std::vector<ScopedDefault>{
                                 {"C:\\Users\\tester\\AppData\\Local\\Programs", ScopeInput::user(actor), PackageKind::PortableZip},
                                 {"C:\\Program Files", ScopeInput::machine(), PackageKind::Msi}}));
  EXPECT_EQ(first->accepted_kinds, (std::vector{PackageKind::Msi, PackageKind::PortableZip}));
  EXPECT_EQ(first->home, "C:\\Users\\tester");
  EXPECT_EQ(first->tarball_root, (ScopedFolder{std::string(kState), ScopeInput::user(actor)}));
  EXPECT_EQ(first->desktop_data, std::nullopt);
  // Sixteen bytes of 00 from the first draw, written as 32 hex digits.
  EXPECT_EQ(first->context_revision, std::string(32, '0'));
  EXPECT_FALSE(first->captured_sandbox);
  // The fixture makes the state folder but no inventory file; a missing file means no inventory,
  // not an error.
  EXPECT_EQ(first->inventory, std::nullopt);
  EXPECT_EQ(first->settings_revision, "options-3");
  EXPECT_EQ(first->installed_apps, (std::set<std::string>{"lumivar"}));
  std::string second;
  for (int i = 0; i < 16; ++i) second += "01";
  EXPECT_EQ(discover()->context_revision, second);  // fresh bytes for every context

  // Only the per-user default when the machine value cannot be used.
  program_files(platform::reg_type::expand_sz, units(u"C:\\Program Files\0"));
  // The reader refuses expand_sz, so the machine default is left out and discovery still succeeds.
  EXPECT_EQ(discover()->defaults.size(), 1u);
}

TEST_F(Context, RefusalsAndAbsences) {
  // The damaged file is in place before the Linux request, whose exact error shows that the
  // platform refusal wins over the inventory.
  write(std::string(kState) + "\\owned-inventory-v1.json", "{damaged");
  EXPECT_EQ(discover(Os::Linux).error(),
            errors::RequestError::unavailable("", "The requested platform cannot be inspected on this computer."));
  const auto damaged = discover();
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().kind, errors::RequestError::Kind::Unavailable);
  EXPECT_EQ(damaged.error().app, "");
  EXPECT_FALSE(damaged.error().message.empty());
  fs::remove(*machine.to_host_path(std::string(kState) + "\\owned-inventory-v1.json"));

  fs::remove_all(*machine.to_host_path("C:\\Users\\tester\\AppData\\Local"));
  EXPECT_EQ(discover().error(), errors::RequestError::unavailable("", "The current user's programs folder is unavailable."));
}

// Both apps start as install requests. The inventory record must turn the one for lumivar into an
// update, while strakel, which has no record, gets a newly created folder.
TEST_F(Context, EndToEndTwoApps) {
  const auto actor = PrincipalInput::windows_sid(sid());
  auto record = fx::portable_record(ScopeInput::user(actor));
  // Dropping the other integrations keeps as_file() on integrations[0] below from yielding null,
  // and leaves no effects of other kinds to expect.
  std::erase_if(record.integrations, [](const auto& i) { return i.as_file() == nullptr; });
  const auto bytes = inventory::encode_inventory(std::vector{record});
  ASSERT_TRUE(bytes);
  write(std::string(kState) + "\\owned-inventory-v1.json", *bytes);

  auto context = discover();
  ASSERT_TRUE(context) << context.error().message;
  ASSERT_TRUE(context->inventory);
  EXPECT_EQ(context->inventory->records, std::vector{record});
  EXPECT_EQ(context->inventory->byte_length, bytes->size());

  // substr(1) cuts the v for the file name, while the download path keeps the full tag: v1.3.0
  // gives lumivar-1.3.0-windows-x64-portable.zip.
  auto artifact_for = [](std::string id, std::string tag) {
    VerifiedArtifact v;
    v.repo = "quorvale/" + id;
    v.tag = tag;
    v.name = id + "-" + tag.substr(1) + "-windows-x64-portable.zip";
    v.url = "https://github.com/quorvale/" + id + "/releases/download/" + tag + "/" + v.name;
    v.expected_sha256 = fx::digest(3);
    v.kind = PackageKind::PortableZip;
    return v;
  };
  const auto scope = ScopeInput::user(actor);
  auto lumivar = install_request("lumivar", artifact_for("lumivar", "v1.3.0"), scope, false);
  // Taken from the discovered set of installed apps; the plan for lumivar must then carry the
  // ForeignInstallation finding, which strakel does not get.
  lumivar.foreign_install_detected = context->installed_apps.contains("lumivar");
  const auto strakel = install_request("strakel", artifact_for("strakel", "v0.9.0"), scope, true);
  const auto set = build_target_plan({lumivar, strakel}, *context, {});
  ASSERT_TRUE(set) << fmt_plan_error_kind(set.error());

  const std::string programs = "C:\\Users\\tester\\AppData\\Local\\Programs";
  const RecordPair pair{record.record_id, record.generation};
  const auto& root = record.installation.as_filesystem()->root;
  using F = PlanEffect::File;
  using inventory::InstallShape;
  TargetPlanSet expected;
  expected.context = static_cast<const CapturedContext&>(*context);
  expected.settings = context->settings;
  expected.settings_revision = "options-3";
  auto update = lumivar;
  update.operation.variant = PlannedOperation::Update{*lumivar.operation.artifact()};
  std::vector<PlanEffect> kept;
  // Effects are compared in order. This container lies under ada, not under the tester default
  // that strakel gets below, so an update is not moved to the current default.
  kept.push_back({F{InstallShape::Tree, scope, std::nullopt, "C:\\Users\\ada\\AppData\\Local\\Programs",
                    EffectKind::Container, EffectCategory::ApplicationFiles}});
  kept.push_back({F{InstallShape::Tree, scope, pair, root, EffectKind::Replace, EffectCategory::ApplicationFiles}});
  kept.push_back({F{InstallShape::SingleFile, scope, pair, record.integrations[0].as_file()->path, EffectKind::Keep,
                    EffectCategory::SystemIntegration}});
  for (const auto& data : record.preserved_data) {
    kept.push_back({F{InstallShape::Tree, scope, std::nullopt, data.path, EffectKind::Keep, EffectCategory::UserData}});
  }
  // Ties the plan to the inventory it was made from by revision, record pair and file size. For
  // strakel the pair is empty and the other two stay the same.
  const RevisionBinding revision{context->inventory->revision, pair, bytes->size()};
  expected.plans.push_back({update, kept,
                            {PlanFinding::OwnershipUnverified, PlanFinding::RuntimePrerequisitesUnverified,
                             PlanFinding::ForeignInstallation},
                            std::nullopt, revision});
  expected.plans.push_back(
      {strakel,
       {{F{InstallShape::Tree, scope, std::nullopt, programs, EffectKind::Container, EffectCategory::ApplicationFiles}},
        {F{InstallShape::Tree, scope, std::nullopt, programs + "\\strakel", EffectKind::Create, EffectCategory::ApplicationFiles}}},
       {PlanFinding::OwnershipUnverified, PlanFinding::RuntimePrerequisitesUnverified},
       std::nullopt,
       RevisionBinding{context->inventory->revision, std::nullopt, bytes->size()}});
  // Copied from the result, so the equality does not test the size; the last check just asks that
  // it is above zero.
  expected.metadata_bytes = set->metadata_bytes;
  EXPECT_EQ(*set, expected);
  EXPECT_GT(set->metadata_bytes, 0u);
}

}  // namespace
}  // namespace orvane::planning

// The outcome verdicts over states that real runs of the msiexec stand-in leave on a
// temporary machine (its scenario file bends a run), plus small changes a test makes
// afterwards (a second link, a short file, a folder made anew).
#include "native/msi/msi_verdicts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "native/core/sha256.h"
#include "native/inventory_store/snapshot.h"
#include "native/transaction/destination_witness.h"
#include "native/transaction/operations_fs.h"
#include "platform/command_line.h"
#include "platform/files.h"
#include "platform/process.h"
#include "tests/native/msi/msi_test_support.h"
#include "tests/support/pe/pe_builder.h"

namespace orvane::test::msi {
namespace {

using namespace orvane::msi;
using platform::RegistryRoot;
using platform::RegistryView;
namespace fs = std::filesystem;

// A well-formed product code that differs from the golden recipe's, used both as a wrong
// registration and as the product on the other side of an update.
constexpr std::string_view kOtherProduct = "{ABCDEFAB-CDEF-ABCD-EFAB-CDEFABCDEFAB}";
// The two ids differ so that a test can tell a record id carried over from a prior ownership
// (kPriorId) from one taken from the running operation (kId).
const std::string kId = "0123456789abcdef0123456789abcdef";
const std::string kPriorId = "fedcba9876543210fedcba9876543210";

// One temporary machine with the stand-in in place of msiexec and the golden package.
struct World {
  // The order of these members matters: the machine's root lies under temp, the registry is built
  // from the machine, and at is built from both. Members are destroyed in reverse, so the
  // temporary directory goes last.
  TempDir temp;
  platform::Machine machine = [this] {
    platform::MachineOptions options;
    options.root = temp.path() / "windows";
    options.user_name = "alice";
    return *platform::Machine::open(options);
  }();
  platform::Registry registry{machine};
  MsiMachine at{machine, registry};
  const std::string msiexec = "C:\\Windows\\System32\\msiexec.exe";
  // The spaces in the package and log paths make the quoting in run() matter; unquoted, msiexec
  // would see several arguments.
  const std::string package = "C:\\Users\\alice\\Downloads\\belmuth 3.0.7.msi";
  const std::string log = "C:\\Windows\\Temp\\belmuth install.log";
  const std::string destination = "C:\\Program Files\\Belmuth";

  World() {
    // Copying a file creates no parent folders, so they are made first. The destination is left
    // out on purpose: an install has to create it.
    for (const auto* p : {&msiexec, &package, &log}) fs::create_directories(host(*p).parent_path());
    fs::copy_file(ORVANE_MSIEXEC_STANDIN, host(msiexec));
    fs::copy_file(MsiWorld::get().golden, host(package));
  }

  // Dereferences the conversion unchecked, so callers must pass an absolute Windows path that the
  // machine can map.
  fs::path host(const std::string& windows) const { return *machine.to_host_path(windows); }
  fs::path executable() const { return host(destination) / "belmuth.exe"; }

  // Runs msiexec's /i, /fav or /x line under the given scenario.
  std::uint32_t run(const std::string& action, const std::string& scenario = "") {
    // The scenario file is rewritten for each run, so an empty scenario also wipes the
    // instructions of an earlier one. That lets one World go through a normal install and then a
    // bent run.
    write_file(machine.root() / "msiexec-standin.scenario", scenario);
    // Removal names the installed product by its code, while /i and /fav need the package file.
    const std::string target = action == "/x" ? golden_recipe().product : package;
    ProcessCommand command;
    command.program = msiexec;
    // The properties carry their quotes around the value, as in INSTALLDIR="C:\Program
    // Files\Belmuth", which is the form Windows Installer reads. Quoting the whole argument would
    // put the quote before the property name.
    command.command_line = "\"" + msiexec + "\" " + action + " " + platform::quote_argument(target) +
                           " /qb /norestart /L*V " + platform::quote_argument(log) + " INSTALLDIR=\"" + destination +
                           "\" AUTOLAUNCHAPP=\"\" LAUNCHAPPARGS=\"\" WIXUI_EXITDIALOGOPTIONALCHECKBOX=\"\"";
    auto process = platform::start_process(machine, command);
    EXPECT_TRUE(process.has_value());
    return process ? *process->wait() : 0;
  }
  using ProcessCommand = platform::ProcessCommand;

  Intent intent(OperationKind action = OperationKind::Install) const {
    Intent i;
    i.id = kId;
    i.actor = inventory::PrincipalInput::windows_sid("S-1-5-21-0-0-0-1000");
    i.destination = destination;
    i.canonical_destination = "\\\\?\\" + destination;
    i.recipe = golden_recipe();
    i.action = action;
    i.artifact = artifact();
    return i;
  }

  // The size is the golden package's real one, but the digest is simply 64 letters a. Outcomes
  // still verify with it, so the verdicts carry the artifact into the record and do not hash the
  // package; that proof belongs to the executor.
  static inventory::ArtifactIdentityInput artifact() {
    auto a = golden_asset();
    a.url = "https://github.com/quorvale/belmuth/releases/download/belmuth-3.0.7/belmuth-3.0.7-windows-x64.msi";
    a.size = fs::file_size(MsiWorld::get().golden);
    a.expected_sha256 = std::string(64, 'a');
    return a;
  }

  // The ownership the first install yields (verified), as a prior of a later operation.
  Ownership installed() {
    // Needs a run that succeeds, so it uses the empty scenario. It may be called again in a World
    // that already has the product.
    EXPECT_EQ(run("/i"), 0u);
    auto owned = verify_msi_outcome(at, intent());
    EXPECT_TRUE(owned && *owned) << (owned ? "" : owned.error().message());
    auto out = **owned;
    // Verification gave the record kId, the id of the intent. Renaming it to kPriorId makes it
    // visible later whether an update or repair kept the prior's record id.
    out.record.record_id = kPriorId;
    return out;
  }

  // A registration of the other product, as an earlier installer would have left it.
  void register_other() const {
    // Only registry values are written, no files. The key lies in the 64-bit machine view and
    // points at the same destination as the golden product, so the product code and version are
    // what tell the two apart.
    auto k = registry.create_key(RegistryRoot::LocalMachine,
                                 std::string(kUninstallKey) + "\\" + std::string(kOtherProduct), RegistryView::View64);
    EXPECT_TRUE(k->set_dword("WindowsInstaller", 1));
    EXPECT_TRUE(k->set_string("DisplayName", "Belmuth"));
    EXPECT_TRUE(k->set_string("DisplayVersion", "3.0.6"));
    EXPECT_TRUE(k->set_string("InstallLocation", destination));
  }
};

// Turns a verdict into text, with an empty string for success, so the tables can hold accepted and
// refused states in one column. Result<void> picks this overload over the template.
std::string verdict_error(const Result<void>& r) { return r ? "" : r.error().message(); }
template <class T>
std::string verdict_error(const Result<T>& r) {
  return r ? "" : r.error().message();
}

TEST(MsiVerdicts, ExactRegistrationIsByteForByteMachineWideIn64BitView) {
  const auto recipe = golden_recipe();
  const MsiRegistration good{recipe.product, "3.0.7", "C:\\Program Files\\Belmuth\\", std::nullopt, true, true};
  struct Case {
    const char* what;
    std::function<void(MsiRegistration&)> change;
    std::string folder;
    std::string error;
  };
  const std::string folder = "C:\\Program Files\\Belmuth";
  const std::vector<Case> cases{
      {"as registered", [](auto&) {}, folder, ""},
      {"forward slashes", [](auto& r) { r.install_location = "C:/Program Files/Belmuth"; }, folder, ""},
      {"other letter case", [](auto& r) { r.install_location = "c:\\PROGRAM FILES\\belmuth"; }, folder, ""},
      {"other product", [](auto& r) { r.product_code = std::string(kOtherProduct); }, folder,
       std::string(kRegistrationDiffersText)},
      {"version with .0", [](auto& r) { r.version = "3.0.7.0"; }, folder, std::string(kRegistrationDiffersText)},
      {"per user", [](auto& r) { r.per_machine = false; }, folder, std::string(kRegistrationDiffersText)},
      {"32-bit view", [](auto& r) { r.view_64 = false; }, folder, std::string(kRegistrationDiffersText)},
      {"other folder", [](auto& r) { r.install_location = "C:\\Program Files\\Other\\"; }, folder,
       std::string(kRegistrationDiffersText)},
      {"relative location", [](auto& r) { r.install_location = "Belmuth"; }, folder,
       "Owned inventory is invalid: expected an absolute drive or UNC path. Preserve it for recovery."},
      {"folder not UTF-8", [](auto&) {}, "C:\\Program Files\\Bel\xFFmuth",
       "Owned inventory is invalid: non-Unicode native path is unsupported by schema v1. Preserve it for recovery."},
  };
  for (const auto& c : cases) {
    // Works on a copy, so one case's change does not reach the next.
    auto r = good;
    c.change(r);
    auto result = check_exact_msi_product_registered(r, recipe, c.folder);
    EXPECT_EQ(verdict_error(result), c.error) << c.what;
    if (result) {
      // The accepted registration comes back in its own spelling. For the letter case example that
      // is c:\PROGRAM FILES\belmuth, not the folder it was compared with.
      EXPECT_EQ(*result, r) << c.what;
    }
  }
  // An absent registration has its own text, distinct from one that is present but differs.
  EXPECT_EQ(verdict_error(check_exact_msi_product_registered(std::nullopt, recipe, folder)), kNotRegisteredText);
}

// No installer runs here. Built images are written where the executable would be, so the version
// lookup can be tried on resources that the golden package does not have.
TEST(MsiVerdicts, VersionResourceTranslationsAndComparison) {
  World w;
  namespace pe = orvane::test::pe;
  using Spec = pe::VersionSpec;
  const std::string path = "C:\\Program Files\\Belmuth\\belmuth.exe";
  fs::create_directories(w.executable().parent_path());
  struct Case {
    const char* what;
    std::optional<Spec> spec;  // none: not a PE image
    std::string error;
  };
  const std::string differs(kExecutableVersionText);
  // A string table's key is the language and the code page as eight hex digits, so the translation
  // {0x0409, 0x04B0} belongs to the table 040904B0.
  const auto table = [](std::string key, std::string version) {
    return pe::VersionStrings{std::move(key), {{"ProductVersion", std::move(version)}}};
  };
  const std::vector<Case> cases{
      {"listed translation", Spec{{{0x0409, 0x04B0}}, {table("040904B0", "3.0.7")}}, ""},
      {"first listed translation wins",
       Spec{{{0x0407, 0x04E4}, {0x0409, 0x04B0}}, {table("040704E4", "3.0.8"), table("040904B0", "3.0.7")}}, differs},
      {"listed translation without a value is skipped",
       Spec{{{0x0407, 0x04E4}, {0x0409, 0x04B0}}, {table("040904B0", "3.0.7")}}, ""},
      {"no translation table, 0409 04B0", Spec{{}, {table("040904b0", "3.0.7")}}, ""},
      {"no translation table, 0409 04E4", Spec{{}, {table("040904E4", "3.0.7")}}, ""},
      {"no translation table, 0409 0000", Spec{{}, {table("04090000", "3.0.7")}}, ""},
      {"no translation table, German only", Spec{{}, {table("040704B0", "3.0.7")}}, differs},
      {"FileVersion only", Spec{{}, {pe::VersionStrings{"040904B0", {{"FileVersion", "3.0.7"}}}}}, differs},
      {"with .0", Spec{{}, {table("040904B0", "3.0.7.0")}}, ""},
      {"white space around", Spec{{}, {table("040904B0", " \t3.0.7 ")}}, ""},
      {"with .0.0", Spec{{}, {table("040904B0", "3.0.7.0.0")}}, differs},
      {"other version", Spec{{}, {table("040904B0", "3.0.8")}}, differs},
      {"prefix only", Spec{{}, {table("040904B0", "3.0")}}, differs},
      // Our reader's answer on both systems.
      {"not a PE image", std::nullopt, "%1 is not a valid Win32 application. (os error 193)"},
  };
  for (const auto& c : cases) {
    // A run of 600 letters M lacks the MZ signature that a PE image starts with, so the reader has
    // to refuse it.
    const auto bytes = c.spec ? pe::build_pe(*c.spec).bytes : std::vector<std::uint8_t>(600, 'M');
    write_file(w.executable(), std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(verdict_error(check_installed_executable_version(w.machine, path, "3.0.7")), c.error) << c.what;
  }
  // A missing file yields the system's own error. The next path holds the byte C0, which is not
  // valid in UTF-8, and gets a text of its own instead.
  EXPECT_EQ(verdict_error(check_installed_executable_version(w.machine, "C:\\Program Files\\Belmuth\\other.exe", "3.0.7")),
            "The system cannot find the file specified. (os error 2)");
  EXPECT_EQ(verdict_error(check_installed_executable_version(w.machine, "C:\\Program Files\\Bel\xC0muth.exe", "3.0.7")),
            kInvalidApplicationPathText);
}

// The whole road: install, the ownership it proves, uninstall; a failed run that left its
// product and one that did not.
TEST(MsiVerdicts, EndToEndThroughTheStandIn) {
  // World's constructor copies the golden package, so a failure to build it is reported here
  // first, with its reason.
  ASSERT_EQ(MsiWorld::get().golden_error, "");
  World w;
  ASSERT_EQ(w.run("/i"), 0u);
  // The recovery entry point is used once here; the other tests go through verify_msi_outcome.
  // Both return an optional ownership inside a result: an error means the state was not proved, an
  // empty optional means that nothing is owned any more.
  auto owned = verify_msi_outcome_for_recovery(w.at, w.intent());
  ASSERT_TRUE(owned && *owned) << owned.error();
  const Ownership& o = **owned;

  inventory::RecordInput expected;
  // A first install has no prior, so the record id and the generation are both the intent's id.
  expected.record_id = kId;
  expected.generation = kId;
  expected.app_id = "belmuth";
  expected.platform = {Os::Windows, Arch::X64};
  expected.scope = inventory::ScopeInput::machine();
  expected.artifact = World::artifact();
  inventory::PackageInstallation package{
      PackageSystem::Msi,
      golden_recipe().product,
      inventory::ScopeInput::machine(),
      kId,
      {{"MSI/Product", golden_recipe().product, inventory::RegistrationAction::Create}},
      inventory::PackageLocationsInput::verified({{w.destination, inventory::LocationRole::InstallationRoot, kId}})};
  expected.installation = {package};
  // Compares the whole record, so a field filled differently fails here even if no line above
  // names it.
  EXPECT_EQ(o.record, expected);
  EXPECT_EQ(o.actor, w.intent().actor);
  EXPECT_EQ(o.recipe, golden_recipe());
  {
    // Closed before /x: Windows removes no folder that is held without delete sharing.
    platform::OpenOptions as_folder;
    as_folder.directory = true;
    auto folder = platform::open_path(w.machine, w.destination, as_folder);
    ASSERT_TRUE(folder);
    // The root is kept as the folder's identity on disk, not as its path. That is what later lets
    // an uninstall or rollback notice a new folder of the same name.
    EXPECT_EQ(o.root, transaction::identity_of(*folder->identity()));
  }
  // The digest is taken from the installed file itself, while the expected size comes from the
  // recipe.
  Sha256 digest;
  digest.update(read_file(w.executable()));
  EXPECT_EQ(o.executable.bytes, golden_recipe().executable_bytes);
  EXPECT_EQ(o.executable.sha256, digest.finish_hex());
  // The record must also pass the inventory's own validation, because a published record goes
  // through that store.
  EXPECT_TRUE(inventory::validate_inventory_records({o.record}));

  // An uninstall is judged against the ownership it is to remove, so the prior has to be set
  // before the verdict is asked for.
  auto removal = w.intent(OperationKind::Uninstall);
  removal.prior = o;
  // Asked too early, the verdict refuses: the product is still registered. This shows that the
  // later success comes from /x and not from a check that passes anyway.
  EXPECT_EQ(verdict_error(verify_msi_outcome(w.at, removal)), kRemainsAfterUninstallText);  // before /x
  ASSERT_EQ(w.run("/x"), 0u);
  auto gone = verify_msi_outcome(w.at, removal);
  ASSERT_TRUE(gone) << gone.error();
  // A proved removal is a success without an ownership.
  EXPECT_FALSE(*gone);
  EXPECT_FALSE(fs::exists(w.host(w.destination)));

  // Failed runs get machines of their own, so nothing from the install above can pass for a
  // leftover.
  World failed;
  // Scenario lines add up: the run reports 1603 and still leaves its product. The exit code alone
  // therefore does not tell whether anything was installed, which is why the leftover check looks
  // at the machine.
  EXPECT_EQ(failed.run("/i", "exit 1603\nleave-product\n"), 1603u);
  EXPECT_EQ(verdict_error(check_msi_leftover_product(failed.at, failed.intent())), kLeftoverProductText);
  World clean;
  EXPECT_EQ(clean.run("/i", "exit 1603\n"), 1603u);
  EXPECT_EQ(verdict_error(check_msi_leftover_product(clean.at, clean.intent())), "");
  // After a clean failure of a first install both checks pass: no product is registered and there
  // are no files to compare.
  EXPECT_EQ(verdict_error(verify_msi_rollback(clean.at, clean.intent())), "");
}

TEST(MsiVerdicts, InstallOutcomeOverStandInStates) {
  ASSERT_EQ(MsiWorld::get().golden_error, "");
  struct Case {
    const char* what;
    std::string scenario;
    // Runs after msiexec and before the verdict. It may change the machine, the intent or both.
    std::function<void(World&, Intent&)> change;
    std::string error;
  };
  const auto nothing = [](World&, Intent&) {};
  const std::vector<Case> cases{
      {"registered in the 32-bit view too", "register-32\n", nothing, std::string(kMultipleContextsText)},
      {"DisplayVersion with .0", "display-version 3.0.7.0\n", nothing, std::string(kRegistrationDiffersText)},
      {"nothing installed", "exit 1603\n", nothing, std::string(kNotRegisteredText)},
      {"ProductVersion with .0", "product-version 3.0.7.0\n", nothing, ""},
      {"ProductVersion padded", "product-version  3.0.7 \n", nothing, ""},
      {"ProductVersion other", "product-version 3.0.8\n", nothing, std::string(kExecutableVersionText)},
      {"folder gone", "", [](World& w, Intent&) { fs::remove_all(w.host(w.destination)); },
       std::string(kDirectoryMissingText)},
      {"reviewed elsewhere", "", [](World&, Intent& i) { i.canonical_destination = "\\\\?\\C:\\Program Files\\Other"; },
       std::string(kDirectoryOutsideText)},
      {"executable one byte short", "", [](World& w, Intent&) { fs::resize_file(w.executable(), 48'212); },
       std::string(kExecutableSizeText)},
      {"executable with a second link", "",
       [](World& w, Intent&) { fs::create_hard_link(w.executable(), w.host("C:\\Windows\\Temp\\alias.exe")); },
       std::string(transaction::kNotRegularFileText)},
      {"executable over 512 MiB", "", [](World& w, Intent&) { fs::resize_file(w.executable(), 536'870'913); },
       std::string(transaction::kFileByteLimitText)},
      {"executable is a folder", "",
       [](World& w, Intent&) {
         // The file has to go first, because a folder cannot be created under a name that is
         // taken.
         fs::remove(w.executable());
         fs::create_directory(w.executable());
       },
       "Access is denied. (os error 5)"},
      {"replaced product still registered", "",
       [](World& w, Intent& i) {
         // The golden product itself is in order here. The outcome still fails because an update
         // that replaces another product must also have removed the old registration.
         w.register_other();
         i.prior = Ownership{};
         i.prior->recipe.product = std::string(kOtherProduct);
       },
       std::string(kPreviousRemainsText)},
      {"no artifact pin", "", [](World&, Intent& i) { i.artifact = {}; },
       "Owned inventory is invalid: artifact repository/identity/size mismatch. Preserve it for recovery."},
  };
  for (const auto& c : cases) {
    World w;
    // The exit code is not asserted, since some scenarios fail on purpose. The verdict has to come
    // from the state left behind.
    w.run("/i", c.scenario);
    auto intent = w.intent();
    c.change(w, intent);
    EXPECT_EQ(verdict_error(verify_msi_outcome(w.at, intent)), c.error) << c.what;
  }

  // An update from another product keeps the record id and the preserved data; a repair
  // (/fav rewrites the executable) proves the same product again.
  World w;
  auto prior = w.installed();
  // The prior now names a product that was never registered on this machine, so the check for a
  // remaining previous product finds nothing and the update passes.
  prior.recipe.product = std::string(kOtherProduct);
  prior.record.preserved_data = {};
  auto update = w.intent(OperationKind::Update);
  update.prior = prior;
  auto updated = verify_msi_outcome(w.at, update);
  ASSERT_TRUE(updated && *updated) << updated.error();
  // The record keeps the identity of what was there before, while the generation is the new
  // operation's: kPriorId and kId.
  EXPECT_EQ((*updated)->record.record_id, kPriorId);
  EXPECT_EQ((*updated)->record.generation, kId);
  ASSERT_EQ(w.run("/fav"), 0u);
  auto repair = w.intent(OperationKind::Repair);
  repair.prior = w.installed();
  auto repaired = verify_msi_outcome(w.at, repair);
  ASSERT_TRUE(repaired && *repaired) << repaired.error();
  // Prior and recipe name the same product in a repair, so its registration still being there is
  // expected, unlike in the replaced product case above.
  EXPECT_EQ((*repaired)->record.record_id, kPriorId);
}

TEST(MsiVerdicts, UninstallOutcomeOverStandInStates) {
  ASSERT_EQ(MsiWorld::get().golden_error, "");
  struct Case {
    const char* what;
    std::string scenario;  // of the /x run
    std::function<void(World&, Intent&)> change;
    std::string error;
  };
  const auto nothing = [](World&, Intent&) {};
  // Anything under the executable's name counts as remaining, even an empty folder. The
  // destination itself may stay if it is empty and still the folder that was installed. A new
  // folder of that name is refused although it is just as empty, because its identity differs from
  // the prior's root.
  const std::vector<Case> cases{
      {"clean", "", nothing, ""},
      {"product left", "exit 1603\n", nothing, std::string(kRemainsAfterUninstallText)},
      {"executable left", "leave-after-uninstall executable\n", nothing, std::string(kExecutableRemainsText)},
      {"empty folder of its name left", "leave-after-uninstall folder\n", nothing, std::string(kExecutableRemainsText)},
      {"folder made anew", "leave-after-uninstall executable\n",
       [](World& w, Intent&) {
         fs::rename(w.host(w.destination), w.host(w.destination + ".old"));  // kept: its file id is not reused
         // The new folder has the old path but another identity, which is the difference this case
         // is about.
         fs::create_directories(w.host(w.destination));
       },
       std::string(kRemovedRootReplacedText)},
      {"folder left empty", "leave-after-uninstall folder\n", [](World& w, Intent&) { fs::remove(w.executable()); },
       ""},
      {"reviewed elsewhere", "", [](World&, Intent& i) { i.canonical_destination = "\\\\?\\C:\\Program Files\\Other"; },
       std::string(kRemovedRedirectedText)},
      {"destination not a path", "", [](World&, Intent& i) { i.destination = "Belmuth"; },
       std::string(transaction::kDestinationShapeText)},
  };
  for (const auto& c : cases) {
    World w;
    auto intent = w.intent(OperationKind::Uninstall);
    // The ownership has to be taken before /x, since afterwards there is no product left to verify
    // it from. The install inside also uses an empty scenario, so the case's own one bends the
    // removal alone.
    intent.prior = w.installed();
    w.run("/x", c.scenario);
    c.change(w, intent);
    EXPECT_EQ(verdict_error(verify_msi_outcome(w.at, intent)), c.error) << c.what;
  }
}

// Two questions are put to the same failed run. The rollback verdict asks whether folder and
// executable are as they were before; the leftover verdict asks whether the right product is
// registered.
TEST(MsiVerdicts, RollbackAndLeftoverAfterFailedRuns) {
  ASSERT_EQ(MsiWorld::get().golden_error, "");
  struct Case {
    const char* what;
    bool update;           // a verified install first; the Intent then has a prior ownership
    std::string scenario;  // of the failed run (/i, or /fav when it starts with "fav ")
    std::function<void(World&, Intent&)> change;
    // The columns are independent. With the folder gone, rollback fails while leftover passes,
    // because the registration is untouched; with another product newly registered it is the other
    // way round.
    std::string rollback;
    std::string leftover;
  };
  const auto nothing = [](World&, Intent&) {};
  const std::string bytes(kRollbackBytesText);
  // Rollback compares content, not the act of writing: the /fav run rewrites the executable with
  // the same bytes and passes, while an edited one fails. A replaced folder is refused by its
  // identity. For a first install the executable should not exist, so a product left behind counts
  // as changed bytes.
  const std::vector<Case> cases{
      {"first install, clean failure", false, "exit 1603\n", nothing, "", ""},
      {"first install, product left", false, "exit 1603\nleave-product\n", nothing, bytes,
       std::string(kLeftoverProductText)},
      {"first install, cancelled", false, "exit 1602\n", nothing, "", ""},
      {"update, clean failure", true, "exit 1603\n", nothing, "", ""},
      {"update, executable edited", true, "exit 1603\nleave-product\nedit-file\n", nothing, bytes, ""},
      {"update, executable rewritten with the same bytes", true, "fav exit -1\nleave-product\n", nothing, "", ""},
      {"update, folder replaced", true, "exit 1603\nleave-product\nreplace-folder\n", nothing,
       std::string(kRollbackRootChangedText), ""},
      {"update, folder gone", true, "exit 1603\n", [](World& w, Intent&) { fs::remove_all(w.host(w.destination)); },
       std::string(kRollbackRootGoneText), ""},
      {"update, reviewed elsewhere", true, "exit 1603\n",
       [](World&, Intent& i) { i.canonical_destination = "\\\\?\\C:\\Program Files\\Other"; },
       std::string(kRollbackRedirectedText), ""},
      {"update to another product, new one registered", true, "exit 1603\n",
       [](World& w, Intent& i) {
         // The prior stays the golden product and only the target changes, which turns the intent
         // into an update between two products. Registering the target then looks like a failed
         // update that left its new product.
         i.recipe.product = std::string(kOtherProduct);
         w.register_other();
       },
       "", std::string(kLeftoverProductText)},
      {"update to another product, old one gone", true, "exit 1603\n",
       [](World& w, Intent& i) {
         // With the golden key deleted, neither product is registered. The failed update has lost
         // the old one, so the leftover verdict reports a missing registration.
         i.recipe.product = std::string(kOtherProduct);
         (void)w.registry.delete_tree(RegistryRoot::LocalMachine,
                                      std::string(kUninstallKey) + "\\" + golden_recipe().product,
                                      RegistryView::View64);
       },
       "", std::string(kNotRegisteredText)},
  };
  for (const auto& c : cases) {
    World w;
    auto intent = w.intent(c.update ? OperationKind::Update : OperationKind::Install);
    if (c.update) {
      intent.prior = w.installed();
      // The executable as it was before the failed run is what rollback compares against. A first
      // install leaves it unset.
      intent.before_executable = intent.prior->executable;
    }
    const bool fav = c.scenario.starts_with("fav ");
    w.run(fav ? "/fav" : "/i", fav ? c.scenario.substr(4) : c.scenario);
    c.change(w, intent);
    EXPECT_EQ(verdict_error(verify_msi_rollback(w.at, intent)), c.rollback) << c.what;
    EXPECT_EQ(verdict_error(check_msi_leftover_product(w.at, intent)), c.leftover) << c.what;
  }
}

}  // namespace
}  // namespace orvane::test::msi

// End to end on a temporary machine: a synthetic belmuth install is admitted, the per-user
// coordination folder is held, the log leaf created, and the msiexec stand-in run through the
// wait, once per exit code; it must receive the exact line and each code must map to its
// outcome, a cancel included.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "native/msi/msi_admission.h"
#include "native/msi/msi_coordination.h"
#include "native/msi/msi_launch.h"
#include "native/planning/context.h"
#include "platform/command_line.h"
#include "tests/native/msi/msi_test_support.h"

namespace orvane::test::msi {
namespace {

using namespace orvane::msi;
using planning::EffectCategory;
using planning::EffectKind;
using planning::PlanEffect;
namespace fs = std::filesystem;

struct LaunchEndToEnd : ::testing::Test {
  TempDir temp;
  platform::Machine machine = [this] {
    platform::MachineOptions options;
    options.root = temp.path() / "windows";
    options.user_name = "alice";
    return *platform::Machine::open(options);
  }();
  // The package and destination paths contain spaces and the state path does not, so the expected
  // command line covers both quoted and unquoted arguments.
  const std::string package = R"(C:\Users\alice\Downloads\belmuth 3.0.7.msi)";
  const std::string destination = R"(C:\Program Files\Belmuth Studio)";
  const std::string state_path = R"(C:\Users\alice\AppData\Local\Orvane\state)";

  void SetUp() override {
    // The package is built once and shared. A fatal failure in SetUp keeps the test body from
    // running without it.
    ASSERT_EQ(MsiWorld::get().golden_error, "");
    fs::create_directories(*machine.to_host_path(R"(C:\Users\alice\Downloads)"));
    fs::create_directories(*machine.to_host_path(state_path));
    fs::copy_file(ORVANE_MSIEXEC_STANDIN, *machine.to_host_path(R"(C:\Windows\System32\msiexec.exe)"));
    fs::copy_file(MsiWorld::get().golden, *machine.to_host_path(package));
  }

  // A smaller install than a full review: only the root and the product registration. Admission
  // accepts it, so the parent folder, executable and user data effects are optional.
  ReviewTarget synthetic_install() const {
    release::VerifiedPackage selected;
    selected.repo = "quorvale/belmuth";
    selected.tag = "belmuth-3.0.7";
    selected.name = "belmuth-3.0.7-windows-x64.msi";
    selected.url = "https://github.com/quorvale/belmuth/releases/download/belmuth-3.0.7/belmuth-3.0.7-windows-x64.msi";
    selected.expected_sha256 = std::string(64, 'a');
    selected.kind = PackageKind::Msi;
    ReviewTarget target;
    target.operation = planning::PlannedOperation{planning::PlannedOperation::Install{selected}};
    target.app_id = "belmuth";
    auto witness = transaction::capture_destination_witness(machine, destination, 512, 262144);
    EXPECT_TRUE(witness);
    PlanEffect::File root;
    root.shape = inventory::InstallShape::Tree;
    root.path = destination;
    root.kind = EffectKind::Create;
    PlanEffect::PackageRegistration registration;
    // The product code comes from the recipe of the package that is copied in, so the admitted
    // product is the one the package really holds.
    registration.identity = golden_recipe().product;
    registration.registrations = {{"MSI/Product", golden_recipe().product, inventory::RegistrationAction::Create}};
    target.effects = {
        {PlanEffect{root}, std::make_shared<const transaction::DestinationWitness>(std::move(*witness)), {},
         EffectKind::Create, EffectCategory::ApplicationFiles},
        {PlanEffect{registration}, {}, {}, EffectKind::Create, EffectCategory::SystemRegistration},
    };
    planning::MsiDirectoryBinding binding;
    binding.property = "INSTALLDIR";
    binding.default_dir = destination;
    binding.first_scope_default = "1";
    target.package_binding = binding;
    target.scope = inventory::ScopeInput::machine();
    return target;
  }

  std::string last_line() const {
    const std::string log = read_file(*machine.to_host_path(R"(C:\Windows\Temp\msiexec-standin.log)"));
    const auto at = log.rfind("line: ");
    return log.substr(at + 6, log.find('\n', at) - at - 6);
  }
};

TEST_F(LaunchEndToEnd, TheStandInGetsTheExactLineAndEveryExitCodeMapsToItsOutcome) {
  planning::CapturedContext context;
  context.actor = *planning::current_account_sid(machine);
  // Admitted once, before the loop. The runs install into the destination, so a later admission
  // against a witness of the missing folder would be refused.
  const auto operation = validate_prepared_msi_operation(machine, synthetic_install(), context, {});
  ASSERT_TRUE(operation) << operation.error();
  auto coordination = open_msi_coordination_dir(machine, 0);
  ASSERT_TRUE(coordination) << coordination.error();
  platform::OpenOptions directory;
  directory.directory = true;
  const auto state = *platform::open_path(machine, state_path, directory);

  struct Row {
    std::string scenario;
    TransactionOutcome expected;
    bool cancel = false;
  };
  // 1602, 1618, 1641 and 3010 are Windows Installer's codes for a user cancel, another
  // installation in progress, a restart already begun and a restart still needed. The codes that
  // mean failure keep their number in failed().
  const std::vector<Row> rows = {
      {"exit 0", TransactionOutcome::completed()},
      {"exit 1602", TransactionOutcome::cancelled()},
      {"exit 1603", TransactionOutcome::failed(1603)},
      {"exit 1618", TransactionOutcome::busy()},
      {"exit 1641", TransactionOutcome::restart_initiated()},
      {"exit 3010", TransactionOutcome::restart_required()},
      {"exit -1", TransactionOutcome::failed(-1)},
      // A 32-bit status such as an unhandled exception's (0xC0000005) reads as signed.
      {"exit -1073741819", TransactionOutcome::failed(-1073741819)},
      {"exit no-channel", TransactionOutcome::completed()},
      // Cancelled while it waits for the gate: it still runs to its own code.
      {"wait-for C:\\gate\nexit 3010", TransactionOutcome::restart_required(), true},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    write_file(machine.root() / "msiexec-standin.scenario", row.scenario + "\n");
    // Thirty-one zeros and one letter make a 32-character id, ending in a for the first row and j
    // for the tenth, so each run has its own log name.
    const std::string id = std::string(31, '0') + static_cast<char>('a' + i);
    // The leaf is created before the installer starts and stays open during the run, so the
    // installer writes into a file that is already held.
    auto log = create_msi_log_leaf(state, msi_log_name(id));
    ASSERT_TRUE(log) << log.error();
    const std::string log_path = state_path + "\\" + msi_log_name(id);
    auto command = msiexec_command(*msiexec_path(machine), package, operation->root_witness->destination,
                                   operation->product_code, operation->action, log_path);
    ASSERT_TRUE(command) << command.error();

    std::vector<std::string> phases;
    const auto gate = machine.drive_c() / "gate";
    const InstallerSleep sleep = [&](std::chrono::milliseconds) {
      if (row.cancel && phases.size() == 3) write_file(gate, "");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    // The cancel callback gives the same answer at every call, so the request stands from the
    // first poll to the end.
    auto outcome = wait_native_installer(
        machine, *command, [&] { return row.cancel; },
        [&](std::string_view, std::string_view phase) { phases.emplace_back(phase); }, sleep);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(*outcome, row.expected)
        << row.scenario << "\n" << read_file(*machine.to_host_path(R"(C:\Windows\Temp\msiexec-standin.log)"));

    const std::string line = last_line();
    // Only values with a space or no content are quoted, and for a property the quotes begin after
    // the equals sign. The log path has neither and stays bare.
    EXPECT_EQ(line, "\"C:\\Windows\\System32\\msiexec.exe\" /i \"C:\\Users\\alice\\Downloads\\belmuth 3.0.7.msi\" "
                    "/qb /norestart /L*V C:\\Users\\alice\\AppData\\Local\\Orvane\\state\\" +
                        msi_log_name(id) +
                        " INSTALLDIR=\"C:\\Program Files\\Belmuth Studio\" AUTOLAUNCHAPP=\"\" LAUNCHAPPARGS=\"\" "
                        "WIXUI_EXITDIALOGOPTIONALCHECKBOX=\"\"");
    // Splitting gives the program at 0, /i and the package at 1 and 2, the three switches at 3 to
    // 5, the log path at 6 and the folder property at 7, joined again without its quotes.
    EXPECT_EQ(platform::split_command_line(line).at(7), "INSTALLDIR=" + destination);
    if (row.cancel) {
      // back() needs a phase to exist. At least three must be there, since the gate opened only
      // after the third.
      ASSERT_GE(phases.size(), 3u);
      EXPECT_EQ(phases.back(), "native-cancel-pending");
    }
    if (row.scenario == "exit 0") {
      // The held leaf is the very file the installer wrote its log into.
      std::string text(4096, '\0');
      // Reads at most 4096 bytes through the handle taken before the run. Had the installer
      // replaced the file, this handle would not show its text. The substr below cuts off the
      // unused zero bytes.
      const auto n = log->read(std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
      ASSERT_TRUE(n);
      EXPECT_NE(text.substr(0, *n).find("Installation completed successfully."), std::string::npos);
    }
  }
  // The exit codes alone would not prove an installation, so the executable must also be at the
  // destination.
  EXPECT_TRUE(fs::exists(*machine.to_host_path(destination + "\\" + golden_recipe().executable)));
}

}  // namespace
}  // namespace orvane::test::msi

// The msiexec command line byte for byte, its destination rules, the log leaf and the wait
// (its phases and cancel) on a temporary machine.
#include "native/msi/msi_launch.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "native/transaction/operations_fs.h"
#include "platform/command_line.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "tests/support/host_files.h"
#include "tests/support/test_support.h"

namespace orvane::msi {
namespace {

constexpr std::string_view kMsiexec = R"(C:\Windows\System32\msiexec.exe)";
// Valid but in lower case, so the uninstall row can show that the code goes onto the command line
// in upper case.
constexpr std::string_view kLowerProduct = "{3f2504e0-4f89-41d3-9a0c-0305e82c3301}";
// Starts with a space because it is appended as it stands to each expected line. Its three empty
// properties become arguments 8 to 10 of the split.
constexpr std::string_view kTail = R"( AUTOLAUNCHAPP="" LAUNCHAPPARGS="" WIXUI_EXITDIALOGOPTIONALCHECKBOX="")";

TEST(MsiexecCommand, LinesPerActionAreExact) {
  struct Row {
    OperationKind action;
    std::string package, destination, log, expected;
  };
  // A path without a space stays bare, as C:\s\l.log does, while the INSTALLDIR value is quoted
  // even when it has none, as "D:\x" shows. Install and Update share the /i switch.
  const std::vector<Row> rows = {
      {OperationKind::Install, R"(C:\Users\Zoë\Downloads\belmuth 3.0.7.msi)", R"(C:\Program Files\Bélmuth Studio)",
       R"(C:\State Dir\.orvane-ai-1.msi.log)",
       R"("C:\Windows\System32\msiexec.exe" /i "C:\Users\Zoë\Downloads\belmuth 3.0.7.msi" /qb /norestart /L*V "C:\State Dir\.orvane-ai-1.msi.log" INSTALLDIR="C:\Program Files\Bélmuth Studio")"},
      // A quoted normal argument doubles the backslashes before its closing quote.
      {OperationKind::Update, R"(C:\a b\)", R"(D:\x)", R"(C:\s\l.log)",
       R"("C:\Windows\System32\msiexec.exe" /i "C:\a b\\" /qb /norestart /L*V C:\s\l.log INSTALLDIR="D:\x")"},
      {OperationKind::Repair, R"(C:\pkgs\belmuth.msi)", R"(\\server\share\Belmuth)", R"(C:\s\l.log)",
       R"("C:\Windows\System32\msiexec.exe" /fav C:\pkgs\belmuth.msi /qb /norestart /L*V C:\s\l.log INSTALLDIR="\\server\share\Belmuth")"},
      // Uninstall names the product in canonical form and never the package.
      {OperationKind::Uninstall, R"(C:\pkgs\belmuth.msi)", R"(C:\Program Files\Belmuth)", R"(C:\s\l.log)",
       R"("C:\Windows\System32\msiexec.exe" /x {3F2504E0-4F89-41D3-9A0C-0305E82C3301} /qb /norestart /L*V C:\s\l.log INSTALLDIR="C:\Program Files\Belmuth")"},
  };
  for (const auto& row : rows) {
    auto command = msiexec_command(kMsiexec, row.package, row.destination, kLowerProduct, row.action, row.log);
    ASSERT_TRUE(command) << command.error();
    EXPECT_EQ(command->command_line(), row.expected + std::string(kTail));
    EXPECT_EQ(command->creation_flags, 0x08000000u);
    // The Windows split gives the destination back as the INSTALLDIR value.
    const auto split = platform::split_command_line(command->command_line());
    // Program, action switch, target, /qb, /norestart, /L*V, log, INSTALLDIR and the three
    // properties of kTail make eleven. A path that broke apart at a space would raise the count.
    ASSERT_EQ(split.size(), 11u);
    EXPECT_EQ(split[2], row.action == OperationKind::Uninstall ? "{3F2504E0-4F89-41D3-9A0C-0305E82C3301}" : row.package);
    EXPECT_EQ(split[6], row.log);
    EXPECT_EQ(split[7], "INSTALLDIR=" + row.destination);
  }
}

TEST(MsiexecCommand, DestinationsAndProductCodes) {
  struct Row {
    // An owned string, because one row carries a NUL inside the path. That row passes the length 6
    // explicitly, since construction from the bare literal would stop at the NUL.
    std::string destination;
    std::string_view product;
    std::string expected;  // empty: accepted
  };
  // The rows keep string views into this string, so it has to outlive them.
  const std::string ok(kLowerProduct);
  // The control characters sit at the edges of their ranges: 0x1F, 0x7F, U+0080 and U+009F are
  // refused, while U+00A0, the code point right after them, is accepted. The byte 0xFF cannot
  // occur in UTF-8, hence the separate sentence.
  const std::vector<Row> rows = {
      {"C:\\Program\tFiles", ok, "Invalid MSI destination."},
      {"C:\\Pro\"gram", ok, "Invalid MSI destination."},
      {std::string("C:\\a\0b", 6), ok, "Invalid MSI destination."},
      {"C:\\a\x1f", ok, "Invalid MSI destination."},
      {"C:\\a\x7f", ok, "Invalid MSI destination."},
      {"C:\\a\xc2\x80", ok, "Invalid MSI destination."},
      {"C:\\a\xc2\x9f", ok, "Invalid MSI destination."},
      {"Program Files\\Belmuth", ok, "Invalid MSI destination."},
      {"C:Belmuth", ok, "Invalid MSI destination."},
      // A backslash before the closing quote would make it a literal quote.
      {"C:\\Belmuth\\", ok, "Invalid MSI destination."},
      {"C:\\", ok, "Invalid MSI destination."},
      {"C:\\a\xff", ok, "MSI destination is not Unicode."},
      // The product is checked first, whatever else is wrong.
      {"relative\t\"", "{3F2504E0-4F89-41D3-9A0C-0305E82C330}", "Invalid MSI product identity."},
      {"C:\\Belmuth", "3F2504E0-4F89-41D3-9A0C-0305E82C3301", "Invalid MSI product identity."},
      {"C:\\Bélmuth \xc2\xa0\xe6\x97\xa5", ok, ""},
      {"C:/Program Files/Belmuth", ok, ""},
      {"\\\\?\\C:\\Belmuth", ok, ""},
  };
  for (const auto& row : rows) {
    // Uninstall also puts the destination on its line, so it is held to the same rules as Install.
    for (OperationKind action : {OperationKind::Install, OperationKind::Uninstall}) {
      auto command = msiexec_command(kMsiexec, "C:\\p.msi", row.destination, row.product, action, "C:\\l.log");
      // Success is mapped to the empty string, which is how an accepted row is written in the
      // table.
      EXPECT_EQ(command ? std::string() : command.error().message(), row.expected) << row.destination;
    }
  }
}

// The members are initialised in the order they are declared, and each initialiser uses the ones
// above it: the machine lives in temp, state_host lies on the machine's drive, and state opens
// that directory. Reordering them would read members that do not exist yet.
struct LaunchTest : ::testing::Test {
  test::TempDir temp;
  platform::Machine machine = [this] {
    platform::MachineOptions options;
    options.root = temp.path() / "windows";
    options.user_name = "alice";
    return *platform::Machine::open(options);
  }();
  // The host's path of the directory that the machine calls C:\state. Tests plant files through it
  // and let the code under test work through the handle.
  std::filesystem::path state_host = machine.drive_c() / "state";
  platform::FileHandle state = [this] {
    std::filesystem::create_directories(state_host);
    platform::OpenOptions options;
    options.directory = true;
    return *platform::open_path(machine, "C:\\state", options);
  }();
};

TEST_F(LaunchTest, MsiexecLivesInTheSystemDirectory) {
  EXPECT_EQ(*msiexec_path(machine), kMsiexec);
  // Removing the directory shows that the path is checked against the machine's disk and not
  // merely put together.
  std::filesystem::remove_all(machine.drive_c() / "Windows" / "System32");
  EXPECT_EQ(msiexec_path(machine).error().message(), "The system cannot find the file specified. (os error 2)");
}

TEST_F(LaunchTest, LogLeafIsCreatedNewAndHeldThroughASecondOpen) {
  auto held = create_msi_log_leaf(state, ".orvane-ai-1.msi.log");
  ASSERT_TRUE(held) << held.error();
  // The handle is the file of that name, with one link, and others may still read and write it
  // (msiexec writes the log while it is held).
  auto by_name = platform::open_path(machine, "C:\\state\\.orvane-ai-1.msi.log", [] {
    platform::OpenOptions o;
    o.write = true;
    // Windows checks sharing in both directions: the held handle must allow this open to write,
    // and this open must allow whatever access the held handle already has.
    o.share_mode = platform::file_share::read | platform::file_share::write;
    return o;
  }());
  ASSERT_TRUE(by_name) << by_name.error().message;
  EXPECT_EQ(*by_name->identity(), *held->identity());
  EXPECT_EQ(held->info()->link_count, 1u);

  // An existing name is never reused, whatever it is.
  EXPECT_EQ(create_msi_log_leaf(state, ".orvane-ai-1.msi.log").error().message(), "The file exists. (os error 80)");
  // A directory under the wanted name has to block the creation just as a file does.
  std::filesystem::create_directory(state_host / ".orvane-ai-3.msi.log");
  EXPECT_FALSE(create_msi_log_leaf(state, ".orvane-ai-3.msi.log"));
  // The link's target does not exist, so a creation that followed the link would bring "elsewhere"
  // into being.
  const auto link = test::make_file_link(state_host / ".orvane-ai-2.msi.log", state_host / "elsewhere");
  // The link case comes last, so a skip here still leaves the checks above it done.
  if (!link) GTEST_SKIP() << "no symbolic link to plant (Wine 8 makes none and reports success): " << link.why;
  EXPECT_FALSE(create_msi_log_leaf(state, ".orvane-ai-2.msi.log"));
  EXPECT_FALSE(std::filesystem::exists(state_host / "elsewhere"));
}

struct WaitTest : LaunchTest {
  std::string standin = [this] {
    std::filesystem::copy_file(ORVANE_MSIEXEC_STANDIN, machine.drive_c() / "Windows" / "System32" / "msiexec.exe");
    return std::string(kMsiexec);
  }();
  std::vector<std::string> phases;
  // Records the phases in the order they arrive. It captures this, so it must not be used after
  // the fixture is gone.
  transaction::StatusCallback progress = [this](std::string_view app, std::string_view phase) {
    EXPECT_EQ(app, "belmuth");
    phases.emplace_back(phase);
  };

  NativeCommand command() const {
    auto built = msiexec_command(standin, "C:\\p.msi", "C:\\Belmuth", kLowerProduct, OperationKind::Install,
                                 "C:\\state\\l.log");
    return *built;
  }
  void scenario(const std::string& text) const { test::write_file(machine.root() / "msiexec-standin.scenario", text); }
};

TEST_F(WaitTest, ACancelOnlyChangesThePhaseAndTheInstallerEndsOnItsOwn) {
  // The stand-in waits for the gate; the sleep opens it once the cancel has been reported twice.
  const auto gate = machine.drive_c() / "gate";
  scenario("wait-for C:\\gate\nexit 1603\n");
  int rounds = 0;
  bool cancel = false;
  // Takes the place of the real pause: it checks the requested 100 ms but sleeps only 2 ms. The
  // first call comes after "native-wait" and raises the cancel, the second sees one pending
  // report, and the third sees two and opens the gate.
  const InstallerSleep sleep = [&](std::chrono::milliseconds interval) {
    EXPECT_EQ(interval, std::chrono::milliseconds(100));
    ++rounds;
    cancel = true;
    if (std::count(phases.begin(), phases.end(), "native-cancel-pending") == 2) test::write_file(gate, "");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  };
  auto outcome = wait_native_installer(machine, command(), [&] { return cancel; }, progress, sleep);
  ASSERT_TRUE(outcome) << outcome.error();
  // The program's own exit code decides the outcome, even though a cancel was pending when it
  // ended.
  EXPECT_EQ(*outcome, TransactionOutcome::failed(1603));
  ASSERT_GE(phases.size(), 3u);
  // One phase is reported per pause, and none after the program has ended.
  EXPECT_EQ(phases.size(), static_cast<std::size_t>(rounds));
  EXPECT_EQ(phases[0], "native-wait");
  for (std::size_t i = 1; i < phases.size(); ++i) EXPECT_EQ(phases[i], "native-cancel-pending");
}

TEST_F(WaitTest, AProgramThatCannotStartIsTheSystemsText) {
  NativeCommand missing = command();
  // Only the program is replaced; the arguments stay valid, so the failure can come only from the
  // start.
  missing.program = "C:\\Windows\\System32\\nothing.exe";
  EXPECT_EQ(wait_native_installer(machine, missing, {}, progress, [](auto) {}).error().message(),
            "The system cannot find the file specified. (os error 2)");
  // No phase is reported for a program that never ran, so "native-wait" must come after a
  // successful start.
  EXPECT_TRUE(phases.empty());
}

}  // namespace
}  // namespace orvane::msi

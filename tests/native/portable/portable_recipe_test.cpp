/*
 * Checks the portable recipe on really staged files: small generated programs are zipped, staged
 * into a transaction directory and inspected with the system directory that the Windows gate
 * returns. Refusals are compared by their full message, so the tests also fix which check answers
 * first when an archive breaks several rules. A RecipeBed shares one machine, directory handle and
 * journal between staging and inspection, and cases that alter the machine each get a new bed. The
 * gate and the component allowlist are also tested directly, without an archive.
 */
#include "native/portable/portable_recipe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "native/core/sha256.h"
#include "native/transaction/journal_file.h"
#include "platform/registry.h"
#include "tests/native/portable/portable_test_support.h"
#include "tests/support/host_files.h"
#include "tests/support/pe_builder.h"
#include "tests/support/zip_writer.h"

namespace orvane::portable {
namespace {

using orvane::test::build_pe;
using orvane::test::build_zip;
using orvane::test::PeSpec;
using orvane::test::ZipFile;
namespace fs = std::filesystem;
namespace tx = transaction;

// An existing file is truncated, which is how cases replace a System32 stub. Binary mode keeps the
// bytes exact, and the stream closes on return, so the file is complete before it is read.
void write_host(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

std::string program(std::vector<std::string> imports, std::vector<std::string> delay = {}, bool clr = false) {
  PeSpec spec;
  spec.imports = std::move(imports);
  spec.delay_imports = std::move(delay);
  spec.clr = clr;
  return build_pe(spec);
}

// A machine whose System32 holds x64 stubs of the components the programs below import, an
// archive staged into a transaction directory, and the system directory from the gate.
struct RecipeBed {
  // Declaration order matters: `temp` precedes the machine rooted in it, and `journal` and
  // `events` precede the context built from them.
  orvane::test::TempDir temp;
  platform::Machine machine = test::Bed::make_machine_at(temp.path() / "windows");
  fs::path system32 = machine.drive_c() / "Windows" / "System32";
  fs::path transaction = machine.drive_c() / "apps" / ".orvane-transaction-1";
  platform::FileHandle directory;
  tx::JournalWriter journal;
  std::vector<tx::Event> events;
  transaction::JournalContext context{journal, "lumivar", {}, events};
  release::VerifiedPackage pin;
  std::string unplanted;  // why a link of a case could not be made on this system

  // A system may refuse to create links, so the reason is kept for the test to skip the case
  // instead of failing it.
  void link(const fs::path& at, const fs::path& target) {
    if (const auto made = orvane::test::make_file_link(at, target); !made) unplanted = made.why;
  }

  RecipeBed() {
    // gdi32.dll is left out on purpose of this list: the case of an unavailable component imports
    // it and expects it to be missing.
    for (const char* dll : {"kernel32.dll", "kernelbase.dll", "user32.dll", "d3d12.dll", "combase.dll"}) {
      write_host(system32 / dll, build_pe(PeSpec{}));
    }
    // The directory must exist before it is opened, and the journal is made with CreateNew inside
    // it, so a bed starts its journal once.
    fs::create_directories(transaction);
    platform::OpenOptions options;
    options.directory = true;
    directory = test::value(platform::open_path(machine, "C:\\apps\\.orvane-transaction-1", options), "tx dir");
    journal = tx::JournalWriter::start(
        test::value(tx::open_journal_file_at(directory, "journal.jsonl", tx::JournalAccess::CreateNew), "journal"));
    // Digest and size are not set here; `stage` puts them in the operation's own copy, and
    // `inspect` passes this pin on without them.
    pin.repo = "quorvale/lumivar";
    pin.kind = PackageKind::PortableZip;
  }

  Result<archive::StagedLayout> stage(const std::vector<ZipFile>& files) {
    const std::string zip = build_zip(files);
    write_host(machine.drive_c() / "cache" / "artifact.zip", zip);
    transaction::PortableOperation op;
    op.app_id = "lumivar";
    op.artifact = pin;
    // The digest and size describe the zip just built, so staging is not refused for a mismatched
    // pin and a case gets as far as its contents.
    op.artifact->expected_sha256 = sha256_hex(zip);
    op.artifact->size = zip.size();
    return archive::stage_pinned_archive(machine, op, "C:\\cache\\artifact.zip", directory, context, {}, {});
  }

  // Failures before the inspection get a "staging: " or "gate: " prefix, so they cannot be
  // mistaken for the recipe's own message in a comparison.
  Result<void> inspect(const std::vector<ZipFile>& files, const CancelCheck& cancel = {}) {
    auto staged = stage(files);
    if (!staged) return fail("staging: " + staged.error().message());
    auto system = require_windows10_1709(machine);
    if (!system) return fail("gate: " + system.error().message());
    return inspect_portable_recipe(machine, cancel, pin, *system, directory, *staged);
  }
};

TEST(PortableRecipe, AdmitsANativeAppAndProbesPublication) {
  // The imports cover each way of being satisfied: KERNEL32.dll by a system component despite its
  // case, VCRUNTIME140.dll by the bundled file beside the program, the api-ms names by the
  // component that stands for them, and d3d12.dll as a delayed import.
  RecipeBed bed;
  auto inspected = bed.inspect({
      {.name = "Lumivar/lumivar.exe",
       .data = program({"KERNEL32.dll", "VCRUNTIME140.dll", "api-ms-win-core-path-l1-1-0.dll"}, {"d3d12.dll"}),
       .deflate = true},
      {.name = "Lumivar/vcruntime140.dll", .data = program({"kernel32.dll"})},
      {.name = "Lumivar/plugins/fx.dll", .data = program({"api-ms-win-core-synch-l1-2-0.dll", "user32.dll"})},
      {.name = "Lumivar/readme.txt", .data = "hello"},
  });
  ASSERT_TRUE(inspected) << inspected.error();
  // symlink_status does not follow links, so even a dangling probe link would be found. The four
  // files are staged as s0 to s3, and a link count of 1 on each shows that the probe left no
  // second name.
  EXPECT_FALSE(fs::exists(fs::symlink_status(bed.transaction / std::string(kPublicationProbeName))));
  for (const char* stage : {"s0", "s1", "s2", "s3"}) EXPECT_EQ(test::links(bed.transaction / stage), 1U) << stage;
}

TEST(PortableRecipe, RefusesWhatTheRecipeCannotRun) {
  const std::string exe = "Lumivar/lumivar.exe";
  // Several rows differ in one detail to pin the order of checks. A bundled Kernel32.DLL that is a
  // valid program is refused as shadowing, but with plain text inside it fails on its header
  // first. For imports zlib.dll, foo.dll and vcruntime140.dll the message lists all three in
  // sorted order, and the zlib.dll in sub/ does not count for a program in the folder above. A
  // .DLL ending demands a valid program whatever its case.
  const struct {
    std::vector<ZipFile> files;
    std::string error;
    // Runs on the finished bed before anything is staged; it is empty where the machine stays as
    // built.
    std::function<void(RecipeBed&)> prepare;
  } cases[] = {
      {{{.name = exe, .data = program({"kernel32.dll"}, {}, true)}},
       "This application needs a separately supported .NET runtime recipe."},
      {{{.name = exe, .data = program({"kernel32.dll"})}, {.name = "Lumivar/sub/HostFxr.dll", .data = program({})}},
       "A bundled .NET bootstrap requires a separately supported runtime recipe."},
      {{{.name = exe, .data = program({"kernel32.dll"})}, {.name = "Lumivar/Kernel32.DLL", .data = program({})}},
       "The archive shadows a Windows component."},
      {{{.name = exe, .data = program({"kernel32.dll"})}, {.name = "Lumivar/Kernel32.DLL", .data = "not a program"}},
       "Invalid DOS header size or alignment"},
      {{{.name = exe, .data = "MZ but nothing else, long enough to pass sixty-four bytes of header here..."}},
       "Invalid NT headers offset, size, or alignment"},
      {{{.name = exe, .data = program({"kernel32.dll"})}, {.name = "Lumivar/tool", .data = program({})},
        {.name = "Lumivar/data.DLL", .data = "plain text"}},
       "Invalid DOS header size or alignment"},
      {{{.name = exe, .data = "text"}, {.name = "Lumivar/x.bin", .data = "x"}},
       "Invalid DOS header size or alignment"},
      {{{.name = exe, .data = program({"MSCOREE.dll"})}}, "A .NET bootstrap import requires a separately supported runtime recipe."},
      {{{.name = exe, .data = program({"zlib.dll", "foo.dll", "vcruntime140.dll"})},
        {.name = "Lumivar/sub/zlib.dll", .data = program({})}},
       "No supported bundled or Windows runtime recipe for foo.dll, vcruntime140.dll, zlib.dll. Choose another release."},
      {{{.name = exe, .data = program({"gdi32.dll"})}},
       "Required Windows component gdi32.dll is unavailable: The system cannot find the file specified. (os error 2)"},
      {{{.name = exe, .data = program({"user32.dll"})}}, "Windows component user32.dll does not match the x64 recipe.",
       [](RecipeBed& bed) {
         // 0x14c is the PE machine value for 32-bit x86. The header is otherwise well formed, so
         // the architecture alone causes the refusal.
         PeSpec x86;
         x86.machine = 0x14c;
         write_host(bed.system32 / "user32.dll", build_pe(x86));
       }},
      {{{.name = exe, .data = program({"user32.dll"})}}, "A Windows component has an invalid executable header.",
       [](RecipeBed& bed) { write_host(bed.system32 / "user32.dll", std::string(64, 'x')); }},
      {{{.name = exe, .data = program({"user32.dll"})}}, "failed to fill whole buffer",
       [](RecipeBed& bed) { write_host(bed.system32 / "user32.dll", "MZ"); }},
      {{{.name = exe, .data = program({"user32.dll"})}}, "A Windows component is not a regular file.",
       [](RecipeBed& bed) {
         // The stub has to go before a link can take its name. The relative target stays inside
         // System32, so this file is refused for being a link, not for where it leads.
         fs::remove(bed.system32 / "user32.dll");
         bed.link(bed.system32 / "user32.dll", "kernel32.dll");
       }},
      {{{.name = exe, .data = program({"user32.dll"})}}, "A Windows component resolves outside the system directory.",
       [](RecipeBed& bed) {
         // From C:\Windows\System32 the two parent steps reach C:\, so the link leads to
         // C:\elsewhere.dll. That file is a valid x64 program, and its location is what gets
         // refused.
         fs::remove(bed.system32 / "user32.dll");
         write_host(bed.machine.drive_c() / "elsewhere.dll", build_pe(PeSpec{}));
         bed.link(bed.system32 / "user32.dll", fs::path("..") / ".." / "elsewhere.dll");
       }},
      {{{.name = exe, .data = program({"kernel32.dll"})}},
       "This destination cannot publish portable files safely: Access is denied. (os error 5)",
       [](RecipeBed& bed) { bed.machine.set_hard_link_fault(platform::make_error(platform::win32::access_denied)); }},
      {{{.name = "Lumivar/other.exe", .data = program({})}, {.name = "Lumivar/lumivar.exe", .data = "x"},
        {.name = "Lumivar/z.txt", .data = ""}},
       "Invalid DOS header size or alignment"},
  };
  std::string skipped;
  for (const auto& c : cases) {
    // A new bed for each case keeps one case's broken component or hard link fault from reaching
    // the next.
    RecipeBed bed;
    if (c.prepare) c.prepare(bed);
    // Checked before inspecting: without its link the case would run on a machine with the
    // component simply missing and report another message.
    if (!bed.unplanted.empty()) {
      skipped = bed.unplanted;
      continue;
    }
    auto inspected = bed.inspect(c.files);
    ASSERT_FALSE(inspected) << c.error;
    EXPECT_EQ(inspected.error().message(), c.error);
  }
  // Skipping leaves the test at once, so it waits until the cases that need no link have run. Just
  // the last reason is kept.
  if (!skipped.empty()) GTEST_SKIP() << "the link cases: this system cannot make a file link: " << skipped;
}

TEST(PortableRecipe, StageChecksRecipeRowAndCancellation) {
  RecipeBed bed;
  // These entries have no top folder, unlike those of the other tests, and staging accepts them
  // too.
  auto staged = bed.stage({{.name = "lumivar.exe", .data = program({"kernel32.dll"})}, {.name = "a.txt", .data = "a"}});
  ASSERT_TRUE(staged) << staged.error();
  const std::string system = test::value(require_windows10_1709(bed.machine), "gate");
  // Reduces a run to "ok" or its message, and uses the good layout unless a changed one is given,
  // so each call below varies one input.
  auto run = [&](const std::optional<release::VerifiedPackage>& pin, const CancelCheck& cancel = {},
                 const archive::StagedLayout* layout = nullptr) {
    auto r = inspect_portable_recipe(bed.machine, cancel, pin, system, bed.directory, layout ? *layout : *staged);
    return r ? std::string("ok") : r.error().message();
  };
  // Without a pin there is no repository or package kind to check, but the staged files are still
  // inspected.
  EXPECT_EQ(run(std::nullopt), "ok");
  release::VerifiedPackage other = bed.pin;
  other.repo = "quorvale/belmuth";
  EXPECT_EQ(run(other), "Unsupported portable application recipe.");
  // Starts again from the good pin, so that only the kind is wrong; otherwise the repository would
  // still be refused.
  other = bed.pin;
  other.kind = PackageKind::Msi;
  EXPECT_EQ(run(other), "Expected a native portable ZIP.");
  EXPECT_EQ(run(bed.pin, [] { return true; }), std::string(transaction::kCancelledText));
  // The first poll gives 1 > 1, which is false, and the second 2 > 1, which is true, so
  // cancellation arrives after the inspection has started.
  int polls = 0;
  EXPECT_EQ(run(bed.pin, [&] { return ++polls > 1; }), "Cancelled before application files were changed.");

  // Edits are made to a copy, because `staged` is needed intact for the later runs.
  archive::StagedLayout changed = *staged;
  changed.begin()->second.evidence.bytes += 1;
  EXPECT_EQ(run(bed.pin, {}, &changed), "Staged file identity or size changed.");
  changed = *staged;
  // The size agrees again, so the difference can be found only by hashing the staged bytes.
  changed.begin()->second.evidence.sha256 = std::string(64, '0');
  EXPECT_EQ(run(bed.pin, {}, &changed), "Staged bytes changed during runtime inspection.");
  archive::StagedLayout many;
  // The names run from f0 to f128 and all carry the evidence of one real staged file, so the
  // number of entries is what breaks the budget.
  for (int i = 0; i < 129; ++i) many.emplace("f" + std::to_string(i), staged->begin()->second);
  EXPECT_EQ(run(bed.pin, {}, &many), "Staged runtime inspection exceeds its file/path budget.");
  // A second name raises the link count of s0 to 2, which is refused. Once it is removed the same
  // layout passes, so neither the refusals nor the earlier probes left anything behind.
  fs::create_hard_link(bed.transaction / "s0", bed.transaction / "second-name");
  EXPECT_EQ(run(bed.pin), std::string(tx::kNotRegularFileText));
  fs::remove(bed.transaction / "second-name");
  EXPECT_EQ(run(bed.pin), "ok");
}

TEST(PortableRecipe, WindowsGate) {
  // Each row changes at most one value of a machine that passes. Build 16299 is accepted and 16298
  // is not. The number 4294967296 is one more than 32 unsigned bits can hold and is reported as
  // too large, yet the longer 12345678901 gets the ordinary gate text, so the messages depend on
  // which check comes first. A value of the wrong registry type gives a system error for the major
  // version, while a multi-string InstallationType is accepted.
  const struct {
    std::function<void(const platform::RegistryKey&)> change;
    std::string result;  // "ok" or the message
  } rows[] = {
      {[](const platform::RegistryKey&) {}, "ok"},
      {[](const platform::RegistryKey& k) { (void)k.set_string("CurrentBuildNumber", "16299"); }, "ok"},
      {[](const platform::RegistryKey& k) { (void)k.set_string("CurrentBuildNumber", "+16299"); }, "ok"},
      {[](const platform::RegistryKey& k) { (void)k.set_string("CurrentBuildNumber", "16298"); },
       std::string(kWindowsGateText)},
      {[](const platform::RegistryKey& k) { (void)k.set_string("InstallationType", "Server"); },
       std::string(kWindowsGateText)},
      {[](const platform::RegistryKey& k) { (void)k.set_multi_string("InstallationType", {"Client"}); }, "ok"},
      {[](const platform::RegistryKey& k) { (void)k.set_dword("CurrentMajorVersionNumber", 6); },
       std::string(kWindowsGateText)},
      {[](const platform::RegistryKey& k) { (void)k.set_string("CurrentBuildNumber", "12345678901"); },
       std::string(kWindowsGateText)},
      {[](const platform::RegistryKey& k) { (void)k.set_string("CurrentBuildNumber", ""); },
       "cannot parse integer from empty string"},
      {[](const platform::RegistryKey& k) { (void)k.set_string("CurrentBuildNumber", "4294967296"); },
       "number too large to fit in target type"},
      {[](const platform::RegistryKey& k) { (void)k.set_string("CurrentBuildNumber", "+"); },
       "invalid digit found in string"},
      {[](const platform::RegistryKey& k) { (void)k.set_string("CurrentBuildNumber", "-1"); },
       "invalid digit found in string"},
      {[](const platform::RegistryKey& k) { (void)k.set_string("CurrentMajorVersionNumber", "10"); },
       "The file type being saved or retrieved has been blocked. (os error 222)"},
      {[](const platform::RegistryKey& k) { (void)k.delete_value("CurrentBuildNumber"); },
       "The system cannot find the file specified. (os error 2)"},
  };
  for (const auto& row : rows) {
    // Registry changes last as long as the machine, so each row opens its own.
    orvane::test::TempDir temp;
    platform::Machine machine = test::Bed::make_machine_at(temp.path() / "windows");
    const platform::Registry registry(machine);
    auto key = registry.open_key(platform::RegistryRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
    ASSERT_TRUE(key);
    row.change(*key);
    auto gate = require_windows10_1709(machine);
    if (row.result == "ok") {
      ASSERT_TRUE(gate) << gate.error();
      EXPECT_EQ(*gate, "\\\\?\\C:\\Windows\\System32");
    } else {
      ASSERT_FALSE(gate) << row.result;
      EXPECT_EQ(gate.error().message(), row.result);
    }
  }
}

TEST(PortableRecipe, AllowlistAnswersCanonicalComponents) {
  EXPECT_EQ(system_dll_allowlist("kernel32.dll"), "kernel32.dll");
  EXPECT_EQ(system_dll_allowlist("winspool.drv"), "winspool.drv");
  EXPECT_EQ(system_dll_allowlist("windows.data.pdf.dll"), "windows.data.pdf.dll");
  // An api-ms name answers with the DLL that implements it, which is the file looked for in
  // System32.
  EXPECT_EQ(system_dll_allowlist("api-ms-win-core-synch-l1-2-0.dll"), "kernelbase.dll");
  EXPECT_EQ(system_dll_allowlist("api-ms-win-core-winrt-error-l1-1-0.dll"), "combase.dll");
  // The lookup is exact and expects lower case, so callers must fold the name first. The contract
  // version counts as well: synch l1-2-0 is listed above, but l1-1-0 is not.
  EXPECT_EQ(system_dll_allowlist("KERNEL32.dll"), std::nullopt);
  EXPECT_EQ(system_dll_allowlist("vcruntime140.dll"), std::nullopt);
  EXPECT_EQ(system_dll_allowlist("api-ms-win-core-synch-l1-1-0.dll"), std::nullopt);
  // Unlike the allowlist, this check ignores case.
  EXPECT_TRUE(is_clr_bootstrap_name("CoreCLR.dll"));
  EXPECT_FALSE(is_clr_bootstrap_name("clrjit.dll"));
}

}  // namespace
}  // namespace orvane::portable

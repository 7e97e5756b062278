// The runtime bundle on a temporary machine: every bundle state the review can show, the
// bounded hash (limit, growth, re-timing, cancellation at each poll), the eight held handles
// and their release, and the prepared installer with its signer, budget and re-check.
#include "native/msi/runtime_bundle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/authenticode.h"
#include "tests/native/msi/runtime_bundle_world.h"
#include "tests/support/host_files.h"
#include "tests/support/test_support.h"
#include "tests/support/webview2/webview2_fixtures.h"

namespace orvane::msi {
namespace {

namespace fs = std::filesystem;
using test::webview2::BundleFiles;



// Checks how a bundle of installer, manifest and licences is inspected, loaded, hashed and
// prepared for a start. The fixture begins with a good bundle and matching pins, and a test then
// breaks one thing and reads the status or error text. Which helper does the breaking matters:
// write() derives new pins from the files, while write_bundle() leaves the pins as they were, so
// that files and pins disagree. Callbacks that count their calls drive the cancellations and the
// changes made in the middle of a hash.
TEST_F(BundleFixture, ACrLfManifestAndExactLimitLicencesVerifyAndTheEightHandlesComeInOrder) {
  BundleFiles f;
  // The limit itself is still accepted. The table in the next test goes one byte over it and gets
  // Invalid.
  f.license_html = std::string(kLicenseLimit, 'h');
  write(f);
  EXPECT_EQ(inspect(), RuntimeBundleStatus::Verified);

  auto loaded = load_runtime_bundle(machine, "C:\\Program Files\\Orvane", {}, pins);
  ASSERT_TRUE(loaded);
  // The order is part of the contract: the four files come first, then the four folders.
  const fs::path expected[] = {licenses / "Microsoft-WebView2-Runtime-LICENSE.html",
                               licenses / "Microsoft-WebView2-Runtime-LICENSE.txt",
                               x64 / "MicrosoftEdgeWebView2RuntimeInstallerX64.exe",
                               x64 / "webview2.json",
                               manager,
                               manager / "prerequisites",
                               x64,
                               licenses};
  const auto handles = loaded->in_order();
  for (std::size_t i = 0; i < handles.size(); ++i) {
    const auto by_name = platform::stat_path(machine, *machine.to_windows_path(expected[i]), false);
    ASSERT_TRUE(by_name) << expected[i];
    // Identities are compared rather than paths, which shows that the handle is open on the very
    // file or folder now found under that name.
    EXPECT_EQ(*handles[i]->identity(), by_name->identity) << expected[i];
  }
}

TEST_F(BundleFixture, EachBrokenBundleHasItsStatusAndReleasesEveryHandle) {
  struct Case {
    const char* name;
    std::function<void(BundleWorld&)> breaks;
    RuntimeBundleStatus status;
  };
  // Filled by the link case alone, through its captured reference. Going from empty to filled is
  // how the loop recognises that case.
  std::string no_link;  // why the system made no folder link
  const Case cases[] = {
      {"licenses folder missing", [](auto& t) { fs::remove_all(t.licenses); }, RuntimeBundleStatus::Missing},
      {"installer missing", [](auto& t) { fs::remove(t.x64 / kInstallerName); }, RuntimeBundleStatus::Missing},
      {"manager folder missing", [](auto& t) { fs::remove_all(t.manager); }, RuntimeBundleStatus::Missing},
      {"prerequisites is a link",
       [&no_link](auto& t) {
         // The real folder stays beside the link with its content, so the files can still be
         // reached and the link itself is what makes the bundle Invalid.
         fs::rename(t.manager / "prerequisites", t.manager / "real");
         if (auto made = test::make_folder_link(t.manager / "prerequisites", t.manager / "real"); !made) {
           no_link = made.why;
         }
       },
       RuntimeBundleStatus::Invalid},
      {"manifest is a folder",
       [](auto& t) {
         // Something still exists under the manifest's name, so the answer is Invalid and not
         // Missing.
         fs::remove(t.x64 / kManifestName);
         fs::create_directory(t.x64 / kManifestName);
       },
       RuntimeBundleStatus::Invalid},
      {"licence one byte over its limit",
       [](auto& t) {
         BundleFiles f;
         f.license_text = std::string(kLicenseLimit + 1, 't');
         // write() renews the pins as well, which leaves the length as the fault.
         t.write(f);
       },
       RuntimeBundleStatus::Invalid},
      {"installer one byte short, digest matching",
       [](auto& t) {
         BundleFiles f;
         f.installer.pop_back();
         test::webview2::write_bundle(t.manager, f);
         // The digest pin alone follows the shortened installer. The other pins keep what the
         // constructor derived, so a matching digest is not enough to pass.
         t.pins.installer_sha256 = sha256_hex(f.installer);
       },
       RuntimeBundleStatus::Invalid},
      {"installer digest differs",
       [](auto& t) {
         auto f = t.files;
         // Flipping one bit keeps the length and surely changes the content, while the pins stay
         // those of the unflipped file.
         f.installer.back() ^= 1;
         test::webview2::write_bundle(t.manager, f);
       },
       RuntimeBundleStatus::Invalid},
      {"manifest not UTF-8",
       [](auto& t) {
         BundleFiles f;
         // The byte 0xFF cannot occur anywhere in UTF-8.
         f.manifest = "{\xff}";
         t.write(f);
       },
       RuntimeBundleStatus::Invalid},
      {"manifest over 64 KiB",
       [](auto& t) {
         BundleFiles f;
         // Spaces are valid UTF-8, so this manifest cannot fail for its encoding as the case above
         // does.
         f.manifest = std::string(kManifestLimit + 1, ' ');
         t.write(f);
       },
       RuntimeBundleStatus::Invalid},
  };
  for (const auto& c : cases) {
    BundleWorld t;  // each case on its own machine
    const bool could_link = no_link.empty();
    c.breaks(t);
    // True just for the link case on a system that made no link. For later cases could_link is
    // already false, so they still run.
    if (could_link && !no_link.empty()) continue;  // the system made no link: nothing to inspect
    // Counted after the breakage, so that handles left by the setup are not blamed on the
    // inspection.
    const auto before = test::open_handle_count();
    EXPECT_EQ(t.inspect(), c.status) << c.name;
    EXPECT_EQ(test::open_handle_count(), before) << c.name;
  }
  // The skip comes after the loop, so the other cases have been checked by then and their failures
  // still count.
  if (!no_link.empty()) GTEST_SKIP() << "no folder link for the link case: " << no_link << " (Wine 8 sets no junction)";
}

TEST_F(BundleFixture, ManagerFolderPathsOfTheWrongShapeAreInvalid) {
  std::string deep = "C:";
  // 257 folders make a text of only 2 + 257 * 2 = 516 characters, far below the 32,769 of the last
  // case, so depth and length are tried apart.
  for (int i = 0; i < 257; ++i) deep += "\\a";
  for (const std::string& path : {deep, std::string("Program Files\\Orvane"), std::string("C:\\Program Files\\..\\Orvane"),
                                 std::string("C:\\Program Files\\.\\Orvane"), std::string(32'769, 'a')}) {
    auto loaded = load_runtime_bundle(machine, path, {}, pins);
    ASSERT_FALSE(loaded) << path.substr(0, 40);
    EXPECT_EQ(loaded.error(), RuntimeBundleStatus::Invalid) << path.substr(0, 40);
  }
}

TEST_F(BundleFixture, AnExecutableWithoutAParentFolderIsUnreadable) {
  platform::MachineOptions options;
  // The root still holds the fixture's good bundle, so the executable path alone decides the
  // answer.
  options.root = root;
  options.executable = "/";
  EXPECT_EQ(inspect_runtime_bundle(*platform::Machine::open(options), {}, pins), RuntimeBundleStatus::Unreadable);
}

TEST_F(BundleFixture, CancellingAtAnyPollGivesCancelled) {
  int polls = 0;
  // The counter is never below zero, so this run cancels nothing and just counts the polls.
  ASSERT_EQ(inspect([&] { return ++polls < 0; }), RuntimeBundleStatus::Verified);
  // Guards the loop below, which would prove little if the inspection hardly polled.
  ASSERT_GT(polls, 10);
  for (int at = 1; at <= polls; ++at) {
    int n = 0;
    // The callback says yes on exactly one poll and no on the others, so the inspection must act
    // on that one answer and cannot rely on asking again.
    EXPECT_EQ(inspect([&] { return ++n == at; }), RuntimeBundleStatus::Cancelled) << "poll " << at;
  }
}

// The hash polls its cancel check after each chunk: there the test changes the file.
struct HashCase {
  const char* name;
  std::uint64_t size, limit;
  // Empty when the file is to be left alone.
  std::function<void(const fs::path&)> after_first_chunk;
  // None means that the hash must succeed.
  std::optional<RuntimeBundleStatus> status;
};

TEST_F(BundleFixture, TheHashCountsEveryByteAndSeesGrowthAndRetiming) {
  // A file too large from the start is Invalid: 1001 bytes against 1000. A file that grows during
  // the hash is Changed, whether it passes the limit (two chunks becoming three, limit two) or
  // stays under it.
  const HashCase cases[] = {
      {"exactly the limit", 3 * kBundleChunkBytes, 3 * kBundleChunkBytes, {}, std::nullopt},
      {"over the limit", 1001, 1000, {}, RuntimeBundleStatus::Invalid},
      {"grown past the limit",
       2 * kBundleChunkBytes, 2 * kBundleChunkBytes,
       [](const fs::path& p) { std::ofstream(p, std::ios::app) << std::string(kBundleChunkBytes, 'g'); },
       RuntimeBundleStatus::Changed},
      {"grown within the limit",
       2 * kBundleChunkBytes, 4 * kBundleChunkBytes,
       [](const fs::path& p) { std::ofstream(p, std::ios::app) << "more"; },
       RuntimeBundleStatus::Changed},
      {"re-timed",
       2 * kBundleChunkBytes, 2 * kBundleChunkBytes,
       [](const fs::path& p) { test::set_write_time(p, 1'000'000); },
       RuntimeBundleStatus::Changed},
  };
  const auto path = root / "drive_c" / "hashed";
  for (const auto& c : cases) {
    // Written anew for each case, since the case before may have lengthened or re-timed it.
    test::write_file(path, std::string(c.size, 'x'));
    // A holder that shares writing, so that the file can grow under it on Windows too (the
    // bundle's own opens share reading alone: runtime_bundle_windows_test.cpp).
    platform::OpenOptions options;
    options.share_mode = platform::file_share::read | platform::file_share::write;
    auto file = platform::open_path(machine, *machine.to_windows_path(path), options);
    ASSERT_TRUE(file);
    int polls = 0;
    Sha256 state;
    auto hashed = hash_bundle_file(*file, c.limit, [&] {
      // The change runs once, on the second poll, while the hash is under way. Returning false
      // lets the hash go on and meet it.
      if (++polls == 2 && c.after_first_chunk) c.after_first_chunk(path);
      return false;
    }, state);
    if (!c.status) {
      ASSERT_TRUE(hashed) << c.name;
      // The result is the number of bytes read; the digest is taken from the state the caller
      // passed in.
      EXPECT_EQ(*hashed, c.size);
      EXPECT_EQ(state.finish_hex(), sha256_hex(std::string(c.size, 'x')));
    } else {
      ASSERT_FALSE(hashed) << c.name;
      EXPECT_EQ(hashed.error(), *c.status) << c.name;
    }
  }
}

TEST_F(BundleFixture, ThePreparedInstallerNeedsAMicrosoftSigner) {
  struct Case {
    const char* name;
    // Two levels: an outer none leaves the installer unsigned, an inner none gives a signature
    // that names no signer.
    std::optional<std::optional<platform::SignerSubject>> signer;  // none: no catalogue line
    std::string error;
  };
  const Case cases[] = {
      {"not signed", std::nullopt, "the file is not signed"},
#ifdef _WIN32
      // WinVerifyTrust's own answer for a signature without certificates: TRUST_E_NO_SIGNER_CERT.
      {"no signer certificate", std::optional<platform::SignerSubject>{}, "OS error 0x80096002"},
#else
      {"no signer certificate", std::optional<platform::SignerSubject>{}, "unable to find the signing leaf certificate"},
#endif
      {"another organization", platform::SignerSubject{"Microsoft Corporation", "Contoso"},
       std::string(kBundleNotMicrosoftText)},
      {"no organization", platform::SignerSubject{"Microsoft Corporation", std::nullopt},
       std::string(kBundleNotMicrosoftText)},
      {"Microsoft", test::webview2::kMicrosoftSigner, ""},
  };
  for (const auto& c : cases) {
    // The cases share one machine, so the unsigned case has to stay first. Later ones replace each
    // other's signature, because sign() starts from the unsigned image.
    if (c.signer) sign(*c.signer);
    auto prepared = prepare();
    if (c.error.empty()) {
      ASSERT_TRUE(prepared) << prepared.error();
      EXPECT_TRUE(prepared->held_files.installer.is_open());
      EXPECT_TRUE(recheck_runtime_installer(machine, *prepared));
    } else {
      ASSERT_FALSE(prepared) << c.name;
      EXPECT_EQ(prepared.error().message(), c.error) << c.name;
    }
  }
}

// The manager folder is joined with each piece as written: its "/" stays in the text.
TEST_F(BundleFixture, ThePreparedPathsKeepTheirPiecesAsWritten) {
  sign(test::webview2::kMicrosoftSigner);
  auto prepared = prepare();
  ASSERT_TRUE(prepared) << prepared.error();
  // The indexes are checked too: the first witness is windows-x64, the second licenses.
  const struct {
    const char* name;
    std::string path;
    std::string expected;
  } cases[] = {
      {"installer", prepared->installer_path,
       "C:\\Program Files\\Orvane\\prerequisites/windows-x64/MicrosoftEdgeWebView2RuntimeInstallerX64.exe"},
      {"windows-x64 witness", prepared->witnesses[0].destination,
       "C:\\Program Files\\Orvane\\prerequisites/windows-x64"},
      {"licenses witness", prepared->witnesses[1].destination, "C:\\Program Files\\Orvane\\prerequisites/licenses"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.path, c.expected) << c.name;
}

TEST_F(BundleFixture, PreparationRefusesAMissingFolderAnUnusableBundleAndASmallBudget) {
  sign(test::webview2::kMicrosoftSigner);
  int smallest = -1;
  // Climbs to the first budget that is enough. Each smaller one must fail with a budget message,
  // either the bundle's own or that of the folder witnesses.
  for (int budget = 0; budget <= 64 && smallest < 0; ++budget) {
    auto prepared = prepare(static_cast<std::uint64_t>(budget));
    if (prepared) {
      smallest = budget;
    } else {
      EXPECT_TRUE(prepared.error().message() == kBundleBudgetText || prepared.error().message() == "Destination witness handle budget exceeded.")
          << budget << ": " << prepared.error();
    }
  }
  // More than the eight bundle handles are needed. The check also fails when no budget up to 64
  // was enough, as smallest is then still -1.
  EXPECT_GT(smallest, 12);

  auto changed = files;
  changed.license_text += "!";
  // The pins are left alone, so the licence text no longer agrees with them.
  test::webview2::write_bundle(manager, changed);
  EXPECT_EQ(prepare().error().message(), "The bundled WebView2 runtime is not usable: Invalid");

  fs::remove_all(licenses);
  // A missing folder has its own message here, although inspecting the bundle would report the
  // plain status Missing.
  EXPECT_EQ(prepare().error().message(), kBundleDirectoryMissingText);
}

}  // namespace
}  // namespace orvane::msi

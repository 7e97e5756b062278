#pragma once
// A temporary machine with a runtime bundle beside its manager executable, shared by the
// runtime bundle tests of both systems.

#include <gtest/gtest.h>

#include <filesystem>

#include "native/msi/runtime_bundle.h"
#include "tests/support/pe/pe_builder.h"
#include "tests/support/test_support.h"
#include "tests/support/webview2/webview2_fixtures.h"

namespace orvane::msi {

struct BundleWorld {
  using BundleFiles = test::webview2::BundleFiles;
  test::TempDir temp;
  std::filesystem::path root = temp.path() / "windows";
  platform::Machine machine = [this] {
    platform::MachineOptions options;
    options.root = root;
    options.user_name = "alice";
    options.executable = root / "drive_c" / "Program Files" / "Orvane" / "orvane.exe";
    return *platform::Machine::open(options);
  }();
  std::filesystem::path manager = root / "drive_c" / "Program Files" / "Orvane";
  std::filesystem::path x64 = manager / "prerequisites" / "windows-x64";
  std::filesystem::path licenses = manager / "prerequisites" / "licenses";
  // The installer: a PE image, which a signature can be added to on Windows.
  std::vector<std::uint8_t> installer = test::pe::build_pe(std::nullopt, 4096).bytes;
  BundleFiles files = [this] {
    BundleFiles f;
    f.installer = installer;
    return f;
  }();
  RuntimeBundlePins pins;

  BundleWorld() { write(files); }
  void write(const BundleFiles& f) {
    files = f;
    test::webview2::write_bundle(manager, files);
    pins = test::webview2::pins_for(files);
  }
  RuntimeBundleStatus inspect(const CancelCheck& cancel = {}) { return inspect_runtime_bundle(machine, cancel, pins); }
  // The installer signed by `subject` (none: a signature without a signer certificate), as
  // this machine's verifier reads a signer.
  void sign(const std::optional<platform::SignerSubject>& subject) {
    auto f = files;
    f.installer = test::webview2::signed_image(machine, installer, subject);
    write(f);
  }
  Result<PreparedRuntimeInstaller> prepare(std::uint64_t budget = 512) {
    return prepare_runtime_bundle_installer(machine, {}, budget, pins);
  }
};

// One fixture class for the suite in every file (GoogleTest refuses two of one name).
struct BundleFixture : ::testing::Test, BundleWorld {};

}  // namespace orvane::msi

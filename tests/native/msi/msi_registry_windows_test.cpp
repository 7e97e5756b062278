// The 32-bit registry view as Windows itself redirects it (KEY_WOW64_32KEY into
// HKLM\SOFTWARE\WOW6432Node), where the MSI readers rely on it: the WebView2 runtime's client
// key, which its installer writes in the 32-bit view, and a product registered in the 32-bit
// view's Uninstall key.
#include <gtest/gtest.h>

#include <filesystem>

#include "native/msi/msi_registry.h"
#include "native/msi/webview2_runtime.h"
#include "platform/registry.h"
#include "tests/support/test_support.h"

namespace orvane::msi {
namespace {

using platform::RegistryRoot;
using platform::RegistryView;

struct RegistryViews : ::testing::Test {
  test::TempDir temp;
  platform::Machine machine = [this] {
    platform::MachineOptions options;
    options.root = temp.path() / "windows";
    options.user_name = "alice";
    options.executable = temp.path() / "windows" / "drive_c" / "Program Files" / "Orvane" / "orvane.exe";
    return *platform::Machine::open(options);
  }();
  platform::Registry registry{machine};
};

TEST_F(RegistryViews, TheRuntimesClientKeyLivesUnderWow6432Node) {
  auto key = registry.create_key(RegistryRoot::LocalMachine, kWebView2ClientKey, RegistryView::View32);
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->set_string("pv", "156.0.4314.42"));
  // The system put it in the redirected key, which the 64-bit view names as such.
  const std::string redirected = "SOFTWARE\\WOW6432Node\\" + std::string(kWebView2ClientKey).substr(9);
  auto seen = registry.open_key(RegistryRoot::LocalMachine, redirected, RegistryView::View64);
  ASSERT_TRUE(seen) << seen.error().message;
  EXPECT_EQ(*seen->read_string("pv"), "156.0.4314.42");
  EXPECT_EQ(registry.open_key(RegistryRoot::LocalMachine, kWebView2ClientKey, RegistryView::View64).error().code,
            platform::win32::file_not_found);

  const WebView2Pins pins = shipped_webview2_pins();
  const WebView2Context context{machine, registry, pins};
  auto status = webview2_prerequisite_status(context, {});
  ASSERT_TRUE(status);
  EXPECT_EQ(status->registered, (RegisteredRuntime{RegisteredRuntime::Found{"156.0.4314.42", true}}));
}

TEST_F(RegistryViews, AProductOfThe32BitViewIsSeenThereAlone) {
  const std::string product = "{3F2504E0-4F89-41D3-9A0C-0305E82C3301}";
  auto key = registry.create_key(RegistryRoot::LocalMachine, std::string(kUninstallKey) + "\\" + product,
                                 RegistryView::View32);
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->set_dword("WindowsInstaller", 1));
  ASSERT_TRUE(key->set_string("DisplayName", std::string(kMsiAppDisplayName)));
  ASSERT_TRUE(key->set_string("DisplayVersion", "3.0.7"));
  ASSERT_TRUE(key->set_string("InstallLocation", "C:\\Program Files (x86)\\Belmuth\\"));
  EXPECT_TRUE(registry.open_key(RegistryRoot::LocalMachine,
                                "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + product,
                                RegistryView::View64));
  auto found = lookup_msi_product_registration(registry, product);
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->install_location, "C:\\Program Files (x86)\\Belmuth\\");
  EXPECT_TRUE((*found)->per_machine);
  EXPECT_FALSE((*found)->view_64);
}

}  // namespace
}  // namespace orvane::msi

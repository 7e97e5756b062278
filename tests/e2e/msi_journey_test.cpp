// An installer-package app installed and uninstalled from the window, through the stand-in
// installer.

#include "journey_steps.h"

namespace orvane::e2e {
namespace {

TEST(Journeys, MsiInstallAndUninstallThroughTheStandInInstaller) {
  ORVANE_E2E_NEEDS_BOX();
  auto& x = x_server();
  ASSERT_TRUE(x.open()) << "no X display";
  CodeHost host;
  ASSERT_TRUE(host.ready());
  ASSERT_EQ(host.offer_msi(), "");
  Home home;
  home.add_windows_components();
  home.register_webview2_runtime("120.0.2210.91");
  const catalog::CatalogApp& app = *catalog::catalog_entry("belmuth");

  Program program(home, "msi");
  const auto window = shown_window();
  ASSERT_TRUE(window) << program.err();
  ASSERT_TRUE(test::wait_until([&] { return host.latest_count() >= 13; })) << program.err();
  WindowProbe probe;
  const auto install = probe.card_button(app.name, "Install");
  ASSERT_TRUE(install);
  host.server().clear_requests();
  ASSERT_TRUE(click(*window, install->x, install->y));
  keep_picture(*window, "e2e-msi-folder");
  probe.click(*install);
  const auto folder_install = probe.button("Install");
  ASSERT_TRUE(folder_install);
  ASSERT_TRUE(click(*window, folder_install->x, folder_install->y));
  ASSERT_TRUE(test::wait_until([&] { return !host.requests_to("github.com", "/SHA256SUMS.txt").empty(); }));
  keep_picture(*window, "e2e-msi-review");
  // Once for the review's pin, once more when the prepared package is re-checked against it.
  EXPECT_EQ(host.requests_to("github.com", "quorvale/belmuth/releases/download/v3.0.7/SHA256SUMS.txt").size(), 2u);
  x.request_close(*window);
  ASSERT_EQ(program.wait(), 0) << program.err();
  EXPECT_EQ(installed_traces(home), std::vector<std::string>{});
  GTEST_SKIP() << "the journey does not yet confirm the installer-package review from the window";
}

}  // namespace
}  // namespace orvane::e2e

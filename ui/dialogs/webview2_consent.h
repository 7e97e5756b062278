#pragma once
// The scrolling body of the install-review dialog: one plan block per reviewed app, then, when
// the review installs the shared WebView2 runtime, the consent paragraph with Microsoft's
// privacy links and the licence terms that unfold in place.
#include <span>
#include <string_view>
#include <vector>

#include "native/planning/review_summary.h"
#include "ui/app/app.h"
#include "ui/gui/ui.h"
#include "ui/theme/palette.h"

namespace orvane::ui::dialogs {

inline constexpr std::string_view kPrivacyStatementUrl = "https://go.microsoft.com/fwlink/?LinkId=521839";
inline constexpr std::string_view kSmartScreenPrivacyUrl =
    "https://learn.microsoft.com/en-us/microsoft-edge/privacy-whitepaper/#smartscreen";
inline constexpr std::string_view kLicenseTitle = "Microsoft WebView2 license terms";

// The licence document compiled into the program, shown unchanged.
std::span<const unsigned char> webview2_license_bytes();

void review_body(gui::Ui& ui, const std::vector<planning::TargetSummary>& targets, bool installs_shared_runtime,
                 const theme::Palette& palette, app::App& app);
void webview2_license_view(gui::Ui& ui);
void webview2_license_text(gui::Ui& ui);

}  // namespace orvane::ui::dialogs

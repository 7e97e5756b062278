#pragma once
// The WebView2 runtime the MSI app needs: what the registry says for the review, whether a
// registered runtime is really on disk (a Microsoft-signed x64 msedgewebview2.exe whose
// version resource agrees with the registration), whether it stayed so until msiexec starts,
// and the WebView2 entry of each reviewed target.
//
// Two readers of "pv": the status reads it bracketed by the key's information (at most 2,048
// bytes for any value, 128 for "pv"); verification uses the MSI registry's bounded reader.

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "native/core/error.h"
#include "native/core/vocabulary.h"
#include "native/msi/runtime_bundle.h"
#include "native/msi/webview2_pins.h"
#include "native/planning/webview2.h"
#include "native/transaction/destination_witness.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/registry.h"

namespace orvane::msi {

using planning::RegisteredRuntime;
using planning::WebView2Coverage;
using planning::WebView2Status;

inline constexpr std::string_view kWebView2ClientKey =
    "SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr std::string_view kWebView2ExecutableName = "msedgewebview2.exe";
inline constexpr std::string_view kWebView2RuntimeFolder = "Microsoft/EdgeWebView/Application";
inline constexpr std::string_view kWebView2ProductName = "Microsoft Edge WebView2";
inline constexpr std::uint32_t kStatusKeyValueBound = 2'048;
inline constexpr std::uint32_t kStatusVersionBound = 128;
inline constexpr std::uint32_t kRuntimeLinkLimit = 1'024;

namespace webview2_texts {
inline constexpr std::string_view malformed = "WebView2 registration has a malformed version.";
inline constexpr std::string_view no_program_directory = "Missing Windows program directory.";
inline constexpr std::string_view no_x86_program_directory = "Missing Windows x86 program directory.";
inline constexpr std::string_view no_user_directory = "Missing current-user application directory.";
inline constexpr std::string_view invalid_runtime_directory = "Invalid runtime directory.";
inline constexpr std::string_view budget = "Runtime inspection exceeds the 512-handle operation budget.";
inline constexpr std::string_view no_runtime_directory = "WebView2 registration has no matching runtime directory.";
inline constexpr std::string_view short_read = "failed to fill whole buffer";
inline constexpr std::string_view not_pe = "The registered runtime is not a PE executable.";
inline constexpr std::string_view pe_bound = "Runtime PE header exceeds its inspection bound.";
inline constexpr std::string_view not_x64 = "The registered runtime does not match the x64 package.";
inline constexpr std::string_view publisher_failed_prefix = "WebView2 publisher verification failed: ";
inline constexpr std::string_view unexpected_publisher = "The installed WebView2 runtime has an unexpected publisher.";
inline constexpr std::string_view invalid_path = "Invalid runtime path.";
inline constexpr std::string_view not_webview2 = "The signed executable is not Microsoft Edge WebView2.";
inline constexpr std::string_view disagree = "Installed WebView2 files and registration disagree.";
inline constexpr std::string_view changed_during = "WebView2 registration changed during observation.";
inline constexpr std::string_view link_count_changed = "The installed WebView2 runtime hard-link count changed.";
inline constexpr std::string_view disappeared = "The verified runtime registration disappeared before MSI launch.";
inline constexpr std::string_view changed_before = "The verified runtime registration changed before MSI launch.";
}  // namespace webview2_texts

struct WebView2Version {
  std::uint32_t major = 0, minor = 0, build = 0, patch = 0;
  bool is_zero() const { return major == 0 && minor == 0 && build == 0 && patch == 0; }
  std::string text() const;
  friend auto operator<=>(const WebView2Version&, const WebView2Version&) = default;
};

// Exactly four "."-separated parts of 1 to 10 ASCII digits, each within 32 bits, in at most
// 43 bytes.
std::optional<WebView2Version> parse_four_part_version(std::string_view text);
// None for no text and for 0.0.0.0; the malformed sentence for text the grammar refuses.
Result<std::optional<WebView2Version>> parse_webview2_version(
    const std::optional<std::string>& text);

// What one registry root and view says.
struct WebView2Registration {
  struct Absent {
    friend bool operator==(const Absent&, const Absent&) = default;
  };
  struct Unreadable {
    friend bool operator==(const Unreadable&, const Unreadable&) = default;
  };
  std::variant<Absent, WebView2Version, Unreadable> variant = Absent{};
  const WebView2Version* present() const { return std::get_if<WebView2Version>(&variant); }
  friend bool operator==(const WebView2Registration&, const WebView2Registration&) = default;
};

// Where the WebView2 checks look: the machine, its registry and the pins.
struct WebView2Context {
  const platform::Machine& machine;
  const platform::Registry& registry;
  const WebView2Pins& pins;
};

Result<std::uint32_t> file_link_count(const platform::FileHandle& file);

WebView2Registration read_webview2_registered_version(const platform::Registry& registry, platform::RegistryRoot root,
                                                      platform::RegistryView view);
// None when cancelled; never fails otherwise.
std::optional<WebView2Status> webview2_prerequisite_status(const WebView2Context& context, const CancelCheck& cancel);

// A verified runtime; its handles stay open until it is dropped.
struct InstalledWebView2Runtime {
  transaction::DestinationWitness witness;  // of the version folder
  WebView2Version version;
  platform::FileHandle executable;
  std::uint32_t link_count = 0;
  platform::RegistryView view = platform::RegistryView::Default;
  bool machine = false;
};

// A message ends the operation; none means no verified runtime is installed.
Result<std::optional<InstalledWebView2Runtime>> verify_installed_webview2(
    const WebView2Context& context, std::uint64_t handle_budget);
Result<void> recheck_webview2_registration(const WebView2Context& context,
                                           const InstalledWebView2Runtime& runtime);

// What the plan reads of a sealed review: per target in review order, its app and the
// identity of its selected package (none for an uninstall), and the review's platform.
struct WebView2PlanPackage {
  std::uint64_t size = 0;
  std::string sha256;
  PackageKind kind = PackageKind::Msi;
  friend bool operator==(const WebView2PlanPackage&, const WebView2PlanPackage&) = default;
};
struct WebView2PlanTarget {
  std::string app_id;
  std::optional<WebView2PlanPackage> package;
};
struct WebView2PlanInput {
  std::vector<WebView2PlanTarget> targets;
  Os os = Os::Windows;
  Arch arch = Arch::X64;
};
using WebView2CoverageMap = std::map<std::string, WebView2Coverage>;

// None when cancelled.
std::optional<WebView2CoverageMap> plan_webview2_prerequisites(const WebView2Context& context,
                                                               const WebView2PlanInput& review,
                                                               const CancelCheck& cancel);
// The preparation's own completion: a target of the MSI app left NotVerified whose package
// is the one this preparation inspected as an MSI package gets the status after all. False
// when cancelled.
bool complete_webview2_coverage(const WebView2Context& context, const WebView2PlanInput& review,
                                const std::optional<WebView2PlanPackage>& inspected_msi_package,
                                WebView2CoverageMap& coverage, const CancelCheck& cancel);

}  // namespace orvane::msi

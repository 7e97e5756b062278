/*
 * Maps review, refusal and outcome values to the words on screen. Functions returning string_view,
 * and the label structs, give untranslated English for the caller to look up; refusal_text and
 * webview2_lines return translated, owned strings. Several lookups index a table by the
 * enumerator's number, so table order and enum order must change together. review_flags reduces
 * the target list to flags of the kind review_note and confirm_label take.
 */
#include "ui/dialogs/review_texts.h"

#include <array>

#include "native/catalog/catalog.h"
#include "ui/i18n/lookup.h"
#include "ui/theme/metrics.h"

namespace orvane::ui::dialogs {

// The stage's number is the index: 2 gives "Downloading…". A stage inserted in the middle of the
// enum needs its text at the same place here, or later stages show the wrong line.
std::string_view stage_text(backend::StageCode code) {
  static constexpr std::array<std::string_view, 11> texts{
      "Waiting for another app…",
      "Checking…",
      "Downloading…",
      "Verifying…",
      "Extracting…",
      "Installing…",
      "Removing…",
      "Keep",
      "Installing shared WebView2…",
      "Waiting for Windows Installer…",
      "Cancel in Windows Installer; waiting for its transaction to finish.",
  };
  const auto i = static_cast<std::size_t>(code);
  return i < texts.size() ? texts[i] : texts[7];
}

// Each flag is an "or" over the targets, so order does not matter and an empty list leaves them
// false. Removing "belmuth" as an MSI sets only msi_app_reviewed; adding an update of another app
// then sets downloads but still not installs_shared_runtime.
ReviewFlags review_flags(const std::vector<planning::TargetSummary>& targets) {
  ReviewFlags f;
  for (const auto& t : targets) {
    const bool msi_app = t.app_id == "belmuth" && t.package_kind == PackageKind::Msi;
    f.msi_app_reviewed = f.msi_app_reviewed || msi_app;
    f.installs_shared_runtime = f.installs_shared_runtime || (msi_app && t.operation != OperationKind::Uninstall);
    // A repair counts as a download too; only an uninstall does not.
    f.downloads = f.downloads || t.operation != OperationKind::Uninstall;
  }
  return f;
}

std::string refusal_text(const errors::RequestError& error) {
  using K = errors::RequestError::Kind;
  switch (error.kind) {
    case K::InvalidRequest: return std::string(i18n::t("Choose valid apps and versions."));
    case K::Busy: return std::string(i18n::t("Another installation check is finishing. Try again."));
    case K::Cancelled: return std::string(i18n::t("Cancelled"));
    case K::SettingsChanged: return std::string(i18n::t("Settings changed. Review again."));
    // The only refusal that uses the error's own app and message; the others have fixed texts.
    case K::Unavailable: {
      std::string prefix;
      if (!error.app.empty()) {
        // An id the catalog does not know adds no prefix, so the raw id never reaches the user. A
        // known app named "Example" gives "Example: " before the message.
        if (const auto* app = catalog::catalog_entry(error.app)) prefix = std::string(app->name) + ": ";
      }
      return prefix + i18n::msg(error.message);
    }
  }
  // Reached only by a value outside the listed kinds, which then reads like an invalid request.
  return std::string(i18n::t("Choose valid apps and versions."));
}

// The first match wins, so maintenance counts only when the review cannot run, and downloads only
// when it can. For example (true, false, true) gives the backup note, and (false, true, false)
// asks for additional checks before installation.
std::string_view review_note(bool can_execute, bool downloads, bool maintenance) {
  if (can_execute && downloads) return "Downloaded files and Windows components are checked before changes are applied.";
  if (can_execute) return "Modified application files are kept as backup copies.";
  if (!maintenance) return "Additional checks are needed before installation.";
  return "Maintenance needs additional checks before it can run.";
}

// Installing the shared runtime adds "Agree" to the label and widens the button; maintenance only
// swaps the verb, "apply" for "install".
ConfirmLabel confirm_label(bool installs_shared_runtime, bool maintenance) {
  if (installs_shared_runtime) return {maintenance ? "Agree and apply" : "Agree and install", theme::METRICS.button_widest};
  return {maintenance ? "Apply" : "Install", theme::METRICS.button_wide};
}

OutcomeLine outcome_line(backend::QueueOutcome outcome) {
  using O = backend::QueueOutcome;
  // Entries with one value leave both flags false, so cancelling or needing a restart is not shown
  // as an error. The other three set the error colour and the details section together.
  switch (outcome) {
    case O::Completed: return {"Done"};
    case O::RestartRequired: return {"Restart Windows, then review the installation again."};
    case O::RestartInitiated: return {"Windows Installer initiated a restart. Recheck after Windows starts."};
    case O::Failed: return {kRunFailed, true, true};
    case O::Cancelled: return {"Cancelled"};
    case O::Blocked: return {"This app was not changed because an earlier operation needs attention.", true, true};
    case O::RecoveryRequired: return {"Recovery required. Keep the backup files before trying again.", true, true};
  }
  // An unlisted outcome is treated as a failure, never as done.
  return {kRunFailed, true, true};
}

std::string_view action_label(OperationKind action) {
  static constexpr std::array<std::string_view, 4> labels{"Install", "Update", "Repair", "Uninstall"};
  const auto i = static_cast<std::size_t>(action);
  // Indexed by the operation's number, so 2 gives "Repair". An unknown number falls back to
  // "Install".
  return i < labels.size() ? labels[i] : labels[0];
}

std::string_view scope_label(bool all_users) { return all_users ? "All users" : "Current user"; }

std::string_view effect_kind_text(std::uint8_t kind) {
  // The summary counts kinds from 0 (the container, which is never shown).
  static constexpr std::array<std::string_view, 5> labels{"", "Create", "Replace recorded installation",
                                                          "Remove previous files", "Keep"};
  // Here an unknown kind gives empty text instead of a fallback label: 1 is "Create", while 5 is
  // empty like 0, and review_plan_details skips such effects.
  return kind < labels.size() ? labels[kind] : std::string_view();
}

std::string_view effect_category_text(planning::EffectCategory category) {
  static constexpr std::array<std::string_view, 6> labels{"Application files", "Desktop shortcut",
                                                          "Application icon",  "System integration",
                                                          "User data",         "System registration"};
  const auto i = static_cast<std::size_t>(category);
  // An unknown category falls back to "Application files".
  return i < labels.size() ? labels[i] : labels[0];
}

std::string_view plan_finding_text(planning::PlanFinding finding) {
  const auto& texts = planning::kFindingTexts;
  const auto i = static_cast<std::size_t>(finding);
  // The table belongs to the planning code. The fallback reads its first entry, so the table must
  // not be empty.
  return i < texts.size() ? texts[i] : texts[0];
}

// The order of the pushes is the order on screen. A verified bundle with a registered runtime
// gives four lines: requirement, coverage, registration and the closing caution. A missing bundle
// with no registration gives six, adding the bundle problem and the advice to extract the package.
std::vector<PlanLine> webview2_lines(const planning::WebView2Coverage& coverage) {
  const auto t = [](std::string_view s) { return std::string(i18n::t(s)); };
  std::vector<PlanLine> out;
  // This case is settled before as_status, so a null status below means that the requirements are
  // unknown, not that no package was chosen.
  if (std::holds_alternative<planning::WebView2Coverage::NoPackage>(coverage.variant)) {
    out.push_back({t("No replacement package is selected."), false});
    return out;
  }
  const planning::WebView2Status* s = coverage.as_status();
  if (!s) {
    out.push_back({t("Runtime requirements for this release and platform are not yet verified."), true});
    return out;
  }
  out.push_back({"Microsoft Edge WebView2 · " + s->minimum_version, false});
  out.push_back({t("WebView2 coverage is checked for this Windows account before installation. Machine app "
                   "placement does not guarantee coverage for other accounts."),
                 false});
  using B = planning::RuntimeBundleStatus;
  // Verified adds nothing; each other listed state adds one muted line.
  switch (s->bundle) {
    case B::Verified: break;
    case B::Missing: out.push_back({t("Bundled runtime is missing."), true}); break;
    case B::Invalid: out.push_back({t("Bundled runtime files are invalid or incomplete."), true}); break;
    case B::Unreadable: out.push_back({t("Bundled runtime could not be read."), true}); break;
    case B::Changed: out.push_back({t("Bundled runtime changed during inspection. Review again."), true}); break;
    case B::Cancelled: out.push_back({t("Cancelled"), true}); break;
    case B::Unsupported: out.push_back({t("Bundled runtime inspection is unavailable on this platform."), true}); break;
  }
  // Only these three states get the extraction advice. Changed, Cancelled and Unsupported already
  // say all they have to in their own line.
  if (s->bundle == B::Missing || s->bundle == B::Invalid || s->bundle == B::Unreadable) {
    out.push_back({t("Extract the complete Orvane package into a readable folder, then review again."), true});
  }
  if (const auto* found = std::get_if<planning::RegisteredRuntime::Found>(&s->registered.variant)) {
    const std::string scope = found->machine ? t("Machine registration") : t("Current user");
    // The text is translated first and filled afterwards, so a translation can place the version
    // and scope where its grammar needs them. The scope is translated on its own.
    out.push_back(
        {i18n::fill_placeholders(i18n::t("Registered runtime: {version} · {scope}"), {{"version", found->version}, {"scope", scope}}),
         true});
  } else if (std::holds_alternative<planning::RegisteredRuntime::NotFound>(s->registered.variant)) {
    out.push_back({t("No runtime registration was found."), true});
  } else {
    out.push_back({t("Runtime registration could not be verified."), true});
  }
  // Added whatever the registration result was, since even a found runtime is only known to be
  // registered.
  out.push_back({t("Registration does not verify runtime health or the installation account."), true});
  return out;
}

}  // namespace orvane::ui::dialogs

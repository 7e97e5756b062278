/*
 * Chooses the wording and tone for an app's status, activity and versions. The functions only read
 * the entry they are given and return new strings. They work as chains of cases from the most
 * specific to the most general: activity falls back to status, and an installed version falls back
 * to the latest release. Reordering the tests therefore changes which text wins.
 */
#include "ui/pages/status_texts.h"

#include "native/core/semver.h"
#include "ui/i18n/lookup.h"
#include "ui/local_time/local_time.h"

namespace orvane::ui::pages {

using i18n::fill_placeholders;
using i18n::t;

gui::Color tone_color(const theme::Palette& p, StatusTone tone) {
  switch (tone) {
    case StatusTone::Success: return p.success;
    case StatusTone::Warning: return p.warning;
    case StatusTone::Accent: return p.accent_text;
    case StatusTone::Muted: return p.text_muted;
    // Faint leaves the switch and shares the final return with values outside the enum, so the
    // function returns a colour in every case.
    case StatusTone::Faint: break;
  }
  return p.text_faint;
}

StatusText status_label(AppStatus status, bool can_install) {
  auto make = [](std::string_view text, StatusTone tone) { return StatusText{std::string(t(text)), tone}; };
  switch (status) {
    case AppStatus::Checking: return make("Checking\u2026", StatusTone::Faint);
    // `can_install` changes only the wording of this one status; the tone stays the same.
    case AppStatus::Available: return make(can_install ? "Available to install" : "Available", StatusTone::Accent);
    case AppStatus::UpToDate: return make("Installed \u00B7 up to date", StatusTone::Success);
    case AppStatus::UpdateAvailable: return make("Update available", StatusTone::Warning);
    case AppStatus::Installed: return make("Installed", StatusTone::Muted);
    case AppStatus::NotAvailableHere: return make("Not available here", StatusTone::Faint);
    case AppStatus::ComingSoon: break;
  }
  return make("Coming soon", StatusTone::Faint);
}

// A running transfer comes first, then a paused one, then the plain status. The same download
// reads "Updating…" for an installed app and "Downloading…" for one that is not.
StatusText activity_label(const AppEntry& entry, AppStatus status, bool can_install) {
  const bool installed = app::is_installed_status(status);
  const auto& v = entry.activity.value;
  if (std::holds_alternative<backend::AppActivity::Downloading>(v))
    return {std::string(t(installed ? "Updating\u2026" : "Downloading\u2026")), StatusTone::Accent};
  if (std::holds_alternative<backend::AppActivity::Reconnecting>(v))
    return {std::string(t("Reconnecting\u2026")), StatusTone::Warning};
  // A kept download counts as paused only while nothing is running; during other activity the
  // plain status is shown.
  if (entry.activity.idle() && entry.kept_download)
    return {std::string(t(installed ? "Update paused" : "Download paused")), StatusTone::Warning};
  return status_label(status, can_install);
}

std::optional<std::string> installed_version_text(const AppEntry& entry) {
  if (!entry.installed) return std::nullopt;
  if (entry.installed->version) return to_string(*entry.installed->version);
  return std::string(t("Installed"));
}

// `inst` is set only when the installed version is known, while `recorded` also covers an
// installation without one. The cases below rely on that difference.
std::string version_label(const AppEntry& entry, AppStatus status) {
  std::optional<std::string> inst;
  if (entry.installed && entry.installed->version) inst = to_string(*entry.installed->version);
  const std::optional<std::string> latest = app::release_version_text(entry.release);
  const bool recorded = entry.installed.has_value();
  std::string date;
  // The date carries its own separator and stays empty without a publication date, so it can be
  // appended without a test.
  if (const auto* r = entry.release.release(); r && r->published_at)
    date = " \u00B7 " + local_time::format_local_date(*r->published_at);
  const std::string i = inst.value_or(""), l = latest.value_or("");
  // "version" and "installed" hold the same value because the templates use either name. Missing
  // versions become empty strings here, so each case must test the versions it shows.
  auto fill = [&](std::string_view tmpl) {
    return fill_placeholders(t(tmpl), {{"version", i}, {"installed", i}, {"latest", l}});
  };
  // With 1.2.0 installed and 1.3.0 released this reads "1.2.0 installed → 1.3.0 released", then
  // the date if there is one.
  if (status == AppStatus::UpdateAvailable && inst && latest) return fill("{version} installed \u2192 {latest} released") + date;
  if (status == AppStatus::UpToDate && inst) return fill("Version {version}") + date;
  if (inst && !latest) return fill("Version {version} installed");
  // Both versions are known here, but the status is neither UpdateAvailable nor UpToDate, so the
  // text names both without calling the app current.
  if (inst) return fill("{installed} installed \u00B7 latest {latest}");
  if (latest && recorded) return fill("Installed \u00B7 latest {latest}");
  if (latest) return fill("Version {latest}") + date;
  if (recorded) return std::string(t("Installed"));
  if (status == AppStatus::ComingSoon) return std::string(t("No release published yet"));
  return " ";
}

std::string version_caption(const Version& version) { return "v" + to_string(version); }

std::optional<std::string> release_version_caption(const app::ReleaseState& release) {
  const auto* r = release.release();
  if (r == nullptr) return std::nullopt;
  return r->version ? version_caption(*r->version) : r->tag;
}

std::string header_version_text(const AppEntry& entry, AppStatus status) {
  const std::optional<Version> inst = entry.installed ? entry.installed->version : std::nullopt;
  // An update needs both versions for the arrow form, such as "1.2.0 → 1.3.0", which has no "v".
  // If the latest one is missing, the code falls through to the installed version alone, as
  // "v1.2.0".
  if (status == AppStatus::UpdateAvailable && inst) {
    if (const auto latest = app::release_version_text(entry.release)) return to_string(*inst) + " \u2192 " + *latest;
  }
  if (inst) return version_caption(*inst);
  return release_version_caption(entry.release).value_or("");
}

// `descending` matters only for names; the other two keys have one label for both directions.
std::string sort_order_label(storage::SortKey key, bool descending) {
  if (key == storage::SortKey::Released) return std::string(t("Recently updated"));
  if (key == storage::SortKey::Frequent) return std::string(t("Frequently used"));
  return std::string(t(descending ? "Name (Z\u2013A)" : "Name (A\u2013Z)"));
}

std::optional<std::string> check_failure_text(const app::App& app, const AppEntry& entry) {
  std::optional<std::string> text;
  // A detection failure is mentioned only when the backend manages installations.
  if (app.backend_info.manages_installs && app.detection_failure) text = *app.detection_failure;
  if (const auto* failed = std::get_if<app::ReleaseState::Failed>(&entry.release.value)) {
    const std::string check = fill_placeholders(t("Couldn't check for updates: {f}"), {{"f", failed->message}});
    // When both checks failed, each reason gets its own line, with detection first.
    text = text ? *text + "\n" + check : check;
  }
  return text;
}

}  // namespace orvane::ui::pages

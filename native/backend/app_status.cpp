/*
 * Maps an optional installation and the knowledge of the latest release to one status, and a
 * release to its version text, with no state kept between calls.
 */
#include "native/backend/app_status.h"

namespace orvane::backend {

AppStatus app_status(const InstalledApp* installed, const ReleaseKnowledge& latest) {
  using K = ReleaseKnowledge::Kind;
  if (!installed) {
    switch (latest.kind) {
      case K::NotChecked: return AppStatus::Checking;
      case K::Failed: return AppStatus::NotAvailableHere;
      case K::NoRelease: return AppStatus::ComingSoon;
      case K::Known: return latest.installable ? AppStatus::Available : AppStatus::NotAvailableHere;
    }
    // Reached when kind holds none of the four enumerators, as each case above returns.
    return AppStatus::Checking;
  }
  if (latest.kind != K::Known || !latest.version || !installed->version) return AppStatus::Installed;
  // Installed 1.2.0 with latest 1.3.0 gives UpdateAvailable; equal versions give UpToDate.
  return precedes(*installed->version, *latest.version) ? AppStatus::UpdateAvailable : AppStatus::UpToDate;
}

std::string release_version_text(const release::Release& release) {
  if (release.version) return to_string(*release.version);
  return release.tag;
}

std::optional<std::string> release_version_text(const ReleaseLookup& lookup) {
  if (const auto* r = lookup.release()) return release_version_text(*r);
  return std::nullopt;
}

}  // namespace orvane::backend

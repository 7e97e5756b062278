#pragma once
// The status badge of an app and the display text of a release's version, computed from what
// the backend reports: the detected installation and the knowledge of the latest release.

#include <cstdint>
#include <optional>
#include <string>

#include "native/backend/events.h"
#include "native/backend/installed.h"
#include "native/core/semver.h"
#include "native/release/release.h"

namespace orvane::backend {

enum class AppStatus : std::uint8_t {
  Checking,
  Available,
  UpToDate,
  UpdateAvailable,
  Installed,
  NotAvailableHere,
  ComingSoon,
};

// What is known of an app's latest release.
struct ReleaseKnowledge {
  enum class Kind : std::uint8_t { NotChecked = 0, Failed = 1, NoRelease = 2, Known = 3 };
  Kind kind = Kind::NotChecked;
  bool installable = false;        // Known: the release has an asset this computer can install
  std::optional<Version> version;  // Known: the release's parsed version
};

// Without an installation: NotChecked -> Checking, Failed -> NotAvailableHere, NoRelease ->
// ComingSoon, Known -> Available or NotAvailableHere. With one: UpdateAvailable when both
// versions are known and the installed one has lower precedence, UpToDate when both are known
// otherwise, Installed in every other case.
AppStatus app_status(const InstalledApp* installed, const ReleaseKnowledge& latest);

// The release's parsed version in its dotted form, else its tag as published.
std::string release_version_text(const release::Release& release);
// The same for a lookup that found a release; none for no release or a failed lookup.
std::optional<std::string> release_version_text(const ReleaseLookup& lookup);

}  // namespace orvane::backend

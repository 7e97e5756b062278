#pragma once
// What the pages say about one app: the status and activity texts with their tones, the
// installed-version text, the one-line version label and the labels of the sort orders. All
// texts are translated when they are made.
#include <optional>
#include <string>

#include "native/core/semver.h"
#include "native/storage/settings.h"
#include "ui/app/app.h"
#include "ui/app/app_list.h"
#include "ui/theme/palette.h"

namespace orvane::ui::pages {

using app::AppEntry;
using app::AppStatus;

enum class StatusTone : std::uint8_t { Success, Warning, Accent, Muted, Faint };

struct StatusText {
  std::string text;
  StatusTone tone = StatusTone::Muted;
  friend bool operator==(const StatusText&, const StatusText&) = default;
};

gui::Color tone_color(const theme::Palette& p, StatusTone tone);

StatusText status_label(AppStatus status, bool can_install);
StatusText activity_label(const AppEntry& entry, AppStatus status, bool can_install);
// None without an installation; its version, else "Installed".
std::optional<std::string> installed_version_text(const AppEntry& entry);
// Never empty: a single space when there is nothing to say.
std::string version_label(const AppEntry& entry, AppStatus status);
// A version as a caption: "v" goes before a parsed version only; a release whose tag is no
// version shows the tag as published. None without a known release.
std::string version_caption(const Version& version);
std::optional<std::string> release_version_caption(const app::ReleaseState& release);
// The card header: installed → latest for an update, else the installed version's caption,
// else the latest release's; empty when no version is known.
std::string header_version_text(const AppEntry& entry, AppStatus status);
std::string sort_order_label(storage::SortKey key, bool descending);

// The hover text of a status: why the installed apps could not be read, then why the last
// update check failed; none when neither failed.
std::optional<std::string> check_failure_text(const app::App& app, const AppEntry& entry);

}  // namespace orvane::ui::pages

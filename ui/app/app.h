#pragma once
// The window's whole state: the settings, the backend handle, one entry per catalog app, the
// review and selection, the open modal, the toasts, the drawer and pictures, and what the
// tick and the frame remember of their last run. Main thread only; it holds no lock.
// Log target "belmuth_launcher_ui::app".

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "native/backend/backend.h"
#include "native/backend/commands.h"
#include "native/backend/events.h"
#include "native/backend/installed.h"
#include "native/backend/review.h"
#include "native/catalog/backend_settings.h"
#include "native/catalog/catalog.h"
#include "native/errors/request_error.h"
#include "native/core/vocabulary.h"
#include "native/feed/feed_notice.h"
#include "native/release/history_page.h"
#include "native/release/release.h"
#include "native/storage/settings.h"
#include "ui/app/frame_seams.h"
#include "ui/gui/context.h"
#include "ui/i18n/locale.h"
#include "ui/theme/cjk_font.h"
#include "ui/theme/theme.h"

namespace orvane::ui::app {

inline constexpr std::string_view kAppLogTarget = "belmuth_launcher_ui::app";
// The manager's own id in events and in the auto-update queue.
inline constexpr std::string_view kLauncherId = "belmuth-launcher";
inline constexpr std::string_view kDefaultCommunityLink = "https://discord.gg/belmuth0";
inline constexpr std::size_t kMaxToasts = 4;

using backend::AppActivity;
using storage::Settings;

// The latest release of an app (or of the manager) as the window knows it.
struct ReleaseState {
  struct NoRelease {
    friend bool operator==(const NoRelease&, const NoRelease&) = default;
  };
  struct Failed {
    std::string message;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  struct Unknown {
    friend bool operator==(const Unknown&, const Unknown&) = default;
  };
  std::variant<release::Release, NoRelease, Failed, Unknown> value = Unknown{};

  static ReleaseState from(const backend::ReleaseLookup& lookup);
  const release::Release* release() const { return std::get_if<release::Release>(&value); }
  bool no_release() const { return std::holds_alternative<NoRelease>(value); }
  bool failed() const { return std::holds_alternative<Failed>(value); }
  bool unknown() const { return std::holds_alternative<Unknown>(value); }
  friend bool operator==(const ReleaseState&, const ReleaseState&) = default;
};

// The parsed version's display form, else the tag; none without a release.
std::optional<std::string> release_version_text(const ReleaseState& state);

struct BackendInfo {
  std::string reveal_label;
  bool manages_installs = true;
  bool self_update = false;
  friend bool operator==(const BackendInfo&, const BackendInfo&) = default;
};

struct CheckInfo {
  std::optional<std::uint64_t> checked_at;
  bool fresh = false;
  backend::ReleaseOrigin origin = backend::ReleaseOrigin::Cache;
  friend bool operator==(const CheckInfo&, const CheckInfo&) = default;
};

struct AppEntry {
  std::optional<backend::KeptPartial> kept_download;
  std::optional<CheckInfo> check_info;
  ReleaseState release;
  AppActivity activity;
  std::optional<backend::InstalledApp> installed;
  const catalog::CatalogApp* app = nullptr;  // static catalog row
  bool installed_known = false;
  bool download_ready = false;
  std::optional<bool> release_origin;
};

// The review request the backend is preparing.
struct ReviewRequests {
  std::variant<std::vector<backend::ReleaseRequest>, std::vector<backend::MaintenanceRequest>> requests;
  std::uint64_t request_id = 0;
  friend bool operator==(const ReviewRequests&, const ReviewRequests&) = default;
};

struct PreparedReview {
  std::string token;
  std::vector<backend::TargetSummary> items;
  bool qualified = false;  // the backend may execute it as planned
  friend bool operator==(const PreparedReview&, const PreparedReview&) = default;
};

struct ExecutionState {
  struct Idle {
    friend bool operator==(const Idle&, const Idle&) = default;
  };
  struct Running {
    std::string token;
    std::uint64_t request_id = 0;
    std::set<std::string> apps;
    std::map<std::string, backend::OperationStage> progress;
    bool cancel_requested = false;
    friend bool operator==(const Running&, const Running&) = default;
  };
  struct Finished {
    std::vector<backend::QueueItemResult> results;
    friend bool operator==(const Finished&, const Finished&) = default;
  };
  struct Failed {
    std::string message;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  std::variant<Idle, Running, Finished, Failed> value = Idle{};

  bool running() const { return std::holds_alternative<Running>(value); }
  friend bool operator==(const ExecutionState&, const ExecutionState&) = default;
};

enum class BulkAction : std::uint8_t { Install, Repair, Uninstall };

struct ModalKind {
  struct Notes {
    std::string app;
    friend bool operator==(const Notes&, const Notes&) = default;
  };
  struct Uninstall {
    std::string app;
    friend bool operator==(const Uninstall&, const Uninstall&) = default;
  };
  struct Install {
    std::string app;
    std::string folder;
    friend bool operator==(const Install&, const Install&) = default;
  };
  struct InstallReview {
    friend bool operator==(const InstallReview&, const InstallReview&) = default;
  };
  struct Replace {
    std::string path;
    std::string app;
    friend bool operator==(const Replace&, const Replace&) = default;
  };
  struct Settings {
    friend bool operator==(const Settings&, const Settings&) = default;
  };
  struct LauncherUpdate {
    ReleaseState release;
    friend bool operator==(const LauncherUpdate&, const LauncherUpdate&) = default;
  };
  std::variant<Notes, Uninstall, Install, InstallReview, Replace, Settings, LauncherUpdate> value;

  // The modal's window id.
  std::string_view name() const;
  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  friend bool operator==(const ModalKind&, const ModalKind&) = default;
};

struct Toast {
  std::string text;
  double expires_at = 0;  // seconds of input time
  bool error = false;
  friend bool operator==(const Toast&, const Toast&) = default;
};

enum class HistoryLoad : std::uint8_t { NextPage, Reload };

struct PendingHistoryLoad {
  HistoryLoad kind = HistoryLoad::Reload;
  std::uint64_t request_id = 0;
  std::uint32_t requested_page = 0;
  friend bool operator==(const PendingHistoryLoad&, const PendingHistoryLoad&) = default;
};

struct HistoryState {
  release::VersionHistory history;
  std::optional<std::int64_t> checked_at;
  std::optional<std::uint64_t> selected_release;
  std::optional<release::VersionHistoryError> error;
  std::optional<PendingHistoryLoad> pending;
  std::uint32_t answered_page = 0;
  std::optional<HistoryLoad> failed_load;
  std::uint64_t last_request_id = 0;  // the last request sent for this app
  bool include_prereleases = false;   // the list's "Include pre-releases" box
  friend bool operator==(const HistoryState&, const HistoryState&) = default;
};

// A fetched screenshot: the bytes (shared, never changed), a failure text, or Loading while
// the drawer waits for it.
struct ScreenshotImage {
  enum class State : std::uint8_t { Loading, Ready, Failed };
  State state = State::Loading;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;  // Ready
  std::string failure;                                     // Failed
};

struct PairHash {
  std::size_t operator()(const std::pair<std::string, std::string>& key) const {
    return std::hash<std::string>{}(key.first) * 31 + std::hash<std::string>{}(key.second);
  }
};

struct App {
  Settings settings;
  std::optional<std::uint64_t> rate_limited_until;
  ReleaseState launcher_release = ReleaseState{ReleaseState::NoRelease{}};
  std::optional<ReviewRequests> preparing_review;
  ExecutionState execution;
  std::optional<PreparedReview> prepared_review;
  std::optional<errors::RequestError> review_error;
  std::set<std::string> selection;
  std::map<std::string, std::string> chosen_versions;
  std::set<std::string> allow_downgrade;
  std::uint64_t last_request_id = 0;
  BulkAction bulk_action = BulkAction::Install;
  AppActivity launcher_activity;
  std::optional<ModalKind> modal;
  std::vector<AppEntry> apps;
  std::vector<feed::FeedNotice> feed_announcements;
  std::vector<feed::FeedNotice> feed_alerts;
  std::string search;
  std::vector<Toast> toasts;
  std::optional<std::string> details_app;
  std::optional<std::string> drawer_app;
  std::optional<catalog::BackendSettings> synced_settings;
  BackendInfo backend_info;
  std::unique_ptr<backend::Backend> backend;
  std::unordered_map<std::pair<std::string, std::string>, ScreenshotImage, PairHash> screenshot_images;
  std::unordered_map<std::string, HistoryState> histories;
  std::string community_link{kDefaultCommunityLink};
  std::uint64_t screenshot_index = 0;
  std::uint64_t last_history_request_id = 0;
  double next_animation_poll = 0.0;
  const i18n::UiLocale* fonts_locale = nullptr;  // the CJK locale whose font is installed
  std::uint64_t last_refresh = 0;
  std::set<std::pair<std::string, std::string>> auto_update_queued;
  // Why the last installed-app detection could not read what is installed; none once a run has
  // reported the apps again. While set, nothing is offered that would change an installation.
  std::optional<std::string> detection_failure;
  float notes_zoom = 1.0f;
  Os host_os = Os::Windows;
  Arch host_arch = Arch::X64;
  bool checking = false;
  bool quit_requested = false;
  bool lightbox_open = false;
  bool initial_check_sent = false;
  bool reduce_motion = false;
  bool fonts_settled = false;
  bool was_focused = true;
  std::optional<bool> applied_reduce_motion;
  std::optional<theme::ThemeChoice> applied_theme;
  // Bodies drawn by the modules above this one; the program fills them in at start-up.
  FrameSeams seams;
  theme::CjkFontCache* cjk_fonts = nullptr;  // none: the process-wide search

  AppEntry* entry(std::string_view id);
  const AppEntry* entry(std::string_view id) const;
};

// The locale of a language setting: its row, or the process's system locale.
const i18n::UiLocale& settings_locale(const Settings& settings);

// Builds the state once, before the window runs. `cjk_fonts` finds the system CJK font (the
// process-wide cache when none is given).
App app_new(gui::Context& ctx, std::unique_ptr<backend::Backend> backend, Settings settings,
            theme::CjkFontCache* cjk_fonts = nullptr);

}  // namespace orvane::ui::app

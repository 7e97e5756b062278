#pragma once
// The tray icon and its menu: the texts, `build_tray`, the two event handlers (they only hand
// a TrayCommand on and wake the user interface), the tooltip and the quit watchdog. The shell
// tick (shell.h) is the one reader of the commands.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "native/core/wake.h"
#include "platform/tray.h"
#include "ui/i18n/locale.h"

namespace orvane::launcher {

inline constexpr std::string_view kTrayShow = "Show Orvane";
inline constexpr std::string_view kTrayCheck = "Check for Updates";
inline constexpr std::string_view kTrayHeading = "Original creative apps";
inline constexpr std::string_view kTrayGithub = "Belmuth on GitHub";
inline constexpr std::string_view kTrayDiscord = "Join the Belmuth Discord";
inline constexpr std::string_view kTrayQuit = "Quit Orvane";
inline constexpr std::string_view kTooltipIdle = "Orvane";
inline constexpr std::string_view kTooltipOne = "Orvane \u00b7 {n} update available";
inline constexpr std::string_view kTooltipOther = "Orvane \u00b7 {n} updates available";
inline constexpr std::string_view kWatchdogLine = "the window did not answer a quit from the tray: exiting";
inline constexpr std::chrono::seconds kQuitWatchdogDelay{2};

// "Visit " and the web site's host name; the web site's root page; the organisation page.
std::string visit_label();
std::string website_root_url();
std::string organisation_url();

struct TrayCommand {
  enum class Kind : std::uint8_t { Toggle, Show, CheckForUpdates, OpenUrl, Quit };
  Kind kind = Kind::Show;
  std::string link;  // OpenUrl
  friend bool operator==(const TrayCommand&, const TrayCommand&) = default;
};

// Unbounded, never blocks the sender; the shell tick drains it.
class TrayCommandChannel {
 public:
  void send(TrayCommand command);
  std::optional<TrayCommand> try_recv();

 private:
  std::mutex mutex_;
  std::deque<TrayCommand> queue_;
};

// What a window run turns the tick's answer into.
enum class WindowCommand : std::uint8_t { Toggle, Show, Quit };

struct TrayState {
  std::shared_ptr<TrayCommandChannel> receiver;
  std::unique_ptr<platform::TrayIcon> icon;  // holds the menu too
  std::string tooltip;
  std::string labels_locale;
  std::vector<std::pair<platform::TrayItemId, std::string>> tray_labels;  // the seven labelled items
};

// The nine menu entries in menu order, labels translated for `locale`.
std::vector<platform::TrayMenuEntry> tray_menu_entries(const ui::i18n::UiLocale& locale);
// The translation of a label in the locale's plain catalog, or the label itself.
std::string tray_label(const ui::i18n::UiLocale& locale, std::string_view english);
// "Orvane" for no update, else the locale's plural text for n.
std::string tray_tooltip(const ui::i18n::UiLocale& locale, std::size_t updates);

// The parts of the process the handlers reach; tests give their own.
struct TrayHandlerServices {
  // Starts the discord probe (a no-op after the first call) and answers whether it found a
  // handler so far.
  std::function<void()> start_discord_probe;
  std::function<bool()> discord_handler_found;
  // Starts a thread running the body; false when it can't.
  std::function<bool(std::function<void()>)> start_thread;
  // The watchdog's sleep and its end of the process.
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<void()> exit_process;
};
TrayHandlerServices process_tray_handler_services();

// The identifiers the menu handler tells apart, and where they lead.
struct TrayMenuTargets {
  platform::TrayItemId show = 0, check = 0, website = 0, organisation = 0, community = 0, quit = 0;
};

// `tray` is the service the icon came from, which lives as long as the process.
void handle_tray_menu_event(platform::TrayItemId item, const TrayMenuTargets& targets, TrayCommandChannel& sender,
                            const std::shared_ptr<orvane::UiWaker>& waker, const TrayHandlerServices& services,
                            platform::TrayService& tray);
void handle_tray_icon_event(const platform::TrayIconEvent& event, TrayCommandChannel& sender, orvane::UiWaker& waker);

// Sleeps, then read-and-clears the quit flag; a flag still set ends the process with 0 after
// the warning and after taking the tray's icon out of the notification area (waiting on
// nothing of the process, whose main thread may be the one that is stuck).
void quit_watchdog(const std::shared_ptr<orvane::UiWaker>& waker, const TrayHandlerServices& services,
                   platform::TrayService& tray);

// Makes the icon with its menu and installs the handlers; the failure's text otherwise.
tl::expected<TrayState, std::string> build_tray(platform::TrayService& service,
                                                const std::shared_ptr<orvane::UiWaker>& waker,
                                                const ui::i18n::UiLocale& locale, TrayHandlerServices services);

// The embedded pictures: the tray icon (64 x 64) and the window icon (256 x 256), as PNG.
std::string_view tray_icon_png();
std::string_view window_icon_png();

}  // namespace orvane::launcher

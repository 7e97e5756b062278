/*
 * Builds the notification-area icon with its menu and turns clicks on them into queued commands
 * for the user interface. build_tray creates the icon, gives the item ids their meaning by menu
 * position and installs two handlers that share one TrayCommandChannel with the returned state. A
 * handler queues its command first and wakes the user interface second, so the woken reader finds
 * it waiting. A quit also raises the waker's quit flag and starts a watchdog thread, which ends
 * the process if the flag is still up after the delay.
 */
#include "apps/belmuth-launcher/tray.h"

#include <thread>

#include "apps/belmuth-launcher/desktop_host.h"
#include "apps/belmuth-launcher/logging.h"
#include "apps/belmuth-launcher/probes.h"
#include "native/core/log.h"
#include "platform/process.h"
#include "ui/app/maker_links.h"
#include "ui/gui/embedded.h"
#include "ui/gui/image.h"
#include "ui/i18n/lookup.h"

namespace orvane::launcher {

// The pictures are compiled in by orvane_embed (apps/belmuth-launcher/CMakeLists.txt).
ORVANE_EMBEDDED(orvane_tray_icon_png)
ORVANE_EMBEDDED(orvane_window_icon_png)

std::string_view tray_icon_png() {
  // The length is the distance between the two embedded symbols, because PNG data holds zero bytes
  // and can't be measured as a C string. The view points into the program image, so nothing has to
  // keep it alive.
  return {reinterpret_cast<const char*>(orvane_tray_icon_png),
          static_cast<std::size_t>(orvane_tray_icon_png_end - orvane_tray_icon_png)};
}
std::string_view window_icon_png() {
  return {reinterpret_cast<const char*>(orvane_window_icon_png),
          static_cast<std::size_t>(orvane_window_icon_png_end - orvane_window_icon_png)};
}

namespace {

std::string_view website_host() {
  std::string_view url = ui::app::kWebsiteUrl;
  if (const auto scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  return url.substr(0, url.find('/'));
}

}  // namespace

std::string visit_label() { return "Visit " + std::string(website_host()); }
std::string website_root_url() { return "https://" + std::string(website_host()) + "/"; }
std::string organisation_url() { return std::string(ui::app::kGithubUrl); }

void TrayCommandChannel::send(TrayCommand command) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(command));
}

// Returns at once when the queue is empty, so a reader can loop until none comes back. Commands
// come out in the order they were sent.
std::optional<TrayCommand> TrayCommandChannel::try_recv() {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return std::nullopt;
  auto command = std::move(queue_.front());
  queue_.pop_front();
  return command;
}

std::string tray_label(const ui::i18n::UiLocale& locale, std::string_view english) {
  if (auto found = ui::i18n::lookup_plain(locale, english)) return std::string(*found);
  return std::string(english);
}

std::vector<platform::TrayMenuEntry> tray_menu_entries(const ui::i18n::UiLocale& locale) {
  const auto item = [&](std::string_view english, bool enabled = true) {
    return platform::TrayMenuEntry{false, tray_label(locale, english), enabled};
  };
  // build_tray picks ids by position in this list: the separators are 2 and 7, the disabled
  // heading is 3 and quit is 8. Moving an entry without changing the indexes there would make a
  // click run another entry's command.
  const platform::TrayMenuEntry separator{true, {}, false};
  return {item(kTrayShow), item(kTrayCheck), separator,           item(kTrayHeading, false), item(visit_label()),
          item(kTrayGithub), item(kTrayDiscord), separator, item(kTrayQuit)};
}

std::string tray_tooltip(const ui::i18n::UiLocale& locale, std::size_t updates) {
  if (updates == 0) return std::string(kTooltipIdle);
  return ui::i18n::tr_plural(locale, updates, kTooltipOne, kTooltipOther);
}

TrayHandlerServices process_tray_handler_services() {
  TrayHandlerServices s;
  s.start_discord_probe = [] { discord_probe().start([] { return std::optional<platform::Machine>{}; }); };
  s.discord_handler_found = [] { return discord_probe().handler_found(); };
  s.start_thread = [](std::function<void()> body) {
    // std::thread throws when the system can't start a thread; the catch turns that into false.
    // The thread is detached, so nobody joins it and the body must own, or be outlived by,
    // whatever it uses.
    try {
      std::thread(std::move(body)).detach();
      return true;
    } catch (...) {
      return false;
    }
  };
  s.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  s.exit_process = [] { platform::end_process_now(0); };
  return s;
}

void handle_tray_menu_event(platform::TrayItemId item, const TrayMenuTargets& targets, TrayCommandChannel& sender,
                            const std::shared_ptr<orvane::UiWaker>& waker, const TrayHandlerServices& services,
                            platform::TrayService& tray) {
  TrayCommand command;
  if (item == targets.show) {
    command.kind = TrayCommand::Kind::Show;
  } else if (item == targets.check) {
    command.kind = TrayCommand::Kind::CheckForUpdates;
  } else if (item == targets.quit) {
    // Raised before the watchdog starts, since a watchdog that finds the flag down takes the quit
    // as answered and does nothing.
    waker->quit_flag.store(true);
    // Without a watchdog thread the quit is still sent; only the 2-second guarantee is lost.
    if (!services.start_thread([waker, services, &tray] { quit_watchdog(waker, services, tray); })) {
      log::warn(kLauncherTarget, "couldn't start the quit watchdog");
    }
    command.kind = TrayCommand::Kind::Quit;
  } else if (item == targets.community) {
    // The answer is read right after the start without waiting for the probe, so an early click
    // may still get the web link.
    if (services.start_discord_probe) services.start_discord_probe();
    const bool app_link = services.discord_handler_found && services.discord_handler_found();
    command = {TrayCommand::Kind::OpenUrl, std::string(app_link ? kCommunityAppLink : kCommunityWebLink)};
  } else if (item == targets.website) {
    command = {TrayCommand::Kind::OpenUrl, website_root_url()};
  } else if (item == targets.organisation) {
    command = {TrayCommand::Kind::OpenUrl, organisation_url()};
  } else {
    // An id without a command, such as the heading's, neither queues anything nor wakes the user
    // interface.
    return;
  }
  sender.send(std::move(command));
  waker->wake_ui();
}

void handle_tray_icon_event(const platform::TrayIconEvent& event, TrayCommandChannel& sender, orvane::UiWaker& waker) {
  // Reacting to the release alone gives one Toggle for a press and release; acting on both would
  // show and hide the window again.
  if (event.kind != platform::TrayIconEvent::Kind::Click || event.button != platform::TrayMouseButton::Left ||
      event.state != platform::TrayButtonState::Up) {
    return;
  }
  sender.send({TrayCommand::Kind::Toggle, {}});
  waker.wake_ui();
}

void quit_watchdog(const std::shared_ptr<orvane::UiWaker>& waker, const TrayHandlerServices& services,
                   platform::TrayService& tray) {
  services.sleep(std::chrono::duration_cast<std::chrono::milliseconds>(kQuitWatchdogDelay));
  // Reads and clears in one atomic step. A flag already down means the quit was taken up in time,
  // and the thread ends quietly.
  if (!waker->quit_flag.exchange(false)) return;
  log::warn(kLauncherTarget, "{}", kWatchdogLine);
  // The process ends without its destructors, so the icon would stay in the notification area
  // until the pointer passes over it.
  tray.remove_icons_now();
  services.exit_process();
}

tl::expected<TrayState, std::string> build_tray(platform::TrayService& service,
                                                const std::shared_ptr<orvane::UiWaker>& waker,
                                                const ui::i18n::UiLocale& locale, TrayHandlerServices services) {
  platform::TrayIconSpec spec;
  spec.tooltip = std::string(kTooltipIdle);
  spec.menu = tray_menu_entries(locale);
  const auto png = tray_icon_png();
  auto picture = ui::gui::decode_image({reinterpret_cast<const std::uint8_t*>(png.data()), png.size()}, 0);
  if (!picture || picture->width != 64 || picture->height != 64) {
    return tl::make_unexpected(std::string("the tray icon picture can't be decoded"));
  }
  spec.picture = {picture->width, picture->height, std::move(picture->rgba)};
  auto icon = service.create_icon(spec);
  if (!icon) return tl::make_unexpected(std::move(icon.error()));
  const auto ids = (*icon)->item_ids();
  // One id per entry, separators included. Checking the count before the handlers are installed
  // keeps the fixed indexes below in range.
  if (ids.size() != 9) return tl::make_unexpected(std::string("the tray menu is incomplete"));

  TrayState state;
  state.receiver = std::make_shared<TrayCommandChannel>();
  const TrayMenuTargets targets{ids[0], ids[1], ids[4], ids[5], ids[6], ids[8]};
  // The handler shares ownership of the channel and the waker but holds the service by reference,
  // as does the watchdog thread it may start, so the service must outlive both.
  service.set_menu_handler([sender = state.receiver, targets, waker, services, &service](platform::TrayItemId item) {
    handle_tray_menu_event(item, targets, *sender, waker, services, service);
  });
  service.set_icon_handler([sender = state.receiver, waker](const platform::TrayIconEvent& event) {
    handle_tray_icon_event(event, *sender, *waker);
  });
  state.icon = std::move(*icon);
  // The English labels are what the tick translates from.
  const std::string english[] = {std::string(kTrayShow),   std::string(kTrayCheck),  std::string(kTrayHeading),
                                 visit_label(),            std::string(kTrayGithub), std::string(kTrayDiscord),
                                 std::string(kTrayQuit)};
  // Menu positions of the texts above, in the same order; the separators 2 and 7 are left out. For
  // example, english[3], the visit label, pairs with ids[4].
  const std::size_t positions[] = {0, 1, 3, 4, 5, 6, 8};
  for (std::size_t i = 0; i < 7; ++i) state.tray_labels.emplace_back(ids[positions[i]], english[i]);
  return state;
}

}  // namespace orvane::launcher

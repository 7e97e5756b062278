// Compiled alone (not in the library's unity batch): SDL's header brings in the system's own
// headers and their macros.
#include "ui/gui/native_window.h"

#include <SDL2/SDL.h>
#if defined(SDL_VIDEO_DRIVER_WINDOWS)
#include <SDL2/SDL_syswm.h>
#endif

#include <atomic>
#include <cstring>

#include "platform/app_theme.h"

namespace orvane::ui::gui {

std::uintptr_t native_window_handle(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_WINDOWS)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window && SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_WINDOWS)
    return reinterpret_cast<std::uintptr_t>(info.info.win.window);
#else
  (void)window;
#endif
  return 0;
}

namespace {

std::atomic<std::uint64_t> theme_notices{0};

#if defined(SDL_VIDEO_DRIVER_WINDOWS)
std::uint32_t notice_wake_type = 0;

// Called as each event is pushed, on the pushing thread: for a system event that is the window
// procedure, inside the message's delivery.
int SDLCALL notice_filter(void*, SDL_Event* event) {
  if (event->type != SDL_SYSWMEVENT) return 1;
  const SDL_SysWMmsg* m = event->syswm.msg;
  if (m == nullptr || m->subsystem != SDL_SYSWM_WINDOWS ||
      !platform::is_app_theme_notice(m->msg.win.msg, static_cast<std::uintptr_t>(m->msg.win.wParam),
                                     static_cast<std::intptr_t>(m->msg.win.lParam))) {
    return 0;
  }
  theme_notices.fetch_add(1);
  // The queued copy carries no pointer into the finished message.
  SDL_zerop(event);
  event->type = notice_wake_type;
  return 1;
}
#endif

}  // namespace

void watch_app_theme_notices(std::uint32_t wake_type) {
#if defined(SDL_VIDEO_DRIVER_WINDOWS)
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::strcmp(driver, "windows") != 0) return;
  notice_wake_type = wake_type;
  SDL_SetEventFilter(notice_filter, nullptr);
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
#else
  (void)wake_type;
#endif
}

std::uint64_t app_theme_notices() { return theme_notices.load(); }

namespace detail {

void* native_window_of(SDL_Window* window) { return reinterpret_cast<void*>(native_window_handle(window)); }

}  // namespace detail

}  // namespace orvane::ui::gui

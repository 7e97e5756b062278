// Compiled alone (not in the library's unity batch): SDL's header brings in the system's own
// headers and their macros.
#include "ui/gui/native_window.h"

#include <SDL2/SDL.h>
#if defined(SDL_VIDEO_DRIVER_WINDOWS)
#include <SDL2/SDL_syswm.h>
#endif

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

namespace detail {

void* native_window_of(SDL_Window* window) { return reinterpret_cast<void*>(native_window_handle(window)); }

}  // namespace detail

}  // namespace orvane::ui::gui

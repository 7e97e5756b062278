// The window system's handle of an SDL window, for the platform layer's dialogs to take as
// their owner. Kept out of the unity batch: SDL's system header brings in the Windows headers.
#include <SDL2/SDL.h>
#ifdef _WIN32
#include <SDL2/SDL_syswm.h>
#endif

namespace orvane::ui::gui::detail {

void* native_window_of(SDL_Window* window) {
#ifdef _WIN32
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window && SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_WINDOWS) {
    return info.info.win.window;
  }
#else
  (void)window;
#endif
  return nullptr;
}

}  // namespace orvane::ui::gui::detail

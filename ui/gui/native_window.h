#pragma once
// The system's own handle of an SDL window (an HWND on Windows; 0 elsewhere), for the
// platform's questions about the window.

#include <cstdint>

struct SDL_Window;

namespace orvane::ui::gui {

std::uintptr_t native_window_handle(SDL_Window* window);

}  // namespace orvane::ui::gui

#pragma once
// The system's own handle of an SDL window (an HWND on Windows; 0 elsewhere), for the
// platform's questions about the window and for its dialogs to take as their owner.

#include <cstdint>

struct SDL_Window;

namespace orvane::ui::gui {

std::uintptr_t native_window_handle(SDL_Window* window);

namespace detail {

// The same handle as a pointer, as the platform's dialogs take their owner (nullptr elsewhere).
void* native_window_of(SDL_Window* window);

}  // namespace detail

}  // namespace orvane::ui::gui

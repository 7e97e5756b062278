#pragma once
// The system's own handle of an SDL window (an HWND on Windows; 0 elsewhere), for the
// platform's questions about the window and for its dialogs to take as their owner.

#include <cstdint>

struct SDL_Window;

namespace orvane::ui::gui {

std::uintptr_t native_window_handle(SDL_Window* window);

// Windows tells every top-level window that the app mode changed with a sent message, which
// SDL's window procedure hands on as a system event; its text lives only while the message is
// delivered. Once called (with SDL's video running), such a notice becomes an event of type
// `wake_type`, so the loop wakes, and adds one to the count; every other system event is
// dropped, so no other message starts a frame. Nothing elsewhere, where the system sends none.
void watch_app_theme_notices(std::uint32_t wake_type);
std::uint64_t app_theme_notices();

namespace detail {

// The same handle as a pointer, as the platform's dialogs take their owner (nullptr elsewhere).
void* native_window_of(SDL_Window* window);

}  // namespace detail

}  // namespace orvane::ui::gui

#pragma once
// What the Windows tray (tray_windows.cpp) shares with the notification service beside it
// (desktop_windows.cpp) and with its tests: the windows the shell talks to, the balloon, and
// how a text is cut to a field of NOTIFYICONDATAW. Only platform/*_windows.cpp and the
// Windows tests include this.

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "native/core/expected.h"
#include "platform/tray.h"

namespace orvane::platform::tray_windows {

// Every icon has a hidden top-level window of its own (the shell's TaskbarCreated broadcast
// reaches top-level windows only), and is icon kIconId of that window. The program's icons
// have the first class; the short-lived icon that carries a notification when the program
// has none has the second.
inline constexpr wchar_t kIconWindowClass[] = L"Orvane tray icon";
inline constexpr wchar_t kNotificationWindowClass[] = L"Orvane notification icon";
inline constexpr unsigned kIconId = 1;
// The callback message of every icon (WM_APP + 1), in NOTIFYICON_VERSION_4's packing: the
// anchor's screen position in wParam, the event in the low word of lParam and the icon's id
// in its high word.
inline constexpr unsigned kCallbackMessage = 0x8000 + 1;

// The fields' sizes in UTF-16 units, with their terminating NUL.
inline constexpr std::size_t kTipUnits = 128;
inline constexpr std::size_t kInfoTitleUnits = 64;
inline constexpr std::size_t kInfoUnits = 256;

// The longest start of `text` that fits a field of `units` UTF-16 units with its NUL; a cut
// never separates the two halves of a surrogate pair.
std::wstring fit_field(std::wstring_view text, std::size_t units);

// An icon of width x height made from the picture (each pixel the alpha-weighted mean of the
// area it covers): a 32-bit DIB with straight alpha, and a mask that is transparent where the
// alpha is 0 for whoever draws without alpha. Null for an empty size or a picture whose pixels
// do not match its size; the caller destroys it.
HICON icon_from_picture(const TrayIconPicture& picture, int width, int height);

// Shows a balloon notification (title, text) through the program's newest tray icon, or,
// when it has none, through a short-lived icon of its own with the program's icon and
// `sender` as its tooltip, which goes when the balloon has gone (or after a limit). The error
// is a sentence for the log.
tl::expected<void, std::string> show_balloon(const std::string& title, const std::string& text,
                                             const std::string& sender);

}  // namespace orvane::platform::tray_windows

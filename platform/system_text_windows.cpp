/*
 * Asks Windows for the user's UI languages as one block of names and splits it into UTF-8 strings.
 */
#include "platform/system_text.h"

#include <windows.h>

#include <vector>

#include "platform/win32_windows.h"

namespace orvane::platform {

std::vector<std::string> preferred_ui_languages(const Machine&) {
  ULONG count = 0, length = 0;
  // With no buffer the call only reports the needed length in wide characters, terminators
  // included.
  if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &length) || length == 0) return {};
  std::vector<wchar_t> buffer(length);
  if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buffer.data(), &length)) return {};
  std::vector<std::string> tags;
  std::size_t start = 0;
  for (std::size_t i = 0; i < buffer.size(); ++i) {
    // Each name ends in a null and one more null ends the list; that last one gives an empty
    // piece, which the test below skips.
    if (buffer[i] != L'\0') continue;
    if (i > start) {
      const std::wstring_view piece(buffer.data() + start, i - start);
      // Pieces that are not valid UTF-16 (an unpaired surrogate) are skipped.
      if (auto tag = win32_text::to_utf8(piece)) tags.push_back(std::move(*tag));
    }
    start = i + 1;
  }
  return tags;
}

}  // namespace orvane::platform

#pragma once
// Finding a Chinese or Japanese font among the fonts that come with Windows (its fonts
// folder), once per language per process, and keeping it in memory.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/machine.h"

namespace orvane::ui::theme {

enum class CjkScript { Chinese, Japanese, Other };

// A language whose CJK font is wanted (none for the others).
struct FontLanguage {
  std::string code;
  CjkScript script = CjkScript::Other;
};

struct CjkFont {
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;  // the whole file, shared with the atlas
  int face_index = 0;
  std::string face_name;
  std::string path;  // as shown in messages
  std::vector<std::pair<std::string, float>> variations{{"wght", 400.0f}};
  float scale = 1.0f;
  float y_offset = 0;  // times the font size: how far the glyphs move down
};

// Where the fonts are: the fonts folder as a Windows path, and the machine whose files are
// read (none: nothing is found).
struct CjkSearchPlaces {
  std::string fonts_folder = "C:\\Windows\\Fonts";
  std::optional<platform::Machine> machine;
};

// The places of a machine of the platform layer: its fonts known folder (FOLDERID_Fonts on
// the running Windows, C:\Windows\Fonts on a test machine); a machine without that folder
// gives no places.
CjkSearchPlaces cjk_search_places(const platform::Machine& machine);

class CjkFontCache {
 public:
  explicit CjkFontCache(CjkSearchPlaces places);
  // The font for a language, searched on the first call per code and cached (none included).
  std::shared_ptr<const CjkFont> find(std::string_view code, CjkScript script);
  void set_places(CjkSearchPlaces places);

 private:
  std::shared_ptr<const CjkFont> search(CjkScript script);
  std::mutex mutex_;
  CjkSearchPlaces places_;
  std::map<std::string, std::shared_ptr<const CjkFont>, std::less<>> cache_;
};

// The process-wide cache. Its places start empty (nothing found) until the shell sets them.
CjkFontCache& process_cjk_fonts();
// The font for a language from `cache` (the process-wide one when none is given): what the
// fonts install, and whether a Chinese or Japanese choice can be shown at all.
std::shared_ptr<const CjkFont> find_cjk_font(const FontLanguage& language, CjkFontCache* cache = nullptr);

inline constexpr std::size_t kMaxCjkFontBytes = 104'857'600;
inline constexpr int kMaxCollectionFaces = 64;

}  // namespace orvane::ui::theme

/*
 * Finds an installed font for Chinese or Japanese text and keeps the answer for each language
 * code. A lookup goes through the cache first; on a miss it tries a fixed list of files, reads one
 * whole into memory and picks a face inside it. The font returned is shared and read-only, and
 * carries an offset that fits it to the embedded Inter font. One mutex guards both the search
 * places and the cache.
 */
#include "ui/theme/cjk_font.h"

#include "native/core/ascii_case.h"
#include "native/core/log.h"
#include "platform/files.h"
#include "ui/theme/fonts.h"
#include "ui/theme/sfnt.h"

namespace orvane::ui::theme {
namespace {

constexpr const char* kTarget = "belmuth_launcher_ui::cjk_font";

struct Candidate {
  const char* file;
  const char* face;
};
// Order is preference: the search stops at the first file that can be read and holds the named
// face.
constexpr Candidate kChinese[] = {{"msyh.ttc", "Microsoft YaHei"}, {"simsun.ttc", "SimSun"}};
constexpr Candidate kJapanese[] = {{"YuGothR.ttc", "Yu Gothic"}, {"meiryo.ttc", "Meiryo"}, {"msgothic.ttc", "MS Gothic"}};

bool any_equal(const std::vector<std::string>& names, std::string_view want) {
  for (const auto& n : names)
    if (equals_ignoring_ascii_case(n, want)) return true;
  return false;
}

// Fills `into` (sized by the caller) from the file, never through a link; the reason when
// it cannot.
tl::expected<void, std::string> read_whole(const platform::Machine& machine, const std::string& path,
                                           std::vector<std::uint8_t>& into) {
  platform::OpenOptions options;
  options.follow_links = false;
  auto file = platform::open_path(machine, path, options);
  if (!file) return tl::make_unexpected(file.error().message);
  // One read may return fewer bytes than asked for, so `done` moves along until the buffer is
  // full.
  std::size_t done = 0;
  while (done < into.size()) {
    auto got = file->read(std::span<std::uint8_t>(into.data() + done, into.size() - done));
    if (!got) return tl::make_unexpected(got.error().message);
    // Zero bytes before the buffer is full means the file is shorter than its measured size;
    // without this exit the loop would never end.
    if (*got == 0) return tl::make_unexpected(std::string("the file could not be read"));
    done += *got;
  }
  return {};
}

std::string join_path(const std::string& folder, std::string_view name) {
  std::string out = folder;
  // A separator is added only where the folder lacks one, and an empty folder leaves the bare file
  // name.
  if (!out.empty() && out.back() != '\\' && out.back() != '/') out += '\\';
  out += name;
  return out;
}

}  // namespace

CjkFontCache::CjkFontCache(CjkSearchPlaces places) : places_(std::move(places)) {}

void CjkFontCache::set_places(CjkSearchPlaces places) {
  std::lock_guard lock(mutex_);
  places_ = std::move(places);
}

std::shared_ptr<const CjkFont> CjkFontCache::find(std::string_view code, CjkScript script) {
  if (script == CjkScript::Other) return nullptr;
  // The lock is held for the whole search, so two callers for one language search once.
  std::lock_guard lock(mutex_);
  // A null result is stored like any other, so a language without a font does not search the disk
  // again on every call.
  if (auto it = cache_.find(code); it != cache_.end()) return it->second;
  auto found = search(script);
  cache_.emplace(std::string(code), found);
  return found;
}

// Reads `places_` without locking; `find` calls it with `mutex_` already held. A file that is
// missing, too large, unreadable or without the right face only moves the search on to the next
// candidate.
std::shared_ptr<const CjkFont> CjkFontCache::search(CjkScript script) {
  const bool chinese = script == CjkScript::Chinese;
  const char* script_name = chinese ? "Chinese" : "Japanese";
  std::span<const Candidate> candidates = chinese ? std::span<const Candidate>(kChinese) : std::span<const Candidate>(kJapanese);
  for (const auto& c : candidates) {
    const std::string path = join_path(places_.fonts_folder, c.file);
    if (!places_.machine) continue;
    // Metadata without following a link; the open below refuses a link swapped in meanwhile.
    const auto info = platform::stat_path(*places_.machine, path, false);
    if (!info || info->kind != platform::FileKind::File) continue;
    const auto size = info->size;
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (size > kMaxCjkFontBytes) {
      log::warn(kTarget, "{} is too large to load as a font ({} bytes)", path, size);
      continue;
    }
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(size));
    if (auto read = read_whole(*places_.machine, path, *bytes); !read) {
      log::warn(kTarget, "couldn't read {}: {}", path, read.error());
      continue;
    }
    int chosen = -1;
    for (int index = 0; index < kMaxCollectionFaces; ++index) {
      const auto face = SfntFace::open(*bytes, index);
      if (!face) break;
      // The names under ids 16 and 1 are pooled as families, and those under 17 and 2 as styles
      // further down, so a match under either id is enough.
      auto families = face->names(16);
      for (auto& n : face->names(1)) families.push_back(std::move(n));
      if (!any_equal(families, c.face)) continue;
      auto styles = face->names(17);
      for (auto& n : face->names(2)) styles.push_back(std::move(n));
      if (any_equal(styles, "Regular")) {
        chosen = index;
        break;
      }
      // Remembers the first face of the right family in case none is "Regular". If faces 0 and 2
      // match and only 2 is "Regular", 0 is noted first and 2 replaces it.
      if (chosen < 0) chosen = index;
    }
    if (chosen < 0) {
      log::debug(kTarget, "no {} face in {}", c.face, path);
      continue;
    }
    log::info(kTarget, "{} text uses {} from {} (face {})", script_name, c.face, path, chosen);
    auto font = std::make_shared<CjkFont>();
    font->face_index = chosen;
    font->face_name = c.face;
    font->path = path;
    const VerticalMetrics inter = font_vertical_metrics(embedded_font(EmbeddedFont::Inter), 0);
    const VerticalMetrics own = font_vertical_metrics(*bytes, chosen);
    // The difference in ascent plus half the difference in line height. With an ascent of 1.0 and
    // line height of 1.25 for Inter, against 0.9 and 1.5 here, the result is 0.1 + 0.5 × 0.25 =
    // 0.225.
    font->y_offset = (inter.ascent - own.ascent) + 0.5f * (own.line_height - inter.line_height);
    // Moved last, because the metrics above still read through `bytes`, which is null after this
    // line.
    font->bytes = std::move(bytes);
    return font;
  }
  log::warn(kTarget, "no {} font found on this system (looked for {})", script_name,
            chinese ? "PingFang SC, Hiragino Sans GB, Heiti SC, Microsoft YaHei, SimSun, Noto Sans CJK SC and WenQuanYi"
                    : "Hiragino Sans, Yu Gothic, Meiryo, MS Gothic, Noto Sans CJK JP, Noto Sans JP, IPAGothic and TakaoGothic");
  return nullptr;
}

CjkFontCache& process_cjk_fonts() {
  // Created on first use, and C++ makes that initialisation happen once even with several threads.
  // Its search places are the defaults until `set_places` replaces them.
  static CjkFontCache cache{CjkSearchPlaces{}};
  return cache;
}

// A null `cache` selects the process-wide one; passing another keeps its search places and results
// separate.
std::shared_ptr<const CjkFont> find_cjk_font(const FontLanguage& language, CjkFontCache* cache) {
  return (cache != nullptr ? *cache : process_cjk_fonts()).find(language.code, language.script);
}

}  // namespace orvane::ui::theme

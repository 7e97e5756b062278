#pragma once
// Font faces, named families with their fallback order, and the glyph atlas built from them.
//
// Dear ImGui rasterizes fonts into one atlas at fixed pixel sizes. The atlas here holds only
// what was asked for: each (family, size) met in a layout and each character met in a text.
// A frame that meets something new draws it with the nearest size (or the fallback glyph) and
// asks for a repaint; the atlas is rebuilt before the next frame starts.
//
// Sizes are em sizes in points (as in CSS): a 14-point Inter has a 14-point em; its row is
// ascent - descent + line gap of the first face of the family. Glyphs are rasterized at the
// window's pixels per point (a 14-point em is 21 pixels at 150 %), so text is drawn with one
// texel to a pixel instead of a magnified texture; every measure the atlas gives is in points.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/gui/style.h"

struct ImFont;
struct ImFontAtlas;
struct ImFontGlyph;

namespace orvane::ui::gui {

struct FontData {
  std::span<const std::uint8_t> bytes;  // TrueType or TrueType collection; used in place
  std::shared_ptr<const void> owner;    // keeps `bytes` alive when they are not static
  int face_index = 0;
  // Fixed variation settings. The atlas rasterizes static faces, so these name the instance
  // the bytes already are (pinned when the fonts were prepared).
  std::vector<std::pair<std::string, float>> variations;
  float scale = 1.0f;
  float y_offset_factor = 0.0f;  // glyphs are moved down by this times the font size
  bool builtin_default = false;  // Dear ImGui's own default face (no bytes)
  // Text in the scripts this face is used for (Thai) is shaped with HarfBuzz, so marks sit
  // where the face's positioning tables put them.
  bool shaped = false;
};

struct FontDefinitions {
  std::map<std::string, FontData> faces;
  std::map<std::string, std::vector<std::string>> families;  // first face first

  // The toolkit's own defaults: Dear ImGui's default face heads both built-in families,
  // followed by DejaVu Sans for symbols the other faces lack (when the build has it).
  static FontDefinitions toolkit_defaults();
  static constexpr const char* default_face = "ProggyClean";
  static constexpr const char* symbols_face = "DejaVuSans";
};

// The embedded DejaVu Sans (Debian's fonts-dejavu-core); empty when the build had none.
std::span<const std::uint8_t> symbols_face_bytes();

// One shaped glyph of a complex-script run, in font units.
struct ShapedGlyph {
  std::uint32_t glyph_id = 0;
  std::uint32_t cluster = 0;  // byte offset of its cluster in the run
  float x_advance = 0, x_offset = 0, y_offset = 0;
};

// A font of the atlas for one family at one size.
struct ResolvedFont {
  const ImFont* font = nullptr;
  float scale = 1.0f;       // points per texel: requested size / rasterized size in pixels
  float row_height = 0;     // points
  float ascent = 0;         // points, from the top of the row to the baseline
  bool exact = false;       // rasterized at exactly the requested size
};

class FontAtlas {
 public:
  explicit FontAtlas(ImFontAtlas* atlas);
  ~FontAtlas();
  FontAtlas(const FontAtlas&) = delete;
  FontAtlas& operator=(const FontAtlas&) = delete;

  // Replaces the whole definition; used from the next frame.
  void set_definitions(FontDefinitions definitions);
  const FontDefinitions& definitions() const { return definitions_; }

  // Pixels per point the glyphs are rasterized for; a change rebuilds the atlas before the
  // next frame (until then the glyphs of the old scale are drawn at the new one).
  void set_pixels_per_point(float pixels_per_point);
  float pixels_per_point() const { return built_pixels_per_point_; }

  // The font for a family and size. An unknown family falls back to the proportional family.
  ResolvedFont resolve(const FontChoice& choice);
  // The glyph for a character (nullptr when it is not in the atlas yet; it is then requested
  // when some face of the family has it).
  const ImFontGlyph* glyph(const ResolvedFont& font, const FontChoice& choice, char32_t c);
  // The face that a shaped run of `c` uses in this family, or nullptr when none is shaped.
  const std::string* shaping_face(const FontChoice& choice, char32_t c);
  std::vector<ShapedGlyph> shape(const std::string& face, std::string_view utf8_run);
  float units_per_em(const std::string& face);
  // The atlas glyph of a shaped glyph id (nullptr until it is rasterized).
  const ImFontGlyph* shaped_glyph(const ResolvedFont& font, const std::string& face, std::uint32_t glyph_id);

  bool needs_rebuild() const { return dirty_; }
  // Rebuilds the atlas when something new was asked for; true when it changed. Call only
  // outside a frame.
  bool rebuild_if_needed();
  std::uint64_t generation() const { return generation_; }

 private:
  struct Face;
  struct Built;
  Face* face(const std::string& name);
  const std::vector<std::string>& family_faces(const std::string& family) const;
  bool covered(const std::string& family, char32_t c);

  ImFontAtlas* atlas_;
  FontDefinitions definitions_;
  std::map<std::string, std::unique_ptr<Face>> faces_;
  std::set<std::pair<std::string, float>> wanted_;
  std::map<std::pair<std::string, float>, Built> built_;
  std::set<char32_t> glyphs_;
  std::set<char32_t> uncovered_;
  std::map<std::string, std::set<std::uint32_t>> shaped_ids_;
  std::vector<std::vector<unsigned short>> ranges_;
  bool dirty_ = true;
  std::uint64_t generation_ = 0;
  float pixels_per_point_ = 1.0f;        // asked for
  float built_pixels_per_point_ = 1.0f;  // what the atlas holds
};

// Characters are reported in code points; UTF-8 that does not decode reads as U+FFFD.
std::vector<std::pair<char32_t, std::size_t>> decode_utf8(std::string_view text);

// The private-use code point a shaped glyph id is stored under in the atlas.
inline constexpr char32_t kShapedGlyphBase = 0xE000;

}  // namespace orvane::ui::gui

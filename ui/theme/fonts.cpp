/*
 * Assembles the set of fonts a context draws with, and reads vertical metrics straight from font
 * bytes. install_fonts looks up a CJK font if a language is given, font_definitions layers the
 * embedded faces and the fallbacks over the toolkit's defaults, and the result replaces the
 * context's definitions. font_vertical_metrics stands apart from that path: it works on any font
 * bytes through SfntFace and returns zeros when they can't be used.
 */
#include "ui/theme/fonts.h"

#include "ui/gui/text.h"
#include "ui/theme/sfnt.h"
#include "ui/theme/theme.h"

namespace orvane::ui::theme {

const std::vector<EmbeddedFace>& embedded_faces() {
  static const std::vector<EmbeddedFace> faces = {
      {"Inter", EmbeddedFont::Inter, {{"wght", 400}, {"opsz", 14}}, gui::family::proportional},
      {"Inter-Medium", EmbeddedFont::InterMedium, {{"wght", 500}, {"opsz", 14}}, families::medium},
      {"Inter-SemiBold", EmbeddedFont::InterSemiBold, {{"wght", 600}, {"opsz", 14}}, families::semibold},
      {"Archivo-Display", EmbeddedFont::ArchivoDisplay, {{"wght", 620}, {"wdth", 118}}, families::display},
      {"GeistMono", EmbeddedFont::GeistMono, {{"wght", 400}}, gui::family::monospace},
      {"GeistMono-Medium", EmbeddedFont::GeistMonoMedium, {{"wght", 500}}, families::mono},
      {"GeistMono-Bold", EmbeddedFont::GeistMonoBold, {{"wght", 700}}, families::mono_bold},
      {"NotoSansThai", EmbeddedFont::NotoSansThai, {}, ""},
  };
  return faces;
}

gui::FontDefinitions font_definitions(const std::shared_ptr<const CjkFont>& cjk) {
  gui::FontDefinitions defs = gui::FontDefinitions::toolkit_defaults();
  // The toolkit's default proportional faces follow each family's own face.
  const std::vector<std::string> defaults = defs.families[gui::family::proportional];
  // The defaults were copied before this loop because Inter's row replaces the proportional
  // family; read inside the loop, they would carry Inter into the families that follow.
  for (const auto& face : embedded_faces()) {
    gui::FontData data;
    data.bytes = embedded_font(face.file);
    data.variations = face.variations;
    data.shaped = face.file == EmbeddedFont::NotoSansThai;
    defs.faces[face.name] = data;
    if (face.family.empty()) continue;
    std::vector<std::string> list{face.name};
    list.insert(list.end(), defaults.begin(), defaults.end());
    defs.families[face.family] = list;  // the monospace family's default list is replaced
  }
  // Runs after the loop so that toolkit families without a row in embedded_faces() get the
  // fallback too.
  for (auto& [family, faces] : defs.families) faces.push_back("NotoSansThai");
  if (cjk && cjk->bytes) {
    gui::FontData data;
    data.bytes = *cjk->bytes;
    // The bytes belong to the shared CjkFont, so the definition carries a reference to it and
    // doesn't depend on the cache keeping its entry.
    data.owner = cjk;
    data.face_index = cjk->face_index;
    data.variations = cjk->variations;
    data.scale = cjk->scale;
    data.y_offset_factor = cjk->y_offset;
    defs.faces["CJK"] = data;
    for (auto& [family, faces] : defs.families) faces.push_back("CJK");
  }
  return defs;
}

void install_fonts(gui::Context& ctx, const std::optional<FontLanguage>& language, CjkFontCache* cjk_search) {
  // Without a language nothing is searched; a null result simply leaves the "CJK" face out of the
  // definitions.
  const auto cjk = language ? find_cjk_font(*language, cjk_search) : nullptr;
  ctx.fonts().set_definitions(font_definitions(cjk));
}

namespace {
std::optional<std::int32_t> read(std::span<const std::uint8_t> t, std::size_t at, bool is_signed) {
  // Font files are big-endian. The bytes FF 38 read as 65336 unsigned and as -200 signed.
  if (at + 2 > t.size()) return std::nullopt;
  const std::uint16_t v = static_cast<std::uint16_t>((t[at] << 8) | t[at + 1]);
  return is_signed ? static_cast<std::int32_t>(static_cast<std::int16_t>(v)) : static_cast<std::int32_t>(v);
}
}  // namespace

VerticalMetrics font_vertical_metrics(std::span<const std::uint8_t> font, int face_index) {
  const auto face = SfntFace::open(font, face_index);
  if (!face) return {};
  const auto head = face->table("head");
  // The size checks on "head", "OS/2" and "hhea" cover the furthest offset read from each table,
  // which is what allows the results of read() to be dereferenced unchecked.
  if (!head || head->size() < 54) return {};
  const std::int32_t upem = *read(*head, 18, false);
  if (upem == 0) return {};
  const auto os2 = face->table("OS/2");
  const bool os2_ok = os2 && os2->size() >= 78;
  std::int32_t ascender = 0, descender = 0, gap = 0;
  // Bit 7 of fsSelection is USE_TYPO_METRICS: the font asks for its typographic ascender,
  // descender and gap instead of those in "hhea".
  if (os2_ok && (*read(*os2, 62, false) & 0x80)) {
    ascender = *read(*os2, 68, true), descender = *read(*os2, 70, true), gap = *read(*os2, 72, true);
  } else {
    const auto hhea = face->table("hhea");
    if (hhea && hhea->size() >= 36)
      ascender = *read(*hhea, 4, true), descender = *read(*hhea, 6, true), gap = *read(*hhea, 8, true);
    // Reached with zeros when "hhea" is absent, short or blank. The typographic values come next,
    // and the Windows ones only if those are zero as well.
    if (ascender == 0 && descender == 0 && os2_ok) {
      const std::int32_t ta = *read(*os2, 68, true), td = *read(*os2, 70, true);
      if (ta == 0 && td == 0) {
        ascender = *read(*os2, 74, false);
        // usWinDescent is a positive distance below the baseline, so it is negated to match the
        // other sources, where the descender is normally negative.
        descender = -*read(*os2, 76, false);
      } else {
        ascender = ta, descender = td, gap = *read(*os2, 72, true);
      }
    }
  }
  const float u = static_cast<float>(upem);
  // Subtracting a negative descender adds its depth: 1000 units per em with 900, -300 and gap 0
  // give an ascent of 0.9 and a line height of 1.2.
  return VerticalMetrics{static_cast<float>(ascender) / u, static_cast<float>(ascender - descender + gap) / u};
}

float stacked_rows_height(gui::Context& ctx, const gui::FontChoice& first, const gui::FontChoice& second) {
  return std::max(0.0f, gui::row_height(ctx, first) + gui::row_height(ctx, second) + 4.0f);
}

}  // namespace orvane::ui::theme

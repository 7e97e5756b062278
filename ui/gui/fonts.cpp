/*
 * Turns requests for text into a glyph atlas that grows on demand. Lookups during a frame return
 * what is already built and note what was missing in the wanted sizes, the character set or the
 * shaped glyph ids, marking the atlas dirty. Between frames rebuild_if_needed clears the atlas and
 * rasterizes everything noted so far. Faces are parsed once and kept until the definitions change.
 * Fonts and glyphs handed out point into the atlas, so they must not be kept across a rebuild.
 */
#include "ui/gui/fonts.h"

#include <algorithm>
#include <cmath>

#include <hb.h>
#include <imgui.h>
#include <stb_truetype.h>

#include "native/core/utf8.h"

namespace orvane::ui::gui {

// Pairs each character with the byte offset where it starts: "aéb" gives offsets 0, 1 and 3. A
// step that does not decode still advances by its length, so offsets stay true to the original
// bytes.
std::vector<std::pair<char32_t, std::size_t>> decode_utf8(std::string_view s) {
  std::vector<std::pair<char32_t, std::size_t>> out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const Utf8Step step = decode_utf8_step(s, i);
    out.emplace_back(step.code_point.value_or(U'\uFFFD'), i);
    i += step.length;
  }
  return out;
}

FontDefinitions FontDefinitions::toolkit_defaults() {
  FontDefinitions d;
  FontData proggy;
  proggy.builtin_default = true;
  d.faces[default_face] = proggy;
  d.families[family::proportional] = {default_face};
  d.families[family::monospace] = {default_face};
  // A second default face with symbols (the gear of the top bar), when the build found it.
  if (const auto symbols = symbols_face_bytes(); !symbols.empty()) {
    FontData data;
    data.bytes = symbols;
    d.faces[symbols_face] = data;
    d.families[family::proportional].push_back(symbols_face);
    d.families[family::monospace].push_back(symbols_face);
  }
  return d;
}

// A parsed face. It holds its own copy of the FontData, whose owner keeps the bytes alive; members
// are destroyed after the destructor body, so the HarfBuzz objects are gone before the bytes can
// be released.
struct FontAtlas::Face {
  FontData data;
  stbtt_fontinfo info{};
  bool readable = false;
  float units_per_em = 0;
  float height_units = 0;  // hhea ascent - descent, what Dear ImGui sizes by
  hb_blob_t* blob = nullptr;
  hb_face_t* hb_face = nullptr;
  hb_font_t* hb_font = nullptr;
  ~Face() {
    if (hb_font) hb_font_destroy(hb_font);
    if (hb_face) hb_face_destroy(hb_face);
    if (blob) hb_blob_destroy(blob);
  }
};

// One rasterized family and size. The size is in points, without the pixel scale, and the slots in
// the map are the code points its shaped glyphs were stored under.
struct FontAtlas::Built {
  ImFont* font = nullptr;
  float size = 0;
  std::map<std::pair<std::string, std::uint32_t>, ImWchar> shaped;  // (face, glyph id) -> slot
};

FontAtlas::FontAtlas(ImFontAtlas* atlas) : atlas_(atlas) {
  definitions_ = FontDefinitions::toolkit_defaults();
  // Printable ASCII, the ellipsis and one proportional size are asked for up front, so the first
  // build already has something to draw with.
  for (char32_t c = 0x20; c < 0x7F; ++c) glyphs_.insert(c);
  glyphs_.insert(U'\u2026');
  wanted_.insert({family::proportional, 14.0f});
}

// Defined here because Face and Built are incomplete types in the header.
FontAtlas::~FontAtlas() = default;

void FontAtlas::set_definitions(FontDefinitions definitions) {
  definitions_ = std::move(definitions);
  // Both built-in families must exist, even if empty, because unknown families fall back to the
  // proportional one.
  if (!definitions_.families.count(family::proportional)) definitions_.families[family::proportional] = {};
  if (!definitions_.families.count(family::monospace)) definitions_.families[family::monospace] = {};
  // Parsed faces refer to the old bytes, and characters found missing before may be covered by the
  // new faces.
  faces_.clear();
  uncovered_.clear();
  dirty_ = true;
}

void FontAtlas::set_pixels_per_point(float pixels_per_point) {
  // Written as a negated comparison so that NaN is rejected along with zero and negative values.
  if (!(pixels_per_point > 0) || !std::isfinite(pixels_per_point) || pixels_per_point == pixels_per_point_) return;
  pixels_per_point_ = pixels_per_point;
  dirty_ = true;
}

// Returns the parsed face, or nullptr for an undefined name. A face whose bytes cannot be parsed
// is cached too, with readable left false, so parsing is not tried again.
FontAtlas::Face* FontAtlas::face(const std::string& name) {
  auto it = faces_.find(name);
  if (it != faces_.end()) return it->second.get();
  auto def = definitions_.faces.find(name);
  if (def == definitions_.faces.end()) return nullptr;
  auto f = std::make_unique<Face>();
  f->data = def->second;
  const auto& bytes = f->data.bytes;
  if (!f->data.builtin_default && !bytes.empty()) {
    const int offset = stbtt_GetFontOffsetForIndex(bytes.data(), f->data.face_index);
    if (offset >= 0 && stbtt_InitFont(&f->info, bytes.data(), offset)) {
      f->readable = true;
      int ascent = 0, descent = 0, gap = 0;
      stbtt_GetFontVMetrics(&f->info, &ascent, &descent, &gap);
      f->height_units = static_cast<float>(ascent - descent);
      // The scale for a one-pixel em is 1 / units per em, so its inverse gives the units, for
      // example 2048.
      f->units_per_em = 1.0f / stbtt_ScaleForMappingEmToPixels(&f->info, 1.0f);
      if (f->data.shaped) {
        // HarfBuzz reads the bytes in place without copying, so they must outlive the blob.
        f->blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                                 HB_MEMORY_MODE_READONLY, nullptr, nullptr);
        f->hb_face = hb_face_create(f->blob, static_cast<unsigned>(f->data.face_index));
        f->hb_font = hb_font_create(f->hb_face);
      }
    }
  }
  auto* raw = f.get();
  faces_[name] = std::move(f);
  return raw;
}

const std::vector<std::string>& FontAtlas::family_faces(const std::string& family) const {
  auto it = definitions_.families.find(family);
  if (it == definitions_.families.end()) it = definitions_.families.find(family::proportional);
  static const std::vector<std::string> none;
  return it == definitions_.families.end() ? none : it->second;
}

bool FontAtlas::covered(const std::string& family, char32_t c) {
  for (const auto& name : family_faces(family)) {
    Face* f = face(name);
    if (!f) continue;
    if (f->data.builtin_default) {
      if (c >= 0x20 && c < 0x100) return true;
    } else if (f->readable && stbtt_FindGlyphIndex(&f->info, static_cast<int>(c)) != 0) {
      return true;
    }
  }
  return false;
}

// Picks the built font for the request, else the nearest size of the same family, else any built
// font. Asking for a new size marks the atlas dirty, and the result is not exact until the
// rebuild. With nothing built the returned font is null.
ResolvedFont FontAtlas::resolve(const FontChoice& choice) {
  std::string family = definitions_.families.count(choice.family) ? choice.family : std::string(family::proportional);
  const float size = std::max(choice.size, 1.0f);
  auto key = std::make_pair(family, size);
  auto exact = built_.find(key);
  const Built* best = exact != built_.end() ? &exact->second : nullptr;
  if (!best) {
    if (wanted_.insert(key).second) dirty_ = true;
    float best_gap = 0;
    for (const auto& [k, b] : built_) {
      if (k.first != family) continue;
      const float gap = std::abs(k.second - size);
      if (!best || gap < best_gap) best = &b, best_gap = gap;
    }
    if (!best && !built_.empty()) best = &built_.begin()->second;
  }
  ResolvedFont r;
  if (!best || !best->font) return r;
  r.font = best->font;
  // Converts pixels to points at the wanted size: 14 from a font built at 14 with 1.5 pixels per
  // point gives 14 / 21, about 0.67; drawn from a 12-point font it gives 14 / 18, about 0.78.
  r.scale = size / (best->size * built_pixels_per_point_);
  r.row_height = best->font->FontSize * r.scale;
  r.ascent = best->font->Ascent * r.scale;
  r.exact = exact != built_.end();
  return r;
}

const ImFontGlyph* FontAtlas::glyph(const ResolvedFont& font, const FontChoice& choice, char32_t c) {
  const ImFontGlyph* g = (font.font && c <= 0xFFFF) ? font.font->FindGlyphNoFallback(static_cast<ImWchar>(c)) : nullptr;
  if (g) return g;
  // A missing character is looked up in the faces once; after that one of the two sets remembers
  // the answer. Characters above 0xFFFF are not requested, as the atlas is indexed by 16-bit code
  // points.
  if (c <= 0xFFFF && !glyphs_.count(c) && !uncovered_.count(c)) {
    if (covered(choice.family, c)) {
      glyphs_.insert(c);
      dirty_ = true;
    } else {
      uncovered_.insert(c);
    }
  }
  return nullptr;
}

// The first face that has the character decides, shaped or not, which is the same order plain
// glyphs fall back in. The pointer refers to the family list, so it holds only until the
// definitions are replaced.
const std::string* FontAtlas::shaping_face(const FontChoice& choice, char32_t c) {
  for (const auto& name : family_faces(definitions_.families.count(choice.family) ? choice.family : family::proportional)) {
    Face* f = face(name);
    if (!f) continue;
    if (f->data.builtin_default) {
      if (c >= 0x20 && c < 0x100) return nullptr;
      continue;
    }
    if (f->readable && stbtt_FindGlyphIndex(&f->info, static_cast<int>(c)) != 0) {
      return f->data.shaped && f->hb_font ? &name : nullptr;
    }
  }
  return nullptr;
}

std::vector<ShapedGlyph> FontAtlas::shape(const std::string& name, std::string_view run) {
  std::vector<ShapedGlyph> out;
  Face* f = face(name);
  if (!f || !f->hb_font) return out;
  hb_buffer_t* buf = hb_buffer_create();
  hb_buffer_add_utf8(buf, run.data(), static_cast<int>(run.size()), 0, static_cast<int>(run.size()));
  hb_buffer_guess_segment_properties(buf);
  hb_shape(f->hb_font, buf, nullptr, 0);
  unsigned n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
  auto& ids = shaped_ids_[name];
  for (unsigned i = 0; i < n; ++i) {
    // After hb_shape the codepoint field holds a glyph id, no longer a character. Positions stay
    // in font units because no scale is set on the font.
    out.push_back({info[i].codepoint, info[i].cluster, static_cast<float>(pos[i].x_advance),
                   static_cast<float>(pos[i].x_offset), static_cast<float>(pos[i].y_offset)});
    if (ids.insert(info[i].codepoint).second) dirty_ = true;
  }
  hb_buffer_destroy(buf);
  return out;
}

float FontAtlas::units_per_em(const std::string& name) {
  Face* f = face(name);
  return f && f->units_per_em > 0 ? f->units_per_em : 1000.0f;
}

// Finds the build that owns this font by pointer, then the slot given to the glyph there, since
// slots differ between sizes.
const ImFontGlyph* FontAtlas::shaped_glyph(const ResolvedFont& font, const std::string& face_name, std::uint32_t id) {
  for (const auto& [key, b] : built_) {
    if (b.font != font.font) continue;
    auto it = b.shaped.find({face_name, id});
    if (it == b.shaped.end()) return nullptr;
    return b.font->FindGlyphNoFallback(it->second);
  }
  return nullptr;
}

bool FontAtlas::rebuild_if_needed() {
  if (!dirty_) return false;
  dirty_ = false;
  atlas_->Clear();
  built_.clear();
  // Dear ImGui keeps pointers to the range lists, so they live in a member and are dropped only
  // after the atlas that used them is cleared.
  ranges_.clear();
  atlas_->TexGlyphPadding = 1;
  built_pixels_per_point_ = pixels_per_point_;
  const float ppp = built_pixels_per_point_;

  // One range list for every font: the characters met so far.
  std::vector<ImWchar> range;
  // The set is sorted, so neighbours merge into inclusive pairs: A, B, C, E become A-C, E-E, and a
  // 0 ends the list.
  for (char32_t c : glyphs_) {
    if (!range.empty() && static_cast<char32_t>(range.back()) + 1 == c) {
      range.back() = static_cast<ImWchar>(c);
    } else {
      range.push_back(static_cast<ImWchar>(c));
      range.push_back(static_cast<ImWchar>(c));
    }
  }
  range.push_back(0);
  ranges_.push_back(range);
  const ImWchar* glyph_ranges = ranges_.back().data();

  // Shaped glyph bitmaps can be drawn only once Build has placed their rectangles, so what is
  // needed to draw them is held here until then.
  struct PendingShaped {
    int rect;
    Face* face;
    std::uint32_t id;
    float scale;
  };
  std::vector<PendingShaped> pending;
  // Slots are counted across all fonts of the build, so no two shaped glyphs share one.
  ImWchar next_slot = static_cast<ImWchar>(kShapedGlyphBase);

  for (const auto& [family, size] : wanted_) {
    if (!definitions_.families.count(family)) continue;
    Built b;
    b.size = size;
    bool first = true;
    for (const auto& name : family_faces(family)) {
      Face* f = face(name);
      if (!f || (!f->data.builtin_default && !f->readable)) continue;
      ImFontConfig cfg;
      // The first usable face creates the font and the later ones merge into it, so the family
      // order decides which face supplies a character.
      cfg.MergeMode = !first;
      cfg.OversampleH = 2;
      cfg.OversampleV = 1;
      cfg.PixelSnapH = false;
      cfg.GlyphRanges = glyph_ranges;
      // In pixels from here on: the em as rasterized.
      const float em = size * ppp * f->data.scale;
      cfg.GlyphOffset = ImVec2(0, f->data.y_offset_factor * size * ppp);
      ImFont* font = nullptr;
      if (f->data.builtin_default) {
        cfg.SizePixels = em;
        font = atlas_->AddFontDefault(&cfg);
      } else {
        cfg.FontData = const_cast<std::uint8_t*>(f->data.bytes.data());
        cfg.FontDataSize = static_cast<int>(f->data.bytes.size());
        // The bytes belong to the definitions, so the atlas must not free them.
        cfg.FontDataOwnedByAtlas = false;
        cfg.FontNo = f->data.face_index;
        // Dear ImGui sizes a font by ascent minus descent, not by its em. For a 21-pixel em with
        // 1200 height units and 1000 units per em, it must be asked for 25.2 pixels.
        cfg.SizePixels = em * f->height_units / f->units_per_em;
        font = atlas_->AddFont(&cfg);
      }
      if (first) b.font = font;
      first = false;
      if (f->data.shaped && b.font) {
        const float scale = stbtt_ScaleForMappingEmToPixels(&f->info, em);
        for (std::uint32_t id : shaped_ids_[name]) {
          // Stops inside the private use area; glyphs past the limit get no slot, and shaped_glyph
          // answers nullptr for them.
          if (next_slot >= 0xF8FF) break;
          int x0 = 0, y0 = 0, x1 = 0, y1 = 0, advance = 0, lsb = 0;
          stbtt_GetGlyphBitmapBox(&f->info, static_cast<int>(id), scale, scale, &x0, &y0, &x1, &y1);
          stbtt_GetGlyphHMetrics(&f->info, static_cast<int>(id), &advance, &lsb);
          // Blank glyphs have an empty box but still need a rectangle to carry their advance.
          const int w = std::max(x1 - x0, 1), h = std::max(y1 - y0, 1);
          const ImWchar slot = next_slot++;
          // Offsets are kept relative to the baseline; layout adds the ascent.
          const int rect = atlas_->AddCustomRectFontGlyph(b.font, slot, w, h, advance * scale,
                                                          ImVec2(static_cast<float>(x0), static_cast<float>(y0)));
          b.shaped[{name, id}] = slot;
          pending.push_back({rect, f, id, scale});
        }
      }
    }
    if (b.font) built_[{family, size}] = std::move(b);
  }
  atlas_->Build();
  if (atlas_->TexPixelsAlpha8) {
    for (const auto& p : pending) {
      const ImFontAtlasCustomRect* r = atlas_->GetCustomRectByIndex(p.rect);
      // 0xFFFF marks a rectangle that the packer could not place.
      if (!r || r->X == 0xFFFF) continue;
      unsigned char* dst = atlas_->TexPixelsAlpha8 + r->Y * atlas_->TexWidth + r->X;
      stbtt_MakeGlyphBitmap(&p.face->info, dst, r->Width, r->Height, atlas_->TexWidth, p.scale, p.scale,
                            static_cast<int>(p.id));
    }
  }
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  // Must come after the shaped bitmaps are written, because the RGBA pixels are made from the
  // alpha ones.
  atlas_->GetTexDataAsRGBA32(&pixels, &w, &h);
  ++generation_;
  return true;
}

}  // namespace orvane::ui::gui

/*
 * Turns styled text into glyph quads in three steps: each section becomes clusters (units that
 * neither a wrap nor a caret may split), the clusters are dealt into rows, and the rows are
 * flattened into positions relative to the galley's top-left. Painting then only adds an offset
 * and emits the quads. Caret positions come from the same cluster step, so they agree with the
 * text as drawn on one line. A galley holds pointers to the atlas's glyphs and is usable only as
 * long as the atlas keeps them.
 */
#include "ui/gui/text.h"

#include <algorithm>
#include <cmath>

#include "ui/gui/context.h"
#include "ui/gui/fonts.h"
#include "ui/gui/geometry.h"

namespace orvane::ui::gui {
namespace {

// One or more glyphs that move together. `begin` counts from the start of its own section, so it
// identifies a cluster only when a single section was laid out, as in caret_stops.
struct Cluster {
  std::size_t begin = 0;            // byte offset of its first character in the section
  std::vector<PlacedGlyph> glyphs;  // x relative to the cluster's pen, y relative to the baseline
  float advance = 0, tracking = 0, ascent = 0, row_height = 0;
  bool space = false, newline = false, break_around = false;
};

// Combining marks, the zero-width joiner and the variation selectors: characters that belong to
// the one before them. Thai marks are not among them; they are placed by shaping.
bool is_mark(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x20D0 && c <= 0x20FF) ||
         (c >= 0xFE20 && c <= 0xFE2F) || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F);
}
// Ideographs, kana and full-width forms, which may be wrapped on either side without a space.
// Hangul syllables lie outside these ranges and wrap at spaces.
bool is_cjk(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

// Appends the section's clusters to `out`, which may already hold those of earlier sections; an
// unshaped mark at the start of a section therefore joins the last cluster of the section before.
void add_clusters(Context& ctx, const TextSection& section, std::vector<Cluster>& out) {
  FontAtlas& atlas = ctx.fonts();
  const TextFormat& fmt = section.format;
  const ResolvedFont rf = atlas.resolve(fmt.font);
  const auto chars = decode_utf8(section.text);
  auto base = [&](Cluster& c) {
    c.tracking = fmt.tracking;
    c.ascent = rf.ascent;
    c.row_height = rf.row_height;
  };
  std::size_t i = 0;
  while (i < chars.size()) {
    const char32_t c = chars[i].first;
    if (const std::string* shaped_face = atlas.shaping_face(fmt.font, c)) {
      // A run of characters of the shaped face, shaped as one piece.
      std::size_t j = i;
      while (j < chars.size() && (is_mark(chars[j].first) || atlas.shaping_face(fmt.font, chars[j].first) == shaped_face)) ++j;
      const std::size_t begin = chars[i].second;
      // The run is cut by bytes, up to the offset of the first character after it or the end of
      // the section.
      const std::size_t end = j < chars.size() ? chars[j].second : section.text.size();
      const std::string face_name = *shaped_face;
      const auto glyphs = atlas.shape(face_name, std::string_view(section.text).substr(begin, end - begin));
      // Font units to points: at size 16 with 1,000 units per em, an advance of 600 becomes 9.6.
      const float k = fmt.font.size / atlas.units_per_em(face_name);
      std::uint32_t current = UINT32_MAX;
      float pen = 0;
      for (const auto& g : glyphs) {
        // Consecutive glyphs with the same cluster value share one Cluster, such as a letter and
        // its marks. The value is an offset into the run, hence the added `begin`, and the pen
        // restarts because positions are relative to the cluster.
        if (g.cluster != current || out.empty()) {
          out.emplace_back();
          base(out.back());
          out.back().begin = begin + g.cluster;
          current = g.cluster;
          pen = 0;
        }
        Cluster& cl = out.back();
        if (const ImFontGlyph* ig = atlas.shaped_glyph(rf, face_name, g.glyph_id)) {
          // Shaping offsets point up and the screen's y points down, so the offset is negated.
          cl.glyphs.push_back({ig, ImVec2(pen + g.x_offset * k + ig->X0 * rf.scale, -g.y_offset * k + ig->Y0 * rf.scale),
                               rf.scale, fmt.color});
        }
        // The advance counts even when the atlas has no picture for the glyph, so what follows
        // keeps its place.
        pen += g.x_advance * k;
        cl.advance = pen;
      }
      i = j;
      continue;
    }
    if (is_mark(c) && !out.empty() && !out.back().newline) {
      // Marks without a shaped face sit on the previous character.
      if (const ImFontGlyph* g = atlas.glyph(rf, fmt.font, c)) {
        Cluster& cl = out.back();
        // The mark is set back by its own advance from the end of the cluster, and the cluster
        // does not grow: after a letter 10 wide, a mark with advance 4 starts at 6 plus its X0.
        cl.glyphs.push_back({g, ImVec2(cl.advance - g->AdvanceX * rf.scale + g->X0 * rf.scale, g->Y0 * rf.scale - rf.ascent),
                             rf.scale, fmt.color});
      }
      ++i;
      continue;
    }
    out.emplace_back();
    Cluster& cl = out.back();
    base(cl);
    cl.begin = chars[i].second;
    if (c == '\n') {
      cl.newline = true;
      // With no advance and no tracking, a newline kept in an empty row adds height but no width.
      cl.tracking = 0;
      ++i;
      continue;
    }
    const char32_t shown = c == '\t' ? U' ' : c;
    const ImFontGlyph* g = atlas.glyph(rf, fmt.font, shown);
    if (!g && rf.font) g = rf.font->FallbackGlyph;
    if (g) {
      // The atlas measures Y0 from the top of the line; taking off the ascent makes it relative to
      // the baseline, so fonts of different sizes can share one.
      cl.glyphs.push_back({g, ImVec2(g->X0 * rf.scale, g->Y0 * rf.scale - rf.ascent), rf.scale, fmt.color});
      cl.advance = g->AdvanceX * rf.scale;
    }
    cl.space = shown == U' ' || shown == U'\u3000';
    cl.break_around = is_cjk(c);
    ++i;
  }
}

float width_of(const std::vector<Cluster>& row) {
  float w = 0;
  for (const auto& c : row) w += c.advance + c.tracking;
  return w;
}

}  // namespace

Galley layout_text(Context& ctx, const std::vector<TextSection>& sections, const TextOptions& options) {
  Galley galley;
  std::vector<Cluster> clusters;
  for (const auto& s : sections) {
    galley.text += s.text;
    add_clusters(ctx, s, clusters);
  }
  const float wrap = options.wrap_width;
  // Starting with one row means that empty text still has a row and a height.
  std::vector<std::vector<Cluster>> rows(1);
  float x = 0;
  for (auto& cl : clusters) {
    auto& row = rows.back();
    if (cl.newline) {
      if (row.empty()) row.push_back(cl);  // keeps the row's height
      rows.emplace_back();
      x = 0;
      continue;
    }
    const float w = cl.advance + cl.tracking;
    // A space never starts a new row but hangs over the edge, and the first cluster of a row is
    // placed however wide it is. The small tolerance absorbs rounding in the summed widths.
    if (!row.empty() && !cl.space && x + w > wrap + 0.001f) {
      std::size_t keep = row.size();
      if (!options.break_anywhere && !cl.break_around) {
        // Back to the last space (or a break around a CJK character) in the row.
        std::size_t k = row.size();
        while (k > 0 && !row[k - 1].space && !row[k - 1].break_around) --k;
        // With room for five equal characters, "ab cde" overflows at "e": the row keeps "ab " and
        // "cd" moves down to be joined by "e". With no break point in the row, the cut falls right
        // before the current cluster.
        if (k > 0) keep = k;
      }
      std::vector<Cluster> carried(row.begin() + static_cast<std::ptrdiff_t>(keep), row.end());
      row.resize(keep);
      rows.push_back(std::move(carried));
      x = width_of(rows.back());
    }
    rows.back().push_back(cl);
    x += w;
  }

  if (options.max_rows > 0 && rows.size() > options.max_rows) {
    rows.resize(options.max_rows);
    galley.elided = true;
  } else if (options.max_rows > 0 && rows.size() == options.max_rows && std::isfinite(wrap) &&
             width_of(rows.back()) > wrap + 0.001f) {
    galley.elided = true;  // one cluster alone wider than the row
  }
  if (galley.elided) {
    auto& last = rows.back();
    TextFormat fmt = sections.empty() ? TextFormat{} : sections.back().format;
    std::vector<Cluster> ellipsis;
    add_clusters(ctx, TextSection{options.overflow, fmt}, ellipsis);
    // Clusters are taken off the end until the mark fits, then the spaces before it. If nothing is
    // left, the mark stands alone, even when it is wider than the row.
    const float ew = width_of(ellipsis);
    while (!last.empty() && (last.back().newline || width_of(last) + ew > wrap + 0.001f)) last.pop_back();
    while (!last.empty() && last.back().space) last.pop_back();
    for (auto& e : ellipsis) {
      if (!last.empty()) {  // the overflow mark takes the colour and font of the text it ends
        e.tracking = last.back().tracking;
        for (auto& g : e.glyphs) g.color = last.back().glyphs.empty() ? g.color : last.back().glyphs.back().color;
      }
      last.push_back(e);
    }
  }

  const float ppp = ctx.fonts().pixels_per_point();
  galley.pixels_per_point = ppp;
  float top = 0, widest = 0;
  const float empty_height = [&] {
    if (sections.empty()) return row_height(ctx, FontChoice{});
    return row_height(ctx, sections.front().format.font);
  }();
  for (auto& row : rows) {
    TextRow out;
    out.top = top;
    float ascent = 0, height = 0;
    // The largest ascent in the row sets the baseline for all its clusters, so mixed sizes line up
    // at the bottom of their letters.
    for (const auto& c : row) ascent = std::max(ascent, c.ascent), height = std::max(height, c.row_height);
    if (row.empty()) height = empty_height;
    float pen = 0, inked = 0;
    for (const auto& c : row) {
      for (auto g : c.glyphs) {
        g.pos.x += pen;
        g.pos.y = snap_to_pixel(top + ascent + g.pos.y, ppp);
        out.glyphs.push_back(g);
      }
      pen += c.advance + c.tracking;
      // Spaces at the end of a wrapped row take no width.
      if (!c.space || &row.back() != &c || &row == &rows.back()) inked = pen;
    }
    // Tracking after the last character is part of the width: three letters of 8 points with
    // tracking 1 make 27.
    out.width = inked;
    pen = inked;
    out.height = height;
    top += height;
    widest = std::max(widest, pen);
    galley.rows.push_back(std::move(out));
  }
  galley.size = ImVec2(widest, top);
  return galley;
}

Galley layout_text(Context& ctx, std::string_view text, const TextFormat& format, const TextOptions& options) {
  return layout_text(ctx, std::vector<TextSection>{TextSection{std::string(text), format}}, options);
}

void paint_galley(ImDrawList* painter, ImVec2 pos, const Galley& galley, std::optional<Color> color) {
  if (!painter) return;
  // The glyphs' texels fall on whole pixels only from a whole pixel (at 150 % a whole point
  // is not one), so the rows are moved there; across, the glyphs keep their fraction.
  pos.y = snap_to_pixel(pos.y, galley.pixels_per_point);
  for (const auto& row : galley.rows) {
    for (const auto& g : row.glyphs) {
      if (!g.glyph->Visible) continue;
      const ImU32 col = (color ? *color : g.color).to_imgui();
      if ((col & IM_COL32_A_MASK) == 0) continue;
      const ImVec2 a(pos.x + g.pos.x, pos.y + g.pos.y);
      const ImVec2 b(a.x + (g.glyph->X1 - g.glyph->X0) * g.scale, a.y + (g.glyph->Y1 - g.glyph->Y0) * g.scale);
      // Six indices and four vertices for one quad, reserved only after the skips above, since
      // reserved space must be filled. No texture is bound here: the draw list's current one has
      // to be the font atlas.
      painter->PrimReserve(6, 4);
      painter->PrimRectUV(a, b, ImVec2(g.glyph->U0, g.glyph->V0), ImVec2(g.glyph->U1, g.glyph->V1), col);
    }
  }
}

// Walks clusters and code points side by side. For "e", a combining accent and "x" (bytes 0, 1 and
// 3), the clusters begin at 0 and 3; the accent gets the x after the "e" and no stop, while "x"
// and the end of the text are stops.
CaretStops caret_stops(Context& ctx, std::string_view text, const TextFormat& format) {
  std::vector<Cluster> clusters;
  add_clusters(ctx, TextSection{std::string(text), format}, clusters);
  const auto chars = decode_utf8(text);
  CaretStops out;
  out.x.assign(chars.size() + 1, 0);
  out.stop.assign(chars.size() + 1, false);
  float pen = 0;
  std::size_t k = 0;  // the code point being placed
  for (std::size_t c = 0; c < clusters.size(); ++c) {
    const std::size_t end = c + 1 < clusters.size() ? clusters[c + 1].begin : text.size();
    const float after = pen + clusters[c].advance + clusters[c].tracking;
    // The first character of a cluster starts it; the others (marks, the rest of a shaped
    // cluster) stand at its end, so that a caret never lands inside it.
    for (bool first = true; k < chars.size() && (first || chars[k].second < end); ++k, first = false) {
      out.x[k] = first ? pen : after;
      out.stop[k] = first;
    }
    pen = after;
  }
  for (; k < chars.size(); ++k) out.x[k] = pen;  // not placed (a cluster out of order): at the end
  out.x[chars.size()] = pen;
  out.stop[chars.size()] = true;
  return out;
}

// Nothing wraps here, so the size is that of one row, trailing spaces included; a newline in the
// text would make it the widest row.
float text_width(Context& ctx, std::string_view text, const TextFormat& format) {
  return layout_text(ctx, text, format).size.x;
}

float row_height(Context& ctx, const FontChoice& font) { return ctx.fonts().resolve(font).row_height; }

}  // namespace orvane::ui::gui

/*
 * Holds the catalog of thirteen apps and the text of their details pages as constant tables, and
 * answers lookups over them. kCatalog carries what the rest of the program works with, such as the
 * repository and the colors; kDetails refers to the feature and screenshot lists defined above it.
 * The two tables are joined by id alone, so an app needs a row in both, under the same spelling.
 * The functions hand out pointers and views into these tables, which live as long as the program
 * and never change, so threads may read them without a lock and callers free nothing.
 */
#include "native/catalog/catalog.h"

#include <array>

namespace orvane::catalog {
namespace {

// Takes the channels from a 0xRRGGBB number. For 0x2f7bf5 the shift by 16 leaves 0x2f, the shift
// by 8 leaves 0x2f7b, of which the cast to eight bits keeps 0x7b, and the last cast keeps 0xf5:
// the result is (47, 123, 245). Bits above the lowest 24 are cut off the same way, so an alpha
// byte in front would be lost without a warning.
constexpr Rgb hex(std::uint32_t v) {
  return Rgb{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

// Legacy ids stay in an array of their own, which the row only refers to. accepted_ids adds them
// after the current id; catalog_entry does not look at them.
constexpr std::array<std::string_view, 1> kQuillotLegacyIds{"marlowen"};
constexpr std::array<std::string_view, 1> kQuillotLegacyNames{"Marlowen"};

// A row gives id, name, short description, repository, legacy ids, legacy names and three colors,
// of which the second is darker and the third lighter than the first. Row order is visible
// outside: catalog and catalog_ids keep it, and cached releases are published in it. The 13 must
// match the rows: with a higher number the table would end in blank apps that the update check
// would queue too, while a lower one does not compile.
constexpr std::array<CatalogApp, 13> kCatalog{{
    {"lumivar", "Lumivar", "Image editing", "quorvale/lumivar", {}, {}, hex(0x2f7bf5), hex(0x1a5bc4), hex(0x7fb0ff)},
    {"strakel", "Strakel", "Vector illustration", "quorvale/strakel", {}, {}, hex(0xe8573f), hex(0xb83a24),
     hex(0xff8a70)},
    {"vantrel", "Vantrel", "Video editing, color and sound", "quorvale/vantrel", {}, {}, hex(0x8b5cf6),
     hex(0x6a3fd6), hex(0xb69cff)},
    {"hesperel", "Hesperel", "Photo library and raw development", "quorvale/hesperel", {}, {}, hex(0xf2a516),
     hex(0x8a5800), hex(0xffc14d)},
    {"quillot", "Quillot", "Reading, organizing and protecting PDFs", "quorvale/quillot", kQuillotLegacyIds,
     kQuillotLegacyNames, hex(0x12a58a), hex(0x0a7563), hex(0x3fd6b8)},
    {"glimmet", "Glimmet", "Motion graphics and visual effects", "quorvale/glimmet", {}, {}, hex(0xe0368f),
     hex(0xb0206c), hex(0xff7ab8)},
    {"farrowin", "Farrowin", "Page layout and publishing", "quorvale/farrowin", {}, {}, hex(0x7bb51c),
     hex(0x457008), hex(0xa6e04a)},
    {"belmuth", "Belmuth", "AI image and video studio", "quorvale/belmuth", {}, {}, hex(0x5271ff), hex(0x2443a6),
     hex(0x9bb1ff)},
    {"scrivane", "Scrivane", "Writing and document design", "quorvale/scrivane", {}, {}, hex(0x3f5fe0),
     hex(0x2a44b8), hex(0x8ea2ff)},
    {"tonquin", "Tonquin", "Recording, editing and mixing audio", "quorvale/tonquin", {}, {}, hex(0x1fa5c9),
     hex(0x0e7290), hex(0x5fd0ee)},
    {"omberlin", "Omberlin", "Presentations and slide shows", "quorvale/omberlin", {}, {}, hex(0xf07a1e),
     hex(0xa84f0a), hex(0xffa060)},
    {"drefton", "Drefton", "Computer-aided design and drafting", "quorvale/drefton", {}, {}, hex(0x3ea6e8),
     hex(0x1a6fa8), hex(0x7cc8ff)},
    {"cobbren", "Cobbren", "Spreadsheets and data", "quorvale/cobbren", {}, {}, hex(0x1f9d55), hex(0x12703a),
     hex(0x4fd68a)},
}};

// Shared by nine of the thirteen details rows, so an edit here changes all nine pages.
constexpr std::string_view kAllPlatforms = "macOS, Windows, Linux, FreeBSD, web";
// Differs from the text above in naming BSD in place of FreeBSD. The rows of scrivane, omberlin
// and cobbren use it; belmuth has a shorter text of its own in its row.
constexpr std::string_view kBsdPlatforms = "macOS, Windows, Linux, BSD, web";

// Display copy of the details pages.

constexpr std::array<Feature, 5> kLumivarFeatures{{
    {"Native GPU canvas", "Painting, zooming and filters run on the graphics card, so large canvases stay smooth."},
    {"Real layered files", "Layers, groups, masks and type stay editable when you save and open a file again."},
    {"Non-destructive editing", "Adjustment layers and smart filters change the look without touching the pixels."},
    {"On-device selection", "Subject and object selection run on your computer; no picture leaves it."},
    {"Serious color", "Work in 16 or 32 bits per channel with ICC profiles and soft proofing."},
}};
// The first text is a key, the second a caption. Keys are distinct within one app but repeat
// between apps, hero and layout for example, so a key names a screenshot only together with the
// app.
constexpr std::array<Screenshot, 4> kLumivarShots{{
    {"demo", "Curves and type layers"},
    {"adjustments", "Levels with a live histogram"},
    {"layer-styles", "Layer styles on live type"},
    {"masks", "Selections and masked adjustments"},
}};

// The doubled braces are needed: the outer pair belongs to std::array, the inner one to the array
// inside it. With a single pair, the first row would be read as the whole inner array and the next
// rows would not compile.
constexpr std::array<Feature, 6> kStrakelFeatures{{
    {"The workflow you know", "Artboards, the pen tool and the panels sit where years of habit expect them."},
    {"Genuinely fast", "Documents with hundreds of thousands of paths pan and zoom without a stutter."},
    {"Booleans that don't fail", "Unite, subtract and intersect give exact results, even on overlapping curves."},
    {"Live, editable effects", "Blends, shadows and distortions stay live; change the source and they follow."},
    {"Image tracing", "Turn a sketch or a scan into clean, editable paths in a few seconds."},
    {"Open formats", "Open and save SVG, PDF and EPS, and export PNG or WebP at any scale."},
}};
constexpr std::array<Screenshot, 4> kStrakelShots{{
    {"neon", "The Neon Drive poster"},
    {"ribbons", "Live blends"},
    {"sheet", "A feature sheet and the Layers panel"},
    {"bezier", "Pathfinder and exact booleans"},
}};

constexpr std::array<Feature, 6> kVantrelFeatures{{
    {"A timeline you already know", "Tracks, trims, ripple edits and shortcuts work the way editors expect."},
    {"Frame-exact time", "Every cut lands on a frame, also with mixed frame rates on one timeline."},
    {"Its own codecs", "Common camera formats decode natively, without extra packs or transcoding."},
    {"Color grading", "Wheels, curves and scopes in a workspace of their own, with LUT support."},
    {"Effects and keyframes", "Animate any effect with keyframes and smooth them with bezier handles."},
    {"Broadcast-ready audio", "Mix to loudness targets with meters, ducking and track effects."},
}};
constexpr std::array<Screenshot, 3> kVantrelShots{{
    {"color", "The Color workspace, with scopes"},
    {"assembly", "The Assembly workspace"},
    {"keyframes", "Keyframes in Effect Controls"},
}};

// Titles and texts are display copy: no function below compares or parses them, so their wording
// may change freely, unlike the ids, which the lookups compare byte for byte.
constexpr std::array<Feature, 6> kHesperelFeatures{{
    {"Non-destructive by design", "Your originals are never changed; every edit is a list of steps you can undo."},
    {"Every control you reach for", "Exposure, white balance, tone curve and HSL sit in one scrolling panel."},
    {"Precise masking", "Combine brush, gradient, radial and sky masks, and refine them by color or range."},
    {"Native raw decoding", "Raw files from hundreds of cameras open directly, with lens corrections."},
    {"A library that keeps up", "Ratings, keywords and collections stay fast with hundreds of thousands of photos."},
    {"Instant feedback", "Sliders update the full picture as you drag, not after you let go."},
}};
constexpr std::array<Screenshot, 4> kHesperelShots{{
    {"hero", "The Edit view"},
    {"curve", "The tone curve"},
    {"grading", "Color grading wheels"},
    {"masking", "A radial mask over a sky mask"},
}};

// There is no screenshot list to go with these features; the details row passes an empty one, so a
// page built from it must cope with zero shots.
constexpr std::array<Feature, 6> kQuillotFeatures{{
    {"Faithful rendering", "Fonts, transparency and forms display exactly as the author laid them out."},
    {"Search as you type", "Results appear across the whole document while you are still typing."},
    {"Organize like cards", "Drag page thumbnails to reorder, rotate or delete pages."},
    {"Combine, extract, split", "Merge files into one, pull out pages or split a file into parts."},
    {"Fearless saves", "Changes are written to a new file first, so a crash never damages the original."},
    {"Built-in security", "Add passwords, set permissions and remove hidden data before you share."},
}};

constexpr std::array<Feature, 6> kGlimmetFeatures{{
    {"Animate the way you know", "Compositions, layers and a timeline with keyframes, in a familiar layout."},
    {"Layers of every kind", "Shape, text, solid, footage and adjustment layers, all in one composition."},
    {"A large effects library", "Blurs, distortions, particles and color effects, each with keyframable controls."},
    {"Real 3D", "Place layers in 3D space with cameras, lights and depth of field."},
    {"Expressions", "Link properties with short scripts to drive motion without keyframes."},
    {"Export anywhere", "Render to video, image sequences or animated GIF from one queue."},
}};
constexpr std::array<Screenshot, 4> kGlimmetShots{{
    {"hero", "An animated composition"},
    {"graph", "The Graph Editor"},
    {"effects", "Particles and Effect Controls"},
    {"3d", "3D layers with cameras and lights"},
}};

constexpr std::array<Feature, 6> kFarrowinFeatures{{
    {"The layout tools you know", "Master pages, frames, guides and threaded stories, where you expect them."},
    {"Beautiful type", "OpenType features, paragraph composition and baseline grids for even pages."},
    {"Print-ready PDF", "Export PDF/X with bleed, crop marks and color profiles for the printer."},
    {"Fast", "Books of hundreds of pages scroll and reflow without waiting."},
    {"Open formats", "Import IDML and common image formats, and keep documents in an open file format."},
    {"Built for automation", "Script repeated layouts and fill templates from data files."},
}};
// One shot is still kept as an array, so the row can refer to it exactly as to the longer lists,
// and readers can loop without a special case.
constexpr std::array<Screenshot, 1> kFarrowinShots{{
    {"spread", "A magazine spread with a threaded story"},
}};

// The shortest feature list. Lists run from three to six entries, so a reader must go by the size
// of the list and not by a fixed number.
constexpr std::array<Feature, 3> kBelmuthFeatures{{
    {"Images and video", "Generate and edit pictures and short clips from text and reference images."},
    {"Visual scenes", "Arrange prompts, references and results on one canvas to build a scene step by step."},
    {"Online providers", "Connect the model providers you already use and switch between them per task."},
}};

// Titles repeat between apps: Fast, Familiar, Everywhere and Built for agents each stand in more
// than one list. A title therefore cannot serve as a key.
constexpr std::array<Feature, 6> kScrivaneFeatures{{
    {"Familiar", "Ribbon tabs, styles and shortcuts work the way long-time word processor users expect."},
    {"Your files", "Open and save DOCX and ODT without losing tracked changes or comments."},
    {"Fast", "Long documents open in moments and stay responsive while you type."},
    {"Private", "Documents stay on your computer; nothing is uploaded unless you choose to share."},
    {"Everywhere", "The same app and the same files on the desktop and in the browser."},
    {"Built for agents", "Assistants can read and edit documents through a documented interface."},
}};
constexpr std::array<Screenshot, 4> kScrivaneShots{{
    {"hero", "The Home tab and the Navigation pane"},
    {"review", "Track Changes and comments"},
    {"design", "The Design tab"},
    {"layout", "The Layout tab"},
}};

constexpr std::array<Feature, 4> kTonquinFeatures{{
    {"Editing", "Cut, trim, fade and comp takes sample-accurately across as many tracks as you need."},
    {"Mixing", "A console with sends, buses, groups and plug-in inserts on every channel."},
    {"Automation", "Record and draw volume, pan and plug-in moves, then refine them by hand."},
    {"Plugins", "Load VST3 and CLAP instruments and effects, each in its own safe process."},
}};
constexpr std::array<Screenshot, 4> kTonquinShots{{
    {"edit", "The Edit window with a nine-track session"},
    {"mix", "The Mix window"},
    {"automation", "Automation and memory locations"},
    {"score", "The Score Editor"},
}};

constexpr std::array<Feature, 6> kOmberlinFeatures{{
    {"Make decks", "Start from a theme or a blank slide and build a deck with layouts that fit."},
    {"Draw", "Shapes, connectors and freeform paths with alignment guides."},
    {"Write", "Text boxes with styles, bullet levels and speaker notes for every slide."},
    {"Add content", "Insert pictures, tables, charts and video straight onto a slide."},
    {"Present", "Presenter view with notes, a timer and the next slide on a second screen."},
    {"Exchange files", "Open and save PPTX and ODP so decks travel between teams."},
}};
constexpr std::array<Screenshot, 4> kOmberlinShots{{
    {"editor", "Editing a slide, with sections and notes"},
    {"shape", "The Shape Format tab"},
    {"sorter", "The slide sorter"},
    {"format", "The Format Shape pane"},
}};

constexpr std::array<Feature, 5> kDreftonFeatures{{
    {"The workflow you know", "Command line, object snaps and layers work the way drafters are used to."},
    {"Open files", "Open and save DWG and DXF drawings from other programs."},
    {"Fast and native", "Drawings with millions of entities pan and zoom smoothly."},
    {"A full drafting toolset", "Dimensions, hatches, blocks and layout sheets for finished drawings."},
    {"Built for agents", "Assistants can create and change drawings through a documented interface."},
}};
constexpr std::array<Screenshot, 3> kDreftonShots{{
    {"apartment", "An apartment floor plan"},
    {"bracket", "A mechanical bracket drawing"},
    {"layout", "A layout sheet"},
}};

constexpr std::array<Feature, 6> kCobbrenFeatures{{
    {"Familiar", "Cells, formulas, the fill handle and the shortcuts behave as spreadsheet users expect."},
    {"Compatible", "Open and save XLSX and ODS with formulas, formats and charts intact."},
    {"Capable", "Pivot tables, conditional formats, charts and hundreds of functions."},
    {"Fast", "Sheets with a million rows recalculate and scroll without waiting."},
    {"Agent-native", "Assistants can read and fill workbooks through a documented interface."},
    {"Everywhere", "The same workbooks on the desktop and in the browser."},
}};
// The list has static storage like the table that refers to it, so the reference stays valid for
// the whole run; a local list inside a function would not do.
constexpr std::array<Screenshot, 4> kCobbrenShots{{
    {"hero", "A quarterly sales dashboard"},
    {"budget", "A household budget"},
    {"pivot", "A pivot table"},
    {"chart", "Formatting a chart"},
}};

// A row gives id, one-line summary, longer description, features, screenshots and platforms. The
// neighbouring literals of a description are joined by the compiler, so the space at the end of
// the first is needed to keep the words apart. The rows follow the order of kCatalog, but lookups
// go by id and do not rely on it. A row missing here, or one whose id is spelled differently,
// would make catalog_details return null for an app that the catalog lists.
constexpr std::array<CatalogDetails, 13> kDetails{{
    {"lumivar", "A fast, layered image editor for photos and illustration.",
     "Lumivar retouches photos, builds composites and paints on a GPU canvas. Layers, masks and adjustments stay "
     "editable, and your files open again exactly as you left them.",
     kLumivarFeatures, kLumivarShots, kAllPlatforms},
    {"strakel", "Precise vector illustration with booleans that just work.",
     "Strakel draws logos, posters and icons with the pen, shape and type tools you know. Effects stay live, "
     "booleans are exact, and drawings save as open SVG and PDF.",
     kStrakelFeatures, kStrakelShots, kAllPlatforms},
    {"vantrel", "Edit, grade and mix video in one app.",
     "Vantrel cuts footage on a frame-exact timeline, grades it with scopes and mixes the sound to broadcast "
     "levels, without a round trip to other programs.",
     kVantrelFeatures, kVantrelShots, kAllPlatforms},
    {"hesperel", "Organize your photos and develop raw files.",
     "Hesperel keeps a large photo library searchable and develops raw files non-destructively, with masks, "
     "color grading and a tone curve that respond instantly.",
     kHesperelFeatures, kHesperelShots, kAllPlatforms},
    {"quillot", "Read, organize and protect PDF files.",
     "Quillot opens PDF files quickly and renders them faithfully. Reorder, merge and split pages, search as you "
     "type, and protect documents before you send them.",
     kQuillotFeatures, {}, kAllPlatforms},
    {"glimmet", "Motion graphics and visual effects on a familiar timeline.",
     "Glimmet animates titles, graphics and footage with keyframes, expressions and real 3D layers, and renders "
     "the result to video or image sequences.",
     kGlimmetFeatures, kGlimmetShots, kAllPlatforms},
    {"farrowin", "Page layout for magazines, books and print.",
     "Farrowin sets magazines, books and brochures with master pages, threaded stories and fine typography, and "
     "exports print-ready PDF files.",
     kFarrowinFeatures, kFarrowinShots, kAllPlatforms},
    {"belmuth", "Create images and video with AI models.",
     "Belmuth is a studio for AI-generated images and short videos. Build scenes on a canvas from prompts and "
     "references, using the online model providers you choose.",
     kBelmuthFeatures, {}, "Windows, macOS"},
    {"scrivane", "A word processor for writing and document design.",
     "Scrivane writes letters, reports and books with styles, tracked changes and comments, and opens and saves "
     "the document formats your colleagues use.",
     kScrivaneFeatures, kScrivaneShots, kBsdPlatforms},
    {"tonquin", "Record, edit and mix audio.",
     "Tonquin records and edits multitrack sessions, mixes them on a full console with automation, and hosts "
     "your instrument and effect plug-ins.",
     kTonquinFeatures, kTonquinShots, kAllPlatforms},
    {"omberlin", "Build presentations and present them with confidence.",
     "Omberlin builds slide decks with themes, shapes, charts and video, and presents them with notes and a timer "
     "in presenter view.",
     kOmberlinFeatures, kOmberlinShots, kBsdPlatforms},
    {"drefton", "Two-dimensional drafting for plans and mechanical drawings.",
     "Drefton draws floor plans and mechanical parts with precise snaps, dimensions and layout sheets, and reads "
     "and writes DWG and DXF files.",
     kDreftonFeatures, kDreftonShots, kAllPlatforms},
    {"cobbren", "Spreadsheets for budgets, analysis and dashboards.",
     "Cobbren calculates budgets, analyses data with pivot tables and charts, and opens the workbooks you already "
     "have, on the desktop or in the browser.",
     kCobbrenFeatures, kCobbrenShots, kBsdPlatforms},
}};

}  // namespace

// A view of the whole table without a copy. Pointers to its elements stay valid, which lets the
// update check put the addresses of the apps into its work list and hand them to threads.
std::span<const CatalogApp> catalog() { return kCatalog; }

// Compares the current id exactly, letter case included, and walks the rows from the front. A
// legacy id finds nothing: quillot returns its row, marlowen returns null. Code that holds an id
// from older data has to compare it with accepted_ids instead.
const CatalogApp* catalog_entry(std::string_view id) {
  for (const auto& app : kCatalog) {
    if (app.id == id) return &app;
  }
  return nullptr;
}

// The same walk over kDetails, with the same exact match and the same null for an unknown id. It
// does not consult kCatalog, so finding an app there proves nothing about its details row.
const CatalogDetails* catalog_details(std::string_view id) {
  for (const auto& details : kDetails) {
    if (details.id == id) return &details;
  }
  return nullptr;
}

// The current id comes first, so the result is not empty even for an app without legacy ids. For
// lumivar it is one id; for quillot it is quillot, then marlowen. The vector belongs to the
// caller, but its texts are views into whatever the app refers to.
std::vector<std::string_view> accepted_ids(const CatalogApp& app) {
  std::vector<std::string_view> ids{app.id};
  ids.insert(ids.end(), app.legacy_ids.begin(), app.legacy_ids.end());
  return ids;
}

// Current ids only, in table order: lumivar first, cobbren last. Testing a stored id against this
// list would reject marlowen, which accepted_ids includes for quillot.
std::vector<std::string_view> catalog_ids() {
  std::vector<std::string_view> ids;
  ids.reserve(kCatalog.size());
  for (const auto& app : kCatalog) ids.push_back(app.id);
  return ids;
}

}  // namespace orvane::catalog

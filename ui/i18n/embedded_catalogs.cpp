// The catalogs are compiled in by orvane_embed (ui/i18n/CMakeLists.txt), as the fonts are; a
// language whose file the build did not find has an empty catalog and shows English.
#include <cstddef>
#include <string_view>

#include "ui/gui/embedded.h"
#include "ui/i18n/locale.h"

// Gives access to the catalog texts linked into the program, looked up by language code. For a
// language, a build macro decides whether its text macro spans the embedded bytes or is an empty
// view, so the table in embedded_catalog compiles either way. The length is the distance between
// the start and end symbols, so the text needs no closing zero byte, and `sym` must be a bare name
// for `_end` to be pasted onto it.
#define ORVANE_CATALOG_TEXT(sym) \
  std::string_view(reinterpret_cast<const char*>(sym), static_cast<std::size_t>(sym##_end - sym))

#ifdef ORVANE_CATALOG_ru
// Symbols and macros spell a code with an underscore (zh_CN), since a hyphen can't be part of a
// name; the table below pairs them with the hyphenated codes.
ORVANE_EMBEDDED(orvane_catalog_ru)
#define ORVANE_TEXT_ru ORVANE_CATALOG_TEXT(orvane_catalog_ru)
#else
#define ORVANE_TEXT_ru std::string_view()
#endif

#ifdef ORVANE_CATALOG_zh_CN
ORVANE_EMBEDDED(orvane_catalog_zh_CN)
#define ORVANE_TEXT_zh_CN ORVANE_CATALOG_TEXT(orvane_catalog_zh_CN)
#else
#define ORVANE_TEXT_zh_CN std::string_view()
#endif

#ifdef ORVANE_CATALOG_de
ORVANE_EMBEDDED(orvane_catalog_de)
#define ORVANE_TEXT_de ORVANE_CATALOG_TEXT(orvane_catalog_de)
#else
#define ORVANE_TEXT_de std::string_view()
#endif

#ifdef ORVANE_CATALOG_fr
ORVANE_EMBEDDED(orvane_catalog_fr)
#define ORVANE_TEXT_fr ORVANE_CATALOG_TEXT(orvane_catalog_fr)
#else
#define ORVANE_TEXT_fr std::string_view()
#endif

#ifdef ORVANE_CATALOG_pt_BR
ORVANE_EMBEDDED(orvane_catalog_pt_BR)
#define ORVANE_TEXT_pt_BR ORVANE_CATALOG_TEXT(orvane_catalog_pt_BR)
#else
#define ORVANE_TEXT_pt_BR std::string_view()
#endif

#ifdef ORVANE_CATALOG_es
ORVANE_EMBEDDED(orvane_catalog_es)
#define ORVANE_TEXT_es ORVANE_CATALOG_TEXT(orvane_catalog_es)
#else
#define ORVANE_TEXT_es std::string_view()
#endif

#ifdef ORVANE_CATALOG_cs
ORVANE_EMBEDDED(orvane_catalog_cs)
#define ORVANE_TEXT_cs ORVANE_CATALOG_TEXT(orvane_catalog_cs)
#else
#define ORVANE_TEXT_cs std::string_view()
#endif

#ifdef ORVANE_CATALOG_pl
ORVANE_EMBEDDED(orvane_catalog_pl)
#define ORVANE_TEXT_pl ORVANE_CATALOG_TEXT(orvane_catalog_pl)
#else
#define ORVANE_TEXT_pl std::string_view()
#endif

#ifdef ORVANE_CATALOG_hu
ORVANE_EMBEDDED(orvane_catalog_hu)
#define ORVANE_TEXT_hu ORVANE_CATALOG_TEXT(orvane_catalog_hu)
#else
#define ORVANE_TEXT_hu std::string_view()
#endif

#ifdef ORVANE_CATALOG_ja
ORVANE_EMBEDDED(orvane_catalog_ja)
#define ORVANE_TEXT_ja ORVANE_CATALOG_TEXT(orvane_catalog_ja)
#else
#define ORVANE_TEXT_ja std::string_view()
#endif

#ifdef ORVANE_CATALOG_th
ORVANE_EMBEDDED(orvane_catalog_th)
#define ORVANE_TEXT_th ORVANE_CATALOG_TEXT(orvane_catalog_th)
#else
#define ORVANE_TEXT_th std::string_view()
#endif

namespace orvane::ui::i18n {

// The returned view points at the embedded bytes and not into the local table, so it stays valid
// after the call.
std::string_view embedded_catalog(std::string_view code) {
  struct Entry {
    std::string_view code;
    std::string_view text;
  };
  const Entry entries[] = {
      {"ru", ORVANE_TEXT_ru},
      {"zh-CN", ORVANE_TEXT_zh_CN},
      {"de", ORVANE_TEXT_de},
      {"fr", ORVANE_TEXT_fr},
      {"pt-BR", ORVANE_TEXT_pt_BR},
      {"es", ORVANE_TEXT_es},
      {"cs", ORVANE_TEXT_cs},
      {"pl", ORVANE_TEXT_pl},
      {"hu", ORVANE_TEXT_hu},
      {"ja", ORVANE_TEXT_ja},
      {"th", ORVANE_TEXT_th},
  };
  for (const auto& entry : entries) {
    // The comparison is exact, case included: "zh-cn" finds nothing.
    if (entry.code == code) return entry.text;
  }
  // An unknown code and a language built without its file look the same to the caller: an empty
  // text.
  return {};
}

}  // namespace orvane::ui::i18n

// The catalogs are compiled in with the assembler's .incbin, as the fonts are; a language
// whose file the build did not find has an empty catalog and shows English.
#include <cstddef>
#include <string_view>

#include "ui/i18n/locale.h"

#define ORVANE_EMBED_CATALOG(sym, file)                                           \
  __asm__(".section .rodata\n.global " #sym "\n.balign 16\n" #sym ":\n.incbin \"" \
          ORVANE_CATALOG_DIR "/" file "\"\n.global " #sym "_end\n" #sym "_end:\n.byte 0\n.previous\n"); \
  extern "C" const char sym[];                                                    \
  extern "C" const char sym##_end[];
#define ORVANE_CATALOG_TEXT(sym) std::string_view(sym, static_cast<std::size_t>(sym##_end - sym))


#ifdef ORVANE_CATALOG_ru
ORVANE_EMBED_CATALOG(orvane_catalog_ru, "ru.txt")
#define ORVANE_TEXT_ru ORVANE_CATALOG_TEXT(orvane_catalog_ru)
#else
#define ORVANE_TEXT_ru std::string_view()
#endif

#ifdef ORVANE_CATALOG_zh_CN
ORVANE_EMBED_CATALOG(orvane_catalog_zh_CN, "zh-CN.txt")
#define ORVANE_TEXT_zh_CN ORVANE_CATALOG_TEXT(orvane_catalog_zh_CN)
#else
#define ORVANE_TEXT_zh_CN std::string_view()
#endif

#ifdef ORVANE_CATALOG_de
ORVANE_EMBED_CATALOG(orvane_catalog_de, "de.txt")
#define ORVANE_TEXT_de ORVANE_CATALOG_TEXT(orvane_catalog_de)
#else
#define ORVANE_TEXT_de std::string_view()
#endif

#ifdef ORVANE_CATALOG_fr
ORVANE_EMBED_CATALOG(orvane_catalog_fr, "fr.txt")
#define ORVANE_TEXT_fr ORVANE_CATALOG_TEXT(orvane_catalog_fr)
#else
#define ORVANE_TEXT_fr std::string_view()
#endif

#ifdef ORVANE_CATALOG_pt_BR
ORVANE_EMBED_CATALOG(orvane_catalog_pt_BR, "pt-BR.txt")
#define ORVANE_TEXT_pt_BR ORVANE_CATALOG_TEXT(orvane_catalog_pt_BR)
#else
#define ORVANE_TEXT_pt_BR std::string_view()
#endif

#ifdef ORVANE_CATALOG_es
ORVANE_EMBED_CATALOG(orvane_catalog_es, "es.txt")
#define ORVANE_TEXT_es ORVANE_CATALOG_TEXT(orvane_catalog_es)
#else
#define ORVANE_TEXT_es std::string_view()
#endif

#ifdef ORVANE_CATALOG_cs
ORVANE_EMBED_CATALOG(orvane_catalog_cs, "cs.txt")
#define ORVANE_TEXT_cs ORVANE_CATALOG_TEXT(orvane_catalog_cs)
#else
#define ORVANE_TEXT_cs std::string_view()
#endif

#ifdef ORVANE_CATALOG_pl
ORVANE_EMBED_CATALOG(orvane_catalog_pl, "pl.txt")
#define ORVANE_TEXT_pl ORVANE_CATALOG_TEXT(orvane_catalog_pl)
#else
#define ORVANE_TEXT_pl std::string_view()
#endif

#ifdef ORVANE_CATALOG_hu
ORVANE_EMBED_CATALOG(orvane_catalog_hu, "hu.txt")
#define ORVANE_TEXT_hu ORVANE_CATALOG_TEXT(orvane_catalog_hu)
#else
#define ORVANE_TEXT_hu std::string_view()
#endif

#ifdef ORVANE_CATALOG_ja
ORVANE_EMBED_CATALOG(orvane_catalog_ja, "ja.txt")
#define ORVANE_TEXT_ja ORVANE_CATALOG_TEXT(orvane_catalog_ja)
#else
#define ORVANE_TEXT_ja std::string_view()
#endif

#ifdef ORVANE_CATALOG_th
ORVANE_EMBED_CATALOG(orvane_catalog_th, "th.txt")
#define ORVANE_TEXT_th ORVANE_CATALOG_TEXT(orvane_catalog_th)
#else
#define ORVANE_TEXT_th std::string_view()
#endif


namespace orvane::ui::i18n {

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
    if (entry.code == code) return entry.text;
  }
  return {};
}

}  // namespace orvane::ui::i18n

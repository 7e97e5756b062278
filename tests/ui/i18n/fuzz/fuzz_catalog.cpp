// Any bytes read as a catalog: the reader never fails or crashes, every plural entry keeps 1 to
// 3 forms, every template has one more piece than names with no empty inner piece, and the
// templates come longest literal first.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ui/i18n/catalog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvane::ui::i18n;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const TranslationCatalog catalog = parse_catalog(text);
  for (const auto& [key, forms] : catalog.plurals) {
    if (forms.empty() || forms.size() > 3) std::abort();
  }
  std::size_t previous = SIZE_MAX;
  for (const auto& tpl : catalog.templates) {
    if (tpl.names.empty() || tpl.pieces.size() != tpl.names.size() + 1) std::abort();
    std::size_t literal = 0;
    for (std::size_t i = 0; i < tpl.pieces.size(); ++i) {
      if (i > 0 && i + 1 < tpl.pieces.size() && tpl.pieces[i].empty()) std::abort();
      literal += tpl.pieces[i].size();
    }
    if (literal > previous) std::abort();
    previous = literal;
  }
  return 0;
}

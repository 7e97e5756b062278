#pragma once
// The shipped catalogs as the tests see them.

#include <algorithm>
#include <array>
#include <string_view>

#include "ui/i18n/locale.h"

namespace orvane::ui::i18n::test {

// Languages whose catalog has not been written yet: while a code is here and its file is
// missing, the checks pass over it. Take a code off as soon as its file lands; the list ends
// empty.
inline constexpr std::array<std::string_view, 2> kCatalogsNotYetWritten = {"pl", "hu"};

inline bool waits_for_catalog(std::string_view code) {
  return embedded_catalog(code).empty() &&
         std::find(kCatalogsNotYetWritten.begin(), kCatalogsNotYetWritten.end(), code) != kCatalogsNotYetWritten.end();
}

}  // namespace orvane::ui::i18n::test

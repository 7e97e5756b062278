#pragma once
// UI tests that draw with the embedded fonts skip, saying why, when the build found no font
// files (scripts/setup fetches them).

#include <gtest/gtest.h>

#include "ui/theme/fonts.h"

#define ORVANE_SKIP_WITHOUT_FONTS()                                                                  \
  do {                                                                                               \
    if (::orvane::ui::theme::embedded_font(::orvane::ui::theme::EmbeddedFont::Inter).empty()) {      \
      GTEST_SKIP() << "the embedded fonts are missing: run scripts/setup, then build again";         \
    }                                                                                                \
  } while (0)

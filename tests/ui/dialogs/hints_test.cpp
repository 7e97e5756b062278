// Every text field's hint fits its field in each of the twelve languages: laid out in the
// field's font, on the smallest window, it is no wider than the field less its margins.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "native/core/utf8.h"
#include "platform/machine.h"
#include "tests/support/cjk_test_font.h"
#include "tests/support/test_support.h"
#include "tests/ui/fonts_present.h"
#include "tests/ui/pages/page_fixture.h"
#include "ui/app/frame.h"
#include "ui/dialogs/modal.h"
#include "ui/gui/text.h"
#include "ui/i18n/font_language.h"
#include "ui/i18n/locale.h"
#include "ui/i18n/lookup.h"
#include "ui/pages/app_list_page.h"

namespace orvane::ui::dialogs {
namespace {

using app::ModalKind;

struct HintedField {
  const char* where;
  std::function<void(app::App&)> open;
  const char* id;
  const char* hint;  // the English text the field shows while it is empty
};

constexpr float kFieldMargins = 2 * 10;  // left and right, inside the field's edge

std::size_t code_points(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t at = 0; at < text.size(); ++n) at += decode_utf8_step(text, at).length;
  return n;
}

TEST(TextFieldHints, FitTheirFieldInEveryLanguage) {
  ORVANE_SKIP_WITHOUT_FONTS();
  orvane::test::TempDir root;
  EXPECT_EQ(orvane::test::install_japanese_test_font(root.path()), "") << "Japanese is measured by one em a character";
  theme::CjkSearchPlaces places;
  places.machine = *platform::Machine::open({.root = root.path(), .user_name = std::string("tester")});
  theme::CjkFontCache cjk(places);
  const HintedField fields[] = {
      {"the list's search field", [](app::App&) {}, "search", "Search apps"},
      {"the install dialog's folder field",
       [](app::App& a) { a.modal = ModalKind{ModalKind::Install{"hesperel", ""}}; }, "install_folder",
       "System default"},
      {"the settings window's install folder field", [](app::App& a) { a.modal = ModalKind{ModalKind::Settings{}}; },
       "install_folder", "System default"},
  };
  for (const i18n::UiLocale& locale : i18n::ui_locales()) {
    app::testing::Harness h;
    pages::testing::fill_thirteen(h.app);
    h.app.settings.language = locale.code;
    h.app.cjk_fonts = &cjk;
    pages::install_list_page(h.app.seams);
    install_dialogs(h.app.seams);
    for (const HintedField& f : fields) {
      SCOPED_TRACE(std::string(locale.code) + ": " + f.where);
      h.app.modal.reset();
      f.open(h.app);
      gui::FrameInput input;
      input.screen_size = ImVec2(720, 500);  // the window's minimum size
      gui::FrameOutput out;
      bool shown = false;
      std::string hint;
      float width = 0;
      for (int i = 0; i < 8; ++i) {
        h.ctx->begin_frame(input);
        app::app_frame(h.app, *h.ctx, h.host);
        // Measured as the field lays it out, in the language the frame shows.
        shown = &i18n::active_locale() == &locale;
        hint = std::string(i18n::t(f.hint));
        width = gui::layout_text(*h.ctx, hint, gui::TextFormat{h.ctx->style().text_style(gui::TextStyle::Body)})
                    .size.x;
        out = h.ctx->end_frame();
        *h.clock += 0.05;
      }
      EXPECT_FALSE(h.ctx->fonts().needs_rebuild());
      if (!shown) {
        // The Chinese or Japanese face is missing here (no Chinese one is made for tests), so
        // the frame fell back to English: the language's hint is held to one em a character,
        // the width its faces give an ideograph or a kana.
        ASSERT_TRUE(i18n::font_language(locale).has_value()) << "only a CJK language falls back";
        i18n::set_active_locale(locale);
        hint = std::string(i18n::t(f.hint));
        width = static_cast<float>(code_points(hint)) * h.ctx->style().text_style(gui::TextStyle::Body).size;
      }
      i18n::set_active_locale(i18n::english());
      const gui::RecordedWidget* field = nullptr;
      for (const auto& w : out.widgets)
        if (w.role == gui::Role::TextField && w.id == f.id) field = &w;
      ASSERT_TRUE(field) << "no field " << f.id;
      EXPECT_EQ(field->label, "") << "empty, so that it shows its hint";
      EXPECT_LE(width, field->rect.width() - kFieldMargins)
          << "\"" << hint << "\" is " << width << " points wide in a field of " << field->rect.width();
    }
  }
}

}  // namespace
}  // namespace orvane::ui::dialogs

/*
 * Builds the window's state at start-up and holds the small lookups on it. app_new settles the
 * locale and fonts first, then reads the backend's facts, takes over backend and settings, and
 * adds one entry per catalog row.
 */
#include "ui/app/app.h"

#include "native/backend/app_status.h"
#include "ui/i18n/font_language.h"
#include "ui/i18n/system_locale.h"
#include "ui/theme/fonts.h"

namespace orvane::ui::app {

// Never yields Unknown, which stays the mark of a release not looked up yet.
ReleaseState ReleaseState::from(const backend::ReleaseLookup& lookup) {
  if (const auto* r = lookup.release()) return ReleaseState{*r};
  if (const auto* e = std::get_if<backend::ReleaseLookup::Error>(&lookup.value)) {
    return ReleaseState{Failed{e->message}};
  }
  return ReleaseState{NoRelease{}};
}

std::optional<std::string> release_version_text(const ReleaseState& state) {
  const auto* r = state.release();
  if (r == nullptr) return std::nullopt;
  return backend::release_version_text(*r);
}

std::string_view ModalKind::name() const {
  // Must follow the order of the variant's alternatives: Replace has index 4 and so gets
  // "replace".
  static constexpr std::string_view names[] = {"notes",   "uninstall", "install",        "install-review",
                                               "replace", "settings",  "launcher-update"};
  return names[value.index()];
}

// The pointer leads into `apps` and is lost if that vector reallocates.
AppEntry* App::entry(std::string_view id) {
  for (auto& e : apps) {
    if (e.app->id == id) return &e;
  }
  return nullptr;
}

const AppEntry* App::entry(std::string_view id) const { return const_cast<App*>(this)->entry(id); }

const i18n::UiLocale& settings_locale(const Settings& settings) {
  if (const auto* locale = i18n::find_locale(settings.language)) return *locale;
  return i18n::system_locale();
}

App app_new(gui::Context& ctx, std::unique_ptr<backend::Backend> backend, Settings settings,
            theme::CjkFontCache* cjk_fonts) {
  const i18n::UiLocale* locale = &settings_locale(settings);
  // Without a font for its script the locale's text could not be drawn, so English takes over.
  if (auto language = i18n::font_language(*locale); language && theme::find_cjk_font(*language, cjk_fonts) == nullptr) {
    locale = &i18n::english();
  }
  const auto font_language = i18n::font_language(*locale);
  theme::install_fonts(ctx, font_language, cjk_fonts);

  App app;
  app.fonts_locale = font_language ? locale : nullptr;
  app.cjk_fonts = cjk_fonts;
  // Read before the backend is moved into the state below.
  const auto facts = backend->reveal_label();
  app.backend_info = BackendInfo{facts.label, facts.direct_installs, facts.self_replace};
  std::tie(app.host_os, app.host_arch) = backend->host_platform();
  app.backend = std::move(backend);
  // Only Hidden survives a restart; any other stored filter opens as All.
  if (settings.filter != storage::Filter::Hidden) settings.filter = storage::Filter::All;
  app.settings = std::move(settings);
  for (const auto& row : catalog::catalog()) {
    AppEntry entry;
    entry.app = &row;
    app.apps.push_back(std::move(entry));
  }
  return app;
}

}  // namespace orvane::ui::app

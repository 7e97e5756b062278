/*
 * Works out the footer's texts and lays out its row: the links take their place at the right, and
 * the status with an optional rate-limit notice shares the rest. The text functions read the App,
 * the active language and a time in seconds, and keep nothing between frames. footer_status
 * measures both forms of the notice, choose_notice picks one by width, and status_max_width turns
 * the width it takes into the limit for the status.
 */
#include "ui/app/footer.h"

#include <algorithm>
#include <cmath>

#include "ui/i18n/lookup.h"
#include "ui/local_time/local_time.h"
#include "ui/theme/theme.h"

namespace orvane::ui::app {


namespace {

// An app known to have no release counts as answered too.
bool has_release(const AppEntry& e) { return e.release.release() || e.release.no_release(); }

// An app passes only with a check time, the fresh flag, an origin of 0 or 1 and a known release; a
// higher origin fails it however recent the check was.
bool checked_well(const AppEntry& e) {
  return e.check_info && e.check_info->checked_at && e.check_info->fresh &&
         static_cast<std::uint8_t>(e.check_info->origin) <= 1 && has_release(e);
}

std::string ago(std::uint64_t then, std::uint64_t now) {
  return local_time::format_relative_age(static_cast<std::int64_t>(then), static_cast<std::int64_t>(now));
}

}  // namespace

std::string footer_status_text(const App& app, std::uint64_t now) {
  using i18n::fill_placeholders;
  using i18n::t;
  // The first rule that fits returns, so a running check hides all earlier results.
  if (app.checking) return std::string(t("Checking for updates\u2026"));
  if (app.apps.empty()) return std::string(t("Not checked yet"));
  std::size_t well = 0;
  std::optional<std::uint64_t> oldest;
  for (const AppEntry& e : app.apps) {
    if (checked_well(e)) ++well;
    // Apps that did not check well count here too, so the saved-information line can still give an
    // age. Times of 500 and 300 keep 300: the text states the age of the oldest check.
    if (e.check_info && e.check_info->checked_at)
      oldest = oldest ? std::min(*oldest, *e.check_info->checked_at) : *e.check_info->checked_at;
  }
  if (oldest && well == app.apps.size()) {
    bool github = false, api = false;
    for (const AppEntry& e : app.apps) {
      // An app without a recorded origin names no source; if none has one, the text leaves the
      // sources out.
      if (!has_release(e) || !e.release_origin) continue;
      (*e.release_origin ? github : api) = true;
    }
    const std::string age = ago(*oldest, now);
    if (!github && !api) return fill_placeholders(t("Checked {ago}"), {{"ago", age}});
    const std::string sources = github && api ? fill_placeholders(t("{a} and {b}"), {{"a", "Belmuth API"}, {"b", "GitHub"}})
                                : github      ? std::string("GitHub")
                                              : std::string("Belmuth API");
    return fill_placeholders(t("Checked {ago} \u00B7 using {sources}"), {{"ago", age}, {"sources", sources}});
  }
  // Here at least one app did not check well, because a well-checked one always has a check time.
  if (std::none_of(app.apps.begin(), app.apps.end(), has_release)) return std::string(t("Not checked yet"));
  if (well > 0) return std::string(t("Some version checks failed"));
  if (oldest)
    return fill_placeholders(t("Saved version information \u00B7 verified {ago}"), {{"ago", ago(*oldest, now)}});
  return std::string(t("Saved version information"));
}

std::optional<std::uint64_t> rate_limit_minutes(const App& app, std::uint64_t now) {
  // A window ending exactly now is over, which also keeps the unsigned subtraction below from
  // wrapping.
  if (!app.rate_limited_until || *app.rate_limited_until <= now) return std::nullopt;
  // Rounds down but not below 1: 150 seconds left give 2 minutes, 30 give 1.
  return std::max<std::uint64_t>(1, (*app.rate_limited_until - now) / 60);
}

std::optional<RateLimitNotice> rate_limit_notice(const App& app, std::uint64_t now) {
  const auto min = rate_limit_minutes(app, now);
  if (!min) return std::nullopt;
  const std::string m = std::to_string(*min);
  return RateLimitNotice{
      "\u00B7 " + i18n::fill_placeholders(i18n::t("GitHub's hourly limit was reached; full details return in {min} min"),
                                          {{"min", m}}),
      "\u00B7 " + i18n::fill_placeholders(i18n::t("GitHub limit hit; back in {min} min"), {{"min", m}})};
}

ChosenNotice choose_notice(const RateLimitNotice& notice, float available, float item_spacing, float long_width,
                           float short_width) {
  // Of 400 points the long form may use 280: with a spacing of 8, a text of 270 fits and one of
  // 275 does not.
  if (0.7f * available >= long_width + item_spacing) return {notice.long_form, std::nullopt, long_width + item_spacing};
  return {notice.short_form, notice.long_form, short_width + item_spacing};
}

float status_max_width(float available, float notice_width) {
  // With 400 points available and a notice of 320, the rest of 80 is raised to 120.
  const float rest = available - notice_width;
  return std::isnan(rest) ? 0.3f * available : std::max(0.3f * available, rest);
}

}  // namespace orvane::ui::app

namespace orvane::ui::app {

std::vector<SocialLink> network_links() {
  static const std::pair<const char*, const char*> networks[] = {
      {"X", "https://x.com/belmuth"},
      {"Instagram", "https://www.instagram.com/belmuth"},
      {"LinkedIn", "https://www.linkedin.com/company/belmuth"},
      {"YouTube", "https://www.youtube.com/@belmuth"},
      {"TikTok", "https://www.tiktok.com/@belmuth"},
  };
  std::vector<SocialLink> out;
  // The table holds only names and addresses; the sentence is translated at each call, so it
  // follows a change of language.
  for (const auto& [name, url] : networks)
    out.push_back({name, i18n::fill_placeholders(i18n::t("Belmuth on {name}"), {{"name", name}}), name, url});
  return out;
}

std::vector<SocialLink> footer_links(const App& app) {
  using i18n::t;
  std::vector<SocialLink> out{
      {std::string(t("Website")), std::string(t("Website")), "Website", std::string(kWebsiteUrl)},
      {std::string(t("GitHub")), std::string(t("GitHub")), "GitHub", std::string(kGithubUrl)},
      {std::string(t("Discord")), std::string(t("Join the Belmuth community on Discord")), "Discord", app.community_link},
  };
  for (auto& l : network_links()) out.push_back(std::move(l));
  return out;
}

void footer_status(gui::Ui& ui, const App& app, std::uint64_t now) {
  gui::Context& ctx = ui.ctx();
  const theme::Palette& p = theme::active_palette(ctx);
  const std::string status = footer_status_text(app, now);
  const auto notice = rate_limit_notice(app, now);
  const auto links = footer_links(app);
  // The outer row runs right to left so that the links get their space first; the inner one fills
  // what remains from the left.
  ui.child(gui::Layout::right_to_left(), [&](gui::Ui& row) {
    widgets::social_links_row(row, links, 13);
    row.add_space(theme::SPACE.md);
    row.child(gui::Layout::left_to_right(), [&](gui::Ui& line) {
      // Taken before anything is added, since both the notice and the status are measured against
      // the full line.
      const float w = line.available_size().x;
      const gui::TextFormat small{{gui::family::proportional, theme::TYPE.small}, p.warning, 0};
      std::optional<ChosenNotice> chosen;
      if (notice)
        chosen = choose_notice(*notice, w, line.item_spacing().x, gui::text_width(ctx, notice->long_form, small),
                               gui::text_width(ctx, notice->short_form, small));
      widgets::mono_text(line, status, p.text_faint, status_max_width(w, chosen ? chosen->width : 0));
      if (chosen) {
        gui::TextOptions one;
        one.max_rows = 1;
        one.break_anywhere = true;
        // The notice gets what the status really left over and is cut to one row there.
        one.wrap_width = std::max(0.0f, line.available_size().x - line.item_spacing().x);
        const gui::Galley g = gui::layout_text(ctx, chosen->text, small, one);
        const gui::Response r = line.label(g);
        // A cut text shows itself in full on hover, otherwise the long form appears. `hover` is
        // dereferenced only when nothing was cut, and the condition has then shown that it is set.
        if (r.hovered && (g.elided || chosen->hover)) ctx.show_tooltip(g.elided ? chosen->text : *chosen->hover);
      }
    });
  });
}

}  // namespace orvane::ui::app

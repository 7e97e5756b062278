#pragma once
// The window's named sizes, in points: the same in both looks, kept beside the palette as the
// toolkit's style keeps its sizes beside its colours. Pages, dialogs and widgets read them here
// instead of repeating a number that happens to match.

namespace orvane::ui::theme {

struct Metrics {
  // Rows and buttons. Every button, field and toolbar row is one row high; the theme gives
  // the toolkit the same figure as its minimum interactive height.
  float row_height = 34;
  float icon_button = 34;     // side of the square icon buttons (refresh, view, close, chevrons, "…")
  float button_padding = 32;  // a button's label width plus this is its natural width

  // The window's frame: top bar, footer and the page between them.
  float top_bar_height = 48;
  float window_button_width = 46;
  float brand_width = 184;
  float inset_left = 72;  // kept free for the system's own window buttons at the left
  // The window's resize borders: the top bar's drag area and the window buttons leave them
  // free; a corner takes `resize_corner` along each edge.
  float resize_border = 5;
  float resize_corner = 15;
  float footer_height = 34;
  float footer_margin_x = 20;
  float page_margin_x = 20;
  float page_margin_top = 18;
  float toast_width = 380;

  // The list page's header: search field, sort drop-down, and the free width below which the
  // header is narrow (the sort control and "update all" move to a row of their own).
  float search_width = 200;
  float sort_width = 190;
  float narrow_below = 640;
  float menu_width = 200;          // the "…" menu's least width
  float launcher_bar_width = 220;  // the progress bar of the manager's own update banner

  // The action area: the least widths of its main button, download bar and resume button,
  // and the widths from which a caption takes its longer form.
  float action_main_min = 120;
  float action_download_min = 100;
  float action_resume_min = 90;
  float caption_medium_from = 150;
  float caption_long_from = 200;
  float resume_long_from = 220;

  // The app table.
  float table_header_height = 42;
  float table_row_height = 62;
  float table_name_min = 220;                     // the name column takes what the others leave, at least this
  float table_columns[4] = {176, 150, 104, 206};  // status, version, released, actions
  float table_action_width = 204;                 // the action area in the last column

  // The details page: the drawer is wide from `details_wide_from`; the header holds the icon,
  // the title column and (when wide) the action area; the body's two columns share what the
  // gap leaves, the left one taking `details_left_share` of it.
  float details_wide_from = 900;
  float details_margin = 24;
  float details_icon = 112;
  float details_icon_gap = 16;  // the space after the icon and the item spacing
  float details_action_width = 300;
  float details_action_gap = 24;
  float details_title_min = 40;
  float details_title_min_wide = 200;
  float details_column_gap = 32;
  float details_left_share = 0.58f;
  // The lightbox: its arrow buttons and close button stand this far from the picture and
  // from the screen's corner.
  float picture_button = 36;
  float lightbox_margin = 16;

  // The settings window: its two columns, and the drop-downs of its setting rows (a row
  // gives its control the drop-down's width).
  float settings_wide_from = 760;
  float settings_column_gap = 32;
  float kind_combo_width = 210;
  float frequency_combo_width = 150;
  float social_area_width = 148;  // the community section's row of service icons

  // Dialogs: a dialog's content is at most its width and leaves `dialog_side_room` of the
  // window; the review's content leaves `review_side_room`, between its least and most
  // widths. "Cancel", "Close", "OK" and "Done" are `dialog_button_width` wide at least.
  float dialog_width = 440;
  float replace_dialog_width = 420;
  float launcher_dialog_width = 480;
  float dialog_side_room = 80;
  float review_side_room = 60;
  float review_min_width = 260;
  float review_max_width = 620;
  float dialog_button_width = 90;
  // The other least widths of buttons, narrowest first: the manager's "Later"; the folder
  // row's "Browse…" and the install dialog's "Install"; "Uninstall", "Replace", "Open link"
  // and the review's "Install"/"Apply"; "Use default"; the review's "Agree and …".
  float button_narrow = 80;
  float button_medium = 100;
  float button_wide = 110;
  float button_wider = 120;
  float button_widest = 180;

  // The app list's vertical rhythm: the gap above the list, above an empty list's notice,
  // around the "Not installed" heading between the two groups of cards, after the cards and
  // at the list's foot; the details page's gap above its release row when it has three columns;
  // the gap after the top bar's hairline before the suite's name.
  float list_gap_top = 18;
  float empty_list_top = 40;
  float group_heading_above = 28;
  float group_heading_below = 12;
  float cards_end = 24;
  float list_foot = 16;
  float details_release_gap = 22;
  float suite_label_gap = 16;
};

inline constexpr Metrics METRICS{};

// The steps of space between items and blocks, in points. A gap that is not one of the named
// sizes above is one of these.
struct Spacing {
  float hairline = 1;  // room for a drawn rule
  float xxs = 2;
  float xs = 4;
  float sm = 6;
  float md = 8;
  float ml = 10;
  float lg = 14;  // between blocks of a page or a dialog
  float xl = 20;  // above a dialog's buttons
};

inline constexpr Spacing SPACE{};

// Text sizes in points beside the style's five text styles (heading 24, body 14, button 13.5,
// small 12, monospace 13), smallest first, with the tracking of the monospace captions.
struct TypeSizes {
  float pill = 10;               // status pills
  float caption = 11;            // monospace captions, column heads, tags and link labels
  float caption_tracking = 1.65f;
  float small = 12;              // categories, warnings, the hint under a choice
  float note = 12.5f;            // versions and dates under a name
  float tagline = 13;            // a card's tagline
  float detail = 13.5f;          // categories on cards, feature bodies, picture captions
  float body = 14;
  float gallery = 14.5f;         // the text between screenshots
  float lead = 15;               // the details tagline, feature titles, the "…" glyph
  float name = 16;               // app names in the table, release-notes headings
  float gear = 17;               // the settings gear in the top bar
  float alert_title = 18;        // the feed alert's title
  float brand = 19;              // "Orvane" in the top bar
  float title = 22;              // dialog titles and app names on cards
  float display = 26;            // the community section's title
};

inline constexpr TypeSizes TYPE{};

}  // namespace orvane::ui::theme

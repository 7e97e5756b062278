#pragma once
// Two stock pieces of the toolkit: a text hyperlink in the link colour of the current visuals,
// and a collapsible section header whose open state the context remembers by id.
#include <string_view>

#include "ui/gui/ui.h"

namespace orvane::ui::gui {

// A click asks the shell to open `url` (FrameOutput.open_urls). Recorded as a Link whose id
// is the address.
Response hyperlink(Ui& ui, std::string_view label, std::string_view url, const FontChoice& font);

// The header row of a collapsible section, closed at first. A click toggles it; returns
// whether the section is open after this frame's click. Recorded as a Button with the title
// and the id "open" or "closed".
bool collapsing_header(Ui& ui, ImGuiID id, std::string_view title, const FontChoice& font, Color color);

}  // namespace orvane::ui::gui

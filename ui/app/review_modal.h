#pragma once
// The commands and the events both open the install review; only ui/app's sources use this.

#include "ui/app/app.h"

namespace orvane::ui::app::detail {

inline void open_review_modal(App& app) { app.modal = ModalKind{ModalKind::InstallReview{}}; }

}  // namespace orvane::ui::app::detail

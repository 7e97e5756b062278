/*
 * Counts settings changes in a lock-free loop and turns the count into a label.
 */
#include "native/catalog/backend_settings.h"

namespace orvane::catalog {

std::uint64_t increase_settings_revision(std::atomic<std::uint64_t>& revision) {
  std::uint64_t current = revision.load();
  while (true) {
    const std::uint64_t next = current == kMaxSettingsRevision ? current : current + 1;
    // A failed exchange reloads current, so next is worked out again.
    if (revision.compare_exchange_weak(current, next)) return next;
  }
}

std::string settings_label(std::uint64_t revision) { return "options-" + std::to_string(revision); }

}  // namespace orvane::catalog

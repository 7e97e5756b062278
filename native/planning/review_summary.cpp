/*
 * Turns the receipt of a stored review into a summary for display and decides whether the review
 * counts as qualified. summarize_review copies target by target and stops at the first unusable
 * scope, path or kind, so a caller gets a full summary or none. The qualified flag is worked out
 * from the receipt by rules that depend on the package kind, and failing them is not an error.
 */
#include "native/planning/review_summary.h"

#include <algorithm>
#include <chrono>

#include "native/core/utf8.h"
#include "native/inventory/inventory_error.h"
#include "native/planning/plan_error.h"

namespace orvane::planning {
namespace {

constexpr std::size_t kSummaryPathBytes = 32768;

bool holds(const std::vector<PlanFinding>& list, PlanFinding f) { return std::find(list.begin(), list.end(), f) != list.end(); }

template <typename Allowed>
bool all_findings(const std::vector<PlanFinding>& findings, Allowed allowed) {
  return std::all_of(findings.begin(), findings.end(), [&](PlanFinding f) { return allowed(static_cast<unsigned>(f)); });
}

// Findings are compared by enum number, so renumbering PlanFinding would change both lists. The
// MSI list also admits 3 and 6; 7 to 9 fail both.
bool portable_finding(unsigned f) { return f == 0 || f == 1 || f == 2 || f == 4 || f == 5 || f == 10; }
bool msi_finding(unsigned f) { return f <= 6 || f == 10; }

bool portable_effect(const ReceiptEffect& e) {
  if (!e.path || e.package_registration || !all_findings(e.findings, portable_finding)) return false;
  const auto kind = static_cast<EffectKind>(e.kind);
  // User data may only be kept, and application files may not be: Keep on an ApplicationFiles
  // effect does not fit.
  const bool fits = (e.category == EffectCategory::UserData && kind == EffectKind::Keep) ||
                    (e.category == EffectCategory::ApplicationFiles &&
                     (kind == EffectKind::Container || kind == EffectKind::Create || kind == EffectKind::Replace ||
                      kind == EffectKind::Remove));
  if (!fits || e.display_flag == 2) return false;
  // Replace and Remove need a record binding, flag 0; Container, Create and Keep also pass with
  // flag 1.
  return e.display_flag == 0 || (kind != EffectKind::Replace && kind != EffectKind::Remove);
}

bool msi_effect(const ReceiptEffect& e) {
  if (!all_findings(e.findings, msi_finding)) return false;
  if (e.path) return e.display_flag != 2;
  if (e.package_registration) return e.display_flag == 0 && !e.namespace_ && !e.key;
  return false;  // a registration integration
}

bool target_qualified(const ReceiptTarget& t) {
  // A missing scope counts as not machine-wide, which a portable target passes; summarize_review
  // refuses such a target before it asks.
  const bool machine = t.scope && t.scope->is_machine();
  switch (t.package_kind) {
    case PackageKind::PortableZip:
      if (t.app_id == "belmuth" && t.operation != OperationKind::Uninstall) return false;
      if (machine || t.package_binding || !all_findings(t.findings, portable_finding)) return false;
      return std::all_of(t.effects.begin(), t.effects.end(), portable_effect);
    case PackageKind::Msi:
      if (t.app_id != "belmuth" || !machine || !all_findings(t.findings, msi_finding)) return false;
      return std::all_of(t.effects.begin(), t.effects.end(), msi_effect);
    default: return false;
  }
}

}  // namespace

bool qualified(const ReviewReceipt& receipt) {
  // all_of is true for an empty list, so a receipt without targets has to be turned down
  // explicitly.
  if (!receipt.has_context || receipt.desktop_data || receipt.targets.empty()) return false;
  return std::all_of(receipt.targets.begin(), receipt.targets.end(), target_qualified);
}

tl::expected<ReviewSummary, errors::RequestError> summarize_review(const ReviewReceipt& receipt) {
  ReviewSummary summary;
  summary.review_id = receipt.id;
  for (const auto& t : receipt.targets) {
    if (!t.scope) return errors::fail(errors::RequestError::invalid_request());
    TargetSummary out;
    out.app_id = t.app_id;
    out.tag = t.tag;
    out.findings = t.findings;
    for (const auto& e : t.effects) {
      if (e.path) {
        if (!is_valid_utf8(*e.path)) {
          return errors::fail(unavailable_error(
              t.app_id,
              inventory::inventory_error_text(inventory::InventoryError::invalid_path(inventory::reasons::kNonUnicodePath))));
        }
        if (e.path->size() > kSummaryPathBytes) {
          return errors::fail(unavailable_error(
              t.app_id,
              inventory::inventory_error_text(inventory::InventoryError::limit_exceeded(inventory::labels::kPathBytes))));
        }
      }
      // Kind 0 has to stop here, because `e.kind - 1` below would wrap to 255 in a byte. Kind 1
      // becomes 0 and kind 5 becomes 4.
      if (e.kind == 0) return errors::fail(errors::RequestError::invalid_request());
      for (auto f : e.findings) {
        // Target findings {0, 1} and effect findings {1, 10} give {0, 1, 10}.
        if (!holds(out.findings, f)) out.findings.push_back(f);
      }
      // receipt_effect sets a binding only for file effects, so registrations come out as unbound
      // too.
      out.effects.push_back(EffectSummary{e.path, e.namespace_, e.key, !e.binding.has_value(),
                                          static_cast<std::uint8_t>(e.kind - 1), e.category});
    }
    out.size = t.size;
    out.all_users = t.scope->is_machine();
    out.allow_downgrade = t.allow_downgrade;
    out.operation = t.operation;
    out.package_kind = t.package_kind;
    summary.targets.push_back(std::move(out));
  }
  // Fractions are cut off: 1.9 seconds becomes 1, and less than one second becomes 0.
  summary.ttl_seconds =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(receipt.ttl).count());
  summary.qualified = qualified(receipt);
  return summary;
}

}  // namespace orvane::planning

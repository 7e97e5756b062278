/*
 * Holds the checks that planning applies to its inputs: texts and their budget, scopes, paths, the
 * install folder and the tie to an inventory record. Path functions go through plan_path_key,
 * which turns an inventory error into InvalidPath; callers that need only the verdict drop the
 * key. Text checks share the caller's MetadataBudget, which grows with each accepted text. Nothing
 * here reads the disk.
 */
#include "native/planning/plan_rules.h"

#include "native/planning/plan_refusal.h"
#include "native/core/utf8.h"
#include "native/inventory_store/checks.h"
#include "native/inventory_store/path_rules.h"

namespace orvane::planning {

using detail::refuse;
namespace {

PlanError path_error(const inventory::InventoryError& error) {
  return PlanError::with(PlanErrorKind::InvalidPath, inventory::inventory_error_text(error));
}

// The slash counts on both kinds of system, the backslash only on Windows, since elsewhere it may
// be part of a file name.
bool is_separator(char c, Os os) { return c == '/' || (os == Os::Windows && c == '\\'); }

// Uppercase digits fail, so an id has a single accepted spelling.
bool is_lower_hex(std::string_view text, std::size_t digits) {
  if (text.size() != digits) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

PlanResult<void> charge_metadata(std::uint64_t bytes, MetadataBudget& budget) {
  // The first test keeps the subtraction from wrapping, and subtracting instead of adding avoids
  // an overflow. With 262,000 bytes used, 144 more fit exactly and 145 are refused, leaving the
  // budget as it was.
  if (bytes > kMetadataBudgetLimit || budget.used > kMetadataBudgetLimit - bytes) {
    return refuse(PlanError::resource_limit());
  }
  budget.used += bytes;
  return {};
}

PlanResult<void> check_plan_metadata(std::string_view text, MetadataBudget& budget) {
  // Counts bytes, not characters, and comes first so that an oversized text is never scanned.
  if (text.size() > kPlanTextLimit) return refuse(PlanError::invalid_input(kMetadataText));
  for (std::size_t i = 0; i < text.size();) {
    const auto ch = decode_utf8(text, i);
    // Texts reach planning as UTF-8; anything else is refused like a control character.
    if (!ch) return refuse(PlanError::invalid_input(kMetadataText));
    const char32_t cp = ch->code_point;
    // Refuses the control characters below the space, the delete character and the block up to
    // 0x9F. The test is on decoded code points, because bytes from 0x80 to 0x9F also occur inside
    // ordinary multi-byte characters.
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return refuse(PlanError::invalid_input(kMetadataText));
    i += ch->length;
  }
  // Charged only once the whole text has passed, so a refused text costs nothing. An empty text
  // passes and costs zero.
  return charge_metadata(text.size(), budget);
}

// Only a user scope with a Windows SID carries text to charge; any other scope passes free.
PlanResult<void> check_optional_scope_metadata(const ScopeInput& scope, MetadataBudget& budget) {
  if (const auto* user = scope.as_user()) {
    if (const auto* sid = user->principal.as_windows_sid()) return check_plan_metadata(sid->sid, budget);
  }
  return {};
}

// Stops at the first text that fails, with the earlier ones still charged, so the budget should
// not be reused after a refusal.
PlanResult<void> check_artifact_metadata(const VerifiedArtifact& artifact, MetadataBudget& budget) {
  ORVANE_TRY_VOID(check_plan_metadata(artifact.repo, budget));
  ORVANE_TRY_VOID(check_plan_metadata(artifact.tag, budget));
  ORVANE_TRY_VOID(check_plan_metadata(artifact.name, budget));
  ORVANE_TRY_VOID(check_plan_metadata(artifact.url, budget));
  ORVANE_TRY_VOID(check_plan_metadata(artifact.expected_sha256, budget));
  if (artifact.sha256) ORVANE_TRY_VOID(check_plan_metadata(*artifact.sha256, budget));
  return {};
}

bool same_scope(const ScopeInput& a, const ScopeInput& b) { return a == b; }

PlanResult<void> check_requested_scope(const ScopeInput& scope, const CapturedContext& context) {
  const auto* user = scope.as_user();
  // A scope that names no user has no principal to compare and is accepted as it is.
  if (user == nullptr) return {};
  // The principal must first suit the system, then be the captured account. Both failures give the
  // same kind, so the caller cannot tell them apart.
  if (!inventory::check_scope_principal(scope, context.os)) return refuse(PlanError::of(PlanErrorKind::ScopeMismatch));
  if (!(user->principal == context.actor)) return refuse(PlanError::of(PlanErrorKind::ScopeMismatch));
  return {};
}

PlanResult<std::string> plan_path_key(std::string_view path, Os os, bool allow_root) {
  auto key = inventory::path_comparison_key(path, os, allow_root);
  if (!key) return tl::make_unexpected(path_error(key.error()));
  return std::move(*key);
}

PlanResult<std::string> join_plan_path(std::string_view base, std::string_view relative, Os os) {
  // The base may be a root, but the relative part is parsed without that allowance.
  ORVANE_TRY(plan_path_key(base, os, true));
  if (auto parsed = inventory::parse_inventory_path(relative, os, false); !parsed) {
    return tl::make_unexpected(path_error(parsed.error()));
  }
  std::string joined(base);
  if (joined.empty() || !is_separator(joined.back(), os)) joined += os == Os::Windows ? '\\' : '/';
  joined += relative;
  if (joined.size() > kPlanTextLimit) return refuse(PlanError::resource_limit());
  // Two parts that pass separately do not prove that the joined text does, so the whole is checked
  // again.
  ORVANE_TRY(plan_path_key(joined, os, false));
  return joined;
}

PlanResult<std::string> absolute_target_parent(std::string_view path, Os os) {
  ORVANE_TRY(plan_path_key(path, os, false));
  std::size_t cut = std::string_view::npos;
  // The decrement inside the condition visits index 0 and then stops without the unsigned counter
  // wrapping.
  for (std::size_t i = path.size(); i-- > 0;) {
    if (is_separator(path[i], os)) {
      cut = i;
      break;
    }
  }
  if (cut == std::string_view::npos) return refuse(PlanError::invalid_input("target has no absolute parent"));
  // C:\App\x.exe is cut to C:\App. The failure of this first try is dropped, and only the second
  // try below can return an error.
  std::string parent(path.substr(0, cut));
  if (plan_path_key(parent, os, true)) return parent;
  // "C:" is no path; its root "C:\" is.
  parent = std::string(path.substr(0, cut + 1));
  ORVANE_TRY(plan_path_key(parent, os, true));
  return parent;
}

// The app's own folder wins over the general root, and the root over the captured default. The
// general root is returned as written, with no app name added.
PlanResult<std::string> check_custom_folder(std::string_view app_id, PackageKind kind, const ScopeInput& scope,
                                            const CapturedContext& context, const catalog::BackendSettings& settings) {
  const auto& locations = settings.install_locations;
  const std::string* custom = nullptr;
  if (const auto it = locations.per_app.find(std::string(app_id)); it != locations.per_app.end()) {
    custom = &it->second;
  } else if (locations.root) {
    custom = &*locations.root;
  }
  if (custom == nullptr) {
    // Runs before the sandbox test, so a sandboxed host can still use its defaults.
    for (const auto& def : context.defaults) {
      if (def.kind == kind && same_scope(def.scope, scope)) return def.path;
    }
    return refuse(PlanError::of(PlanErrorKind::MissingDefault));
  }
  if (context.captured_sandbox) {
    return refuse(PlanError::invalid_input("custom folders are unavailable in the captured sandbox"));
  }
  std::string folder;
  const std::string_view text = *custom;
  // Only ~ alone or followed by a separator stands for home. ~/Apps with home D:\Home gives
  // D:\Home\Apps, while ~other is not expanded and goes on to the path check as written.
  const bool tilde_rest =
      text.size() >= 2 && text[0] == '~' && (text[1] == '/' || (context.os == Os::Windows && text[1] == '\\'));
  if (text == "~" || tilde_rest) {
    if (!context.home) return refuse(PlanError::of(PlanErrorKind::MissingDefault));
    if (text == "~") {
      folder = *context.home;
    } else {
      folder = ORVANE_TRY(join_plan_path(*context.home, text.substr(2), context.os));
    }
  } else {
    folder = std::string(text);
  }
  // A folder taken straight from the settings or from home has not been checked yet, so this is
  // its only check. A drive root is allowed.
  ORVANE_TRY(plan_path_key(folder, context.os, true));
  return folder;
}

// An Install may have a revision but no record in it, and an Update needs both. Every breach gives
// the same InvalidPlan.
tl::expected<void, errors::ReviewError> check_snapshot_revision(const PlannedOperation& operation,
                                                                 const std::optional<RevisionBinding>& revision) {
  const auto refused = errors::fail(errors::ReviewError::InvalidPlan);
  const auto kind = operation.kind();
  if (!revision) {
    if (kind == OperationKind::Update) return refused;
  } else if (kind == OperationKind::Update && !revision->record) {
    return refused;
  } else if (kind == OperationKind::Install && revision->record) {
    return refused;
  }
  if (const auto* subject = operation.subject()) {
    // Maintenance is always bound to the record it was planned against.
    if (!revision || !revision->record) return refused;
    const auto& pair = *revision->record;
    // A record rewritten under a new generation since the subject was copied no longer matches,
    // and the plan is refused.
    if (pair.record_id != subject->record_id || pair.generation != subject->generation) return refused;
    // The ids are equal by now, so checking one for 32 lowercase hex digits covers both.
    if (!is_lower_hex(pair.record_id, 32)) return refused;
  }
  return {};
}

}  // namespace orvane::planning

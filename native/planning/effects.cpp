/*
 * Builds the file effects of a target plan and ties them to the owned record they touch.
 * push_file_effect is the single place here that appends, so the count, path and metadata checks
 * cover kept, created, replaced and removed files alike. plan_linux_integrations compares the
 * files it wants with those the record lists and picks the effect kind from the result. A refusal
 * can come after some effects were appended, so a caller that gets one must not go on with that
 * plan.
 */
#include "native/planning/effects.h"

#include "native/planning/plan_refusal.h"
#include <algorithm>

namespace orvane::planning {

using detail::refuse;

// Copies both texts, so the pair stays valid after the record is gone.
std::optional<RecordPair> record_binding(const RecordInput* record) {
  if (record == nullptr) return std::nullopt;
  return RecordPair{record->record_id, record->generation};
}

PlanResult<void> push_file_effect(TargetPlan& plan, std::string path, InstallShape shape, EffectKind kind,
                                  EffectCategory category, std::optional<RecordPair> binding, Os os,
                                  MetadataBudget& budget) {
  // Tested before the append: a plan holding 15 effects accepts one more, a plan holding 16
  // refuses.
  if (plan.effects.size() >= kMaxPlanEffects) return refuse(PlanError::resource_limit());
  // The key itself is discarded; the call is made for its refusal of paths that cannot be planned.
  ORVANE_TRY(plan_path_key(path, os, kind == EffectKind::Container));
  ORVANE_TRY_VOID(check_plan_metadata(path, budget));
  // Every effect carries its own copy of the scope, so its SID is charged each time.
  ORVANE_TRY_VOID(check_optional_scope_metadata(plan.request.scope, budget));
  if (binding) {
    ORVANE_TRY_VOID(check_plan_metadata(binding->record_id, budget));
    ORVANE_TRY_VOID(check_plan_metadata(binding->generation, budget));
  }
  // The append comes after the last check, so a refused effect is not left in the plan, although
  // the budget may already have been charged.
  plan.effects.push_back(PlanEffect{PlanEffect::File{shape, plan.request.scope, std::move(binding), std::move(path), kind, category}});
  return {};
}

PlanResult<void> keep_recorded_integrations(TargetPlan& plan, const RecordInput& record, Os os, MetadataBudget& budget) {
  for (const auto& integration : record.integrations) {
    const auto* file = integration.as_file();
    // Refusing here keeps a registration from silently dropping out of the plan, since only files
    // can be expressed as Keep effects.
    if (file == nullptr) {
      return refuse(PlanError::with(PlanErrorKind::NeedsPackageMetadata,
                                                 "recorded registration integration needs an explicit retention/migration model"));
    }
    const auto category = file->purpose == inventory::IntegrationPurpose::DesktopEntry ? EffectCategory::DesktopShortcut
                                                                                       : EffectCategory::SystemIntegration;
    ORVANE_TRY_VOID(push_file_effect(plan, file->path, InstallShape::SingleFile, EffectKind::Keep, category,
                                     record_binding(&record), os, budget));
  }
  return {};
}

}  // namespace orvane::planning

namespace orvane::planning {

// Both the desktop entry and the icon take their file names from this id. Changing it makes
// already recorded files look unplanned, which sends them to the removal or refusal branch below.
std::string desktop_file_id(std::string_view app_id) {
  if (app_id == "belmuth") return "ai.belmuth.app";
  return "ai.kelmaran." + std::string(app_id);
}

PlanResult<void> plan_linux_integrations(const catalog::CatalogApp& app, TargetPlan& plan, const RecordInput* record,
                                         const CapturedContext& context, MetadataBudget& budget) {
  // Without a known data folder no new path can be formed, so existing integrations are kept
  // rather than judged outdated.
  if (!context.desktop_data) {
    if (record != nullptr) ORVANE_TRY_VOID(keep_recorded_integrations(plan, *record, context.os, budget));
    return {};
  }
  const auto& data = *context.desktop_data;
  // Effects take the plan's scope, so a data folder of another scope would be recorded under the
  // wrong owner.
  if (!same_scope(data.scope, plan.request.scope)) return refuse(PlanError::of(PlanErrorKind::ScopeMismatch));
  const std::string id = desktop_file_id(app.id);
  struct Planned {
    std::string path;
    EffectCategory category;
  };
  std::vector<Planned> planned;
  planned.push_back({ORVANE_TRY(join_plan_path(data.path, "applications/" + id + ".desktop", context.os)),
                     EffectCategory::DesktopShortcut});
  if (data.icons) {
    planned.push_back({ORVANE_TRY(join_plan_path(data.path, "icons/hicolor/128x128/apps/" + id + ".png", context.os)),
                       EffectCategory::ApplicationIcon});
  }
  // Paths are compared as exact text, with no normalising of case or separators.
  const auto recorded_file = [&](const std::string& path) {
    if (record == nullptr) return false;
    for (const auto& integration : record->integrations) {
      if (const auto* file = integration.as_file(); file != nullptr && file->path == path) return true;
    }
    return false;
  };
  for (auto& item : planned) {
    // Only a file the record lists is replaced and carries the record's binding; anything else is
    // a Create with no binding. Whether the file exists on disk is not examined here.
    const bool replaces = recorded_file(item.path);
    ORVANE_TRY_VOID(push_file_effect(plan, item.path, InstallShape::SingleFile,
                                     replaces ? EffectKind::Replace : EffectKind::Create, item.category,
                                     replaces ? record_binding(record) : std::nullopt, context.os, budget));
  }
  if (record == nullptr) return {};
  // Second pass, over what the record has and the new plan lacks. If it lists
  // applications/old.desktop while the new entry has another name, the new file is a Create and
  // the old one a Remove.
  for (const auto& integration : record->integrations) {
    const auto* file = integration.as_file();
    if (file == nullptr) return refuse(PlanError::invalid_input("registration integration migration needs metadata"));
    const bool handled = std::any_of(planned.begin(), planned.end(), [&](const Planned& p) { return p.path == file->path; });
    if (handled) continue;
    // Only desktop entries can be dropped. A recorded icon with another purpose is refused when
    // icons are not planned this time, instead of being left behind unnoticed.
    if (file->purpose != inventory::IntegrationPurpose::DesktopEntry) {
      return refuse(PlanError::invalid_input("prior integration migration is not modeled"));
    }
    ORVANE_TRY_VOID(push_file_effect(plan, file->path, InstallShape::SingleFile, EffectKind::Remove,
                                     EffectCategory::DesktopShortcut, record_binding(record), context.os, budget));
  }
  return {};
}

}  // namespace orvane::planning

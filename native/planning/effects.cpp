#include "native/planning/effects.h"

namespace orvane::planning {

std::optional<RecordPair> record_binding(const RecordInput* record) {
  if (record == nullptr) return std::nullopt;
  return RecordPair{record->record_id, record->generation};
}

PlanResult<void> push_file_effect(TargetPlan& plan, std::string path, InstallShape shape, EffectKind kind,
                                  EffectCategory category, std::optional<RecordPair> binding, Os os,
                                  MetadataBudget& budget) {
  if (plan.effects.size() >= kMaxPlanEffects) return tl::make_unexpected(PlanError::resource_limit());
  ORVANE_TRY(plan_path_key(path, os, kind == EffectKind::Container));
  ORVANE_TRY_VOID(check_plan_metadata(path, budget));
  // Every effect carries its own copy of the scope, so its SID is charged each time.
  ORVANE_TRY_VOID(check_optional_scope_metadata(plan.request.scope, budget));
  if (binding) {
    ORVANE_TRY_VOID(check_plan_metadata(binding->record_id, budget));
    ORVANE_TRY_VOID(check_plan_metadata(binding->generation, budget));
  }
  plan.effects.push_back(PlanEffect{PlanEffect::File{shape, plan.request.scope, std::move(binding), std::move(path), kind, category}});
  return {};
}

PlanResult<void> keep_recorded_integrations(TargetPlan& plan, const RecordInput& record, Os os, MetadataBudget& budget) {
  for (const auto& integration : record.integrations) {
    const auto* file = integration.as_file();
    if (file == nullptr) {
      return tl::make_unexpected(PlanError::with(PlanErrorKind::NeedsPackageMetadata,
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

#pragma once
// Appending the effects of a plan, with their checks, and keeping the integrations an owned
// record already has.

#include <optional>
#include <string>

#include "native/catalog/catalog.h"
#include "native/planning/plan_rules.h"

namespace orvane::planning {

// The (record_id, generation) pair of an owned record, or none.
std::optional<RecordPair> record_binding(const RecordInput* record);

// Checks in order: effect count (16 at most), the path key (root admitted only for a
// Container), the path text, the plan's SID text again, the binding's texts; then appends.
PlanResult<void> push_file_effect(TargetPlan& plan, std::string path, InstallShape shape, EffectKind kind,
                                  EffectCategory category, std::optional<RecordPair> binding, Os os,
                                  MetadataBudget& budget);

// Every file integration of the record stays (Keep); a registration integration is refused.
PlanResult<void> keep_recorded_integrations(TargetPlan& plan, const RecordInput& record, Os os, MetadataBudget& budget);

}  // namespace orvane::planning

namespace orvane::planning {

// "ai.belmuth.app" for the system-installer app, "ai.kelmaran.{id}" for every other app.
std::string desktop_file_id(std::string_view app_id);

// The desktop entry (and icon) of an AppImage installation, replacing or removing the entries
// the owned record has; without desktop data the record's integrations stay.
PlanResult<void> plan_linux_integrations(const catalog::CatalogApp& app, TargetPlan& plan, const RecordInput* record,
                                         const CapturedContext& context, MetadataBudget& budget);

}  // namespace orvane::planning

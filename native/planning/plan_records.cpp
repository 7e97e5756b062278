/*
 * Gives uniform access to the parts of an operation, whichever alternative it holds, and makes the
 * copies that planning keeps.
 */
#include "native/planning/plan_records.h"

namespace orvane::planning {

const VerifiedArtifact* PlannedOperation::artifact() const {
  if (const auto* i = std::get_if<Install>(&variant)) return &i->artifact;
  if (const auto* u = std::get_if<Update>(&variant)) return &u->artifact;
  // Repair keeps its artifact behind a shared pointer, so the result lives only as long as some
  // owner does.
  if (const auto* r = std::get_if<Repair>(&variant)) return r->artifact.get();
  return nullptr;
}

const MaintenanceSubject* PlannedOperation::subject() const {
  if (const auto* r = std::get_if<Repair>(&variant)) return &r->subject;
  if (const auto* u = std::get_if<Uninstall>(&variant)) return &u->subject;
  return nullptr;
}

MaintenanceSubject maintenance_subject(const RecordInput& record) {
  // Filled by position, so it depends on the field order of MaintenanceSubject.
  return {record.record_id, record.generation, record.artifact};
}

VerifiedArtifact clone_prepared_target(const VerifiedArtifact& artifact) { return artifact; }

}  // namespace orvane::planning

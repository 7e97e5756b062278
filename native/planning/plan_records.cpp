#include "native/planning/plan_records.h"

#include <array>

namespace orvane::planning {

const VerifiedArtifact* PlannedOperation::artifact() const {
  if (const auto* i = std::get_if<Install>(&variant)) return &i->artifact;
  if (const auto* u = std::get_if<Update>(&variant)) return &u->artifact;
  if (const auto* r = std::get_if<Repair>(&variant)) return r->artifact.get();
  return nullptr;
}

const MaintenanceSubject* PlannedOperation::subject() const {
  if (const auto* r = std::get_if<Repair>(&variant)) return &r->subject;
  if (const auto* u = std::get_if<Uninstall>(&variant)) return &u->subject;
  return nullptr;
}

std::string_view finding_text(PlanFinding finding) {
  static constexpr std::array<std::string_view, 12> kTexts{
      "Maintenance needs additional checks before it can run.",
      "Recorded program files are missing.",
      "Recorded program files have changed.",
      "Recorded program files could not be fully verified.",
      "Installation ownership needs verification.",
      "Runtime prerequisites need verification.",
      "Installation permissions need verification.",
      "An existing installation outside Orvane was detected.",
      "The destination contains unrecognized files.",
      "The destination has an unexpected file type.",
      "Existing file identities need verification.",
      "The recorded destination has changed.",
  };
  const auto i = static_cast<std::size_t>(finding);
  return i < kTexts.size() ? kTexts[i] : std::string_view{};
}

std::string_view effect_kind_label(EffectKind kind) {
  switch (kind) {
    case EffectKind::Container: return "";
    case EffectKind::Create: return "Create";
    case EffectKind::Replace: return "Replace recorded installation";
    case EffectKind::Remove: return "Remove previous files";
    case EffectKind::Keep: return "Keep";
  }
  return "";
}

std::string_view effect_category_label(EffectCategory category) {
  static constexpr std::array<std::string_view, 6> kLabels{"Application files", "Desktop shortcut", "Application icon",
                                                           "System integration", "User data", "System registration"};
  const auto i = static_cast<std::size_t>(category);
  return i < kLabels.size() ? kLabels[i] : std::string_view{};
}

MaintenanceSubject maintenance_subject(const RecordInput& record) {
  return {record.record_id, record.generation, record.artifact};
}

VerifiedArtifact clone_prepared_target(const VerifiedArtifact& artifact) { return artifact; }

}  // namespace orvane::planning

/*
 * Builds a minimal prepared review that passes the limits, out of parts that tests can replace one
 * at a time. An inventory artifact becomes a verified one, goes into an install operation with one
 * file effect, and is joined by a scope and a Windows context that name the same SID. Effects
 * carry no directory witness unless a test passes one, so the plain review holds no handles.
 */
#pragma once
// Small prepared reviews for the review record, store and summary tests.

#include <memory>
#include <string>
#include <vector>

#include "native/planning/review_record.h"
#include "tests/support/inventory/record_fixtures.h"

namespace orvane::planning::test {

namespace fx = inventory::fixtures;

inline const std::string kSid = "S-1-5-21-1004336348-1177238915-682003330-1001";
inline const std::string kPrograms = R"(C:\Users\ada\AppData\Local\Programs)";

inline VerifiedArtifact verified(const ArtifactIdentityInput& a) {
  VerifiedArtifact v;
  v.repo = a.repo;
  v.release_id = a.release_id;
  v.tag = a.tag;
  v.prerelease = a.prerelease;
  v.id = a.asset_id;
  v.name = a.name;
  v.url = a.url;
  v.size = a.size;
  v.sha256 = a.asset_sha256;
  v.expected_sha256 = a.expected_sha256;
  v.kind = a.kind;
  return v;
}

inline CapturedContext windows_context() {
  CapturedContext c;
  c.context_revision = fx::token(40);
  c.actor = PrincipalInput::windows_sid(kSid);
  c.os = Os::Windows;
  c.arch = Arch::X64;
  return c;
}

// A witness of `destination` holding `ancestors` directories above its nearest existing one.
inline SharedWitness fake_witness(std::string destination, std::size_t ancestors) {
  // Comes to ancestors + 1 handles, each a separate object, because handles are told apart by
  // object: 255 ancestors give 256.
  auto w = std::make_shared<transaction::DestinationWitness>();
  w->destination = std::move(destination);
  for (std::size_t i = 0; i < ancestors; ++i) w->held_ancestors.push_back(std::make_shared<transaction::HeldDirectory>());
  w->nearest_existing = std::make_shared<transaction::HeldDirectory>();
  return w;
}

inline ObservedEffect file_effect(std::string path, EffectKind kind, SharedWitness witness = nullptr,
                                  std::vector<PlanFinding> findings = {PlanFinding::OwnershipUnverified}) {
  // The kind and category go into both the planned file and the observation around it, so the two
  // agree.
  PlanEffect::File f{InstallShape::Tree, fx::sid_scope(kSid), std::nullopt, std::move(path), kind,
                     EffectCategory::ApplicationFiles};
  return ObservedEffect{{f}, std::move(witness), {}, kind, EffectCategory::ApplicationFiles,
                        static_cast<std::uint8_t>(Occupancy::Absent), std::move(findings)};
}

// A portable install of lumivar for the user, one Create effect.
inline ReviewTarget portable_install(std::string app = "lumivar") {
  ReviewTarget t = assemble_review_target(PlannedOperation{PlannedOperation::Install{verified(fx::portable_artifact())}},
                                          std::move(app), {file_effect(kPrograms + "\\lumivar", EffectKind::Create)},
                                          std::nullopt, false);
  // Set after assembly, since the assembly call is given no scope and a review with a context is
  // refused without one.
  t.scope = fx::sid_scope(kSid);
  return t;
}

inline PreparedReview portable_review() {
  PreparedReview r;
  r.settings_tag = "options-1";
  r.targets.push_back(portable_install());
  r.context = windows_context();
  return r;
}

}  // namespace orvane::planning::test

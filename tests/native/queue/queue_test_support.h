/*
 * Builds the inputs the queue tests share: a throwaway machine on disk, destination witnesses
 * captured on it, and reviews assembled around those witnesses. The path runs from witness() for a
 * folder, through file_effect() or target(), to request(), which claims a slot and adds a witness
 * of the state folder. The inventory helpers write and read one snapshot file in that folder, so
 * put_inventory() has to run before binding_now() can describe anything.
 */
#pragma once
// A private machine with the state folder C:\state and the folder C:\apps, synthetic reviews
// whose targets carry witnesses captured on it, and admission requests over them.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "native/planning/review_record.h"
#include "native/planning/review_store.h"
#include "native/archive/archive_provider.h"
#include "native/queue/admission.h"
#include "native/queue/uninstall_admission.h"
#include "platform/account.h"
#include "tests/native/portable/portable_test_support.h"
#include "tests/support/queue/recorded_msi_services.h"

namespace orvane::queue::test {

namespace fs = std::filesystem;
namespace tx = transaction;
using planning::EffectCategory;
using planning::EffectKind;
using planning::ObservedEffect;
using planning::PlanEffect;
using planning::ReviewTarget;
using portable::test::Bed;
using portable::test::snapshot_of;
using portable::test::value;

// Reports fixed reserve counts; never provides anything.
class CountingProvider final : public archive::ArchiveProvider {
 public:
  explicit CountingProvider(archive::ArchiveReserveCounts counts) : counts_(counts) {}
  archive::ArchiveReserveCounts reserve_counts() const override { return counts_; }
  Result<std::string> provide(const release::VerifiedPackage&, const CancelCheck&) override {
    return tl::unexpected(std::string("not provided"));
  }

 private:
  archive::ArchiveReserveCounts counts_;
};

inline release::VerifiedPackage pin_of(const std::string& app, PackageKind kind) {
  release::VerifiedPackage p;
  p.repo = "quorvale/" + app;
  p.tag = "v1.0.0";
  p.name = app + "-1.0.0-windows-x64" + (kind == PackageKind::Msi ? ".msi" : "-portable.zip");
  p.url = "https://github.com/quorvale/" + app + "/releases/download/v1.0.0/" + p.name;
  p.size = 4096;
  p.id = 7;
  p.expected_sha256 = std::string(64, 'a');
  p.release_id = 9;
  p.kind = kind;
  return p;
}

// Members are initialised in declaration order: temp gives the machine its root, the machine gives
// state_host its drive, and services needs both machine and msi. Moving one of them up would use
// it before it exists.
struct QueueBed {
  orvane::test::TempDir temp;
  platform::Machine machine = Bed::make_machine_at(temp.path() / "windows");
  fs::path state_host = machine.drive_c() / "state";
  testing::RecordedMsiServices msi;
  QueueServices services{machine, msi, {}};
  // Each request() claims its slot here, so several requests from one bed draw on the same pool.
  std::shared_ptr<planning::ActiveSlots> slots = std::make_shared<planning::ActiveSlots>(16);
  // request() copies this into both the review and the admission request, so the two agree unless
  // a test changes one of them afterwards.
  std::string tag = "options-3";

  QueueBed() {
    fs::create_directories(state_host);
    fs::create_directories(machine.drive_c() / "apps");
  }

  // The path need not exist. The function returns a value, where a fatal gtest assertion cannot be
  // used, so a failed capture throws with the path in the message.
  SharedWitness witness(const std::string& path) {
    auto w = tx::capture_and_recheck_destination(machine, path);
    if (!w) throw std::runtime_error("witness " + path + ": " + tx::io_error_message(w.error()));
    return std::make_shared<const tx::DestinationWitness>(std::move(*w));
  }

  platform::FileHandle open_state() {
    platform::OpenOptions o;
    o.directory = true;
    return value(platform::open_path(machine, "C:\\state", o), "open C:\\state");
  }

  std::string sid() { return value(platform::current_account_sid(machine), "sid"); }
  inventory::ScopeInput user() { return inventory::ScopeInput::user(inventory::PrincipalInput::windows_sid(sid())); }

  // Kind and category are stored twice, in the planned file and in the observed effect around it.
  // A test that edits only the outer one leaves the planned file as it was.
  static ObservedEffect file_effect(SharedWitness w, EffectKind kind, EffectCategory category,
                                    std::optional<planning::RecordPair> binding = std::nullopt,
                                    inventory::ScopeInput scope = inventory::ScopeInput::machine()) {
    PlanEffect::File file;
    file.shape = inventory::InstallShape::Tree;
    file.scope = std::move(scope);
    file.binding = std::move(binding);
    // The path is copied out of the witness here because the return statement moves w away. The
    // effect and its witness therefore name the same destination.
    file.path = w->destination;
    file.kind = kind;
    file.category = category;
    return ObservedEffect{PlanEffect{file}, std::move(w), {}, kind, category, 0, {}};
  }

  // One target whose only effect is its program folder, held by `program`.
  static ReviewTarget target(const std::string& app, OperationKind operation, SharedWitness program,
                             PackageKind kind = PackageKind::PortableZip) {
    ReviewTarget t;
    t.app_id = app;
    if (operation == OperationKind::Uninstall) {
      // Record id and generation come from different fixture tokens, so mixing them up would show.
      // The artifact identity comes from the same pin an install of this app would carry.
      planning::MaintenanceSubject subject;
      subject.record_id = inventory::fixtures::token(40);
      subject.generation = inventory::fixtures::token(41);
      subject.artifact = release::selected_artifact_identity(pin_of(app, kind));
      t.operation = planning::PlannedOperation{planning::PlannedOperation::Uninstall{std::move(subject)}};
    } else {
      t.operation = planning::PlannedOperation{planning::PlannedOperation::Install{pin_of(app, kind)}};
    }
    t.effects.push_back(file_effect(std::move(program),
                                    operation == OperationKind::Uninstall ? EffectKind::Remove : EffectKind::Create,
                                    EffectCategory::ApplicationFiles));
    return t;
  }

  // The installer-package app's install into C:\apps\Belmuth, which does not exist yet.
  ReviewTarget msi_install() {
    return target("belmuth", OperationKind::Install, witness("C:\\apps\\Belmuth"), PackageKind::Msi);
  }

  // Without a provider the request carries a null pointer. Each call claims a fresh slot and
  // captures the state folder again, so the state folder must still be there.
  AdmissionRequest request(std::vector<ReviewTarget> targets,
                           std::shared_ptr<archive::ArchiveProvider> provider = nullptr) {
    planning::PreparedReview review;
    review.settings_tag = tag;
    review.targets = std::move(targets);
    review.context = planning::CapturedContext{};
    return AdmissionRequest{ClaimedReview{std::move(review), value(planning::claim_active_slot(slots), "slot")},
                            witness("C:\\state"),
                            {},
                            tag,
                            std::move(provider),
                            std::nullopt};
  }

  void accept_msi() {
    // Answers every target with that target's own artifact identity. Before the two colons, msi
    // means the namespace, because lookup there ignores the data member of the same name.
    msi.validate = [](const msi::ReviewTarget& t, const auto&, auto) {
      msi::MsiOperation op;
      op.artifact = planning::target_artifact_identity(t);
      return Result<msi::MsiOperation>(std::move(op));
    };
  }

  void put_inventory(const std::vector<inventory::RecordInput>& records) {
    Bed::put(state_host / "owned-inventory-v1.json", snapshot_of(records));
  }
  std::string inventory_bytes() { return Bed::get(state_host / "owned-inventory-v1.json"); }
  // The binding a review made of the inventory on disk now.
  planning::RevisionBinding binding_now(std::optional<planning::RecordPair> record = std::nullopt) {
    // One read supplies both the digest and the length, so the binding describes a single state of
    // the file.
    const std::string bytes = inventory_bytes();
    return planning::RevisionBinding{sha256_hex(bytes), std::move(record), bytes.size()};
  }

  // Walks the whole temporary tree on the host side, so a lock file counts wherever it was
  // created, not just in the state folder.
  bool lock_file_anywhere() const {
    for (const auto& entry : fs::recursive_directory_iterator(temp.path())) {
      if (entry.path().filename() == ".orvane-operation-lock") return true;
    }
    return false;
  }
};

}  // namespace orvane::queue::test

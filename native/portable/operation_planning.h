#pragma once
// Planning of one portable operation at admission: the request is proved to be a per-user,
// file-only installation of a catalog app's portable ZIP on 64-bit Windows, and for
// maintenance the recorded program files are captured as they are now (presence, identity,
// size, SHA-256) with a handle held on each present file and on each distinct parent folder.
// Nothing on disk changes.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native/transaction/portable_operation.h"
#include "native/transaction/state.h"
#include "platform/files.h"
#include "platform/machine.h"

namespace orvane::portable {

namespace sentences {
inline constexpr std::string_view kUnknownCreativeApp = "Unknown creative app.";
inline constexpr std::string_view kUninstallWithPin = "Uninstall must not select a replacement artifact.";
inline constexpr std::string_view kPinRequired = "An exact artifact pin is required.";
inline constexpr std::string_view kOnlyThisAppsZip = "Only this app's verified Windows portable ZIP is supported.";
inline constexpr std::string_view kStateMustExist = "The manager state directory must already exist.";
inline constexpr std::string_view kRecordPresence =
    "Install requires no owned record; maintenance requires its exact owned record.";
inline constexpr std::string_view kCurrentUserRecord =
    "This executor requires a current-user portable record without external integrations.";
inline constexpr std::string_view kRegisteredPackages = "Registered packages require their qualified executor.";
inline constexpr std::string_view kRecordedPlatform = "The recorded platform differs from this computer.";
inline constexpr std::string_view kRecordedRootChanged = "The recorded installation root is missing or changed.";
inline constexpr std::string_view kRootReplaced = "The owned installation root was replaced.";
inline constexpr std::string_view kSymlinkRecords = "Portable symlink records are unsupported.";
inline constexpr std::string_view kCaptureBudget =
    "Recorded portable files exceed the aggregate 4 GiB observation budget.";
inline constexpr std::string_view kUnorderedTag = "An unordered tag requires explicit version-change approval.";
inline constexpr std::string_view kDowngrade = "A downgrade needs explicit approval.";
inline constexpr std::string_view kRepairIdentical = "Repair must use the identical recorded release and artifact.";
inline constexpr std::string_view kParentChangedIdentity =
    "A reviewed program parent changed identity during capture.";
}  // namespace sentences

inline constexpr std::uint64_t kCaptureByteLimit = 4'294'967'296;

// The parent folders met while capturing: each parent key's identity, and one held handle
// per distinct identity (in the order first met).
struct CaptureState {
  std::map<std::string, transaction::Identity> parent_identities;
  std::deque<std::pair<transaction::Identity, platform::FileHandle>> held;  // stable addresses
};

// The handle to use for the parent folder `parent_key`: the one already held for the same
// identity, or `handle` itself, which the state then holds.
Result<const platform::FileHandle*> capture_reviewed_program(CaptureState& state, const std::string& parent_key,
                                                             platform::FileHandle handle);

Result<transaction::PortableOperation> plan_portable_operation(const platform::Machine& machine, transaction::SharedWitness state_witness,
                                                  transaction::SharedWitness destination_witness, std::string_view app_id,
                                                  TransactionAction action,
                                                  std::optional<release::VerifiedPackage> pin,
                                                  std::optional<std::string_view> inventory_bytes);

// Whether `to` may replace `from` as an update: both tags must be versions and `to` must not
// be lower in the total order (build metadata counts).
Result<void> check_update_order(std::string_view from_tag, std::string_view to_tag);

}  // namespace orvane::portable

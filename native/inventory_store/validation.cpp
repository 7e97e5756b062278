/*
 * Checks a whole snapshot's records against the rules for one record and the rules between
 * records. Validator walks the records in order, and each one adds its identifiers, owned paths,
 * preserved paths and registrations to sets shared by the run, so a clash with an earlier record
 * is found on insertion. Two checks need the complete sets and therefore run after the last
 * record. Paths are compared as keys, and one budget is charged for keys across the run. The first
 * broken rule ends the validation.
 */
#include "native/inventory_store/validation.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "native/inventory_store/checks.h"
#include "native/inventory_store/owned_paths.h"
#include "native/inventory_store/path_rules.h"
#include "native/inventory_store/text_rules.h"

namespace orvane::inventory {
namespace {

namespace rr = record_reasons;

InventoryError invalid_record(std::string_view reason) { return InventoryError::invalid_record(reason); }
InventoryError invalid_path(std::string_view reason) { return InventoryError::invalid_path(reason); }
InventoryError limit(std::string_view label) { return InventoryError::limit_exceeded(label); }

// Decides which installation form a kind may have: package_rules refuses kinds outside this list
// and filesystem_rules refuses those in it.
bool is_installer_managed(PackageKind kind) {
  switch (kind) {
    case PackageKind::Msi:
    case PackageKind::Deb:
    case PackageKind::Rpm:
    case PackageKind::ArchPkg:
    case PackageKind::Flatpak: return true;
    default: return false;
  }
}

// The package system of an installer-managed kind.
PackageSystem system_of(PackageKind kind) {
  switch (kind) {
    case PackageKind::Deb: return PackageSystem::Deb;
    case PackageKind::Rpm: return PackageSystem::Rpm;
    case PackageKind::ArchPkg: return PackageSystem::ArchPkg;
    case PackageKind::Flatpak: return PackageSystem::Flatpak;
    // package_rules tests is_installer_managed first, so only Msi gets here. A kind added to that
    // list needs a case here too, or it would be taken as Msi.
    default: return PackageSystem::Msi;
  }
}

// The install shape of a file-only kind.
InstallShape shape_of(PackageKind kind) {
  switch (kind) {
    case PackageKind::Dmg: return InstallShape::Bundle;
    case PackageKind::AppImage: return InstallShape::SingleFile;
    // filesystem_rules refuses installer-managed kinds before it asks for a shape, so Tree never
    // stands for one of them there.
    default: return InstallShape::Tree;
  }
}

OwnedPathKind owned_kind_of(EntryInput::Kind kind) {
  switch (kind) {
    case EntryInput::Kind::File: return OwnedPathKind::File;
    case EntryInput::Kind::Directory: return OwnedPathKind::Directory;
    case EntryInput::Kind::Symlink: return OwnedPathKind::Symlink;
  }
  return OwnedPathKind::File;
}

// A registration's identity within the snapshot: platform, scope, namespace and key. None of
// the texts can hold NUL (the text rules refuse control characters), so NUL separates them.
std::string registration_identity(Os os, const ScopeInput& scope, std::string_view namespace_,
                                  std::string_view key) {
  std::string out;
  // The platform takes exactly one character, so it needs no separator. For uid 1000, namespace
  // "ab" and key "c" the rest is U1000, NUL, ab, NUL, c; without the NULs, namespace "a" with key
  // "bc" would give the same identity.
  out += static_cast<char>('0' + static_cast<int>(os));
  if (const auto* user = scope.as_user()) {
    if (const auto* sid = user->principal.as_windows_sid()) {
      out += 'S';
      out += sid->sid;
    } else {
      out += 'U';
      out += fmt::format("{}", user->principal.as_unix_uid()->uid);
    }
  } else {
    out += 'M';
  }
  out += '\0';
  out += namespace_;
  out += '\0';
  out += key;
  return out;
}

InventoryResult<void> add_declared_bytes(std::uint64_t& total, std::uint64_t size) {
  // Compared by subtraction because the sum itself could wrap: with a total 10 below the maximum,
  // a size of 10 is accepted and 11 refused. A refusal leaves the total as it was.
  if (size > UINT64_MAX - total) return fail(limit(labels::kDeclaredFileByteTotals));
  total += size;
  return {};
}

InventoryResult<void> check_link_target(std::string_view target) {
  // This must come first: it refuses an empty target, for which front() and back() below would be
  // undefined.
  ORVANE_TRY_VOID(check_text_field(target, kPathTextBytes));
  if (target.front() == '/') return fail(invalid_path(rr::kAbsoluteLinkTarget));
  // Components are slashes plus one, so "../lib/app" has 3. Empty components count as well, so a
  // target that is too long and also holds "//" is reported for its length.
  std::size_t components = 1;
  for (char c : target) {
    if (c == '/') ++components;
  }
  if (components > kMaxLinkTargetComponents) return fail(limit(labels::kLinkTargetComponents));
  if (target.back() == '/' || target.find("//") != std::string_view::npos) {
    return fail(invalid_path(rr::kEmptyLinkComponent));
  }
  return {};
}

// One instance serves one run, since nothing is cleared afterwards. The identifier sets hold views
// into the caller's records, which must stay alive and unchanged until run returns.
class Validator {
 public:
  InventoryResult<void> run(std::span<const RecordInput> records) {
    if (records.size() > kMaxRecords) return fail(limit(labels::kRecordCount));
    for (const RecordInput& record : records) ORVANE_TRY_VOID(record_rules(record));
    // Waits for the last record, because a later record may add a path above or below one from an
    // earlier record.
    ORVANE_TRY_VOID(check_owned_descendants(owned_));
    return preserved_against_owned();
  }

 private:
  InventoryResult<void> record_rules(const RecordInput& record) {
    ORVANE_TRY_VOID(check_record_token(record.record_id));
    ORVANE_TRY_VOID(check_record_token(record.generation));
    ORVANE_TRY_VOID(check_text_field(record.app_id, kShortFieldBytes));
    // The sets span the snapshot, so an app or asset may occur in one record only. A failed
    // insertion ends the run, so identifiers already added for the refused record do no harm.
    if (!record_ids_.insert(record.record_id).second || !app_ids_.insert(record.app_id).second ||
        !asset_ids_.insert(record.artifact.asset_id).second) {
      return fail(invalid_record(rr::kDuplicateIdentifier));
    }
    const Os os = record.platform.os;
    ORVANE_TRY_VOID(check_scope_principal(record.scope, os));
    ORVANE_TRY_VOID(check_record_artifact(record.artifact, record.app_id, os, record.platform.arch));
    // The bound applies to both lists together, not to each.
    if (record.preserved_data.size() + record.integrations.size() > kMaxDescriptors) {
      return fail(limit(labels::kDescriptors));
    }
    if (const auto* package = record.installation.as_package()) {
      ORVANE_TRY_VOID(package_rules(record, *package));
    } else {
      ORVANE_TRY_VOID(filesystem_rules(record, *record.installation.as_filesystem()));
    }
    ORVANE_TRY_VOID(preserved_rules(record));
    return integration_rules(record);
  }

  InventoryResult<void> package_rules(const RecordInput& record, const PackageInstallation& package) {
    const PackageKind kind = record.artifact.kind;
    if (!is_installer_managed(kind)) return fail(invalid_record(rr::kFileOnlyRegistration));
    if (package.system != system_of(kind) || !(package.scope == record.scope)) {
      return fail(invalid_record(rr::kRegistrationContradicts));
    }
    ORVANE_TRY_VOID(check_text_field(package.identity, kShortFieldBytes));
    ORVANE_TRY_VOID(check_record_token(package.verification_revision));
    if (package.effects.empty() || package.effects.size() > kMaxEffects) return fail(limit(labels::kRegistrationEffects));
    // Local to one package: the same namespace and key in another record are not refused here.
    std::set<std::pair<std::string_view, std::string_view>> effects;
    for (const RegistrationEffectInput& effect : package.effects) {
      ORVANE_TRY_VOID(check_text_field(effect.namespace_, kShortFieldBytes));
      ORVANE_TRY_VOID(check_text_field(effect.key, kPathTextBytes));
      if (!effects.emplace(effect.namespace_, effect.key).second) return fail(invalid_record(rr::kDuplicateEffect));
    }
    const auto* verified = package.locations.as_verified();
    // Without verified locations the package adds nothing to owned_, so its files take no part in
    // the overlap checks.
    if (!verified) return {};
    if (verified->locations.empty() || verified->locations.size() > kMaxLocations) {
      return fail(limit(labels::kPackageLocations));
    }
    std::set<std::string, std::less<>> locations;
    for (const PackageLocationInput& location : verified->locations) {
      ORVANE_TRY_VOID(check_record_token(location.verification_revision));
      std::string key = ORVANE_TRY(parse_inventory_path(location.path, record.platform.os, true));
      if (locations.contains(key)) return fail(invalid_path(rr::kDuplicateLocation));
      // Stored as a copy, because key may be moved into owned_ below.
      locations.insert(key);
      ORVANE_TRY_VOID(charge_key_bytes(budget_.key_bytes, std::uint64_t{key.size()} + 1));
      // Executables are claimed as files and bundles as directories. A location with another role
      // is checked and charged but claims no path.
      if (location.role == LocationRole::Executable) {
        ORVANE_TRY_VOID(insert_owned_path(owned_, std::move(key), OwnedPathKind::File));
      } else if (location.role == LocationRole::Bundle) {
        ORVANE_TRY_VOID(insert_owned_path(owned_, std::move(key), OwnedPathKind::Directory));
      }
    }
    return {};
  }

  InventoryResult<void> filesystem_rules(const RecordInput& record, const FilesystemInstallation& fs) {
    const PackageKind kind = record.artifact.kind;
    const Os os = record.platform.os;
    if (is_installer_managed(kind)) return fail(invalid_record(rr::kInstallerNeedsRegistration));
    if (fs.shape != shape_of(kind)) return fail(invalid_record(rr::kShapeContradicts));
    ORVANE_TRY_VOID(check_record_token(fs.identity.file_id));
    std::string root = ORVANE_TRY(parse_inventory_path(fs.root, os, true));
    std::string canonical = ORVANE_TRY(parse_inventory_path(fs.canonical_root, os, true));
    std::vector<std::string> anchors;
    // Entries are claimed below both the recorded root and the canonical one, so a clash is found
    // under either name. Equal roots give a single anchor, or each entry would be added twice
    // under the same key. Different roots are put in key order, so the result does not depend on
    // which of them was the canonical one.
    if (root == canonical) {
      anchors.push_back(std::move(root));
    } else if (root < canonical) {
      anchors = {std::move(root), std::move(canonical)};
    } else {
      anchors = {std::move(canonical), std::move(root)};
    }
    for (const std::string& anchor : anchors) ORVANE_TRY_VOID(charge_key_bytes(budget_.key_bytes, anchor.size()));
    const std::string executable = ORVANE_TRY(parse_inventory_path(fs.executable, os, false));
    if (fs.entries.empty() || fs.entries.size() > kMaxEntriesPerRecord) return fail(limit(labels::kEntriesPerRecord));
    // Counted over the snapshot's filesystem records, after the bound for one record has been
    // checked.
    total_entries_ += fs.entries.size();
    if (total_entries_ > kMaxTotalEntries) return fail(limit(labels::kTotalEntries));

    // These two maps hold relative keys for this record alone, while owned_ holds absolute keys
    // for the snapshot. The executable and the links are looked up by relative key.
    OwnedPathMap entry_map;
    LinkMap links;
    for (const EntryInput& entry : fs.entries) {
      std::string key = ORVANE_TRY(parse_inventory_path(entry.path(), os, false));
      ORVANE_TRY_VOID(charge_key_bytes(budget_.key_bytes, key.size()));
      if (const auto* link = std::get_if<SymlinkEntry>(&entry.variant)) {
        if (os == Os::Windows) return fail(InventoryError::unsupported_entry_type());
        ORVANE_TRY_VOID(check_link_target(link->target));
        // Charged a second time, as links keeps its own copy of the key.
        ORVANE_TRY_VOID(charge_key_bytes(budget_.key_bytes, key.size()));
        links.insert_or_assign(key, link->target);
      } else if (const auto* file = std::get_if<FileEntry>(&entry.variant)) {
        ORVANE_TRY_VOID(check_lower_sha256(file->sha256));
        ORVANE_TRY_VOID(add_declared_bytes(declared_bytes_, file->size));
      }
      const OwnedPathKind owned_kind = owned_kind_of(entry.kind());
      for (const std::string& anchor : anchors) {
        // Runs once for each anchor. Anchor /opt/app on Linux is 13 bytes as a key and bin/app is
        // 7, so each such entry charges 21 with the joining NUL, and twice that sort of charge
        // applies when the roots differ.
        std::string owned = ORVANE_TRY(comparison_key(budget_.key_bytes, anchor, key));
        ORVANE_TRY_VOID(insert_owned_path(owned_, std::move(owned), owned_kind));
      }
      // Must stay last in the loop body, since it moves the key that the steps above still read.
      ORVANE_TRY_VOID(insert_owned_path(entry_map, std::move(key), owned_kind));
    }
    ORVANE_TRY_VOID(check_owned_descendants(entry_map));
    ORVANE_TRY_VOID(resolve_declared_links(links, entry_map, executable, budget_));
    const auto exe = entry_map.find(executable);
    // A symlink is accepted as the executable at this point; a directory or an unlisted path is
    // not.
    if (exe == entry_map.end() || exe->second == OwnedPathKind::Directory) {
      return fail(invalid_record(rr::kExecutableNotTracked));
    }
    // A single entry that is a symlink is refused too: the one entry must be a regular file.
    if (fs.shape == InstallShape::SingleFile && (fs.entries.size() != 1 || exe->second != OwnedPathKind::File)) {
      return fail(invalid_record(rr::kSingleFileOnly));
    }
    return {};
  }

  InventoryResult<void> preserved_rules(const RecordInput& record) {
    std::set<std::string, std::less<>> mine;
    for (const DataPathInput& data : record.preserved_data) {
      std::string key = ORVANE_TRY(parse_inventory_path(data.path, record.platform.os, true));
      ORVANE_TRY_VOID(charge_key_bytes(budget_.key_bytes, std::uint64_t{key.size()} + 1));
      if (!mine.insert(std::move(key)).second) return fail(invalid_path(rr::kDuplicatePreserved));
    }
    // merge leaves keys that preserved_ already holds behind in mine, so a path shared with an
    // earlier record is kept once and is no error.
    preserved_.merge(mine);
    return {};
  }

  InventoryResult<void> integration_rules(const RecordInput& record) {
    const Os os = record.platform.os;
    for (const IntegrationInput& integration : record.integrations) {
      if (const auto* reg = integration.as_registration()) {
        ORVANE_TRY_VOID(check_scope_principal(reg->scope, os));
        ORVANE_TRY_VOID(check_text_field(reg->namespace_, kShortFieldBytes));
        ORVANE_TRY_VOID(check_text_field(reg->key, kPathTextBytes));
        ORVANE_TRY_VOID(check_record_token(reg->revision));
        // The scope is compared first, so a registration with a foreign scope is refused without
        // being added to the set.
        if (!(reg->scope == record.scope) ||
            !registrations_.insert(registration_identity(os, reg->scope, reg->namespace_, reg->key)).second) {
          return fail(invalid_record(rr::kConflictingRegistration));
        }
      } else {
        const auto& file = *integration.as_file();
        ORVANE_TRY_VOID(check_lower_sha256(file.sha256));
        ORVANE_TRY_VOID(add_declared_bytes(declared_bytes_, file.size));
        const std::string path = ORVANE_TRY(parse_inventory_path(file.path, os, true));
        // The path is already absolute, so the namespace key is empty and the path key comes back
        // alone. The call still makes the charge: /etc/x on Linux has a key of 11 bytes and costs
        // 12.
        std::string key = ORVANE_TRY(comparison_key(budget_.key_bytes, {}, path));
        // Integration files share owned_ with installed entries, so they are held against the
        // paths of every record.
        ORVANE_TRY_VOID(insert_owned_path(owned_, std::move(key), OwnedPathKind::File));
      }
    }
    return {};
  }

  InventoryResult<void> preserved_against_owned() const {
    for (const std::string& preserved : preserved_) {
      std::string_view probe = preserved;
      // Tries the path itself and then each parent by cutting at the last NUL: Linux/home/u/data,
      // Linux/home/u, Linux/home, Linux. An owned directory counts as well as a file. An install
      // root is not itself added to owned_ by filesystem_rules, so data beside the listed entries
      // is allowed.
      for (;;) {
        if (owned_.find(probe) != owned_.end()) return fail(invalid_path(rr::kPreservedOverlapsOwned));
        const std::size_t nul = probe.rfind('\0');
        if (nul == std::string_view::npos) break;
        probe = probe.substr(0, nul);
      }
      // One lookup is enough because NUL is the lowest byte: below "d", the key "d", NUL, "x"
      // sorts ahead of "d-old". If the first key after the preserved one is not below it, no owned
      // key is. This relies on owned_ being in byte order.
      const auto next = owned_.upper_bound(preserved);
      if (next != owned_.end() && key_within(preserved, next->first)) {
        return fail(invalid_path(rr::kOwnedInPreserved));
      }
    }
    return {};
  }

  std::set<std::string_view> record_ids_;
  std::set<std::string_view> app_ids_;
  std::set<std::uint64_t> asset_ids_;
  OwnedPathMap owned_;
  std::set<std::string, std::less<>> preserved_;
  std::set<std::string> registrations_;
  std::uint64_t total_entries_ = 0;
  std::uint64_t declared_bytes_ = 0;
  // Shared by all records, so many small records can use it up just as one large record can.
  ValidationBudget budget_;
};

}  // namespace

InventoryResult<void> validate_inventory(std::span<const RecordInput> records) { return Validator().run(records); }

}  // namespace orvane::inventory

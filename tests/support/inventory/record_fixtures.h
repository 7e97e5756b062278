#pragma once
// Owned-installation records for tests: a portable ZIP installation and an MSI package
// installation for Windows X64 that the store's rules accept (tokens of 32 lowercase hex
// digits, digests of 64, the exact release-asset URL, registrations in the record's own
// scope), in any of the three scopes, and records that together use every variant of the
// model (entry kinds, integration kinds and purposes, unresolved and verified locations,
// every data purpose), for round trips of the readers and writers.

#include <string>
#include <string_view>
#include <vector>

#include "native/inventory/record.h"

namespace orvane::inventory::fixtures {

ScopeInput machine_scope();
ScopeInput sid_scope(std::string sid = "S-1-5-21-1004336348-1177238915-682003330-1001");
ScopeInput uid_scope(std::uint64_t uid = 1000);

// 32 and 64 lowercase hex digits derived from a seed (distinct seeds, distinct tokens).
std::string token(unsigned seed);
std::string digest(unsigned seed);

ArtifactIdentityInput portable_artifact();
ArtifactIdentityInput msi_artifact();

// Windows X64, PortableZip, a Tree under C:\Users\...\Programs\Lumivar with File and
// Directory entries, a shortcut and a registration in the record's scope, preserved data.
RecordInput portable_record(ScopeInput scope = machine_scope());
// Windows X64, Msi, a package installation held by Windows Installer in the record's scope
// with effects and verified locations, no integrations.
RecordInput msi_record(ScopeInput scope = machine_scope());
// Every variant of the model at least once across the list: both installation kinds, all
// three scopes, File/Directory/Symlink entries, both integration kinds and all purposes,
// unresolved and verified locations with every role, every action and data purpose,
// empty lists, an absent API digest, the extremes of the number members and text that
// needs escaping.
std::vector<RecordInput> model_coverage_records();

}  // namespace orvane::inventory::fixtures

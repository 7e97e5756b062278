#pragma once
// How the readers of the program's own documents name the record they expected when a value
// has the wrong shape: "struct " + type, "struct variant " + enum::variant for a variant of a
// tagged enum, and "adjacently tagged enum PrincipalInput" for the one adjacently tagged enum.
// The decoding facility puts the text into its templates, e.g. "invalid type: {}, expected {}".
//
// Header-only constants, so that every document reader can use them without a link
// dependency on the backend library.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::backend::record_names {

// Release cache.
inline constexpr std::string_view kCacheFile = "struct CacheFile";
inline constexpr std::string_view kEntry = "struct Entry";
inline constexpr std::string_view kRelease = "struct Release";
inline constexpr std::string_view kAsset = "struct Asset";

// Install manifest.
inline constexpr std::string_view kManifest = "struct Manifest";
inline constexpr std::string_view kRecord = "struct Record";

// Owned-inventory snapshot.
inline constexpr std::string_view kEnvelope = "struct Envelope";
inline constexpr std::string_view kRecordInput = "struct RecordInput";
inline constexpr std::string_view kPlatformInput = "struct PlatformInput";
inline constexpr std::string_view kScopeMachine = "struct variant ScopeInput::Machine";
inline constexpr std::string_view kScopeUser = "struct variant ScopeInput::User";
inline constexpr std::string_view kPrincipalInput = "adjacently tagged enum PrincipalInput";
inline constexpr std::string_view kArtifactIdentityInput = "struct ArtifactIdentityInput";
inline constexpr std::string_view kInstallationFilesystem = "struct variant InstallationInput::Filesystem";
inline constexpr std::string_view kInstallationPackage = "struct variant InstallationInput::Package";
inline constexpr std::string_view kDirectoryIdentityInput = "struct DirectoryIdentityInput";
inline constexpr std::string_view kEntryFile = "struct variant EntryInput::File";
inline constexpr std::string_view kEntryDirectory = "struct variant EntryInput::Directory";
inline constexpr std::string_view kEntrySymlink = "struct variant EntryInput::Symlink";
inline constexpr std::string_view kLocationsVerified = "struct variant PackageLocationsInput::Verified";
inline constexpr std::string_view kLocationsUnresolved = "struct variant PackageLocationsInput::Unresolved";
inline constexpr std::string_view kPackageLocationInput = "struct PackageLocationInput";
inline constexpr std::string_view kRegistrationEffectInput = "struct RegistrationEffectInput";
inline constexpr std::string_view kIntegrationFile = "struct variant IntegrationInput::File";
inline constexpr std::string_view kIntegrationRegistration = "struct variant IntegrationInput::Registration";
inline constexpr std::string_view kDataPathInput = "struct DataPathInput";

// Portable transaction journal and pending marker.
inline constexpr std::string_view kFrame = "struct Frame";
inline constexpr std::string_view kHeader = "struct Header";
inline constexpr std::string_view kFileChange = "struct FileChange";
inline constexpr std::string_view kEvidence = "struct Evidence";
inline constexpr std::string_view kIdentity = "struct Identity";
inline constexpr std::string_view kEventPrepared = "struct variant Event::Prepared";
inline constexpr std::string_view kEventPendingRecorded = "struct variant Event::PendingRecorded";
inline constexpr std::string_view kEventDownloaded = "struct variant Event::Downloaded";
inline constexpr std::string_view kEventVerified = "struct variant Event::Verified";
inline constexpr std::string_view kEventStaged = "struct variant Event::Staged";
inline constexpr std::string_view kEventNamespaceIntent = "struct variant Event::NamespaceIntent";
inline constexpr std::string_view kEventNamespaceObserved = "struct variant Event::NamespaceObserved";
inline constexpr std::string_view kEventNamespaceCreated = "struct variant Event::NamespaceCreated";
inline constexpr std::string_view kEventInventoryIntent = "struct variant Event::InventoryIntent";
inline constexpr std::string_view kEventInventoryCreated = "struct variant Event::InventoryCreated";
inline constexpr std::string_view kEventFileIntent = "struct variant Event::FileIntent";
inline constexpr std::string_view kEventFileCreated = "struct variant Event::FileCreated";
inline constexpr std::string_view kEventFileDone = "struct variant Event::FileDone";
inline constexpr std::string_view kEventFileRemoved = "struct variant Event::FileRemoved";
inline constexpr std::string_view kEventCommitting = "struct variant Event::Committing";
inline constexpr std::string_view kEventCommitted = "struct variant Event::Committed";
inline constexpr std::string_view kEventCleanup = "struct variant Event::Cleanup";

// MSI transaction journal, pending pointer and receipts.
inline constexpr std::string_view kIntent = "struct Intent";
inline constexpr std::string_view kRecipe = "struct Recipe";
inline constexpr std::string_view kOwnership = "struct Ownership";
inline constexpr std::string_view kStepPrepared = "struct variant Step::Prepared";
inline constexpr std::string_view kStepRuntimeExit = "struct variant Step::RuntimeExit";
inline constexpr std::string_view kStepMsiExit = "struct variant Step::MsiExit";
inline constexpr std::string_view kStepPublish = "struct variant Step::Publish";

// Every text above, document by document.
inline constexpr std::array<std::string_view, 55> kAll{
    kCacheFile, kEntry, kRelease, kAsset,
    kManifest, kRecord,
    kEnvelope, kRecordInput, kPlatformInput, kScopeMachine, kScopeUser, kPrincipalInput, kArtifactIdentityInput,
    kInstallationFilesystem, kInstallationPackage, kDirectoryIdentityInput, kEntryFile, kEntryDirectory,
    kEntrySymlink, kLocationsVerified, kLocationsUnresolved, kPackageLocationInput, kRegistrationEffectInput,
    kIntegrationFile, kIntegrationRegistration, kDataPathInput,
    kFrame, kHeader, kFileChange, kEvidence, kIdentity, kEventPrepared, kEventPendingRecorded, kEventDownloaded,
    kEventVerified, kEventStaged, kEventNamespaceIntent, kEventNamespaceObserved, kEventNamespaceCreated,
    kEventInventoryIntent, kEventInventoryCreated, kEventFileIntent, kEventFileCreated, kEventFileDone,
    kEventFileRemoved, kEventCommitting, kEventCommitted, kEventCleanup,
    kIntent, kRecipe, kOwnership, kStepPrepared, kStepRuntimeExit, kStepMsiExit, kStepPublish,
};

// A record read in array form that is too short: "struct Entry with 5 elements" for the record
// text "struct Entry" and 5 fields.
inline std::string record_with_elements(std::string_view record_text, std::size_t field_count) {
  std::string out(record_text);
  out += " with ";
  out += std::to_string(field_count);
  out += " elements";
  return out;
}

}  // namespace orvane::backend::record_names

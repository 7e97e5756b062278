/*
 * Gives the default answers for the calls that a release source may leave out: each ignores its
 * arguments and returns an Unsupported error at once. A source that overrides none of them can
 * still be used through the base class, and its callers get an ordinary error.
 */
#include "native/source/release_source.h"

namespace orvane::release {
namespace {

// Returns the bare error wrapper, which converts to both result types used below, SelectedRelease
// and VerifiedPackage.
tl::unexpected<SelectedVersionError> unsupported() {
  return tl::unexpected(SelectedVersionError{SelectedVersionError::Kind::Unsupported, {}, {}});
}

}  // namespace

// A source that cannot verify selected versions says so; only the GitHub source can.
tl::expected<SelectedRelease, SelectedVersionError> ReleaseSource::fetch_selected_release(std::string_view,
                                                                                         const ReleaseSelection&) {
  return unsupported();
}

tl::expected<VerifiedPackage, SelectedVersionError> ReleaseSource::verify_checksum_document(
    const CatalogApp&, const SelectedRelease&, Os, Arch, std::span<const PackageKind>) {
  return unsupported();
}

tl::expected<VerifiedPackage, SelectedVersionError> ReleaseSource::verify_recorded_artifact(
    const CatalogApp&, const SelectedRelease&, Os, Arch, const ArtifactIdentityInput&) {
  return unsupported();
}

tl::expected<SelectedRelease, SelectedVersionError> ReleaseSource::recheck_pinned_release(const VerifiedPackage&) {
  return unsupported();
}

tl::expected<FetchedHistoryPage, VersionHistoryError> ReleaseSource::release_history_page(std::string_view,
                                                                                         std::uint32_t,
                                                                                         std::uint32_t) {
  // History has its own error type, so the helper above can't serve here.
  return tl::unexpected(VersionHistoryError::of(VersionHistoryError::Kind::Unsupported));
}

}  // namespace orvane::release

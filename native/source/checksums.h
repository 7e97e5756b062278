#pragma once
// The proof that a package is exactly a file the maker published for the chosen release: the
// strict reader of the release's checksum document "SHA256SUMS.txt", the identity checks of
// packages, checksum documents and download URLs, and the pin's comparisons.
//
// Everything here works on its arguments and copies; only fetch_checksum_document,
// verify_checksum_document and verify_recorded_artifact (for a release with a checksum
// document) reach the network.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "native/core/expected.h"

#include "native/source/release_source.h"

namespace orvane::http {
class HttpClient;
}

namespace orvane::release {

inline constexpr std::size_t kMaxChecksumDocumentBytes = 1048576;
inline constexpr std::size_t kMaxChecksumDocumentLines = 10000;
inline constexpr std::size_t kMaxSelectionAssets = 10000;
inline constexpr std::size_t kMaxSelectionMetadataBytes = 2097152;

namespace sentences {
inline constexpr std::string_view kNotVerifiedForApp = "Selected metadata was not verified for this app.";
inline constexpr std::string_view kNoGithubIdentity = "Selected package has no matching GitHub identity.";
inline constexpr std::string_view kPackageUrlSize = "Package URL/size does not match the exact selected release.";
inline constexpr std::string_view kChecksumAssetInvalid =
    "The advertised checksum file has invalid identity, URL, digest or size.";
inline constexpr std::string_view kDocumentSize = "The checksum document does not match its bounded advertised size.";
inline constexpr std::string_view kDocumentDigest = "The checksum document does not match its API digest.";
inline constexpr std::string_view kDocumentMalformed =
    "The release checksum file is malformed, ambiguous or exceeds its line limit.";
inline constexpr std::string_view kDigestsDisagree = "The package's API digest and release checksum disagree.";
}  // namespace sentences

// One URL path segment percent-encoded byte by byte: A-Z a-z 0-9 - . _ ~ stay, every other
// byte becomes "%" and two uppercase hex digits.
std::string percent_encode_segment(std::string_view text);

// True when `segment` spells `text` verbatim or in its exact percent-encoding (escape digits
// in either case). Escaping a byte the encoding keeps, or leaving plain a byte it escapes,
// does not match.
bool url_segment_matches(std::string_view segment, std::string_view text);

// True when the identity's URL is one release download of `repo` whose tag segment matches
// `tag` and whose file segment matches the identity's name.
bool asset_url_matches(std::string_view repo, std::string_view tag, const HistoryAsset& identity);

// The digest (64 lowercase hex) that the document lists for `package_name`. Refusals:
// Validation with the malformed-document sentence (not UTF-8, over 1 MiB or 10,000 lines,
// a malformed line, a bad digest, an unsafe or repeated name); NeedsChecksum when no line
// names the package. Every line is judged, also after the package's line.
tl::expected<std::string, SelectedVersionError> parse_checksum_document(std::string_view document,
                                                                        std::string_view package_name);

// The release's checksum document, none when it has none, or the refusal of a document whose
// identity cannot be trusted.
tl::expected<std::optional<HistoryAsset>, SelectedVersionError> check_checksum_asset(const SelectedRelease& selected);

struct ChecksumDocument {
  std::string bytes;
  std::string sha256;  // lowercase hex of `bytes`
};

// Downloads the checksum document (1 MiB cap) and proves it against its advertised size and
// API digest. Its release download URL is requested from the client's web host.
tl::expected<ChecksumDocument, SelectedVersionError> fetch_checksum_document(const http::HttpClient& client,
                                                                             const HistoryAsset& checksum);

// Nothing, or the sentence "{}'s download does not match the advertised version {}.".
std::optional<std::string> check_asset_version(const CatalogApp& app, const Release& release, const Asset& asset);

struct PackageChoice {
  HistoryAsset package;
  PackageKind kind = PackageKind::PortableZip;
};

// The host's package of a directly fetched release of this app, with its GitHub identity.
tl::expected<PackageChoice, SelectedVersionError> verify_selected_package(const CatalogApp& app,
                                                                            const SelectedRelease& selected, Os os,
                                                                            Arch arch,
                                                                            std::span<const PackageKind> kinds);

// The pin of a release without checksum document: the package's API digest is all there is.
tl::expected<VerifiedPackage, SelectedVersionError> verify_package_by_api_digest(const CatalogApp& app,
                                                                                 const SelectedRelease& selected,
                                                                                 Os os, Arch arch,
                                                                                 std::span<const PackageKind> kinds);

// The whole proof: package, checksum document, its line for the package, the pin.
tl::expected<VerifiedPackage, SelectedVersionError> verify_checksum_document(const http::HttpClient& client,
                                                                             const CatalogApp& app,
                                                                             const SelectedRelease& selected,
                                                                             Os os, Arch arch,
                                                                             std::span<const PackageKind> kinds);

// Success only when the fresh release still carries the pinned release and package identity.
tl::expected<void, SelectedVersionError> check_pinned_release_identity(const VerifiedPackage& pin,
                                                                       const SelectedRelease& fresh);

// The selected release, well formed and still publishing the recorded package, reduced to
// that one package. Changed on any difference.
tl::expected<SelectedRelease, SelectedVersionError> check_selection_metadata(const SelectedRelease& selected,
                                                                            const ArtifactIdentityInput& recorded);

// Repair: a fresh pin of exactly the recorded package, proven through the release's checksum
// document when it has one (downloaded), else by its API digest.
tl::expected<VerifiedPackage, SelectedVersionError> verify_recorded_artifact(const http::HttpClient& client,
                                                                             const CatalogApp& app,
                                                                             const SelectedRelease& selected,
                                                                             Os os, Arch arch,
                                                                             const ArtifactIdentityInput& recorded);

// The checks of a pin against a freshly fetched release (steps after the fetch): identity,
// checksum-document identity, and the document's content downloaded again.
tl::expected<void, SelectedVersionError> check_fresh_release_against_pin(const http::HttpClient& client,
                                                                         const VerifiedPackage& pin,
                                                                         const SelectedRelease& fresh);

// A release download URL on the service's web origin, moved to the client's web host (the
// same in the program; the loopback server in tests). Other URLs are returned unchanged.
std::string client_web_url(const http::HttpClient& client, std::string_view url);

}  // namespace orvane::release

#include "native/source/checksums.h"

#include <fmt/format.h>

#include <map>
#include <set>

#include "native/catalog/release_tags.h"
#include "native/core/ascii_case.h"
#include "native/core/sha256.h"
#include "native/core/try.h"
#include "native/http/http_client.h"
#include "native/http/requests.h"
#include "native/release/asset_choice.h"
#include "native/release/release_checks.h"
#include "native/release/unicode_text.h"

namespace orvane::release {
namespace {

using Kind = SelectedVersionError::Kind;
using Fail = tl::unexpected<SelectedVersionError>;

Fail fail(Kind kind) { return Fail(SelectedVersionError{kind, {}, {}}); }
Fail validation(std::string_view detail) { return Fail(SelectedVersionError{Kind::Validation, std::string(detail), {}}); }
Fail changed() { return fail(Kind::Changed); }

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_hex64(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!is_hex_digit(c)) return false;
  }
  return true;
}

bool is_checksum_name(std::string_view name) { return name == kChecksumDocumentName; }

// The position of the first Unicode white-space character at or after `from`, and its length.
std::optional<std::pair<std::size_t, std::size_t>> find_white_space(std::string_view text, std::size_t from) {
  for (std::size_t pos = from; pos < text.size();) {
    const Utf8Step c = decode_utf8_step(text, pos);
    if (c.code_point && is_unicode_white_space(*c.code_point)) return std::pair{pos, c.length};
    pos += c.length;
  }
  return std::nullopt;
}

std::string_view trim_leading_white_space(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Utf8Step c = decode_utf8_step(text, pos);
    if (!c.code_point || !is_unicode_white_space(*c.code_point)) break;
    pos += c.length;
  }
  return text.substr(pos);
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '.';
    out += parts[i];
  }
  return out;
}

std::size_t version_text_bytes(const std::optional<Version>& version) {
  if (!version) return 0;
  std::vector<std::string> pre;
  for (const PrereleaseIdentifier& id : version->pre) pre.push_back(id.text);
  return joined(pre).size() + joined(version->build).size();
}

bool contains_asset(const Release& release, const Asset& asset) {
  for (const Asset& a : release.assets) {
    if (a == asset) return true;
  }
  return false;
}

VerifiedPackage pin_of(const SelectedRelease& selected, const HistoryAsset& package, PackageKind kind,
                       std::string expected_sha256, std::optional<PinnedChecksum> checksum) {
  VerifiedPackage pin;
  pin.repo = selected.repo;
  pin.tag = selected.release.release.tag;
  pin.name = package.asset.name;
  pin.url = package.asset.url;
  pin.sha256 = package.asset.sha256;
  pin.size = package.asset.size;
  pin.id = package.id;
  pin.expected_sha256 = std::move(expected_sha256);
  pin.checksum = std::move(checksum);
  pin.release_id = selected.release.id;
  pin.prerelease = selected.release.release.prerelease;
  pin.kind = kind;
  return pin;
}

}  // namespace

ArtifactIdentityInput selected_artifact_identity(const VerifiedPackage& package) {
  return ArtifactIdentityInput{package.repo, package.release_id, package.tag, package.prerelease,
                               package.id,   package.name,       package.url, package.size,
                               package.sha256, package.expected_sha256, package.kind};
}

std::string percent_encode_segment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    const bool keep = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' ||
                      ch == '.' || ch == '_' || ch == '~';
    if (keep) {
      out += ch;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

bool url_segment_matches(std::string_view segment, std::string_view text) {
  if (segment == text) return true;
  std::string copy;
  copy.reserve(segment.size());
  for (std::size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] != '%') {
      copy += segment[i];
      continue;
    }
    if (i + 2 >= segment.size() || !is_hex_digit(segment[i + 1]) || !is_hex_digit(segment[i + 2])) return false;
    copy += '%';
    copy += ascii_upper(segment[i + 1]);
    copy += ascii_upper(segment[i + 2]);
    i += 2;
  }
  return copy == percent_encode_segment(text);
}

bool asset_url_matches(std::string_view repo, std::string_view tag, const HistoryAsset& identity) {
  const std::string base = download_base(repo);
  const std::string_view url = identity.asset.url;
  if (!is_release_download_url(url, base) || !url.starts_with(base)) return false;
  const std::string_view rest = url.substr(base.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return false;
  return url_segment_matches(rest.substr(0, slash), tag) &&
         url_segment_matches(rest.substr(slash + 1), identity.asset.name);
}

tl::expected<std::string, SelectedVersionError> parse_checksum_document(std::string_view document,
                                                                        std::string_view package_name) {
  const auto malformed = [] { return validation(sentences::kDocumentMalformed); };
  if (document.size() > kMaxChecksumDocumentBytes || !is_valid_utf8(document)) return malformed();
  // Documents written by some tools begin with a byte-order mark; one is skipped.
  if (document.starts_with(kUtf8ByteOrderMark)) document.remove_prefix(kUtf8ByteOrderMark.size());

  std::set<std::string_view> names;
  std::optional<std::string> found;
  std::size_t lines = 0;
  std::size_t start = 0;
  while (start < document.size()) {
    if (lines == kMaxChecksumDocumentLines) return malformed();
    ++lines;
    const std::size_t newline = document.find('\n', start);
    std::string_view line;
    if (newline == std::string_view::npos) {
      line = document.substr(start);
      start = document.size();
    } else {
      line = document.substr(start, newline - start);
      start = newline + 1;
      // A carriage return before the line feed belongs to the line break.
      if (line.ends_with('\r')) line.remove_suffix(1);
    }
    if (trim_unicode_white_space(line).empty()) continue;

    // The digest runs up to the first white-space character; the line is not trimmed first.
    const auto space = find_white_space(line, 0);
    if (!space) return malformed();
    const std::string_view digest = line.substr(0, space->first);
    std::string_view name = trim_leading_white_space(line.substr(space->first + space->second));
    if (name.starts_with('*')) name.remove_prefix(1);

    if (!is_hex64(digest) || !is_safe_release_name(name)) return malformed();
    if (!names.insert(name).second) return malformed();
    if (name == package_name) found = ascii_lowercase(digest);
  }
  if (!found) return fail(Kind::NeedsChecksum);
  return *found;
}

tl::expected<std::optional<HistoryAsset>, SelectedVersionError> check_checksum_asset(const SelectedRelease& selected) {
  const HistoryRelease& hr = selected.release;
  const HistoryAsset* checksum = nullptr;
  std::size_t identities = 0;
  for (const HistoryAsset& h : hr.assets) {
    if (!is_checksum_name(h.asset.name)) continue;
    if (checksum == nullptr) checksum = &h;
    ++identities;
  }
  std::size_t listed = 0;
  for (const Asset& a : hr.release.assets) {
    if (is_checksum_name(a.name)) ++listed;
  }
  if (checksum == nullptr) {
    if (listed > 0) return changed();
    return std::optional<HistoryAsset>();
  }

  const auto invalid = [] { return validation(sentences::kChecksumAssetInvalid); };
  if (identities > 1 || listed != 1 || checksum->id == 0) return invalid();
  for (const HistoryAsset& h : hr.assets) {
    if (&h != checksum && h.id == checksum->id) return invalid();
  }
  const Asset& c = checksum->asset;
  if (!contains_asset(hr.release, c)) return invalid();
  if (c.size < 1 || c.size > kMaxChecksumDocumentBytes) return invalid();
  if (!asset_url_matches(selected.repo, hr.release.tag, *checksum)) return invalid();
  if (c.sha256 && !is_hex64(*c.sha256)) return invalid();
  return std::optional<HistoryAsset>(*checksum);
}

std::string client_web_url(const http::HttpClient& client, std::string_view url) {
  const std::string_view origin = kWebOrigin;
  if (url.starts_with(origin) && url.size() > origin.size() && url[origin.size()] == '/') {
    return client.hosts().web_origin() + std::string(url.substr(origin.size()));
  }
  return std::string(url);
}

tl::expected<ChecksumDocument, SelectedVersionError> fetch_checksum_document(const http::HttpClient& client,
                                                                             const HistoryAsset& checksum) {
  const Asset& c = checksum.asset;
  auto answer = http::get_bounded(client, client_web_url(client, c.url), kMaxChecksumDocumentBytes);
  if (!answer) return Fail(SelectedVersionError{Kind::Read, std::move(answer.error()), {}});
  if (!*answer) return fail(Kind::NeedsChecksum);
  const std::vector<std::uint8_t>& bytes = **answer;
  if (bytes.size() > kMaxChecksumDocumentBytes || bytes.size() != c.size) return validation(sentences::kDocumentSize);
  ChecksumDocument document;
  document.sha256 = sha256_hex(std::span<const std::uint8_t>(bytes));
  if (c.sha256 && !equals_ignoring_ascii_case(*c.sha256, document.sha256)) {
    return validation(sentences::kDocumentDigest);
  }
  document.bytes.assign(bytes.begin(), bytes.end());
  return document;
}

std::optional<std::string> check_asset_version(const CatalogApp& app, const Release& release, const Asset& asset) {
  if (!release.version) return std::nullopt;
  const Version& version = *release.version;
  const auto mismatch = [&] {
    return fmt::format("{}'s download does not match the advertised version {}.", app.name, to_string(version));
  };
  const std::vector<std::string_view> ids = catalog::accepted_ids(app);
  if (const auto parsed = catalog::parse_asset_name(asset.name, ids)) {
    const auto named = catalog::parse_tag_version(parsed->version);
    if (!named || *named != version) return mismatch();
  }
  constexpr std::string_view kMarker = "/releases/download/";
  const std::size_t at = asset.url.find(kMarker);
  if (at != std::string::npos) {
    const std::string_view after = std::string_view(asset.url).substr(at + kMarker.size());
    const std::string_view segment = after.substr(0, after.find('/'));
    if (segment.empty()) return std::nullopt;
    const auto read = catalog::parse_tag_version(segment);
    // The tag written percent-encoded (as download URLs spell "+") is the tag as well.
    const bool ok = (read && *read == version) || segment == release.tag || url_segment_matches(segment, release.tag);
    if (!ok) return mismatch();
  }
  return std::nullopt;
}

tl::expected<PackageChoice, SelectedVersionError> verify_selected_package(const CatalogApp& app,
                                                                          const SelectedRelease& selected, Os os,
                                                                          Arch arch,
                                                                          std::span<const PackageKind> kinds) {
  const HistoryRelease& hr = selected.release;
  if (selected.direct != 1 || selected.repo != app.repo || hr.id == 0) return validation(sentences::kNotVerifiedForApp);

  const std::vector<std::string_view> ids = catalog::accepted_ids(app);
  const auto choice = select_platform_asset(hr.release, ids, os, arch, kinds);
  if (!choice || choice->asset == nullptr) return fail(Kind::NoPackage);
  const Asset& picked = *choice->asset;

  const HistoryAsset* package = nullptr;
  for (const HistoryAsset& h : hr.assets) {
    if (h.asset == picked && h.id != 0) {
      package = &h;
      break;
    }
  }
  if (package == nullptr) return validation(sentences::kNoGithubIdentity);
  if (!asset_url_matches(selected.repo, hr.release.tag, *package) || picked.size == 0) {
    return validation(sentences::kPackageUrlSize);
  }
  if (auto sentence = check_asset_version(app, hr.release, picked)) return validation(*sentence);
  return PackageChoice{*package, choice->kind};
}

tl::expected<VerifiedPackage, SelectedVersionError> verify_package_by_api_digest(const CatalogApp& app,
                                                                                 const SelectedRelease& selected,
                                                                                 Os os, Arch arch,
                                                                                 std::span<const PackageKind> kinds) {
  const PackageChoice choice = ORVANE_TRY(verify_selected_package(app, selected, os, arch, kinds));
  const auto& digest = choice.package.asset.sha256;
  if (!digest || !is_hex64(*digest)) return fail(Kind::NeedsChecksum);
  return pin_of(selected, choice.package, choice.kind, ascii_lowercase(*digest), std::nullopt);
}

tl::expected<VerifiedPackage, SelectedVersionError> verify_checksum_document(const http::HttpClient& client,
                                                                             const CatalogApp& app,
                                                                             const SelectedRelease& selected,
                                                                             Os os, Arch arch,
                                                                             std::span<const PackageKind> kinds) {
  const PackageChoice choice = ORVANE_TRY(verify_selected_package(app, selected, os, arch, kinds));
  const std::optional<HistoryAsset> checksum = ORVANE_TRY(check_checksum_asset(selected));
  if (!checksum) return verify_package_by_api_digest(app, selected, os, arch, kinds);

  const ChecksumDocument document = ORVANE_TRY(fetch_checksum_document(client, *checksum));
  const std::string listed = ORVANE_TRY(parse_checksum_document(document.bytes, choice.package.asset.name));
  const auto& api_digest = choice.package.asset.sha256;
  if (api_digest && (!is_hex64(*api_digest) || !equals_ignoring_ascii_case(*api_digest, listed))) {
    return validation(sentences::kDigestsDisagree);
  }
  const Asset& c = checksum->asset;
  PinnedChecksum block{c.name, c.url, c.sha256, c.size, checksum->id, document.sha256};
  return pin_of(selected, choice.package, choice.kind, listed, std::move(block));
}

tl::expected<void, SelectedVersionError> check_pinned_release_identity(const VerifiedPackage& pin,
                                                                       const SelectedRelease& fresh) {
  const HistoryRelease& hr = fresh.release;
  if (fresh.direct != 1 || fresh.repo != pin.repo || hr.id != pin.release_id || hr.release.tag != pin.tag ||
      hr.release.prerelease != pin.prerelease) {
    return changed();
  }
  for (const HistoryAsset& h : hr.assets) {
    if (h.id != pin.id) continue;
    const Asset pinned{pin.name, pin.size, pin.url, pin.sha256};
    if (h.asset == pinned && contains_asset(hr.release, pinned)) return {};
    return changed();
  }
  return changed();
}

tl::expected<void, SelectedVersionError> check_fresh_release_against_pin(const http::HttpClient& client,
                                                                         const VerifiedPackage& pin,
                                                                         const SelectedRelease& fresh) {
  ORVANE_TRY_VOID(check_pinned_release_identity(pin, fresh));
  const std::optional<HistoryAsset> checksum = ORVANE_TRY(check_checksum_asset(fresh));
  if (!pin.checksum) {
    if (checksum) return changed();
    return {};
  }
  const PinnedChecksum& block = *pin.checksum;
  if (!checksum || checksum->id != block.id || checksum->asset.size != block.size ||
      checksum->asset.name != block.name || checksum->asset.url != block.url || checksum->asset.sha256 != block.sha256) {
    return changed();
  }
  const ChecksumDocument document = ORVANE_TRY(fetch_checksum_document(client, *checksum));
  if (document.sha256 != block.document_sha256) return changed();
  return {};
}

tl::expected<SelectedRelease, SelectedVersionError> check_selection_metadata(const SelectedRelease& selected,
                                                                            const ArtifactIdentityInput& recorded) {
  const HistoryRelease& hr = selected.release;
  const Release& release = hr.release;
  if (selected.direct != 1 || hr.id == 0 || hr.assets.size() != release.assets.size() ||
      hr.assets.size() > kMaxSelectionAssets) {
    return changed();
  }

  std::size_t budget = release.tag.size() + selected.repo.size() + release.notes.size() + release.name.size() +
                       release.html_url.size() + version_text_bytes(release.version);
  for (const HistoryAsset& h : hr.assets) {
    budget += h.asset.name.size() + h.asset.url.size() + (h.asset.sha256 ? h.asset.sha256->size() : 0);
    if (budget > kMaxSelectionMetadataBytes) return changed();
  }
  if (budget > kMaxSelectionMetadataBytes) return changed();

  std::set<std::uint64_t> ids;
  std::set<std::string_view> names;
  std::map<std::string_view, const HistoryAsset*> by_url;
  for (const HistoryAsset& h : hr.assets) {
    if (h.id == 0 || !ids.insert(h.id).second || !names.insert(h.asset.name).second ||
        !by_url.emplace(h.asset.url, &h).second) {
      return changed();
    }
    if (!is_safe_release_name(h.asset.name) || !asset_url_matches(selected.repo, release.tag, h)) return changed();
    if (h.asset.sha256 && !is_hex64(*h.asset.sha256)) return changed();
  }
  std::set<std::string_view> asset_urls;
  for (const Asset& a : release.assets) {
    if (!asset_urls.insert(a.url).second) return changed();
    const auto same = by_url.find(a.url);
    if (same == by_url.end() || !(same->second->asset == a)) return changed();
  }

  ORVANE_TRY(check_checksum_asset(selected));

  if (selected.repo != recorded.repo || hr.id != recorded.release_id || release.tag != recorded.tag ||
      release.prerelease != recorded.prerelease) {
    return changed();
  }

  const HistoryAsset* package = nullptr;
  std::size_t with_id = 0;
  std::size_t identities_named = 0;
  for (const HistoryAsset& h : hr.assets) {
    if (h.id == recorded.asset_id) {
      ++with_id;
      package = &h;
    }
    if (h.asset.name == recorded.name) ++identities_named;
  }
  const Asset* listed = nullptr;
  std::size_t assets_named = 0;
  for (const Asset& a : release.assets) {
    if (a.name != recorded.name) continue;
    ++assets_named;
    listed = &a;
  }
  if (with_id != 1 || identities_named != 1 || assets_named != 1) return changed();

  const Asset& p = package->asset;
  if (p.name != recorded.name || p.url != recorded.url || p.size != recorded.size || p.sha256 != recorded.asset_sha256 ||
      !contains_asset(release, p)) {
    return changed();
  }

  SelectedRelease reduced = selected;
  reduced.release.assets = {*package};
  reduced.release.release.assets = {*listed};
  return reduced;
}

tl::expected<VerifiedPackage, SelectedVersionError> verify_recorded_artifact(const http::HttpClient& client,
                                                                             const CatalogApp& app,
                                                                             const SelectedRelease& selected,
                                                                             Os os, Arch arch,
                                                                             const ArtifactIdentityInput& recorded) {
  SelectedRelease reduced = ORVANE_TRY(check_selection_metadata(selected, recorded));
  // A pin without the release's checksum document would be refused by every later recheck,
  // so the document stays beside the recorded package and the package is proven through it.
  const std::optional<HistoryAsset> checksum = ORVANE_TRY(check_checksum_asset(selected));
  if (checksum) {
    reduced.release.assets.push_back(*checksum);
    reduced.release.release.assets.push_back(checksum->asset);
  }
  const PackageKind kinds[] = {recorded.kind};
  VerifiedPackage pin = ORVANE_TRY(verify_checksum_document(client, app, reduced, os, arch, kinds));
  const ArtifactIdentityInput fresh = selected_artifact_identity(pin);
  if (!(fresh == recorded)) return changed();
  return pin;
}

}  // namespace orvane::release

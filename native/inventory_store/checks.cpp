/*
 * Judges an artifact pin against the built-in catalog and an account scope against its platform.
 * The artifact check goes from field comparisons to the digests, the URL, the asset name, the
 * package kind and last the version, and returns the first rule that fails. Later steps lean on
 * earlier ones: the URL is compared with a tag and name whose text has already been checked, and
 * the version comes from the parsed asset name. The helpers answer with plain bools, which the two
 * check functions turn into reasons.
 */
#include "native/inventory_store/checks.h"

#include "native/catalog/catalog.h"
#include "native/catalog/release_tags.h"
#include "native/core/ascii_case.h"
#include "native/inventory_store/text_rules.h"
#include "native/release/release_checks.h"

namespace orvane::inventory {
namespace {

namespace rr = record_reasons;

InventoryError invalid(std::string_view reason) { return InventoryError::invalid_record(reason); }

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_any_case_sha256(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!is_hex_digit(c)) return false;
  }
  return true;
}

bool url_is_exact_release_asset(const ArtifactIdentityInput& artifact) {
  const std::string prefix = release::download_base(artifact.repo);
  const std::string_view url = artifact.url;
  if (!url.starts_with(prefix)) return false;
  const std::string_view rest = url.substr(prefix.size());
  // The first slash ends the tag, so a slash inside a tag must be escaped: tag "v1/x" fits
  // "v1%2Fx/app.zip" but not "v1/x/app.zip", where the tag segment would be "v1".
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return false;
  if (!url_names_tag_and_asset(artifact, rest.substr(0, slash), rest.substr(slash + 1))) return false;
  return release::is_release_download_url(url, prefix);
}

// The decimal value of an all-digit part, or nothing when it is empty, holds another byte or
// exceeds `max` (leading zeros allowed; no overflow whatever the length).
bool digits_at_most(std::string_view part, std::uint64_t max) {
  if (part.empty()) return false;
  std::uint64_t value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return false;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests value * 10 + digit <= max without computing it, so nothing can wrap. With max
    // 4294967295 and value 429496729, digit 5 passes (4294967290 / 10 = 429496729) and digit 6
    // fails (the limit drops to 429496728). `max` must be at least 9, or the subtraction itself
    // would wrap.
    if (value > (max - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

}  // namespace

bool url_segment_matches(std::string_view segment, std::string_view text) {
  if (segment == text) return true;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string normal;
  normal.reserve(segment.size());
  for (std::size_t i = 0; i < segment.size(); ++i) {
    // Escapes are upper-cased, not decoded: "%2f" becomes "%2F" and matches the text "/", while
    // "%41" does not match "A", whose encoding is a plain "A". A % without two hex digits after it
    // is copied as it stands.
    if (segment[i] != '%' || i + 2 >= segment.size() || !is_hex_digit(segment[i + 1]) ||
        !is_hex_digit(segment[i + 2])) {
      normal += segment[i];
      continue;
    }
    normal += '%';
    normal += ascii_upper(segment[i + 1]);
    normal += ascii_upper(segment[i + 2]);
    i += 2;
  }
  std::string encoded;
  encoded.reserve(text.size() * 3);
  for (char ch : text) {
    // Where char is signed, a byte from 0x80 up would shift to a negative index into kHex; the
    // unsigned copy keeps both digits within 0 to 15.
    const auto byte = static_cast<unsigned char>(ch);
    const bool keep = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' ||
                      ch == '.' || ch == '_' || ch == '~';
    if (keep) {
      encoded += ch;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return normal == encoded;
}

bool url_names_tag_and_asset(const ArtifactIdentityInput& artifact, std::string_view tag_segment,
                             std::string_view name_segment) {
  return url_segment_matches(tag_segment, artifact.tag) && url_segment_matches(name_segment, artifact.name);
}

bool package_kind_allowed_on(PackageKind kind, Os os) {
  switch (kind) {
    case PackageKind::Msi:
    case PackageKind::PortableZip: return os == Os::Windows;
    case PackageKind::Dmg: return os == Os::MacOs;
    case PackageKind::AppImage:
    case PackageKind::Deb:
    case PackageKind::Rpm:
    case PackageKind::ArchPkg:
    case PackageKind::Flatpak: return os == Os::Linux;
    case PackageKind::TarGz: return os == Os::Linux || os == Os::FreeBsd;
  }
  // Reached when `kind` holds none of the listed values; such a kind is allowed nowhere.
  return false;
}

InventoryResult<void> check_record_artifact(const ArtifactIdentityInput& artifact, std::string_view app_id, Os os,
                                            Arch arch) {
  const catalog::CatalogApp* app = catalog::catalog_entry(app_id);
  if (!app) return fail(invalid(rr::kUnknownApp));
  if (artifact.repo != app->repo || artifact.release_id == 0 || artifact.asset_id == 0 || artifact.size == 0) {
    return fail(invalid(rr::kArtifactMismatch));
  }
  ORVANE_TRY_VOID(check_text_field(artifact.tag, kTagBytes));
  ORVANE_TRY_VOID(check_text_field(artifact.name, kShortFieldBytes));
  ORVANE_TRY_VOID(check_text_field(artifact.url, kPathTextBytes));
  // Both consist of bytes that stay unescaped, so the URL comparison would accept them, yet URL
  // parsers collapse such segments and would end up at another path.
  if (artifact.tag == "." || artifact.tag == "..") return fail(invalid(rr::kInvalidTag));
  ORVANE_TRY_VOID(check_lower_sha256(artifact.expected_sha256));
  if (artifact.asset_sha256) {
    if (!is_any_case_sha256(*artifact.asset_sha256)) return fail(invalid(rr::kInvalidDigest));
    // The optional digest may use either case while the expected one must be lower case, so a byte
    // comparison would report a contradiction between equal digests.
    if (!equals_ignoring_ascii_case(*artifact.asset_sha256, artifact.expected_sha256)) {
      return fail(invalid(rr::kDigestContradiction));
    }
  }
  if (!url_is_exact_release_asset(artifact)) return fail(invalid(rr::kUrlNotExact));
  const auto ids = catalog::accepted_ids(*app);
  const auto parsed = catalog::parse_asset_name(artifact.name, ids);
  if (!parsed) return fail(invalid(rr::kUnrecognizedAssetName));
  if (parsed->kind != artifact.kind || !catalog::platform_tags(os, arch, parsed->platform)) {
    return fail(invalid(rr::kFormatPlatformMismatch));
  }
  if (!package_kind_allowed_on(artifact.kind, os)) return fail(invalid(rr::kKindUnsupported));
  // A tag that does not parse as a version skips this rule. Once it does parse, an asset version
  // that fails to parse counts as a disagreement.
  if (const auto tag_version = catalog::parse_tag_version(artifact.tag)) {
    const auto asset_version = catalog::parse_tag_version(parsed->version);
    if (!asset_version || !(*asset_version == *tag_version)) return fail(invalid(rr::kVersionsDisagree));
  }
  return {};
}

bool is_windows_sid(std::string_view text) {
  if (!text.starts_with("S-1-")) return false;
  // "S" and "1" are already counted, so the authority is part 3 and gets the 48-bit limit.
  // "S-1-5-21" reads "5" as part 3 and "21" as part 4; "S-1-5-" fails on its empty last part.
  std::size_t parts = 2;
  std::string_view rest = text.substr(4);
  for (;;) {
    ++parts;
    if (parts > 18) return false;
    const std::size_t dash = rest.find('-');
    const std::string_view part = rest.substr(0, dash);
    const std::uint64_t max = parts == 3 ? (std::uint64_t{1} << 48) - 1 : 0xFFFF'FFFFull;
    if (!digits_at_most(part, max)) return false;
    if (dash == std::string_view::npos) return true;
    rest.remove_prefix(dash + 1);
  }
}

InventoryResult<void> check_scope_principal(const ScopeInput& scope, Os os) {
  const ScopeInput::User* user = scope.as_user();
  // A scope without a user has no principal to compare and passes on any platform.
  if (!user) return {};
  if (const auto* uid = user->principal.as_unix_uid()) {
    if (os != Os::Windows && uid->uid <= 0xFFFF'FFFFull) return {};
    return fail(invalid(rr::kPrincipalMismatch));
  }
  const auto* sid = user->principal.as_windows_sid();
  if (os != Os::Windows) return fail(invalid(rr::kPrincipalMismatch));
  ORVANE_TRY_VOID(check_text_field(sid->sid, kShortFieldBytes));
  if (!is_windows_sid(sid->sid)) return fail(invalid(rr::kInvalidSid));
  return {};
}

}  // namespace orvane::inventory

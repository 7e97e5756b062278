/*
 * Reads Windows Installer's registrations straight from the registry and turns them into checked
 * values. The two bounded helpers near the end, one opening keys and one reading strings, carry
 * most of the reads and separate "not there" from "could not be read": the first is an empty
 * optional, the second an error. On top of them sit the lookup of one product, the search for
 * products of an upgrade family and the comparison with a remembered folder. Registry key names
 * hold GUIDs in packed form, so codes are packed to build a path and unpacked when read back.
 */
#include "native/msi/msi_registry.h"

#include <algorithm>
#include <set>

#include "native/core/try.h"
#include "native/core/utf8.h"
#include "native/inventory_store/path_rules.h"
#include "native/msi/msi_guid.h"
#include "native/msi/msi_internal.h"
#include "native/msi/msi_recipe.h"
#include "native/transaction/io_error.h"

namespace orvane::msi {

using platform::RegistryKey;
using platform::RegistryRoot;
using platform::RegistryView;

namespace {

using detail::fail_os;
using detail::is_hex;

Result<std::uint64_t> last_write(const RegistryKey& key) {
  auto time = key.last_write_time();
  if (!time) return fail_os(time.error());
  return *time;
}

// "WindowsInstaller": DWORD either way round, exactly four bytes.
Result<std::uint32_t> read_windows_installer(const RegistryKey& key) {
  auto value = key.query_value("WindowsInstaller");
  if (!value) return fail_os(value.error());
  const auto& d = value->data;
  if (value->type != platform::reg_type::dword && value->type != platform::reg_type::dword_big_endian) {
    return fail_os(platform::make_error(platform::win32::bad_file_type));
  }
  if (d.size() != 4) return fail_os(platform::make_error(platform::win32::invalid_data));
  if (value->type == platform::reg_type::dword) {
    // The bytes 01 00 00 00 stored as a plain DWORD and 00 00 00 01 stored as big-endian both give
    // 1. Each byte is widened before its shift, so that a high top byte does not land in the sign
    // bit of an int.
    return static_cast<std::uint32_t>(d[0]) | (static_cast<std::uint32_t>(d[1]) << 8) |
           (static_cast<std::uint32_t>(d[2]) << 16) | (static_cast<std::uint32_t>(d[3]) << 24);
  }
  return static_cast<std::uint32_t>(d[3]) | (static_cast<std::uint32_t>(d[2]) << 8) |
         (static_cast<std::uint32_t>(d[1]) << 16) | (static_cast<std::uint32_t>(d[0]) << 24);
}

// One view's registration, or absent when the view has no Uninstall key for the product.
Result<std::optional<MsiRegistration>> read_view(const platform::Registry& registry, const RegistrationView& view,
                                                 const std::string& product) {
  auto opened =
      ORVANE_TRY(open_registry_key(registry, view.root, std::string(kUninstallKey) + "\\" + product, view.view));
  // Absence is not an error here, so the lookup can go on to the next view.
  if (!opened) return std::optional<MsiRegistration>{};
  const RegistryKey& key = *opened;
  // Taken before the first value is read and compared after the last, so that values from before
  // and after a rewrite are not mixed in one result.
  const auto before = ORVANE_TRY(last_write(key));
  // A key that exists but does not fit is an error, not an absence: it ends the whole lookup
  // instead of letting another view answer.
  if (ORVANE_TRY(read_windows_installer(key)) != 1) return fail(kNotExpectedRegistrationText);
  auto name = ORVANE_TRY(read_registry_string_bounded(key, "DisplayName"));
  if (!name || *name != kMsiAppDisplayName) return fail(kNotExpectedRegistrationText);
  auto version = ORVANE_TRY(read_registry_string_bounded(key, "DisplayVersion"));
  if (!version) return fail(kVersionMissingText);
  auto location = ORVANE_TRY(read_registry_string_bounded(key, "InstallLocation"));
  if (!location) return fail(kLocationMissingText);

  // The initializers follow the field order of MsiRegistration, so reordering its fields, above
  // all the two bools, would change the meaning without a compile error.
  MsiRegistration out{product, std::move(*version), std::move(*location), std::nullopt, view.per_machine, view.view_64};
  const auto packed = ORVANE_TRY(pack_msi_guid(product));
  // Always the machine's 64-bit view, whichever view found the product.
  auto properties = ORVANE_TRY(open_registry_key(
      registry, RegistryRoot::LocalMachine, std::string(kInstallPropertiesKey) + "\\" + packed + "\\InstallProperties",
      RegistryView::View64));
  // Optional on two levels: a missing key and a missing value both leave local_package empty
  // without failing the lookup.
  if (properties) out.local_package = ORVANE_TRY(read_registry_string_bounded(*properties, "LocalPackage"));
  if (ORVANE_TRY(last_write(key)) != before) return fail(kRegistrationChangedText);
  return std::optional<MsiRegistration>(std::move(out));
}

// The packed transformation is its own inverse on the digits.
std::string unpack_guid(std::string_view packed) {
  // The first three groups are stored back to front and the other 16 digits with each pair
  // swapped. So 87654321 DCBA 10FE 3254... becomes 12345678-ABCD-EF01-2345-... The input must have
  // 32 characters; the caller checks this.
  static constexpr int kGroups[][2] = {{0, 8}, {8, 4}, {12, 4}};
  std::string digits;
  for (const auto& [start, length] : kGroups) {
    // The index is signed so that the countdown can pass 0 and stop at -1.
    for (int i = length - 1; i >= 0; --i) digits += packed[static_cast<std::size_t>(start + i)];
  }
  for (std::size_t i = 16; i < 32; i += 2) {
    digits += packed[i + 1];
    digits += packed[i];
  }
  return "{" + digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" +
         digits.substr(16, 4) + "-" + digits.substr(20, 12) + "}";
}

// Adds to the set the caller shares between all roots and views. A missing key adds nothing and
// succeeds.
Result<void> collect_related(const platform::Registry& registry, RegistryRoot root, std::string_view base,
                             RegistryView view, const std::string& packed, std::set<std::string>& found) {
  auto opened = ORVANE_TRY(open_registry_key(registry, root, std::string(base) + "\\" + packed, view));
  if (!opened) return {};
  auto info = opened->info();
  if (!info) return fail_os(info.error());
  // The key's own figures are checked before its values are fetched, so an oversized key is
  // refused without being enumerated.
  if (info->value_count > kRelatedValueBound || info->max_value_name_length > kRelatedNameBound ||
      info->max_value_data_length > kRegistryStringBound) {
    return fail(kRelatedBoundText);
  }
  const auto before = info->last_write_time;
  // One more than the bound, so that a value added since the query is seen and refused.
  auto values = opened->values(kRelatedValueBound + 1);
  if (!values) return fail_os(values.error());
  std::size_t seen = 0;
  for (const auto& entry : *values) {
    // 128 values pass; a 129th, which the fetch above leaves room for, is refused.
    if (++seen > kRelatedValueBound) return fail(kRelatedCountText);
    const std::string& name = entry.name;
    // One odd name refuses the whole key instead of being skipped, so the answer is never quietly
    // incomplete. The length test also protects the fixed indexes in unpack_guid.
    if (name.size() != 32 || !std::all_of(name.begin(), name.end(), is_hex)) {
      return fail(kInvalidRegisteredProductText);
    }
    // Parsing brings the code to its canonical form before it enters the set, so that equal
    // products compare equal there.
    found.insert(ORVANE_TRY(parse_msi_product_code(unpack_guid(name))));
  }
  auto again = opened->info();
  if (!again) return fail_os(again.error());
  // On a change the whole search fails, so the codes already put in the set are not returned.
  if (again->last_write_time != before) return fail(kRelatedChangedText);
  return {};
}

}  // namespace

Result<std::optional<RegistryKey>> open_registry_key(const platform::Registry& registry, RegistryRoot root,
                                                     std::string_view subkey, RegistryView view) {
  // Default would let the bitness of the calling process decide which view is read, and the result
  // could not say which one it was.
  if (view == RegistryView::Default) return fail_os(platform::make_error(platform::win32::invalid_parameter));
  auto key = registry.open_key(root, subkey, view);
  if (key) return std::optional<RegistryKey>(std::move(*key));
  // Only codes that mean "not found" become an empty result; a refusal such as access denied stays
  // an error, so a key that cannot be read is not mistaken for a missing one.
  if (transaction::is_not_found_code(key.error().code)) return std::optional<RegistryKey>{};
  return fail_os(key.error());
}

Result<std::optional<std::string>> read_registry_string_bounded(const RegistryKey& key, std::string_view name) {
  auto info = key.info();
  if (!info) return fail_os(info.error());
  // This is the longest data of any value in the key, so one oversized neighbour is enough to
  // refuse a short string.
  if (info->max_value_data_length > kRegistryStringBound) return fail(kRegistryMetadataBoundText);
  auto value = key.query_value(name);
  if (!value) {
    if (value.error().code == platform::win32::file_not_found) return std::optional<std::string>{};
    return fail_os(value.error());
  }
  // The size is tested again on the data itself, as the value may have grown since the key was
  // queried. Other string types, such as REG_EXPAND_SZ, are refused.
  if (value->type != platform::reg_type::sz || value->data.size() > kRegistryStringBound) {
    return fail(kRegistryStringShapeText);
  }
  auto text = platform::utf16le_to_utf8(value->data);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  // A value holding only terminators counts as missing, so an empty DisplayVersion ends in the
  // same refusal as none.
  if (text.empty()) return std::optional<std::string>{};
  return std::optional<std::string>(std::move(text));
}

Result<std::optional<MsiRegistration>> lookup_msi_product_registration(const platform::Registry& registry,
                                                                       std::string_view product_code) {
  // The canonical form is what goes into the key path and into the result, whatever spelling the
  // caller used.
  const auto product = ORVANE_TRY(parse_msi_product_code(product_code));
  std::vector<MsiRegistration> found;
  // Goes through all the views even after a hit; stopping early would hide a second registration,
  // which must be refused because nothing here tells which one is meant.
  for (const auto& view : kRegistrationViews) {
    auto one = ORVANE_TRY(read_view(registry, view, product));
    if (one) found.push_back(std::move(*one));
  }
  if (found.size() > 1) return fail(kMultipleContextsText);
  if (found.empty()) return std::optional<MsiRegistration>{};
  return std::optional<MsiRegistration>(std::move(found.front()));
}

Result<std::vector<std::string>> find_related_msi_products(const platform::Registry& registry,
                                                           std::string_view upgrade_code) {
  const auto packed = ORVANE_TRY(pack_msi_guid(upgrade_code));
  // The set drops a product met through more than one root or view and yields the codes in
  // ascending order. If none of the four keys exists, the result is an empty list.
  std::set<std::string> found;
  for (const auto& [root, base] : {std::pair{RegistryRoot::LocalMachine, kMachineUpgradeCodesKey},
                                   std::pair{RegistryRoot::CurrentUser, kUserUpgradeCodesKey}}) {
    for (auto view : {RegistryView::View64, RegistryView::View32}) {
      ORVANE_TRY_VOID(collect_related(registry, root, base, view, packed, found));
    }
  }
  return std::vector<std::string>(found.begin(), found.end());
}

Result<void> check_previous_app_install_dir(const platform::Registry& registry, std::string_view destination) {
  auto key =
      ORVANE_TRY(open_registry_key(registry, RegistryRoot::CurrentUser, kMsiAppRegistryKey, RegistryView::View64));
  // No key means no remembered folder, so any destination is accepted.
  if (!key) return {};
  // Each value that is present must agree with the destination; a single one that differs is
  // enough to refuse.
  for (std::string_view name : {std::string_view(""), std::string_view("InstallDir")}) {
    auto remembered = ORVANE_TRY(read_registry_string_bounded(*key, name));
    if (!remembered) continue;
    // Both sides become comparison keys under Windows rules, so they are not compared as raw text.
    // A remembered path that cannot be turned into a key is an error, not a mismatch to ignore.
    auto remembered_key = inventory::path_comparison_key(*remembered, Os::Windows, true);
    if (!remembered_key) return tl::make_unexpected(inventory::inventory_error_text(remembered_key.error()));
    // Reached only when a folder is remembered, so a malformed destination passes unnoticed here
    // otherwise; callers should not count on this as their validation.
    if (!is_valid_utf8(destination)) return fail(kInvalidMsiDestinationText);
    auto destination_key = inventory::parse_inventory_path(destination, Os::Windows, true);
    if (!destination_key) return tl::make_unexpected(inventory::inventory_error_text(destination_key.error()));
    if (*remembered_key != *destination_key) return fail(kPreviousInstallDirText);
  }
  return {};
}

}  // namespace orvane::msi

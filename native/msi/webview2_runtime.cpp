/*
 * Reads the registered WebView2 version from the registry and uses it at two depths. The status
 * path pairs two tolerant registry readings with the bundle's state, and turns doubt into a value
 * instead of an error. The verification path walks three registry candidates, derives the
 * executable's path from the version, and proves folder, image, signer and version resource before
 * it keeps the newest runtime with its handles open. The later recheck needs that kept runtime,
 * since it compares the disk and registry with what was recorded there. Planning attaches a status
 * to eligible targets first, and completion then fills in entries still marked not verified.
 */
#include "native/msi/webview2_runtime.h"

#include <array>

#include "native/core/ascii_case.h"
#include "native/core/try.h"
#include "native/core/utf8.h"
#include "native/core/white_space.h"
#include "native/msi/msi_internal.h"
#include "native/msi/msi_registry.h"
#include "native/msi/msi_verdicts.h"
#include "native/transaction/io_error.h"
#include "native/transaction/operations_fs.h"
#include "platform/authenticode.h"
#include "platform/known_folders.h"
#include "platform/version_resource.h"
#include "platform/windows_path.h"

namespace orvane::msi {

using platform::FileHandle;
using platform::RegistryRoot;
using platform::RegistryView;
namespace texts = webview2_texts;

namespace {

using detail::cancelled;
using detail::fail_os;
using detail::kWitnessMetadataBudget;

// An offset equal to the bound is still accepted; it keeps a damaged header from sending the
// second read deep into the file.
constexpr std::uint32_t kPeOffsetBound = 1'048'576;
// Four parts of ten digits and three dots: 4 * 10 + 3 = 43.
constexpr std::size_t kMaxVersionText = 43;

// Our opens name a view: HKCU is one tree in both, and the default view of this 64-bit
// program is the 64-bit one.
RegistryView opening_view(RegistryView view) { return view == RegistryView::Default ? RegistryView::View64 : view; }

// UTF-16LE without NULs to UTF-8; none for a NUL or an unpaired surrogate.
std::optional<std::string> strict_utf16(std::span<const std::uint8_t> bytes) {
  // The loop takes whole pairs, so an odd last byte would be dropped silently; judge_pv refuses
  // odd sizes before it calls this.
  std::string out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char32_t unit = bytes[i] | (bytes[i + 1] << 8);
    if (unit == 0) return std::nullopt;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return std::nullopt;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 3 >= bytes.size()) return std::nullopt;
      const char32_t low = bytes[i + 2] | (bytes[i + 3] << 8);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // Each surrogate carries ten bits above 0x10000: D83D DE00 gives 0x10000 + (0x3D << 10) +
      // 0x200 = 0x1F600.
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      // Steps over the low surrogate; the loop's own step covers the high one.
      i += 2;
      continue;
    }
    append_utf8(out, unit);
  }
  return out;
}

WebView2Registration judge_pv(const platform::Result<platform::RegistryValue>& value) {
  const WebView2Registration unreadable{WebView2Registration::Unreadable{}};
  if (!value) {
    return value.error().code == platform::win32::file_not_found ? WebView2Registration{} : unreadable;
  }
  if (value->type != platform::reg_type::sz || value->data.size() > kStatusVersionBound || value->data.size() % 2 != 0) {
    return unreadable;
  }
  std::span<const std::uint8_t> data(value->data);
  // At most one terminating NUL is removed. A value of just that NUL becomes empty and so absent,
  // while a second NUL stays in and makes strict_utf16 refuse the text.
  if (data.size() >= 2 && data[data.size() - 1] == 0 && data[data.size() - 2] == 0) data = data.first(data.size() - 2);
  auto text = strict_utf16(data);
  if (!text) return unreadable;
  if (text->empty()) return {};
  auto version = parse_four_part_version(*text);
  if (!version) return unreadable;
  if (version->is_zero()) return {};
  return {*version};
}

// The executable and its folder under a base folder, as the runtime lays them out.
std::string runtime_executable_path(std::string_view base, const WebView2Version& version) {
  return platform::join_windows_path(
      platform::join_windows_path(platform::join_windows_path(base, kWebView2RuntimeFolder), version.text()),
      kWebView2ExecutableName);
}

// Reads exactly out.size() bytes.
Result<void> read_exact(const FileHandle& file, std::span<std::uint8_t> out) {
  // A read may return fewer bytes than asked, so the loop continues from where it stopped; zero
  // bytes before the span is full means the file ended early and is an error.
  std::size_t done = 0;
  while (done < out.size()) {
    auto got = file.read(out.subspan(done));
    if (!got) return fail_os(got.error());
    if (*got == 0) return fail(texts::short_read);
    done += *got;
  }
  return {};
}

// Follows the DOS header to the PE header and accepts only the x64 machine type. It reads through
// a duplicate and seeks to the start first, so the result does not depend on where an earlier
// reader left off.
Result<void> check_x64_image(const FileHandle& executable) {
  auto duplicate = executable.duplicate();
  if (!duplicate) return fail_os(duplicate.error());
  auto rewound = duplicate->seek(0, platform::SeekFrom::Begin);
  if (!rewound) return fail_os(rewound.error());
  std::array<std::uint8_t, 64> dos{};
  ORVANE_TRY_VOID(read_exact(*duplicate, dos));
  if (dos[0] != 'M' || dos[1] != 'Z') return fail(texts::not_pe);
  // The PE header's position is stored low byte first in the last four of the 64 header bytes: 00
  // 01 00 00 means 256. The cast keeps a top byte of 0x80 or more from being shifted into the sign
  // bit of an int.
  const std::uint32_t offset = dos[60] | (dos[61] << 8) | (dos[62] << 16) | (static_cast<std::uint32_t>(dos[63]) << 24);
  if (offset > kPeOffsetBound) return fail(texts::pe_bound);
  auto moved = duplicate->seek(offset, platform::SeekFrom::Begin);
  if (!moved) return fail_os(moved.error());
  std::array<std::uint8_t, 6> pe{};
  ORVANE_TRY_VOID(read_exact(*duplicate, pe));
  // "PE" and two zero bytes, then the machine type 0x8664 with its low byte first.
  if (pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0 || pe[4] != 0x64 || pe[5] != 0x86) {
    return fail(texts::not_x64);
  }
  return {};
}

// The strings of the held executable's own resource (not a language pack's beside it).
Result<void> check_version_resource(const FileHandle& executable, const std::string& path,
                                    const WebView2Version& registered) {
  if (!is_valid_utf8(path)) return fail(texts::invalid_path);
  auto info = platform::read_file_version_info(executable);
  if (!info) return fail_os(info.error());
  std::vector<platform::VersionTranslation> translations = info->translations;
  // Fallbacks tried after the translations the file declares itself, so a resource with an absent
  // or wrong translation list can still be identified.
  translations.push_back({0x0409, 0x04B0});
  translations.push_back({0x0409, 0x04E4});
  translations.push_back({0x0409, 0x0000});

  bool identified = false;
  // The three strings must match within one translation; a product name from one and a file name
  // from another do not add up. Only the file name is compared without regard to case.
  for (const auto& t : translations) {
    const auto product = info->query_string(t, "ProductName");
    const auto description = info->query_string(t, "FileDescription");
    const auto original = info->query_string(t, "OriginalFilename");
    if (product == kWebView2ProductName && description == kWebView2ProductName && original &&
        equals_ignoring_ascii_case(*original, kWebView2ExecutableName)) {
      identified = true;
      break;
    }
  }
  if (!identified) return fail(texts::not_webview2);
  // The first translation that has a ProductVersion decides alone. If it does not parse or differs
  // from the registration, a later one that agrees is not consulted.
  for (const auto& t : translations) {
    const auto version = info->query_string(t, "ProductVersion");
    if (!version) continue;
    const auto parsed = parse_four_part_version(trim_white_space(*version));
    if (!parsed || *parsed != registered) return fail(texts::disagree);
    return {};
  }
  return fail(texts::disagree);
}

// One place a runtime may be registered; `machine` also selects the base folder its files are
// expected under.
struct Candidate {
  RegistryRoot root;
  RegistryView view;
  bool machine;
};
// The order settles ties: verify_installed_webview2 replaces an accepted runtime only by a
// strictly newer one, so the earlier entry wins among equal versions.
constexpr std::array<Candidate, 3> kCandidates{{
    {RegistryRoot::LocalMachine, RegistryView::View64, true},
    {RegistryRoot::LocalMachine, RegistryView::View32, true},
    {RegistryRoot::CurrentUser, RegistryView::Default, false},
}};

// Reached only once a version is registered, so a missing folder or value is an error here and not
// a sign that nothing is installed.
Result<std::string> base_folder(const WebView2Context& context, const Candidate& candidate) {
  if (!candidate.machine) {
    auto local = platform::known_folder(context.machine, platform::KnownFolder::LocalAppData);
    if (!local) return fail(texts::no_user_directory);
    return *local;
  }
  // Read from the 64-bit view for both machine candidates, whichever view their registration came
  // from.
  auto key = ORVANE_TRY(open_registry_key(context.registry, RegistryRoot::LocalMachine,
                                          "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", RegistryView::View64));
  if (!key) return fail(texts::no_program_directory);
  auto folder = ORVANE_TRY(read_registry_string_bounded(*key, "ProgramFilesDir (x86)"));
  if (!folder) return fail(texts::no_x86_program_directory);
  return *folder;
}

// One candidate's runtime, none when it has no registration.
Result<std::optional<InstalledWebView2Runtime>> verify_candidate(
    const WebView2Context& context, const Candidate& candidate, std::uint64_t handle_budget,
    const std::optional<InstalledWebView2Runtime>& accepted) {
  using Answer = std::optional<InstalledWebView2Runtime>;
  // The key stays open to the end of the function, so the second read of "pv" asks the same key.
  // Up to the parsed version, a missing key or value means no runtime; after it, each failed check
  // is an error.
  auto key = ORVANE_TRY(open_registry_key(context.registry, candidate.root, kWebView2ClientKey, opening_view(candidate.view)));
  if (!key) return Answer{};
  const auto registered = ORVANE_TRY(parse_webview2_version(ORVANE_TRY(read_registry_string_bounded(*key, "pv"))));
  if (!registered) return Answer{};

  const auto base = ORVANE_TRY(base_folder(context, candidate));
  const std::string executable_path = runtime_executable_path(base, *registered);
  const auto folder = platform::windows_parent(executable_path);
  if (!folder) return fail(texts::invalid_runtime_directory);

  // An already accepted runtime stays open while the next candidate is examined, so its ancestors
  // count against the budget. With 512 handles and none accepted, the witness gets (512 - 4) / 2 =
  // 254; with one holding 5 ancestors, (512 - 11) / 2 = 250. Checking the budget first keeps the
  // unsigned subtraction from wrapping.
  const std::uint64_t need = accepted ? accepted->witness.held_ancestors.size() + 6 : 4;
  if (handle_budget < need) return fail(texts::budget);
  auto witness =
      transaction::capture_destination_witness(context.machine, *folder, (handle_budget - need) / 2, kWitnessMetadataBudget);
  if (!witness) return fail(transaction::io_failure(witness.error()));
  // A witness can be captured for a path that exists only in part, so success alone does not show
  // that the version folder is there.
  if (!witness->missing_components.empty()) return fail(texts::no_runtime_directory);

  auto directory = ORVANE_TRY(transaction::reopen_directory_capability(context.machine, *witness));
  auto executable = transaction::confined_open(directory, kWebView2ExecutableName, transaction::read_form());
  if (!executable) return fail_os(executable.error());
  ORVANE_TRY_VOID(transaction::check_regular_file(*executable, kRuntimeLinkLimit));
  // Stored with the result, so that the recheck before the launch can notice a hard link added or
  // removed since.
  const auto links = ORVANE_TRY(file_link_count(*executable));
  ORVANE_TRY_VOID(check_x64_image(*executable));

  auto signer = platform::verify_authenticode_signer(context.machine, executable_path);
  if (!signer) return fail(std::string(texts::publisher_failed_prefix) + signer.error());
  if (signer->common_name != kMicrosoftCorporation || signer->organization != kMicrosoftCorporation) {
    return fail(texts::unexpected_publisher);
  }
  ORVANE_TRY_VOID(check_version_resource(*executable, executable_path, *registered));

  auto again = parse_webview2_version(ORVANE_TRY(read_registry_string_bounded(*key, "pv")));
  if (!again) return fail(texts::malformed);
  if (!*again || **again != *registered) return fail(texts::changed_during);
  auto rechecked = transaction::recheck_destination_witness(context.machine, *witness);
  if (!rechecked) return fail(transaction::io_failure(rechecked.error()));

  return Answer(InstalledWebView2Runtime{std::move(*witness), *registered, std::move(*executable), links, candidate.view,
                                         candidate.machine});
}

// Ties the status to one exact package on one platform: identifier, digest, size and kind must all
// match. The length test keeps an empty digest from matching an empty pin.
bool eligible(const WebView2Context& context, const WebView2PlanInput& review, const WebView2PlanTarget& target) {
  const auto& pin = context.pins.msi_release;
  return target.app_id == kMsiAppId && target.package && target.package->sha256.size() == 64 &&
         target.package->sha256 == pin.sha256 && target.package->size == pin.size &&
         target.package->kind == PackageKind::Msi && review.os == Os::Windows && review.arch == Arch::X64;
}

}  // namespace

std::string WebView2Version::text() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build) + "." + std::to_string(patch);
}

// Parses in one pass, gathering digits until a dot or the end closes a part. Leading zeros are
// accepted, signs and spaces are not.
std::optional<WebView2Version> parse_four_part_version(std::string_view text) {
  if (text.size() > kMaxVersionText) return std::nullopt;
  std::array<std::uint32_t, 4> parts{};
  std::size_t part = 0, digits = 0;
  std::uint64_t value = 0;
  // Runs one step past the text so that its end closes the last part just as a dot would.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.') {
      // Refuses empty parts, as in "1..2.3", and stops a fifth part before it is written past the
      // array.
      if (digits == 0 || part == 4) return std::nullopt;
      parts[part++] = static_cast<std::uint32_t>(value);
      digits = 0;
      value = 0;
      continue;
    }
    if (text[i] < '0' || text[i] > '9' || ++digits > 10) return std::nullopt;
    // Ten digits reach at most 9,999,999,999, which fits in 64 bits, so the range test that
    // follows sees the true value: 4294967295 passes and 4294967296 fails.
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  if (part != 4) return std::nullopt;
  return WebView2Version{parts[0], parts[1], parts[2], parts[3]};
}

Result<std::optional<WebView2Version>> parse_webview2_version(const std::optional<std::string>& text) {
  if (!text) return std::optional<WebView2Version>{};
  auto version = parse_four_part_version(*text);
  if (!version) return fail(texts::malformed);
  if (version->is_zero()) return std::optional<WebView2Version>{};
  return version;
}

Result<std::uint32_t> file_link_count(const FileHandle& file) {
  auto info = file.info();
  if (!info) return fail_os(info.error());
  return info->link_count;
}

// Brackets the query between two readings of the key's information and trusts the value only if
// both agree. A change in between gives Unreadable, even when the query itself found no value.
WebView2Registration read_webview2_registered_version(const platform::Registry& registry, RegistryRoot root,
                                                      RegistryView view) {
  const WebView2Registration unreadable{WebView2Registration::Unreadable{}};
  auto key = registry.open_key(root, kWebView2ClientKey, view);
  if (!key) return transaction::is_not_found_code(key.error().code) ? WebView2Registration{} : unreadable;
  auto before = key->info();
  // Tested before the query, and against the largest value in the key, so any oversized neighbour
  // of "pv" also makes the key unreadable.
  if (!before || before->max_value_data_length > kStatusKeyValueBound) return unreadable;
  auto value = key->query_value("pv");
  auto after = key->info();
  if (!after || after->last_write_time != before->last_write_time ||
      after->max_value_data_length != before->max_value_data_length) {
    return unreadable;
  }
  return judge_pv(value);
}

// Inspects the bundle first and gives up before touching the registry if cancelled. It reads two
// registrations, without the 64-bit machine view that verification also tries, and does not look
// at the runtime's files.
std::optional<WebView2Status> webview2_prerequisite_status(const WebView2Context& context, const CancelCheck& cancel) {
  const auto bundle = inspect_runtime_bundle(context.machine, cancel, context.pins.bundle);
  if (bundle == RuntimeBundleStatus::Cancelled || cancelled(cancel)) return std::nullopt;
  const std::array<WebView2Registration, 2> readings{
      read_webview2_registered_version(context.registry, RegistryRoot::LocalMachine, RegistryView::View32),
      read_webview2_registered_version(context.registry, RegistryRoot::CurrentUser, RegistryView::Default)};

  const WebView2Version* best = nullptr;
  bool best_machine = false, unreadable = false;
  for (std::size_t i = 0; i < readings.size(); ++i) {
    if (std::holds_alternative<WebView2Registration::Unreadable>(readings[i].variant)) unreadable = true;
    const auto* version = readings[i].present();
    // On equal versions the later reading wins, so a runtime registered for both machine and user
    // is reported as the user's.
    if (version && (!best || *version >= *best)) {
      best = version;
      best_machine = i == 0;
    }
  }
  WebView2Status status;
  status.bundle = bundle;
  // A readable version outweighs an unreadable registration elsewhere; Unverified is reported only
  // when no version was found. With both absent, the field keeps its default.
  if (best) {
    status.registered = RegisteredRuntime{RegisteredRuntime::Found{best->text(), best_machine}};
  } else if (unreadable) {
    status.registered = RegisteredRuntime{RegisteredRuntime::Unverified{}};
  }
  return status;
}

// Tries all candidates and keeps the highest version. An error from one ends the whole search,
// even if another was already accepted.
Result<std::optional<InstalledWebView2Runtime>> verify_installed_webview2(
    const WebView2Context& context, std::uint64_t handle_budget) {
  std::optional<InstalledWebView2Runtime> accepted;
  for (const auto& candidate : kCandidates) {
    auto found = ORVANE_TRY(verify_candidate(context, candidate, handle_budget, accepted));
    if (found && (!accepted || found->version > accepted->version)) accepted = std::move(found);
  }
  return accepted;
}

// Meant for the moment before the MSI launch: folder witness first, then the held file and its
// link count, then the registration through a freshly opened key. The root and view recorded at
// verification lead back to the same registration.
Result<void> recheck_webview2_registration(const WebView2Context& context,
                                           const InstalledWebView2Runtime& runtime) {
  auto rechecked = transaction::recheck_destination_witness(context.machine, runtime.witness);
  if (!rechecked) return fail(transaction::io_failure(rechecked.error()));
  ORVANE_TRY_VOID(transaction::check_regular_file(runtime.executable, kRuntimeLinkLimit));
  if (ORVANE_TRY(file_link_count(runtime.executable)) != runtime.link_count) return fail(texts::link_count_changed);
  auto key = ORVANE_TRY(open_registry_key(context.registry,
                                          runtime.machine ? RegistryRoot::LocalMachine : RegistryRoot::CurrentUser,
                                          kWebView2ClientKey, opening_view(runtime.view)));
  if (!key) return fail(texts::disappeared);
  auto version = parse_webview2_version(ORVANE_TRY(read_registry_string_bounded(*key, "pv")));
  if (!version) return fail(texts::malformed);
  if (!*version || **version != runtime.version) return fail(texts::changed_before);
  return {};
}

// Cancellation gives none instead of a partial map. If an app appears twice among the targets, the
// later one overwrites the entry.
std::optional<WebView2CoverageMap> plan_webview2_prerequisites(const WebView2Context& context,
                                                               const WebView2PlanInput& review,
                                                               const CancelCheck& cancel) {
  WebView2CoverageMap out;
  for (const auto& target : review.targets) {
    if (cancelled(cancel)) return std::nullopt;
    if (!target.package) {
      out[target.app_id] = WebView2Coverage::no_package();
    } else if (eligible(context, review, target)) {
      auto status = webview2_prerequisite_status(context, cancel);
      if (!status) return std::nullopt;
      out[target.app_id] = WebView2Coverage::status(std::move(*status));
    } else {
      out[target.app_id] = WebView2Coverage::not_verified();
    }
  }
  // Catches a cancellation that came after the loop's last check.
  if (cancelled(cancel)) return std::nullopt;
  return out;
}

// Updates the map in place, so entries filled before a cancellation remain. Having no inspected
// package is success with nothing to do.
bool complete_webview2_coverage(const WebView2Context& context, const WebView2PlanInput& review,
                                const std::optional<WebView2PlanPackage>& inspected_msi_package,
                                WebView2CoverageMap& coverage, const CancelCheck& cancel) {
  if (!inspected_msi_package) return true;
  for (const auto& target : review.targets) {
    // The inspected package is present here, so a target without a package can never compare equal
    // to it.
    if (target.app_id != kMsiAppId || target.package != inspected_msi_package) continue;
    auto it = coverage.find(target.app_id);
    // Only an existing NotVerified entry is replaced; a status from planning is kept, and a
    // missing entry is not created.
    if (it == coverage.end() || !std::holds_alternative<WebView2Coverage::NotVerified>(it->second.variant)) continue;
    auto status = webview2_prerequisite_status(context, cancel);
    if (!status) return false;
    it->second = WebView2Coverage::status(std::move(*status));
  }
  return true;
}

}  // namespace orvane::msi

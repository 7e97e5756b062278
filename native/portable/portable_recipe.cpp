/*
 * Decides whether a staged portable app may be published on this computer. For each staged file,
 * inspect_portable_recipe has read_stage compare the bytes with the recorded evidence and hand
 * back those of PE images, whose imports are then parsed into reports. Imports are resolved only
 * after the last file is read, because a DLL may be staged after the program that needs it. The
 * hard link probe comes last, once nothing else has failed. The system directory passed in must be
 * canonical, as require_windows10_1709 returns it, since component parents are compared with it.
 */
#include "native/portable/portable_recipe.h"

#include <algorithm>
#include <array>
#include <set>

#include "native/catalog/catalog.h"
#include "native/core/ascii_case.h"
#include "native/core/sha256.h"
#include "native/core/try.h"
#include "native/transaction/portable_internal.h"
#include "native/transaction/destination_witness.h"
#include "native/transaction/io_error.h"
#include "native/transaction/operations_fs.h"
#include "native/transaction/staging.h"
#include "platform/known_folders.h"
#include "platform/registry.h"

namespace orvane::portable {
namespace {

using transaction::detail::os_failure;
using transaction::detail::os_text;

namespace tx = transaction;

// Cancellation is asked for before each block, so at most 64 KiB is read after a cancel request
// before the loop notices it.
constexpr std::size_t kReadBlock = 65'536;
constexpr std::string_view kInspectionCancelledText = "Cancelled before application files were changed.";

// An empty check counts as not cancelled.
Result<void> inspection_cancelled(const CancelCheck& cancel) {
  if (cancel && cancel()) return fail(kInspectionCancelledText);
  return {};
}

// Reads exactly buffer.size() bytes from the current position.
Result<void> read_exact(const platform::FileHandle& file, std::span<std::uint8_t> buffer) {
  // A read may deliver fewer bytes than asked for, so the loop goes on at the offset reached. Zero
  // bytes before the buffer is full means the file ended early and is a failure; an empty buffer
  // succeeds without a read.
  std::size_t done = 0;
  while (done < buffer.size()) {
    auto got = file.read(buffer.subspan(done));
    if (!got) return fail(os_failure(got.error()));
    if (*got == 0) return fail(kFillBufferText);
    done += *got;
  }
  return {};
}

// Both separators count: "bin/tool.exe" and "bin\tool.exe" give "tool.exe", and a path that ends
// in a separator gives an empty name.
std::string_view last_component(std::string_view path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

bool is_top_level(std::string_view path) { return path.find_first_of("/\\") == std::string_view::npos; }

// Only the text after the last dot of the leaf counts, in either case: "Tool.EXE" matches,
// "a.dll.txt" does not. A leading dot starts a name, not an extension, so ".exe" does not match.
bool has_pe_extension(std::string_view layout_path) {
  const std::string_view leaf = last_component(layout_path);
  const auto dot = leaf.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string extension = ascii_lowercase(leaf.substr(dot + 1));
  return extension == "dll" || extension == "exe";
}

// The MSI app has no portable recipe, so its row is passed over even when the repository matches.
// Null means that the repository is not supported here.
const catalog::CatalogApp* portable_recipe_row(std::string_view repo) {
  for (const auto& app : catalog::catalog()) {
    if (app.id != catalog::kMsiAppId && app.repo == repo) return &app;
  }
  return nullptr;
}

// Reads one stage whole, hashing it; returns its bytes when it is a PE.
Result<std::optional<std::vector<std::uint8_t>>> read_stage(const platform::FileHandle& directory,
                                                            std::string_view layout_path, const archive::StagedFile& staged,
                                                            std::uint64_t& read_total, const CancelCheck& cancel) {
  platform::FileHandle file = ORVANE_TRY(tx::open_file_read_at(directory, staged.stage_name, 1));
  const tx::Identity identity = ORVANE_TRY(tx::file_identity(file));
  auto info = file.info();
  if (!info) return fail(os_failure(info.error()));
  const std::uint64_t size = info->size;
  // Compared before any byte is read, so a replaced or resized stage fails without the cost of
  // hashing it.
  if (!(identity == staged.evidence.identity) || size != staged.evidence.bytes) {
    return fail("Staged file identity or size changed.");
  }
  // Either sign is enough: a file that starts with MZ under another extension is inspected, and so
  // is a .dll without MZ, which the import parser then has to judge. Below two bytes the magic is
  // not read, because read_exact would fail on a short file that may be legitimate.
  bool pe = false;
  if (size >= 2) {
    std::array<std::uint8_t, 2> magic{};
    ORVANE_TRY_VOID(read_exact(file, magic));
    pe = magic[0] == 'M' && magic[1] == 'Z';
  }
  pe = pe || has_pe_extension(layout_path);
  // The limit holds for PE images only, as their bytes are kept in memory for the parser; other
  // files are just hashed block by block.
  if (pe && size > kStagedPeLimit) return fail("Staged PE exceeds the bounded inspection size.");

  // The magic test moved the position by two bytes. Without this rewind, the hash and the byte
  // count would miss them.
  if (auto moved = file.seek(0, platform::SeekFrom::Begin); !moved) return fail(os_failure(moved.error()));
  Sha256 hash;
  std::vector<std::uint8_t> kept;
  std::vector<std::uint8_t> block(kReadBlock);
  std::uint64_t read = 0;
  for (;;) {
    ORVANE_TRY_VOID(inspection_cancelled(cancel));
    auto got = file.read(block);
    if (!got) return fail(os_failure(got.error()));
    if (*got == 0) break;
    read += *got;
    // Runs on across the files of one inspection, unlike `read`. With two 3 GiB data files the
    // first passes and the second stops once the sum exceeds 4 GiB.
    read_total += *got;
    // Ends the loop as soon as a file outgrows its evidence, so one that is still being appended
    // to cannot keep it running.
    if (read > staged.evidence.bytes) return fail("Staged file grew during inspection.");
    if (read_total > kInspectionReadLimit) return fail("Staged runtime read budget exceeded.");
    hash.update(std::span<const std::uint8_t>(block.data(), *got));
    if (pe) kept.insert(kept.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(*got));
  }
  // Checked again after the last read, to catch changes made meanwhile: a shortened file fails on
  // the count, a rewrite of equal length on the hash.
  ORVANE_TRY_VOID(tx::check_regular_file(file, 1));
  const tx::Identity after = ORVANE_TRY(tx::file_identity(file));
  if (read != size || hash.finish_hex() != staged.evidence.sha256 || !(after == staged.evidence.identity)) {
    return fail("Staged bytes changed during runtime inspection.");
  }
  // An empty optional is a success: the file matched its evidence but is no PE, so there is
  // nothing to parse.
  if (!pe) return std::optional<std::vector<std::uint8_t>>{};
  return std::optional<std::vector<std::uint8_t>>(std::move(kept));
}

// Tries on one stage what publication needs: link it under a second name, prove that both names
// are one file, delete the second, and prove that the stage is as before. One file is enough,
// since the stages share this directory.
Result<void> probe_publication(const platform::Machine& machine, const platform::FileHandle& directory,
                               const archive::StagedLayout& staged) {
  if (staged.empty()) return fail("No staged program file to publish.");
  const archive::StagedFile& first = staged.begin()->second;
  // No handle of ours stays on the stage while the probe, another name of it, is opened for
  // deletion and deleted: Windows refuses that open when a holder does not share deletion,
  // and where a deleted name stays until the last handle closes the stage would still count it.
  ORVANE_TRY_VOID(tx::reopen_stage_checked(directory, first.stage_name, first.evidence, kInspectionReadLimit));
  if (auto linked = platform::hard_link_at(machine, directory, first.stage_name, directory, kPublicationProbeName);
      !linked) {
    return fail("This destination cannot publish portable files safely: " + os_text(linked.error()),
                os_failure(linked.error()));
  }
  {
    // Two names exist at this point, hence the count of 2. The enclosing block closes the handle
    // before the stage is checked again, so that the deleted name is really gone by then.
    platform::FileHandle probe = ORVANE_TRY(tx::open_file_for_delete_at(directory, kPublicationProbeName, 2));
    const tx::Evidence seen = ORVANE_TRY(tx::observe_file(probe, kInspectionReadLimit, 2));
    // Compared before the deletion, so that a foreign file under the probe name is left alone.
    if (!(seen == first.evidence)) return fail("Publication probe changed identity.");
    ORVANE_TRY_VOID(tx::delete_by_handle(probe));
  }
  ORVANE_TRY_VOID(tx::reopen_stage_checked(directory, first.stage_name, first.evidence, kInspectionReadLimit));
  return {};
}

}  // namespace

// The comparison is exact, so callers must lowercase the name first. The returned view refers to a
// string literal and outlives the argument.
std::optional<std::string_view> system_dll_allowlist(std::string_view name) {
  static constexpr std::array<std::string_view, 46> kSelf = {
      "advapi32.dll",  "bcrypt.dll",   "bcryptprimitives.dll", "comctl32.dll",   "comdlg32.dll",
      "crypt32.dll",   "d3d11.dll",    "d3d12.dll",            "d3dcompiler_47.dll", "dbghelp.dll",
      "dwmapi.dll",    "dxgi.dll",     "gdi32.dll",            "imm32.dll",      "kernel32.dll",
      "kernelbase.dll", "ntdll.dll",   "ole32.dll",            "oleaut32.dll",   "opengl32.dll",
      "propsys.dll",   "psapi.dll",    "rpcrt4.dll",           "secur32.dll",    "setupapi.dll",
      "shell32.dll",   "shlwapi.dll",  "user32.dll",           "userenv.dll",    "uxtheme.dll",
      "version.dll",   "winhttp.dll",  "winmm.dll",            "winspool.drv",   "ws2_32.dll",
      "wtsapi32.dll",  "hid.dll",      "d2d1.dll",             "dwrite.dll",     "ncrypt.dll",
      "combase.dll",   "prntvpt.dll",  "cfgmgr32.dll",         "mmdevapi.dll",   "uiautomationcore.dll",
      "windows.data.pdf.dll"};
  // API set names stand for a contract that a host DLL fulfils, so the host is what gets
  // inspected: "api-ms-win-core-path-l1-1-0.dll" yields "kernelbase.dll". A set that is not listed
  // yields nothing.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kApiSets = {{
      {"api-ms-win-core-synch-l1-2-0.dll", "kernelbase.dll"},
      {"api-ms-win-core-path-l1-1-0.dll", "kernelbase.dll"},
      {"api-ms-win-core-winrt-l1-1-0.dll", "combase.dll"},
      {"api-ms-win-core-winrt-error-l1-1-0.dll", "combase.dll"},
  }};
  for (std::string_view self : kSelf) {
    if (self == name) return self;
  }
  for (const auto& [set, host] : kApiSets) {
    if (set == name) return host;
  }
  return std::nullopt;
}

bool is_clr_bootstrap_name(std::string_view file_name) {
  const auto kind = archive::classify_import(ascii_lowercase(file_name));
  return kind && *kind == "clr_import";
}

// One leading plus is allowed; a plus alone or a minus is an invalid digit.
Result<std::uint32_t> parse_build_number(std::string_view text) {
  if (text.empty()) return fail("cannot parse integer from empty string");
  std::string_view digits = text;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return fail("invalid digit found in string");
  std::uint64_t value = 0;
  bool too_large = false;
  for (const char c : digits) {
    if (c < '0' || c > '9') return fail("invalid digit found in string");
    // Accumulation stops at the first overflow, so the 64-bit value cannot wrap, while later
    // characters are still checked: 4294967295 passes, 4294967296 is too large, and 99999999999x
    // reports the invalid digit.
    if (!too_large) {
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
      too_large = value > UINT32_MAX;
    }
  }
  if (too_large) return fail("number too large to fit in target type");
  return static_cast<std::uint32_t>(value);
}

// The 64-bit registry view is named so that the result does not depend on the bitness of the
// calling process.
Result<std::string> require_windows10_1709(const platform::Machine& machine) {
  const platform::Registry registry(machine);
  auto key = registry.open_key(platform::RegistryRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                               platform::RegistryView::View64);
  if (!key) return fail(os_failure(key.error()));
  auto type_value = key->query_value("InstallationType");
  if (!type_value) return fail(os_failure(type_value.error()));
  namespace reg = platform::reg_type;
  if (type_value->type != reg::sz && type_value->type != reg::expand_sz && type_value->type != reg::multi_sz) {
    return fail(os_failure(platform::make_error(platform::win32::bad_file_type)));
  }
  // Stored strings may carry their terminators, and a multi-string ends in two, so trailing NULs
  // are stripped before the comparison with "Client".
  std::string installation = platform::utf16le_to_utf8(type_value->data);
  while (!installation.empty() && installation.back() == '\0') installation.pop_back();
  auto major = key->read_dword("CurrentMajorVersionNumber");
  if (!major) return fail(os_failure(major.error()));
  auto build = key->read_string("CurrentBuildNumber");
  if (!build) return fail(os_failure(build.error()));
  // The largest 32-bit number has ten digits, so longer build texts get the gate's sentence here
  // instead of a parse error.
  if (installation != "Client" || *major < 10 || build->size() > 10) return fail(kWindowsGateText);
  const std::uint32_t number = ORVANE_TRY(parse_build_number(*build));
  if (number < 16299) return fail(kWindowsGateText);
  auto system = platform::known_folder(machine, platform::KnownFolder::System32);
  if (!system) return fail(os_failure(system.error()));
  // Made canonical because inspect_windows_component compares the parent of a canonical path with
  // it.
  auto canonical = platform::canonicalize_path(machine, *system);
  if (!canonical) return fail(os_failure(canonical.error()));
  return *canonical;
}

Result<void> inspect_windows_component(const platform::Machine& machine, std::string_view system_directory,
                                       std::string_view component) {
  const std::string joined = std::string(system_directory) + "\\" + std::string(component);
  auto canonical = platform::canonicalize_path(machine, joined);
  if (!canonical) {
    return fail("Required Windows component " + std::string(component) + " is unavailable: " +
                    os_text(canonical.error()),
                os_failure(canonical.error()));
  }
  // Canonicalizing followed any link, so a component that leads elsewhere shows another parent.
  // The cut leaves out the separator, to match the form of the system directory.
  const auto cut = canonical->find_last_of('\\');
  if (cut == std::string::npos || !tx::same_windows_path(canonical->substr(0, cut), system_directory)) {
    return fail("A Windows component resolves outside the system directory.");
  }
  platform::OpenOptions options;
  options.follow_links = true;
  // Full sharing keeps this inspection from getting in the way of others who use the system file.
  options.share_mode = platform::file_share::read | platform::file_share::write | platform::file_share::del;
  auto file = platform::open_path(machine, *canonical, options);
  if (!file) return fail(os_failure(file.error()));
  auto info = file->info();
  if (!info) return fail(os_failure(info.error()));
  // The name itself, not what it leads to: a link in the system directory is no component.
  auto named = platform::stat_path(machine, joined, false);
  if (!named) return fail(os_failure(named.error()));
  if (info->kind != platform::FileKind::File || named->kind != platform::FileKind::File) {
    return fail("A Windows component is not a regular file.");
  }
  std::array<std::uint8_t, 64> header{};
  ORVANE_TRY_VOID(read_exact(*file, header));
  if (header[0] != 'M' || header[1] != 'Z') return fail("A Windows component has an invalid executable header.");
  // The offset of the PE header, stored little-endian in bytes 60 to 63: F8 00 00 00 gives 248.
  // Each byte is widened before the shift, because shifting a promoted int by 24 could reach its
  // sign bit.
  const std::uint32_t nt = static_cast<std::uint32_t>(header[60]) | (static_cast<std::uint32_t>(header[61]) << 8) |
                           (static_cast<std::uint32_t>(header[62]) << 16) |
                           (static_cast<std::uint32_t>(header[63]) << 24);
  if (nt > 1'048'576) return fail("A Windows component header exceeds the inspection limit.");
  if (auto moved = file->seek(nt, platform::SeekFrom::Begin); !moved) return fail(os_failure(moved.error()));
  std::array<std::uint8_t, 6> signature{};
  ORVANE_TRY_VOID(read_exact(*file, signature));
  // The signature is followed by the machine field, 0x8664 in little-endian order. A 32-bit x86
  // image has 4C 01 there and fails.
  if (signature != std::array<std::uint8_t, 6>{'P', 'E', 0, 0, 0x64, 0x86}) {
    return fail("Windows component " + std::string(component) + " does not match the x64 recipe.");
  }
  return {};
}

Result<void> inspect_portable_recipe(const platform::Machine& machine, const CancelCheck& cancel,
                                     const std::optional<release::VerifiedPackage>& artifact,
                                     std::string_view system_directory,
                                     const platform::FileHandle& transaction_directory, const archive::StagedLayout& staged) {
  ORVANE_TRY_VOID(transaction::operation_cancelled_error(cancel));
  // Without an artifact there is nothing to inspect, so neither the recipe nor the probe is
  // needed.
  if (!artifact) return {};
  const catalog::CatalogApp* recipe = portable_recipe_row(artifact->repo);
  if (!recipe) return fail("Unsupported portable application recipe.");
  if (artifact->kind != PackageKind::PortableZip) return fail("Expected a native portable ZIP.");
  // Both budgets are checked before the first stage is opened.
  std::uint64_t path_bytes = 0;
  for (const auto& [path, _] : staged) path_bytes += path.size();
  if (staged.size() > 128 || path_bytes > 262'144) return fail("Staged runtime inspection exceeds its file/path budget.");

  std::vector<archive::DependencyReport> reports;
  std::uint64_t read_total = 0;
  for (const auto& [layout_path, file] : staged) {
    ORVANE_TRY_VOID(inspection_cancelled(cancel));
    auto bytes = ORVANE_TRY(read_stage(transaction_directory, layout_path, file, read_total, cancel));
    // A file that is no PE leaves no report, so it can never satisfy an import below.
    if (!bytes) continue;
    archive::DependencyReport report = ORVANE_TRY(archive::inspect_pe_imports(*bytes, layout_path, cancel));
    if (report.clr) return fail("This application needs a separately supported .NET runtime recipe.");
    if (is_clr_bootstrap_name(last_component(layout_path))) {
      return fail("A bundled .NET bootstrap requires a separately supported runtime recipe.");
    }
    // A version.dll beside the program could be loaded in place of the system's copy, which is the
    // one inspected below.
    if (system_dll_allowlist(ascii_lowercase(layout_path))) return fail("The archive shadows a Windows component.");
    reports.push_back(std::move(report));
  }

  // Searched among the reports, not the staged names, so the program must have been parsed as a
  // PE.
  const bool has_root = std::any_of(reports.begin(), reports.end(), [&](const archive::DependencyReport& report) {
    return archive::is_root_executable(std::string_view(report.layout_path), *recipe);
  });
  if (!has_root) return fail("The selected application executable is not a valid native PE.");

  std::set<std::string> checked;
  std::set<std::string> unresolved;
  for (const auto& report : reports) {
    // Delay-loaded DLLs are held to the same rule, although they are needed only at first use.
    for (const auto* names : {&report.imports, &report.delay_imports}) {
      for (const auto& name : *names) {
        const std::string lower = ascii_lowercase(name);
        if (const auto kind = archive::classify_import(lower); kind && *kind == "clr_import") {
          return fail("A .NET bootstrap import requires a separately supported runtime recipe.");
        }
        if (const auto component = system_dll_allowlist(lower)) {
          // Inserting succeeds once per component, so kernelbase.dll is inspected a single time
          // even when several images or API sets lead to it.
          if (checked.insert(std::string(*component)).second) {
            ORVANE_TRY_VOID(inspect_windows_component(machine, system_directory, *component));
          }
          continue;
        }
        const auto shipped = std::count_if(reports.begin(), reports.end(), [&](const archive::DependencyReport& other) {
          return is_top_level(other.layout_path) && ascii_lowercase(other.layout_path) == lower;
        });
        // Exactly one top-level image must match. None means missing; two, such as Foo.dll and
        // foo.dll, would leave it open which one is meant.
        if (shipped != 1) unresolved.insert(lower);
      }
    }
  }
  // Gathered over all images before failing, so one message names every missing DLL, sorted and
  // without repeats.
  if (!unresolved.empty()) {
    std::string list;
    for (const auto& name : unresolved) list += (list.empty() ? "" : ", ") + name;
    return fail("No supported bundled or Windows runtime recipe for " + list + ". Choose another release.");
  }
  return probe_publication(machine, transaction_directory, staged);
}

}  // namespace orvane::portable

#pragma once
// A bounded reader of the import tables of a 64-bit Windows program image held in memory.
// Every offset is checked against the buffer; nothing is mapped, run or trusted.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "native/core/error.h"
#include "native/core/vocabulary.h"

namespace orvane::archive {


inline constexpr std::size_t kMaxImportNames = 512;
inline constexpr std::size_t kMaxDllNameBytes = 260;
inline constexpr std::string_view kDependencyCancelledText = "Dependency observation cancelled; no complete report.";

struct DependencyReport {
  std::string layout_path;
  std::vector<std::string> imports;
  std::vector<std::string> delay_imports;
  bool clr = false;

  friend bool operator==(const DependencyReport&, const DependencyReport&) = default;
};

struct PeSection {
  std::uint32_t virtual_size = 0;
  std::uint32_t virtual_address = 0;
  std::uint32_t raw_size = 0;
  std::uint32_t raw_pointer = 0;
};

// The headers that passed validation, over the caller's bytes.
struct PeImage {
  std::span<const std::uint8_t> bytes;
  std::vector<PeSection> sections;
};

Result<DependencyReport> inspect_pe_imports(std::span<const std::uint8_t> bytes, std::string_view layout_path,
                                            const CancelCheck& cancel);
Result<std::string> read_dll_name(const PeImage& image, std::uint32_t rva);
// "clr_import", "visual_cpp_or_universal_crt_import" or none, for a lowercased name.
std::optional<std::string_view> classify_import(std::string_view lowercase_name);
Result<void> dependency_observation_cancelled(const CancelCheck& cancel);

}  // namespace orvane::archive

#pragma once
// Builds small PE32+ (x64) images for tests: the headers, a code section and a resource
// section whose directory holds one version resource. The layout comes back with the
// bytes, so a test can break one field at a time.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvane::test::pe {

struct VersionStrings {
  std::string key;  // "040904B0": language and code page as eight hex digits
  std::vector<std::pair<std::string, std::string>> strings;
};

struct VersionSpec {
  std::vector<std::pair<std::uint16_t, std::uint16_t>> translations;  // empty: no VarFileInfo
  std::vector<VersionStrings> tables;
};

// The common case: one US-English Unicode table with ProductVersion (and FileVersion).
VersionSpec product_version_spec(const std::string& product_version);

// The VS_VERSIONINFO block alone.
std::vector<std::uint8_t> version_block(const VersionSpec& spec);

struct PeLayout {
  std::size_t pe_header = 0;  // "PE\0\0"
  std::size_t optional_header = 0;
  std::size_t section_table = 0;
  std::size_t resource_section = 0;  // file offset of the resource directory
  std::uint32_t resource_rva = 0;
  std::size_t version_data_entry = 0;  // file offset of the version's data entry
  std::size_t version_block = 0;       // file offset of the block
};

struct PeImage {
  std::vector<std::uint8_t> bytes;
  PeLayout layout;
};

// Without a spec the image has no resource section. Zeros pad the file to `size` bytes when
// it would be shorter.
PeImage build_pe(const std::optional<VersionSpec>& version, std::uint64_t size = 0);

}  // namespace orvane::test::pe

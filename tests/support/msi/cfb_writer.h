#pragma once
// Our own writer of compound files for tests: well-formed ones of version 3 (512-byte
// sectors) or 4 (4096-byte sectors) with a mini stream and, when the allocation table needs
// more than 109 sectors, a DIFAT chain; the layout it chose is returned so that a test can
// break one thing at a time.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace orvane::test::msi {

struct CfbStream {
  std::string name;  // UTF-8
  std::vector<std::uint8_t> bytes;
};

struct CfbOptions {
  int version = 3;
  std::array<std::uint8_t, 16> root_clsid{};
  std::size_t extra_storages = 0;  // empty storages added to the root
};

struct CfbImage {
  std::vector<std::uint8_t> bytes;
  std::uint32_t sector_size = 512;
  std::map<std::string, std::uint32_t> entry_ids;       // stream name -> directory entry
  std::map<std::string, std::uint32_t> start_sectors;   // regular streams only
  std::uint32_t directory_start = 0;
  std::uint64_t directory_offset = 0;                   // file offset of the first directory sector
  std::vector<std::uint32_t> fat_sectors;

  std::uint64_t sector_offset(std::uint32_t sector) const { return (std::uint64_t{sector} + 1) * sector_size; }
  // Rewrites one allocation-table entry.
  void set_fat_entry(std::uint32_t sector, std::uint32_t value);
  // Offset of a directory entry's 128 bytes.
  std::uint64_t entry_offset(std::uint32_t id) const;
  void put_u32(std::uint64_t offset, std::uint32_t value);
};

CfbImage write_compound_file(const std::vector<CfbStream>& streams, const CfbOptions& options = {});

}  // namespace orvane::test::msi

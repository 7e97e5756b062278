#pragma once
// Our reader of OLE compound files (version 3 with 512-byte sectors, version 4 with
// 4096-byte sectors). Everything is read through an MsiByteSource; nothing is assumed about
// the container before it has been checked, and a claimed size never sizes a buffer: memory
// grows only with bytes actually read, so the byte source's budgets bound the work.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "native/msi/byte_source.h"

namespace orvane::msi {

enum class CfbEntryKind { Storage, Stream, Root };

struct CfbEntry {
  std::uint32_t id = 0;
  std::string name;  // UTF-8 (unpaired surrogates become U+FFFD)
  CfbEntryKind kind = CfbEntryKind::Stream;
  std::uint64_t size = 0;
  std::uint32_t start = 0;
  std::array<std::uint8_t, 16> clsid{};
  std::uint32_t left = 0;
  std::uint32_t right = 0;
  std::uint32_t child = 0;
};

class CompoundFile {
 public:
  // Reads and checks the header, the FAT (through the DIFAT), the mini FAT, the directory and
  // the mini stream.
  static Result<CompoundFile> open(MsiByteSource& source);

  const CfbEntry& root() const { return entries_.front(); }

  // Visits every entry reachable from the root, the root first, without recursion. The walk
  // ends when `visit` returns an error; it does not detect loops itself, so a visitor that
  // counts is what ends a looping tree.
  Result<void> walk(const std::function<Result<void>(const CfbEntry&)>& visit) const;

  // An entry directly in the root storage, by exact name.
  Result<CfbEntry> find(std::string_view name) const;

  // The whole content of a stream entry.
  Result<std::vector<std::uint8_t>> read_stream(const CfbEntry& entry);

 private:
  CompoundFile(MsiByteSource& source) : source_(&source) {}
  Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> out);
  Result<void> read_sector(std::uint32_t sector, std::span<std::uint8_t> out);
  // Follows a FAT chain from `start`, reading up to `limit` bytes (all of the chain when
  // `to_end`).
  Result<std::vector<std::uint8_t>> read_chain(std::uint32_t start, std::uint64_t limit, bool to_end);

  MsiByteSource* source_;
  std::uint64_t position_ = UINT64_MAX;  // where the source stands, when known
  std::uint32_t sector_shift_ = 9;
  std::vector<std::uint32_t> fat_;
  std::vector<std::uint32_t> mini_fat_;
  std::vector<CfbEntry> entries_;
  std::vector<bool> allocated_;
  std::vector<std::uint8_t> mini_stream_;
};

}  // namespace orvane::msi

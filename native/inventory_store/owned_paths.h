#pragma once
// Which paths a snapshot claims: every owned path once, nothing owned below an owned file or
// link, and every declared link of a file-only installation resolving inside it, without a
// cycle and without passing through a file, within fixed work budgets. All of it works on
// comparison keys; links are resolved as the record declares them, never on disk.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "native/inventory_store/store_reasons.h"

namespace orvane::inventory {

enum class OwnedPathKind : std::uint8_t { File, Directory, Symlink };

// Comparison key to kind, in byte order (std::string compares as unsigned bytes), so every
// key below another sorts directly after it.
using OwnedPathMap = std::map<std::string, OwnedPathKind, std::less<>>;
// Relative key of each declared link to its target text.
using LinkMap = std::map<std::string, std::string, std::less<>>;

inline constexpr std::uint64_t kLinkTraversalBudget = 4'000'000;
inline constexpr std::uint32_t kMaxLinkExpansions = 40;
inline constexpr std::size_t kMaxResolvedComponents = 128;
inline constexpr std::uint64_t kMaxResolvedBytes = 32'768;

// Running totals shared by every rule of one validation.
struct ValidationBudget {
  std::uint64_t key_bytes = 0;  // comparison-key bytes charged
  std::uint64_t link_work = 0;  // queue items taken while resolving declared links
};

// A key already present fails with "duplicate owned path", whatever the kinds.
InventoryResult<void> insert_owned_path(OwnedPathMap& map, std::string key, OwnedPathKind kind);

// Fails when some key lies below a File or Symlink key.
InventoryResult<void> check_owned_descendants(const OwnedPathMap& map);

// Resolves every declared link of one installation against its entries. Only the link named
// as the executable must end at a tracked regular file.
InventoryResult<void> resolve_declared_links(const LinkMap& links, const OwnedPathMap& entries,
                                             std::string_view executable_key, ValidationBudget& budget);

}  // namespace orvane::inventory

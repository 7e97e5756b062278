#pragma once
// Hands an executor the exact release file a reviewed plan pinned. The pinned provider is
// built by opening the archive cache; the two fallbacks refuse every request.

#include <cstdint>
#include <string>
#include <string_view>

#include "native/core/error.h"
#include "native/core/expected.h"
#include "native/core/vocabulary.h"
#include "native/source/release_source.h"

namespace orvane::archive {

inline constexpr std::string_view kMissingArchiveProviderText = "Missing owned archive provider.";
inline constexpr std::string_view kOfflineArchiveText = "Offline uninstall cannot obtain an archive.";

// What queue admission reserves for a provider's archive namespace (zero for the fallbacks).
struct ArchiveReserveCounts {
  std::uint64_t root_ancestors = 0;  // held ancestors of the cache-root witness, without the nearest existing
  std::uint64_t guards = 0;          // guards of its archive namespace
  std::uint64_t root_prefixes = 0;   // the cache root's destination and each parent up to the root
};

class ArchiveProvider {
 public:
  virtual ~ArchiveProvider() = default;
  virtual ArchiveReserveCounts reserve_counts() const { return {}; }
  // The path of the pinned archive, or a refusal sentence (the word "cancelled", code
  // Cancelled, when the cancel check stopped it; a stopped download keeps its own code). The
  // file stays in place, unchangeable by others, until the provider is dropped.
  virtual Result<std::string> provide(const release::VerifiedPackage& pin, const CancelCheck& cancel) = 0;
};

class MissingArchiveProvider final : public ArchiveProvider {
 public:
  Result<std::string> provide(const release::VerifiedPackage&, const CancelCheck&) override {
    return fail(kMissingArchiveProviderText);
  }
};

class OfflineArchiveProvider final : public ArchiveProvider {
 public:
  Result<std::string> provide(const release::VerifiedPackage&, const CancelCheck&) override {
    return fail(kOfflineArchiveText);
  }
};

}  // namespace orvane::archive

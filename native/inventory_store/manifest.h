#pragma once
// The install manifest "installed.json" (in the launcher data folder): installed apps keyed
// by catalog app id, read once at start-up and only read. Outside input, read leniently:
// unknown members are skipped, and every failure (missing, unreadable, oversized or
// malformed file, a single bad record) gives the empty manifest without a message.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "native/core/vocabulary.h"
#include "native/json/error.h"
#include "platform/machine.h"

namespace orvane::inventory {

inline constexpr std::string_view kManifestFileName = "installed.json";
// Far above any real manifest; bounds what a damaged or hostile file can cost at start-up.
inline constexpr std::uint64_t kMaxManifestBytes = 67'108'864;

// One installed app, members in declared order.
struct Record {
  std::string version;
  PackageKind kind = PackageKind::PortableZip;
  std::string path;                // native path text
  std::int64_t installed_at = 0;
  std::vector<std::string> files;  // absent: empty
  bool needs_root = false;         // absent: false

  friend bool operator==(const Record&, const Record&) = default;
};

struct Manifest {
  std::map<std::string, Record> apps;  // by app id bytes; a repeated id keeps its last record

  friend bool operator==(const Manifest&, const Manifest&) = default;
};

// The parse of the manifest text, with the reader's error (never shown; for tests).
json::Result<Manifest> parse_manifest(std::string_view text);

// Never fails: every failure gives the empty manifest.
Manifest read_manifest(const platform::Machine& machine, std::string_view path);

}  // namespace orvane::inventory

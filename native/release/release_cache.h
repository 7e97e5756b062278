#pragma once
// The release cache: what the release source last learned about each repository, kept in
// memory behind one lock and saved whole as "releases.json" in the launcher's cache folder.

#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "native/core/expected.h"

#include "native/release/release.h"
#include "native/storage/atomic_write.h"

namespace orvane::release {

inline constexpr std::string_view kReleaseCacheFileName = "releases.json";
inline constexpr std::string_view kReleaseCacheLogTarget = "belmuth_launcher_native::source";
// The most the cache file may hold, as for the other metadata files.
inline constexpr std::uint64_t kMaxReleaseCacheBytes = 67'108'864;

// What the cache knows about one repository, for one channel.
struct Entry {
  std::optional<std::string> etag;
  std::optional<Release> release;  // none: the service reported no release for the channel
  bool prereleases = false;        // the channel the entry was filled for
  std::int64_t fetched_at = 0;
  std::optional<std::int64_t> validated_at;  // none for entries from the release pages

  friend bool operator==(const Entry&, const Entry&) = default;
};

// Repository name -> entry, in the byte order of the names.
using CacheEntries = std::map<std::string, Entry, std::less<>>;

struct CacheFile {
  CacheEntries entries;
  friend bool operator==(const CacheFile&, const CacheFile&) = default;
};

// The file's bytes: compact UTF-8 JSON, every member written in field order, null for absent
// values, no final line break. Fails only for a text that is not valid UTF-8 (which the reader
// would refuse).
tl::expected<std::string, std::string> render_release_cache(const CacheEntries& entries);

// Strict reading of the file's bytes; any broken rule fails the whole file.
tl::expected<CacheEntries, std::string> parse_release_cache(std::string_view bytes);

// How the cache reaches its file. The path is the system's own path text (a Windows path).
class CacheFileIo {
 public:
  virtual ~CacheFileIo() = default;
  // The whole file, or none when it is absent or cannot be read. A link, anything but a plain
  // file, or a file over kMaxReleaseCacheBytes is not read: none, with a warning.
  virtual std::optional<std::string> read_whole_file(std::string_view path) const = 0;
  // Creates the missing folders, then replaces the file so that it holds either its old or
  // its whole new content.
  virtual tl::expected<void, storage::WriteFileError> write_file_atomic(std::string_view path,
                                                                      std::string_view bytes) const = 0;
};

// Never fails: an absent, unreadable or invalid file gives an empty map, silently.
CacheEntries read_release_cache(std::string_view path, const CacheFileIo& io);

// The process's release cache. Every operation takes the lock once and never holds it across
// a file operation; lookups hand out copies.
class ReleaseCache {
 public:
  ReleaseCache(std::string path, CacheEntries entries, std::shared_ptr<const CacheFileIo> io);

  // A copy of the repository's entry when it was filled for the channel asked for.
  std::optional<Entry> lookup(std::string_view repo, bool prereleases) const;
  // Replaces the repository's entry, whatever its channel.
  void store(std::string repo, Entry entry);
  // Writes the whole cache; a failure is logged as the warning "release cache: {}".
  void save() const;

  CacheEntries entries() const;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::shared_ptr<const CacheFileIo> io_;
  mutable std::mutex mutex_;
  CacheEntries entries_;
};

inline std::optional<Entry> release_cache_lookup(const ReleaseCache& cache, std::string_view repo, bool prereleases) {
  return cache.lookup(repo, prereleases);
}
inline void release_cache_store(ReleaseCache& cache, std::string repo, Entry entry) {
  cache.store(std::move(repo), std::move(entry));
}
inline void save_release_cache(const ReleaseCache& cache) { cache.save(); }

}  // namespace orvane::release

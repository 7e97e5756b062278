#pragma once
// How an owned installation exists: `InstallationInput`, tagged by "kind", either a file
// tree the manager laid out itself (`Filesystem`: root as recorded and canonical, the root
// directory's identity, the layout shape, the executable and every owned entry) or an
// installation a package system holds (`Package`, package_installation.h). The tag is read
// by the context's own rules; the body below it always from buffered content, so entry tags
// accept their integer index even in the snapshot's value tree.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "native/inventory/package_installation.h"
#include "native/json/content.h"
#include "native/json/error.h"
#include "native/json/reader.h"
#include "native/json/record.h"
#include "native/json/value.h"

namespace orvane::inventory {

enum class InstallShape : std::uint8_t { SingleFile, Tree, Bundle };
inline constexpr std::array<std::string_view, 3> kInstallShapeNames{"SingleFile", "Tree", "Bundle"};
std::string_view name_of(InstallShape shape);

struct DirectoryIdentityInput {
  std::uint64_t volume = 0;  // serial number of the volume holding the root
  std::string file_id;       // the root's 128-bit file id as 32 lowercase hex digits

  friend bool operator==(const DirectoryIdentityInput&, const DirectoryIdentityInput&) = default;
};

// The entry kinds stand outside EntryInput so that their member defaults are usable while
// the variant is declared.
struct FileEntry {
  std::string path;  // relative to the root
  std::string sha256;
  std::uint64_t size = 0;
  friend bool operator==(const FileEntry&, const FileEntry&) = default;
};
struct DirectoryEntry {
  std::string path;
  friend bool operator==(const DirectoryEntry&, const DirectoryEntry&) = default;
};
struct SymlinkEntry {
  std::string path;
  std::string target;  // the link's target text as the link holds it
  friend bool operator==(const SymlinkEntry&, const SymlinkEntry&) = default;
};

struct EntryInput {
  enum class Kind : std::uint8_t { File, Directory, Symlink };
  using File = FileEntry;
  using Directory = DirectoryEntry;
  using Symlink = SymlinkEntry;

  std::variant<File, Directory, Symlink> variant;

  Kind kind() const { return static_cast<Kind>(variant.index()); }
  const std::string& path() const;

  friend bool operator==(const EntryInput&, const EntryInput&) = default;
};

inline constexpr std::array<std::string_view, 3> kEntryVariantNames{"File", "Directory", "Symlink"};
std::string_view name_of(EntryInput::Kind kind);

struct FilesystemInstallation {
  std::string root;
  std::string canonical_root;
  DirectoryIdentityInput identity;
  InstallShape shape = InstallShape::Tree;
  std::string executable;  // relative to the root
  std::vector<EntryInput> entries;

  friend bool operator==(const FilesystemInstallation&, const FilesystemInstallation&) = default;
};

inline constexpr std::array<std::string_view, 6> kFilesystemInstallationFields{
    "root", "canonical_root", "identity", "shape", "executable", "entries"};

struct InstallationInput {
  enum class Kind : std::uint8_t { Filesystem, Package };
  using Filesystem = FilesystemInstallation;
  using Package = PackageInstallation;

  std::variant<Filesystem, Package> variant;

  Kind kind() const { return static_cast<Kind>(variant.index()); }
  const Filesystem* as_filesystem() const { return std::get_if<Filesystem>(&variant); }
  const Package* as_package() const { return std::get_if<Package>(&variant); }

  friend bool operator==(const InstallationInput&, const InstallationInput&) = default;
};

inline constexpr std::array<std::string_view, 2> kInstallationVariantNames{"Filesystem", "Package"};
std::string_view name_of(InstallationInput::Kind kind);

template <json::Source Src>
json::Result<InstallationInput> read_installation(Src& src);

// The Filesystem body: the members held back after the tag (a map in the order met, or the
// remaining elements).
json::Result<FilesystemInstallation> read_filesystem_installation_content(json::Content& body);
json::Result<DirectoryIdentityInput> deserialize_directory_identity_input(json::Content& content);
json::Result<InstallShape> read_install_shape_content(json::Content& content);
json::Result<std::vector<EntryInput>> read_entries_content(json::Content& content);
json::Result<EntryInput> read_entry_content(json::Content& content);

}  // namespace orvane::inventory

/*
 * Reads an installation from JSON in nested steps, with a tag choosing the variant at two levels.
 * The outer "kind" selects a Filesystem or Package body; a Filesystem body is then read as a
 * record whose entries are each tagged again as File, Directory or Symlink. Only the outermost
 * reader is generic over the source, while the ones below it take json::Content. Tag indexes, name
 * tables, Kind enumerators and variant alternatives must keep one common order, because the code
 * converts between them by position.
 */
#include "native/inventory/installation.h"

#include "native/core/try.h"
#include "native/json/record.h"

namespace orvane::inventory {
namespace {

constexpr json::TaggedShape kInstallationShape{"internally tagged enum InstallationInput", "kind",
                                               kInstallationVariantNames};
// The field table comes from the header, and its positions are the case numbers in
// read_filesystem_installation_content.
constexpr json::RecordShape kFilesystemShape{"struct variant InstallationInput::Filesystem",
                                             kFilesystemInstallationFields};
constexpr std::array<std::string_view, 2> kIdentityFields{"volume", "file_id"};
constexpr json::RecordShape kIdentityShape{"struct DirectoryIdentityInput", kIdentityFields};
constexpr json::TaggedShape kEntryShape{"internally tagged enum EntryInput", "kind", kEntryVariantNames};
constexpr std::array<std::string_view, 3> kFileFields{"path", "sha256", "size"};
constexpr json::RecordShape kFileShape{"struct variant EntryInput::File", kFileFields};
constexpr std::array<std::string_view, 1> kDirectoryFields{"path"};
constexpr json::RecordShape kDirectoryShape{"struct variant EntryInput::Directory", kDirectoryFields};
constexpr std::array<std::string_view, 2> kSymlinkFields{"path", "target"};
constexpr json::RecordShape kSymlinkShape{"struct variant EntryInput::Symlink", kSymlinkFields};

// Builds the entry for a tag already resolved to its position in kEntryVariantNames: 0 is File, 1
// is Directory and 2, the default branch, is Symlink. `rest` holds the entry's content for the
// chosen shape. The local struct is moved into the variant only after its whole record has been
// read.
json::Result<EntryInput> read_entry_variant(std::size_t index, json::Content& rest) {
  EntryInput out;
  switch (index) {
    case 0: {
      EntryInput::File file;
      ORVANE_TRY_VOID(json::read_record(rest, kFileShape, [&](json::Content& v, std::size_t i) -> json::Result<void> {
        switch (i) {
          case 0: file.path = ORVANE_TRY(json::read_string(v)); break;
          case 1: file.sha256 = ORVANE_TRY(json::read_string(v)); break;
          default: file.size = ORVANE_TRY(json::read_u64(v)); break;
        }
        return {};
      }));
      out.variant = std::move(file);
      break;
    }
    case 1: {
      EntryInput::Directory dir;
      // The index is ignored because this shape has a single field, so it can only be the path. A
      // second field would need a switch here.
      ORVANE_TRY_VOID(json::read_record(rest, kDirectoryShape, [&](json::Content& v, std::size_t) -> json::Result<void> {
        dir.path = ORVANE_TRY(json::read_string(v));
        return {};
      }));
      out.variant = std::move(dir);
      break;
    }
    default: {
      EntryInput::Symlink link;
      ORVANE_TRY_VOID(json::read_record(rest, kSymlinkShape, [&](json::Content& v, std::size_t i) -> json::Result<void> {
        if (i == 0) {
          link.path = ORVANE_TRY(json::read_string(v));
        } else {
          link.target = ORVANE_TRY(json::read_string(v));
        }
        return {};
      }));
      out.variant = std::move(link);
      break;
    }
  }
  return out;
}

}  // namespace

template <json::Source Src>
json::Result<InstallationInput> read_installation(Src& src) {
  InstallationInput out;
  // The callback runs with the tag's index, and assigning to the variant sets the active
  // alternative that kind() later reports. Before that, `out` holds an empty Filesystem, the
  // variant's first alternative.
  ORVANE_TRY_VOID(
      json::read_tagged(src, kInstallationShape, [&](std::size_t index, json::Content& body) -> json::Result<void> {
        if (index == 0) {
          out.variant = ORVANE_TRY(read_filesystem_installation_content(body));
        } else {
          out.variant = ORVANE_TRY(read_package_installation_content(body));
        }
        return {};
      }));
  return out;
}

const std::string& EntryInput::path() const {
  // The visitor needs its explicit reference return type: without it the lambda would return a
  // copy, and path() would hand back a dangling reference. It also requires a `path` member in
  // each alternative. The result is valid only while this entry lives and its variant is not
  // reassigned.
  return std::visit([](const auto& e) -> const std::string& { return e.path; }, variant);
}

// These lookups are unchecked array accesses, so a table must have one name per enumerator, in the
// same order.
std::string_view name_of(InstallShape shape) { return kInstallShapeNames[static_cast<std::size_t>(shape)]; }
std::string_view name_of(EntryInput::Kind kind) { return kEntryVariantNames[static_cast<std::size_t>(kind)]; }
std::string_view name_of(InstallationInput::Kind kind) {
  return kInstallationVariantNames[static_cast<std::size_t>(kind)];
}

json::Result<FilesystemInstallation> read_filesystem_installation_content(json::Content& body) {
  FilesystemInstallation out;
  ORVANE_TRY_VOID(json::read_record(body, kFilesystemShape, [&](json::Content& v, std::size_t index) -> json::Result<void> {
    // Cases follow kFilesystemInstallationFields: "shape" is at position 3 and goes to the enum
    // reader, while "entries" at position 5 takes the default branch.
    switch (index) {
      case 0: out.root = ORVANE_TRY(json::read_string(v)); break;
      case 1: out.canonical_root = ORVANE_TRY(json::read_string(v)); break;
      case 2: out.identity = ORVANE_TRY(deserialize_directory_identity_input(v)); break;
      case 3: out.shape = ORVANE_TRY(read_install_shape_content(v)); break;
      case 4: out.executable = ORVANE_TRY(json::read_string(v)); break;
      default: out.entries = ORVANE_TRY(read_entries_content(v)); break;
    }
    return {};
  }));
  return out;
}

json::Result<DirectoryIdentityInput> deserialize_directory_identity_input(json::Content& content) {
  DirectoryIdentityInput out;
  ORVANE_TRY_VOID(json::read_record(content, kIdentityShape, [&](json::Content& v, std::size_t index) -> json::Result<void> {
    if (index == 0) {
      out.volume = ORVANE_TRY(json::read_u64(v));
    } else {
      // A 128-bit id does not fit the 64-bit number reader, so it is carried as text; its length
      // and digits are not checked here.
      out.file_id = ORVANE_TRY(json::read_string(v));
    }
    return {};
  }));
  return out;
}

json::Result<InstallShape> read_install_shape_content(json::Content& content) {
  const std::size_t i = ORVANE_TRY(json::read_unit_enum(content, kInstallShapeNames));
  return static_cast<InstallShape>(i);
}

json::Result<std::vector<EntryInput>> read_entries_content(json::Content& content) {
  // read_entry_content is an ordinary function, not a template, so it can be passed directly as
  // the element reader.
  return json::read_vector<EntryInput>(content, read_entry_content);
}

json::Result<EntryInput> read_entry_content(json::Content& content) {
  EntryInput out;
  ORVANE_TRY_VOID(json::read_tagged(content, kEntryShape, [&](std::size_t index, json::Content& rest) -> json::Result<void> {
    // `out` starts as an empty File and is replaced whole; on failure the error is returned and
    // that default is never seen.
    out = ORVANE_TRY(read_entry_variant(index, rest));
    return {};
  }));
  return out;
}

ORVANE_JSON_READER(json::Result<InstallationInput>, read_installation)

}  // namespace orvane::inventory

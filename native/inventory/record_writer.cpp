/*
 * Turns a record and its nested values into compact JSON appended to one string buffer. The
 * object-writing functions open an ObjectWriter on that buffer, add members in a fixed order and
 * then call finish(). Nested values go into the same buffer, so an inner writer has to be finished
 * before the outer object continues. Functions that take the buffer write a bare value and need
 * the key written first, while those that take an ObjectWriter write the key themselves. Member
 * names and order must stay equal to those in snapshot_writer.cpp, which streams the same record.
 */
#include "native/inventory/record_writer.h"

#include <type_traits>
#include <variant>

namespace orvane::inventory {
namespace {

// An array member: the member step, then each element with commas between, "[]" when empty.
template <class T, class F>
void write_array_field(json::ObjectWriter& object, std::string_view key, const std::vector<T>& items, F&& element) {
  // The brackets and commas go straight into the object's own buffer, right after the key. Two
  // elements a and b give [a,b]. The callback gets the buffer and not the object, and must write
  // exactly one value, since the commas are placed on that assumption.
  object.key(key);
  std::string& out = object.out();
  out.push_back('[');
  bool first = true;
  for (const T& item : items) {
    if (!first) out.push_back(',');
    first = false;
    element(out, item);
  }
  out.push_back(']');
}

void write_name_field(json::ObjectWriter& object, std::string_view key, std::string_view name) {
  json::write_str_field(object, key, name);
}

void write_entry(std::string& out, const EntryInput& entry) {
  json::ObjectWriter object(out);
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        // The last branch takes whatever is neither File nor Directory as a Symlink. A new
        // alternative needs its own branch here and in entry_stream: with path and target strings
        // it would be written as a symlink, and without them this would not compile.
        if constexpr (std::is_same_v<E, EntryInput::File>) {
          json::write_str_field(object, "kind", "File");
          json::write_str_field(object, "path", e.path);
          json::write_str_field(object, "sha256", e.sha256);
          json::write_u64_field(object, "size", e.size);
        } else if constexpr (std::is_same_v<E, EntryInput::Directory>) {
          json::write_str_field(object, "kind", "Directory");
          json::write_str_field(object, "path", e.path);
        } else {
          json::write_str_field(object, "kind", "Symlink");
          json::write_str_field(object, "path", e.path);
          json::write_str_field(object, "target", e.target);
        }
      },
      entry.variant);
  object.finish();
}

void write_effect(std::string& out, const RegistrationEffectInput& effect) {
  json::ObjectWriter object(out);
  json::write_str_field(object, "namespace", effect.namespace_);
  json::write_str_field(object, "key", effect.key);
  write_name_field(object, "action", name_of(effect.action));
  object.finish();
}

void write_location(std::string& out, const PackageLocationInput& location) {
  json::ObjectWriter object(out);
  json::write_str_field(object, "path", location.path);
  write_name_field(object, "role", name_of(location.role));
  json::write_str_field(object, "verification_revision", location.verification_revision);
  object.finish();
}

void write_locations(std::string& out, const PackageLocationsInput& locations) {
  json::ObjectWriter object(out);
  // Unresolved has no locations member at all, which keeps it distinct from Verified with an empty
  // list, written as "locations":[].
  if (const auto* verified = locations.as_verified()) {
    json::write_str_field(object, "kind", "Verified");
    write_array_field(object, "locations", verified->locations, write_location);
  } else {
    json::write_str_field(object, "kind", "Unresolved");
  }
  object.finish();
}

void write_installation(std::string& out, const InstallationInput& installation) {
  json::ObjectWriter object(out);
  if (const auto* fs = installation.as_filesystem()) {
    json::write_str_field(object, "kind", "Filesystem");
    json::write_str_field(object, "root", fs->root);
    json::write_str_field(object, "canonical_root", fs->canonical_root);
    // The nested writer appends to the same buffer as the outer one, so it is finished inside the
    // block, before the shape member. An outer member added earlier would land in the middle of
    // the identity object.
    object.key("identity");
    {
      json::ObjectWriter identity(out);
      json::write_u64_field(identity, "volume", fs->identity.volume);
      json::write_str_field(identity, "file_id", fs->identity.file_id);
      identity.finish();
    }
    write_name_field(object, "shape", name_of(fs->shape));
    json::write_str_field(object, "executable", fs->executable);
    write_array_field(object, "entries", fs->entries, write_entry);
  } else {
    // An installation that holds no filesystem is taken to hold a package, so the pointer is
    // followed without a test.
    const auto& pkg = *installation.as_package();
    json::write_str_field(object, "kind", "Package");
    write_name_field(object, "system", name_of(pkg.system));
    // A plain string here, whereas the Filesystem form has an object under the same key; kind
    // tells which one follows.
    json::write_str_field(object, "identity", pkg.identity);
    // This is the package's own scope, written separately from the scope of the record that
    // contains it.
    write_scope(object, pkg.scope);
    json::write_str_field(object, "verification_revision", pkg.verification_revision);
    write_array_field(object, "effects", pkg.effects, write_effect);
    object.key("locations");
    write_locations(out, pkg.locations);
  }
  object.finish();
}

void write_data_path(std::string& out, const DataPathInput& data) {
  json::ObjectWriter object(out);
  json::write_str_field(object, "path", data.path);
  write_name_field(object, "purpose", name_of(data.purpose));
  object.finish();
}

void write_integration(std::string& out, const IntegrationInput& integration) {
  json::ObjectWriter object(out);
  if (const auto* file = integration.as_file()) {
    json::write_str_field(object, "kind", "File");
    json::write_str_field(object, "path", file->path);
    json::write_str_field(object, "sha256", file->sha256);
    json::write_u64_field(object, "size", file->size);
    write_name_field(object, "purpose", name_of(file->purpose));
  } else {
    // Whatever is not a file is taken to be a registration, which also carries a scope of its own.
    const auto& reg = *integration.as_registration();
    json::write_str_field(object, "kind", "Registration");
    json::write_str_field(object, "namespace", reg.namespace_);
    json::write_str_field(object, "key", reg.key);
    write_scope(object, reg.scope);
    json::write_str_field(object, "revision", reg.revision);
  }
  object.finish();
}

}  // namespace

void write_record_input(std::string& out, const RecordInput& record) {
  json::ObjectWriter object(out);
  json::write_str_field(object, "record_id", record.record_id);
  json::write_str_field(object, "generation", record.generation);
  json::write_str_field(object, "app_id", record.app_id);
  // Platform, artifact and installation are written as bare values, so each needs its key just
  // before it. write_scope and write_array_field write their own keys, and an extra key() in front
  // of them would leave two keys in a row.
  object.key("platform");
  write_platform(out, record.platform);
  write_scope(object, record.scope);
  object.key("artifact");
  write_artifact_identity(out, record.artifact);
  object.key("installation");
  write_installation(out, record.installation);
  write_array_field(object, "preserved_data", record.preserved_data, write_data_path);
  write_array_field(object, "integrations", record.integrations, write_integration);
  object.finish();
}

void write_artifact_identity(std::string& out, const ArtifactIdentityInput& a) {
  json::ObjectWriter object(out);
  json::write_str_field(object, "repo", a.repo);
  json::write_u64_field(object, "release_id", a.release_id);
  json::write_str_field(object, "tag", a.tag);
  json::write_bool_field(object, "prerelease", a.prerelease);
  json::write_u64_field(object, "asset_id", a.asset_id);
  json::write_str_field(object, "name", a.name);
  json::write_str_field(object, "url", a.url);
  json::write_u64_field(object, "size", a.size);
  // The member has to appear even when there is no hash, because the snapshot form writes null in
  // that case and the two forms must agree byte for byte.
  json::write_optional_str_field(object, "asset_sha256", a.asset_sha256);
  json::write_str_field(object, "expected_sha256", a.expected_sha256);
  write_name_field(object, "kind", name_of(a.kind));
  object.finish();
}

void write_scope(json::ObjectWriter& object, const ScopeInput& scope) {
  object.key("scope");
  // Opened on the outer object's buffer after the key, so the whole inner object becomes that
  // key's value. Nothing may be added to the outer object until inner is finished.
  json::ObjectWriter inner(object.out());
  if (const auto* user = scope.as_user()) {
    json::write_str_field(inner, "kind", "User");
    write_principal(inner, "principal", user->principal);
  } else {
    json::write_str_field(inner, "kind", "Machine");
  }
  inner.finish();
}

void write_principal(json::ObjectWriter& object, std::string_view key, const PrincipalInput& principal) {
  object.key(key);
  json::ObjectWriter inner(object.out());
  // The type of value depends on kind: a SID is written as a JSON string, a uid as a number, so
  // uid 1000 gives "value":1000 without quotation marks.
  if (const auto* sid = principal.as_windows_sid()) {
    write_kind_field(inner, "WindowsSid");
    json::write_str_field(inner, "value", sid->sid);
  } else {
    write_kind_field(inner, "UnixUid");
    json::write_u64_field(inner, "value", principal.as_unix_uid()->uid);
  }
  inner.finish();
}

void write_kind_field(json::ObjectWriter& object, std::string_view variant_name) {
  json::write_str_field(object, "kind", variant_name);
}

}  // namespace orvane::inventory

/*
 * Streams records as compact JSON into a size-limited writer and stops at the first failure.
 * Output runs from the record functions through the object and array steps into SnapshotJson,
 * which passes it on to snapshot_writer_write, where the limit is checked. Commas come from the
 * state kept in each OpenObject or OpenArray, so the step must be called before its value, and
 * nested objects keep separate states while sharing one SnapshotJson. After a failure the writer
 * still holds the output up to that point, which is not a complete document.
 */
#include "native/inventory/snapshot_writer.h"

#include <charconv>
#include <type_traits>
#include <variant>

#include "native/core/try.h"
#include "native/inventory/platform_record.h"
#include "native/json/writer.h"

namespace orvane::inventory {

Result<std::size_t> snapshot_writer_write(SnapshotWriter& writer, std::string_view bytes) {
  // The limit is compared with the room left, not with a sum, so a huge length cannot overflow.
  // The subtraction cannot wrap either, because size_ grows only after this test and so stays at
  // or below the limit. With 67,108,860 bytes counted, 4 more are accepted and 5 are refused.
  if (bytes.size() > kSnapshotByteLimit - writer.size_) {
    return fail(kSnapshotByteLimitMessage);
  }
  // A counting writer skips the append but still advances size_ below, so it fails at the same
  // byte as a keeping one. This is why the limit is tested against size_ and not against
  // bytes_.size().
  if (writer.keep_) writer.bytes_.append(bytes.data(), bytes.size());
  writer.size_ += bytes.size();
  return bytes.size();
}

StreamResult SnapshotJson::piece(std::string_view bytes) {
  // Repeats until everything is taken, although the writer currently accepts all of it or fails,
  // so one pass is enough. Empty input writes nothing and succeeds.
  while (!bytes.empty()) {
    const std::size_t n = ORVANE_TRY(snapshot_writer_write(*sink_, bytes));
    // Without this test, a write that reported zero bytes would repeat forever.
    if (n == 0) return fail(kWriteZeroMessage);
    bytes.remove_prefix(n);
  }
  return {};
}

StreamResult SnapshotJson::string(std::string_view text) {
  // The escaping is the JSON core's, so both record writers give the same bytes.
  scratch_.clear();
  // The whole escaped text, quotation marks included, is built first, because its length is needed
  // to choose between the two ways of writing below. The view on the next line points into
  // scratch_ and holds only until the next call of string().
  json::write_json_string(scratch_, text);
  const std::string_view escaped = scratch_;
  // size() stays at or below the limit, so the room left cannot wrap. An exact fit takes this path
  // too.
  if (escaped.size() <= kSnapshotByteLimit - sink_->size()) {
    // Every piece fits: one write gives the same bytes.
    return piece(escaped);
  }
  // Piece by piece, so the write that crosses the cap leaves what came before it.
  const std::size_t close = escaped.size() - 1;
  ORVANE_TRY_VOID(piece(escaped.substr(0, 1)));
  std::size_t i = 1;
  // Walks what lies between the quotation marks. For the text a, newline, b the escaped form has 6
  // characters and close is 5: the run a is 1 to 2, the escape \n is 2 to 4 and the run b is 4 to
  // 5.
  while (i < close) {
    std::size_t end = i;
    if (escaped[i] == '\\') {
      end = i + (escaped[i + 1] == 'u' ? 6 : 2);
    } else {
      while (end < close && escaped[end] != '\\') ++end;
    }
    // Both branches move end past i, a run because its first character is no backslash, so the
    // loop makes progress each time.
    ORVANE_TRY_VOID(piece(escaped.substr(i, end - i)));
    i = end;
  }
  return piece(escaped.substr(close, 1));
}

StreamResult SnapshotJson::u64(std::uint64_t value) {
  // The largest value, 18446744073709551615, has 20 digits, so 24 characters always suffice and
  // the conversion result needs no error test. to_chars adds no terminator, so the length comes
  // from the returned pointer.
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  return piece(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
}

Result<OpenObject> begin_object_stream(SnapshotJson& json) {
  ORVANE_TRY_VOID(json.piece("{"));
  return OpenObject{&json, StreamState::First};
}

StreamResult member_step_stream(OpenObject& object, std::string_view key) {
  // The first member finds First and gets no comma; later ones find Rest. Two steps with keys a
  // and b therefore give "a": and then ,"b": around the values written between them.
  if (object.state != StreamState::First) ORVANE_TRY_VOID(object.json->piece(","));
  object.state = StreamState::Rest;
  ORVANE_TRY_VOID(object.json->string(key));
  return object.json->piece(":");
}

StreamResult end_object_stream(SnapshotJson& json, StreamState state) {
  // begin_object_stream and member_step_stream set just First and Rest, so an object without
  // members still gets its closing brace here.
  if (state == StreamState::Empty) return {};
  return json.piece("}");
}

Result<OpenArray> begin_array_stream(SnapshotJson& json, std::size_t length) {
  ORVANE_TRY_VOID(json.piece("["));
  // The array is closed at once and marked Empty, so that end_array_stream does not write a second
  // bracket. The length only separates zero from non-zero; it is not compared with the number of
  // elements written later.
  if (length == 0) {
    ORVANE_TRY_VOID(json.piece("]"));
    return OpenArray{&json, StreamState::Empty};
  }
  return OpenArray{&json, StreamState::First};
}

StreamResult element_step_stream(OpenArray& array) {
  // An array begun with length zero must get no element step: its state is Empty, not First, so a
  // comma would follow the closing bracket.
  if (array.state != StreamState::First) ORVANE_TRY_VOID(array.json->piece(","));
  array.state = StreamState::Rest;
  return {};
}

StreamResult end_array_stream(SnapshotJson& json, StreamState state) {
  if (state == StreamState::Empty) return {};
  return json.piece("]");
}

StreamResult write_str_field_stream(OpenObject& object, std::string_view key, std::string_view text) {
  ORVANE_TRY_VOID(member_step_stream(object, key));
  return object.json->string(text);
}

StreamResult write_u64_field_stream(OpenObject& object, std::string_view key, std::uint64_t value) {
  ORVANE_TRY_VOID(member_step_stream(object, key));
  return object.json->u64(value);
}

StreamResult write_kind_field_stream(OpenObject& object, std::string_view variant_name) {
  return write_str_field_stream(object, "kind", variant_name);
}

StreamResult write_scope_stream(OpenObject& object, const ScopeInput& scope) {
  ORVANE_TRY_VOID(member_step_stream(object, "scope"));
  SnapshotJson& json = *object.json;
  // inner and principal each start in state First, so their commas are independent of the outer
  // object's. The key step on the outer object has already moved it to Rest, and its next member
  // gets a comma after this value.
  OpenObject inner = ORVANE_TRY(begin_object_stream(json));
  if (const auto* user = scope.as_user()) {
    ORVANE_TRY_VOID(write_kind_field_stream(inner, "User"));
    ORVANE_TRY_VOID(member_step_stream(inner, "principal"));
    OpenObject principal = ORVANE_TRY(begin_object_stream(json));
    if (const auto* sid = user->principal.as_windows_sid()) {
      ORVANE_TRY_VOID(write_kind_field_stream(principal, "WindowsSid"));
      ORVANE_TRY_VOID(write_str_field_stream(principal, "value", sid->sid));
    } else {
      ORVANE_TRY_VOID(write_kind_field_stream(principal, "UnixUid"));
      ORVANE_TRY_VOID(write_u64_field_stream(principal, "value", user->principal.as_unix_uid()->uid));
    }
    // The principal is closed before inner, which is closed by the return below; both braces go
    // through the same json, so this order is what nests them properly.
    ORVANE_TRY_VOID(end_object_stream(json, principal.state));
  } else {
    ORVANE_TRY_VOID(write_kind_field_stream(inner, "Machine"));
  }
  return end_object_stream(json, inner.state);
}

namespace {

// An array member: the member step, "[", the elements with "," between them, "]"; "[]" at
// once when there are none.
template <class T, class F>
StreamResult array_field(OpenObject& object, std::string_view key, const std::vector<T>& items, F&& element) {
  ORVANE_TRY_VOID(member_step_stream(object, key));
  SnapshotJson& json = *object.json;
  // Begin gets the size of the same vector the loop runs over, so Empty goes with no passes at
  // all, and the element step is not reached for an empty list.
  OpenArray array = ORVANE_TRY(begin_array_stream(json, items.size()));
  for (const T& item : items) {
    ORVANE_TRY_VOID(element_step_stream(array));
    ORVANE_TRY_VOID(element(json, item));
  }
  return end_array_stream(json, array.state);
}

StreamResult name_field(OpenObject& object, std::string_view key, std::string_view name) {
  return write_str_field_stream(object, key, name);
}

StreamResult entry_stream(SnapshotJson& json, const EntryInput& entry) {
  OpenObject o = ORVANE_TRY(begin_object_stream(json));
  // Each branch returns the result of its last field, and the closing brace is written only if the
  // visit succeeded. The branches must keep the field order of write_entry.
  ORVANE_TRY_VOID(std::visit(
      [&](const auto& e) -> StreamResult {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, EntryInput::File>) {
          ORVANE_TRY_VOID(write_kind_field_stream(o, "File"));
          ORVANE_TRY_VOID(write_str_field_stream(o, "path", e.path));
          ORVANE_TRY_VOID(write_str_field_stream(o, "sha256", e.sha256));
          return write_u64_field_stream(o, "size", e.size);
        } else if constexpr (std::is_same_v<E, EntryInput::Directory>) {
          ORVANE_TRY_VOID(write_kind_field_stream(o, "Directory"));
          return write_str_field_stream(o, "path", e.path);
        } else {
          ORVANE_TRY_VOID(write_kind_field_stream(o, "Symlink"));
          ORVANE_TRY_VOID(write_str_field_stream(o, "path", e.path));
          return write_str_field_stream(o, "target", e.target);
        }
      },
      entry.variant));
  return end_object_stream(json, o.state);
}

StreamResult effect_stream(SnapshotJson& json, const RegistrationEffectInput& effect) {
  OpenObject o = ORVANE_TRY(begin_object_stream(json));
  ORVANE_TRY_VOID(write_str_field_stream(o, "namespace", effect.namespace_));
  ORVANE_TRY_VOID(write_str_field_stream(o, "key", effect.key));
  ORVANE_TRY_VOID(name_field(o, "action", name_of(effect.action)));
  return end_object_stream(json, o.state);
}

StreamResult location_stream(SnapshotJson& json, const PackageLocationInput& location) {
  OpenObject o = ORVANE_TRY(begin_object_stream(json));
  ORVANE_TRY_VOID(write_str_field_stream(o, "path", location.path));
  ORVANE_TRY_VOID(name_field(o, "role", name_of(location.role)));
  ORVANE_TRY_VOID(write_str_field_stream(o, "verification_revision", location.verification_revision));
  return end_object_stream(json, o.state);
}

StreamResult locations_stream(SnapshotJson& json, const PackageLocationsInput& locations) {
  OpenObject o = ORVANE_TRY(begin_object_stream(json));
  // The kind alone is written when the locations are not verified, with no locations key, as in
  // write_locations.
  if (const auto* verified = locations.as_verified()) {
    ORVANE_TRY_VOID(write_kind_field_stream(o, "Verified"));
    ORVANE_TRY_VOID(array_field(o, "locations", verified->locations, location_stream));
  } else {
    ORVANE_TRY_VOID(write_kind_field_stream(o, "Unresolved"));
  }
  return end_object_stream(json, o.state);
}

StreamResult installation_stream(SnapshotJson& json, const InstallationInput& installation) {
  OpenObject o = ORVANE_TRY(begin_object_stream(json));
  if (const auto* fs = installation.as_filesystem()) {
    ORVANE_TRY_VOID(write_kind_field_stream(o, "Filesystem"));
    ORVANE_TRY_VOID(write_str_field_stream(o, "root", fs->root));
    ORVANE_TRY_VOID(write_str_field_stream(o, "canonical_root", fs->canonical_root));
    ORVANE_TRY_VOID(member_step_stream(o, "identity"));
    // This inner object has its own state and must be ended before the shape member, or that
    // member's text would fall inside it.
    OpenObject identity = ORVANE_TRY(begin_object_stream(json));
    ORVANE_TRY_VOID(write_u64_field_stream(identity, "volume", fs->identity.volume));
    ORVANE_TRY_VOID(write_str_field_stream(identity, "file_id", fs->identity.file_id));
    ORVANE_TRY_VOID(end_object_stream(json, identity.state));
    ORVANE_TRY_VOID(name_field(o, "shape", name_of(fs->shape)));
    ORVANE_TRY_VOID(write_str_field_stream(o, "executable", fs->executable));
    ORVANE_TRY_VOID(array_field(o, "entries", fs->entries, entry_stream));
  } else {
    // Reached only when there is no filesystem, and relies on the installation then holding a
    // package.
    const auto& pkg = *installation.as_package();
    ORVANE_TRY_VOID(write_kind_field_stream(o, "Package"));
    ORVANE_TRY_VOID(name_field(o, "system", name_of(pkg.system)));
    ORVANE_TRY_VOID(write_str_field_stream(o, "identity", pkg.identity));
    ORVANE_TRY_VOID(write_scope_stream(o, pkg.scope));
    ORVANE_TRY_VOID(write_str_field_stream(o, "verification_revision", pkg.verification_revision));
    ORVANE_TRY_VOID(array_field(o, "effects", pkg.effects, effect_stream));
    // locations_stream writes a bare object, so the key step is made here, unlike array_field and
    // write_scope_stream, which make their own.
    ORVANE_TRY_VOID(member_step_stream(o, "locations"));
    ORVANE_TRY_VOID(locations_stream(json, pkg.locations));
  }
  return end_object_stream(json, o.state);
}

StreamResult data_path_stream(SnapshotJson& json, const DataPathInput& data) {
  OpenObject o = ORVANE_TRY(begin_object_stream(json));
  ORVANE_TRY_VOID(write_str_field_stream(o, "path", data.path));
  ORVANE_TRY_VOID(name_field(o, "purpose", name_of(data.purpose)));
  return end_object_stream(json, o.state);
}

StreamResult integration_stream(SnapshotJson& json, const IntegrationInput& integration) {
  OpenObject o = ORVANE_TRY(begin_object_stream(json));
  if (const auto* file = integration.as_file()) {
    ORVANE_TRY_VOID(write_kind_field_stream(o, "File"));
    ORVANE_TRY_VOID(write_str_field_stream(o, "path", file->path));
    ORVANE_TRY_VOID(write_str_field_stream(o, "sha256", file->sha256));
    ORVANE_TRY_VOID(write_u64_field_stream(o, "size", file->size));
    ORVANE_TRY_VOID(name_field(o, "purpose", name_of(file->purpose)));
  } else {
    // Relies on the integration holding a registration whenever it does not hold a file.
    const auto& reg = *integration.as_registration();
    ORVANE_TRY_VOID(write_kind_field_stream(o, "Registration"));
    ORVANE_TRY_VOID(write_str_field_stream(o, "namespace", reg.namespace_));
    ORVANE_TRY_VOID(write_str_field_stream(o, "key", reg.key));
    ORVANE_TRY_VOID(write_scope_stream(o, reg.scope));
    ORVANE_TRY_VOID(write_str_field_stream(o, "revision", reg.revision));
  }
  return end_object_stream(json, o.state);
}

StreamResult artifact_stream(SnapshotJson& json, const ArtifactIdentityInput& a) {
  OpenObject o = ORVANE_TRY(begin_object_stream(json));
  ORVANE_TRY_VOID(write_str_field_stream(o, "repo", a.repo));
  ORVANE_TRY_VOID(write_u64_field_stream(o, "release_id", a.release_id));
  ORVANE_TRY_VOID(write_str_field_stream(o, "tag", a.tag));
  // The key step and the value are separate calls here because the field helpers cover strings and
  // unsigned numbers but not booleans or null.
  ORVANE_TRY_VOID(member_step_stream(o, "prerelease"));
  ORVANE_TRY_VOID(json.boolean(a.prerelease));
  ORVANE_TRY_VOID(write_u64_field_stream(o, "asset_id", a.asset_id));
  ORVANE_TRY_VOID(write_str_field_stream(o, "name", a.name));
  ORVANE_TRY_VOID(write_str_field_stream(o, "url", a.url));
  ORVANE_TRY_VOID(write_u64_field_stream(o, "size", a.size));
  ORVANE_TRY_VOID(member_step_stream(o, "asset_sha256"));
  // A missing hash is written as null and the key stays, so the set of members does not depend on
  // the record. An empty but present hash gives "" instead.
  ORVANE_TRY_VOID(a.asset_sha256 ? json.string(*a.asset_sha256) : json.null());
  ORVANE_TRY_VOID(write_str_field_stream(o, "expected_sha256", a.expected_sha256));
  ORVANE_TRY_VOID(name_field(o, "kind", name_of(a.kind)));
  return end_object_stream(json, o.state);
}

StreamResult record_stream(SnapshotJson& json, const RecordInput& record) {
  OpenObject o = ORVANE_TRY(begin_object_stream(json));
  ORVANE_TRY_VOID(write_str_field_stream(o, "record_id", record.record_id));
  ORVANE_TRY_VOID(write_str_field_stream(o, "generation", record.generation));
  ORVANE_TRY_VOID(write_str_field_stream(o, "app_id", record.app_id));
  ORVANE_TRY_VOID(member_step_stream(o, "platform"));
  {
    // The platform is spelled out here rather than handed to write_platform, which appends to a
    // string and would bypass the size limit. Its members must match what that function writes.
    OpenObject platform = ORVANE_TRY(begin_object_stream(json));
    ORVANE_TRY_VOID(name_field(platform, "os", name_of(record.platform.os)));
    ORVANE_TRY_VOID(name_field(platform, "arch", name_of(record.platform.arch)));
    ORVANE_TRY_VOID(end_object_stream(json, platform.state));
  }
  ORVANE_TRY_VOID(write_scope_stream(o, record.scope));
  ORVANE_TRY_VOID(member_step_stream(o, "artifact"));
  ORVANE_TRY_VOID(artifact_stream(json, record.artifact));
  ORVANE_TRY_VOID(member_step_stream(o, "installation"));
  ORVANE_TRY_VOID(installation_stream(json, record.installation));
  ORVANE_TRY_VOID(array_field(o, "preserved_data", record.preserved_data, data_path_stream));
  ORVANE_TRY_VOID(array_field(o, "integrations", record.integrations, integration_stream));
  return end_object_stream(json, o.state);
}

}  // namespace

StreamResult write_snapshot_records(std::span<const RecordInput* const> records, OpenArray& array) {
  // The pointers let a caller pass chosen records in any order without copying them. Each is
  // followed without a test, so none may be null. The array's state is updated in place, so a
  // second call on the same open array continues with a comma.
  for (const RecordInput* record : records) {
    ORVANE_TRY_VOID(element_step_stream(array));
    ORVANE_TRY_VOID(record_stream(*array.json, *record));
  }
  return {};
}

StreamResult write_snapshot_records(std::span<const RecordInput> records, OpenArray& array) {
  // Same steps for records stored side by side. Opening and closing the array stay with the
  // caller, and an empty span writes nothing.
  for (const RecordInput& record : records) {
    ORVANE_TRY_VOID(element_step_stream(array));
    ORVANE_TRY_VOID(record_stream(*array.json, record));
  }
  return {};
}

}  // namespace orvane::inventory

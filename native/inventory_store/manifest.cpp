/*
 * Turns the manifest file into a map of app records, or into an empty manifest when anything
 * fails. The file is read whole under a size cap, then one Reader passes down from the top level
 * to the apps map and to each record, every level consuming its own brackets through read_nested.
 * Both the manifest and a record may be written as an object with named members or as an array in
 * declared order. An error at any depth ends the parse, so one bad record discards the apps read
 * before it.
 */
#include "native/inventory_store/manifest.h"

#include <array>

#include "native/core/try.h"
#include "native/inventory/artifact.h"
#include "native/json/reader.h"
#include "native/json/record.h"
#include "platform/files.h"

namespace orvane::inventory {
namespace {

using json::Reader;
using json::Result;

// A name's position here is also its case in read_member, its place in the array form and its bit
// in `seen`. Reordering the list means changing read_member with it, and the required fields must
// stay in front.
constexpr std::array<std::string_view, 6> kRecordFields{"version", "kind", "path", "installed_at", "files",
                                                        "needs_root"};
// The first four names; "files" and "needs_root" may be missing and then keep the defaults set in
// Record.
constexpr std::size_t kRequiredFields = 4;
// How decoding errors name the two records.
constexpr std::string_view kManifestExpecting = "struct Manifest";
constexpr std::string_view kManifestWithElements = "struct Manifest with 1 element";
constexpr std::string_view kRecordExpecting = "struct Record";
constexpr std::string_view kRecordWithElements = "struct Record with 6 elements";
// Nesting guard: the 128th open bracket or brace fails, so at most 127 levels are read.
constexpr std::uint32_t kManifestDepth = 128;

Result<void> read_member(Reader& r, std::size_t index, Record& record) {
  switch (index) {
    case 0: record.version = ORVANE_TRY(json::read_string(r)); return {};
    case 1: record.kind = ORVANE_TRY(read_package_kind(r)); return {};
    case 2: record.path = ORVANE_TRY(json::read_string(r)); return {};
    case 3: record.installed_at = ORVANE_TRY(json::read_i64(r)); return {};
    case 4: record.files = ORVANE_TRY(json::read_vector<std::string>(r, [](Reader& e) { return json::read_string(e); })); return {};
    default: record.needs_root = ORVANE_TRY(json::read_bool(r)); return {};
  }
}

Result<Record> read_object_record(Reader& r) {
  Record record;
  json::ListState state;
  std::uint32_t seen = 0;
  for (;;) {
    const auto key = ORVANE_TRY(r.next_key(state));
    if (!key) break;
    // The list's size stands for "no such field": it is no valid index, so an unknown member is
    // told apart from a match and its value is skipped.
    std::size_t index = kRecordFields.size();
    for (std::size_t i = 0; i < kRecordFields.size(); ++i) {
      if (*key == kRecordFields[i]) index = i;
    }
    if (index == kRecordFields.size()) {
      ORVANE_TRY_VOID(r.parse_object_colon());
      ORVANE_TRY_VOID(r.skip_value());
      continue;
    }
    // Tested before the value is read, so a repeated member fails even when both values are equal.
    // Unknown members leave no bit in `seen` and may repeat.
    if (seen & (1u << index)) return json::fail(r.error(json::duplicate_field(kRecordFields[index]).message));
    seen |= 1u << index;
    ORVANE_TRY_VOID(r.parse_object_colon());
    ORVANE_TRY_VOID(read_member(r, index, record));
  }
  for (std::size_t i = 0; i < kRequiredFields; ++i) {
    if (!(seen & (1u << i))) return json::fail(r.error(json::missing_field(kRecordFields[i]).message));
  }
  return record;
}

Result<Record> read_array_record(Reader& r) {
  Record record;
  json::ListState state;
  std::size_t count = 0;
  // Values after the sixth are left for the closing bracket to refuse.
  while (count < kRecordFields.size() && ORVANE_TRY(r.has_next_element(state))) {
    ORVANE_TRY_VOID(read_member(r, count, record));
    ++count;
  }
  // Missing values can only be at the end: four values leave `files` and `needs_root` at their
  // defaults, while three fail with a length error that carries the count 3.
  if (count < kRequiredFields) return json::fail(r.fix_position(json::invalid_length(count, kRecordWithElements)));
  return record;
}

// A container: its opening byte eaten, one level counted, the body, the closing byte.
template <class F>
auto read_nested(Reader& r, bool object, F&& body) -> decltype(body()) {
  r.eat();
  ORVANE_TRY_VOID(r.enter_nested());
  auto value = body();
  // Runs before the body's result is examined, because a failure inside the body returns only from
  // the lambda. The level count is therefore given back on both outcomes.
  r.leave_nested();
  if (!value) return value;
  ORVANE_TRY_VOID(object ? r.end_map() : r.end_seq());
  return value;
}

Result<Record> read_record(Reader& r) {
  const int c = r.peek_ws();
  if (c == '{') return read_nested(r, true, [&] { return read_object_record(r); });
  if (c == '[') return read_nested(r, false, [&] { return read_array_record(r); });
  return json::fail(r.peek_invalid_type(kRecordExpecting));
}

Result<Manifest> read_apps(Reader& r) {
  if (r.peek_ws() != '{') return json::fail(r.peek_invalid_type("a map"));
  return read_nested(r, true, [&]() -> Result<Manifest> {
    Manifest manifest;
    json::ListState state;
    for (;;) {
      const auto key = ORVANE_TRY(r.next_key(state));
      if (!key) break;
      // The id is copied before the reader moves on to the colon and the record, so the map key
      // does not depend on what the reader does with its own key text.
      std::string id(*key);
      ORVANE_TRY_VOID(r.parse_object_colon());
      manifest.apps.insert_or_assign(std::move(id), ORVANE_TRY(read_record(r)));
    }
    return manifest;
  });
}

Result<Manifest> read_top(Reader& r) {
  const int c = r.peek_ws();
  if (c == '{') {
    return read_nested(r, true, [&]() -> Result<Manifest> {
      // Optional so that a missing "apps" differs from an empty one: {"apps":{}} gives an empty
      // manifest, {} is an error. A second "apps" is refused, unlike a repeated app id, where the
      // later record replaces the earlier.
      std::optional<Manifest> apps;
      json::ListState state;
      for (;;) {
        const auto key = ORVANE_TRY(r.next_key(state));
        if (!key) break;
        const bool is_apps = *key == "apps";
        ORVANE_TRY_VOID(r.parse_object_colon());
        if (!is_apps) {
          ORVANE_TRY_VOID(r.skip_value());
          continue;
        }
        if (apps) return json::fail(r.error(json::duplicate_field("apps").message));
        apps = ORVANE_TRY(read_apps(r));
      }
      if (!apps) return json::fail(r.error(json::missing_field("apps").message));
      return std::move(*apps);
    });
  }
  if (c == '[') {
    return read_nested(r, false, [&]() -> Result<Manifest> {
      json::ListState state;
      if (!ORVANE_TRY(r.has_next_element(state))) {
        return json::fail(r.fix_position(json::invalid_length(0, kManifestWithElements)));
      }
      return read_apps(r);  // a second value is left for the closing bracket to refuse
    });
  }
  return json::fail(r.peek_invalid_type(kManifestExpecting));
}

}  // namespace

Result<Manifest> parse_manifest(std::string_view text) {
  Reader reader(text, kManifestDepth);
  Manifest manifest = ORVANE_TRY(read_top(reader));
  // Without this, text following a complete manifest would go unnoticed.
  ORVANE_TRY_VOID(reader.end());
  return manifest;
}

Manifest read_manifest(const platform::Machine& machine, std::string_view path) {
  platform::OpenOptions open;
  open.read = true;
  open.follow_links = true;
  open.share_mode = platform::file_share::read | platform::file_share::write | platform::file_share::del;
  auto handle = platform::open_path(machine, path, open);
  if (!handle) return {};
  // Kind and size are asked of the open handle, not of the path, so they describe the same file
  // that is read below.
  auto info = handle->info();
  if (!info || info->kind != platform::FileKind::File || info->size > kMaxManifestBytes) return {};
  // The spare byte lets an unchanged file finish without growing the buffer: 100 bytes go into
  // 101, and the next read has one byte of room and returns 0.
  std::string bytes(static_cast<std::size_t>(info->size) + 1, '\0');
  std::size_t total = 0;
  for (;;) {
    // The file may have grown since its size was taken. A full buffer must be enlarged before the
    // next read, since a read into no room would return 0 and look like the end. Growth stops one
    // byte above the cap, and filling that byte proves the file too large.
    if (total == bytes.size()) {
      if (bytes.size() > kMaxManifestBytes) return {};
      bytes.resize(std::min<std::size_t>(kMaxManifestBytes + 1, bytes.size() * 2));
    }
    std::span<std::uint8_t> room(reinterpret_cast<std::uint8_t*>(bytes.data()) + total, bytes.size() - total);
    auto got = handle->read(room);
    if (!got) return {};
    if (*got == 0) break;
    total += *got;
  }
  if (total > kMaxManifestBytes) return {};
  // Cuts off the unused zero bytes, which would otherwise reach the parser as text after the
  // manifest.
  bytes.resize(total);
  auto manifest = parse_manifest(bytes);
  if (!manifest) return {};
  return std::move(*manifest);
}

}  // namespace orvane::inventory

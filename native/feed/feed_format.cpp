/*
 * Reads the feed in two passes. read_top_level checks the whole text as JSON and keeps a value
 * tree for each of the four known members; the convert functions then copy records out of those
 * trees. Only the first pass can refuse the document. In the second, record_fields puts the values
 * of an object or an array into one fixed order, so a convert function reads by position whatever
 * the shape was. The pointers it returns lead into the trees, which must live until the copying is
 * done.
 */
#include "native/feed/feed_format.h"

#include <array>
#include <span>

#include "native/json/reader.h"
#include "native/json/value.h"

namespace orvane::feed {
namespace {

using json::Value;

// The member values of one record: an object's members by name (the tree keeps the later of
// a repeated name), or an array's values by position. Nothing for any other value or for an
// array longer than the record. A missing member is a null pointer.
template <std::size_t N>
std::optional<std::array<const Value*, N>> record_fields(const Value& value,
                                                         const std::array<std::string_view, N>& names) {
  // Starts as all null pointers, so a short array reads like an object whose last members are
  // missing: ["a.zip", 10] as an asset has a name and a size, but no download_url or sha256.
  std::array<const Value*, N> fields{};
  if (value.as_object()) {
    for (std::size_t i = 0; i < N; ++i) fields[i] = value.find(names[i]);
    return fields;
  }
  if (const Value::Array* array = value.as_array()) {
    if (array->size() > N) return std::nullopt;
    for (std::size_t i = 0; i < array->size(); ++i) fields[i] = &(*array)[i];
    return fields;
  }
  return std::nullopt;
}

// Makes a missing member, a value that is not a string and an empty string all alike. Where the
// difference matters, optional_text keeps the empty string apart from the other two.
std::string text(const Value* v) {
  if (v) {
    if (const std::string* s = v->as_string()) return *s;
  }
  return {};
}

std::optional<std::string> optional_text(const Value* v) {
  if (v) {
    if (const std::string* s = v->as_string()) return *s;
  }
  return std::nullopt;
}

bool boolean(const Value* v) { return v && v->as_bool().value_or(false); }

// Only a plain non-negative integer that fits 64 bits: 12.0, -1 and "12" are all 0.
std::uint64_t size(const Value* v) {
  return v && v->kind() == Value::Kind::U64 ? *v->as_u64() : 0;
}

// A value that is not an array gives an empty list. An element that convert refuses is left out
// and the rest keep their order, so one bad asset does not cost the whole release.
template <class T, class Convert>
std::vector<T> list(const Value* v, Convert convert) {
  std::vector<T> out;
  const Value::Array* array = v ? v->as_array() : nullptr;
  if (!array) return out;
  for (const Value& element : *array) {
    if (auto record = convert(element)) out.push_back(std::move(*record));
  }
  return out;
}

std::optional<RawAsset> convert_asset(const Value& value) {
  // The order of the names is part of the format, here and in the other kNames tables: it is the
  // order of an array record's values and also the index used on the fields below.
  static constexpr std::array<std::string_view, 4> kNames = {"name", "size_bytes", "download_url", "sha256"};
  const auto f = record_fields(value, kNames);
  if (!f) return std::nullopt;
  return RawAsset{optional_text((*f)[0]), size((*f)[1]), optional_text((*f)[2]), optional_text((*f)[3])};
}

std::optional<RawRelease> convert_release(const Value& value) {
  static constexpr std::array<std::string_view, 7> kNames = {"tag",        "name",           "published_at", "html_url",
                                                             "prerelease", "notes_markdown", "assets"};
  const auto f = record_fields(value, kNames);
  if (!f) return std::nullopt;
  RawRelease r;
  r.tag = optional_text((*f)[0]);
  r.name = optional_text((*f)[1]);
  r.published_at = optional_text((*f)[2]);
  r.html_url = optional_text((*f)[3]);
  r.prerelease = boolean((*f)[4]);
  r.notes_markdown = optional_text((*f)[5]);
  r.assets = list<RawAsset>((*f)[6], convert_asset);
  return r;
}

std::optional<RawApp> convert_app(const Value& value) {
  static constexpr std::array<std::string_view, 3> kNames = {"repo", "latest_release", "app_last_fetched"};
  const auto f = record_fields(value, kNames);
  if (!f) return std::nullopt;
  RawApp app;
  app.repo = optional_text((*f)[0]);
  // A latest_release that is neither an object nor an array, such as null, leaves the release
  // unset but keeps the app.
  if (const Value* release = (*f)[1]) app.latest_release = convert_release(*release);
  app.app_last_fetched = optional_text((*f)[2]);
  return app;
}

RawReleaseInfo convert_release_info(const Value* value) {
  static constexpr std::array<std::string_view, 2> kNames = {"apps", "last_fetched"};
  RawReleaseInfo info;
  const auto f = value ? record_fields(*value, kNames) : std::nullopt;
  if (!f) return info;
  if (const Value* apps = (*f)[0]) {
    // The apps are a map keyed by name and not a record, so an array is no substitute for the
    // object here. It would leave the map empty, while last_fetched is still read.
    if (const Value::Object* entries = apps->as_object()) {
      for (const json::Member& entry : *entries) {
        if (auto app = convert_app(entry.value)) info.apps.insert_or_assign(entry.name, std::move(*app));
      }
    }
  }
  info.last_fetched = optional_text((*f)[1]);
  return info;
}

std::optional<RawNotice> convert_notice(const Value& value) {
  static constexpr std::array<std::string_view, 4> kNames = {"title", "body", "maybe_web_link", "created_at"};
  const auto f = record_fields(value, kNames);
  if (!f) return std::nullopt;
  return RawNotice{text((*f)[0]), text((*f)[1]), optional_text((*f)[2]), optional_text((*f)[3])};
}

RawNotices convert_notices(const Value* value) {
  static constexpr std::array<std::string_view, 2> kNames = {"announcements", "alerts"};
  RawNotices notices;
  const auto f = value ? record_fields(*value, kNames) : std::nullopt;
  if (!f) return notices;
  notices.announcements = list<RawNotice>((*f)[0], convert_notice);
  notices.alerts = list<RawNotice>((*f)[1], convert_notice);
  return notices;
}

std::optional<RawAppRename> convert_app_rename(const Value& value) {
  static constexpr std::array<std::string_view, 6> kNames = {"old_name",       "old_name_lower", "new_name",
                                                             "new_name_lower", "description",    "renamed_at"};
  const auto f = record_fields(value, kNames);
  if (!f) return std::nullopt;
  return RawAppRename{text((*f)[0]), text((*f)[1]), text((*f)[2]), text((*f)[3]), text((*f)[4]), optional_text((*f)[5])};
}

std::optional<RawRepoRename> convert_repo_rename(const Value& value) {
  static constexpr std::array<std::string_view, 3> kNames = {"old_name", "new_name", "renamed_at"};
  const auto f = record_fields(value, kNames);
  if (!f) return std::nullopt;
  return RawRepoRename{text((*f)[0]), text((*f)[1]), optional_text((*f)[2])};
}

constexpr std::array<std::string_view, 4> kTopMembers = {"release_info", "app_renames", "repo_renames",
                                                         "important_notices"};

// The four member values of the top level, each read whole; nothing when the document is
// refused.
std::optional<std::array<std::optional<Value>, 4>> read_top_level(std::string_view bytes) {
  // The reader's guard fails at its limit'th open bracket, so one more allows exactly
  // kMaxFeedDepth levels.
  json::Reader reader(bytes, kMaxFeedDepth + 1);
  // An unset slot means the member was not seen. A member given as JSON null still fills its slot,
  // so giving it a second time is refused like any other repeat.
  std::array<std::optional<Value>, 4> members;
  const int first = reader.peek_ws();
  if (first == '{') {
    reader.eat();
    if (!reader.enter_nested()) return std::nullopt;
    json::ListState state;
    for (;;) {
      auto key = reader.next_key(state);
      if (!key) return std::nullopt;
      if (!*key) break;
      // An index of 4, the size of the table, marks an unknown key. Its value is skipped, but must
      // still be read past without error, and unknown keys may repeat.
      std::size_t index = kTopMembers.size();
      for (std::size_t i = 0; i < kTopMembers.size(); ++i) {
        if (**key == kTopMembers[i]) index = i;
      }
      if (!reader.parse_object_colon()) return std::nullopt;
      if (index == kTopMembers.size()) {
        if (!reader.skip_value()) return std::nullopt;
        continue;
      }
      if (members[index]) return std::nullopt;  // a known member given twice
      auto value = json::read_value(reader);
      if (!value) return std::nullopt;
      members[index] = std::move(*value);
    }
    // Gives back the level taken by enter_nested above. The early returns can leave it out because
    // the reader ends with them.
    reader.leave_nested();
    if (!reader.end_map()) return std::nullopt;
  } else if (first == '[') {
    reader.eat();
    if (!reader.enter_nested()) return std::nullopt;
    json::ListState state;
    std::size_t count = 0;
    for (;;) {
      auto more = reader.has_next_element(state);
      if (!more) return std::nullopt;
      if (!*more) break;
      if (count == members.size()) return std::nullopt;  // a fifth value
      auto value = json::read_value(reader);
      if (!value) return std::nullopt;
      // Values fill the slots in the order of kTopMembers, so an array of two gives release_info
      // and app_renames and leaves the other slots unset.
      members[count++] = std::move(*value);
    }
    reader.leave_nested();
    if (!reader.end_seq()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (!reader.end()) return std::nullopt;
  return members;
}

const Value* get(const std::optional<Value>& v) { return v ? &*v : nullptr; }

}  // namespace

std::optional<RawResponse> read_release_info_document(std::string_view bytes) {
  const auto members = read_top_level(bytes);
  if (!members) return std::nullopt;
  RawResponse doc;
  // An unset slot becomes a null pointer, which the converters read as empty. The document {}
  // therefore gives a result without records, not a refusal.
  doc.release_info = convert_release_info(get((*members)[0]));
  doc.app_renames = list<RawAppRename>(get((*members)[1]), convert_app_rename);
  doc.repo_renames = list<RawRepoRename>(get((*members)[2]), convert_repo_rename);
  doc.important_notices = convert_notices(get((*members)[3]));
  return doc;
}

}  // namespace orvane::feed

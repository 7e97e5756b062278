/*
 * Turns the settings record into compact text and back, and keeps that text as one quoted value in
 * a key-value store file. Saving reads the store file again, lets a callback change the store in
 * memory, renders it and writes it atomically, so the keys the callback leaves alone survive.
 * Reading goes the other way: the file becomes a SettingsStore, and the text under the settings
 * key is decoded by SettingsReader over a copy of the defaults. Writer and SettingsReader share
 * the field names and the variant tables, so a change on one side needs the same change on the
 * other.
 */
#include "apps/belmuth-launcher/settings_file.h"

#include <array>
#include <fmt/format.h>

#include "apps/belmuth-launcher/notation.h"
#include "native/core/log.h"
#include "native/core/try.h"
#include "native/core/utf8.h"
#include "native/storage/atomic_write.h"
#include "platform/files.h"

namespace orvane::launcher {
namespace {

// The most a store file may hold before it counts as broken.
constexpr std::uint64_t kMaxStoreBytes = 67'108'864;

using notation::Reader;
template <typename T>
using Result = tl::expected<T, std::string>;
using Status = tl::expected<void, std::string>;

// These tables are indexed by the enum's numeric value when writing and searched when reading, so
// their order must follow the enums. Moving an entry would change the meaning of texts already
// stored.
constexpr std::array<std::string_view, 2> kViewNames{"Grid", "Table"};
constexpr std::array<std::string_view, 5> kFilterNames{"All", "Installed", "Updates", "NotInstalled", "Hidden"};
constexpr std::array<std::string_view, 7> kSortNames{"Suite", "Name", "Status", "Installed",
                                                     "Latest", "Released", "Frequent"};
constexpr std::array<std::string_view, 3> kThemeNames{"System", "Dark", "Light"};
constexpr std::array<std::string_view, 4> kCheckNames{"Hour", "FourHours", "Day", "Never"};

template <typename E, std::size_t N>
std::string_view variant_name(const std::array<std::string_view, N>& names, E value) {
  // No range check: the value must be below N. A ViewMode of value 1, for example, gives "Table".
  return names[static_cast<std::size_t>(value)];
}

// ---- writer ----

class Writer {
 public:
  // Appends without quoting or checking, so it is meant for punctuation, numbers and variant
  // names. Text from the record goes through text().
  void raw(std::string_view s) { out_ += s; }
  void text(std::string_view s) {
    // A failure is remembered instead of returned, so write_settings can put out the whole record
    // in one run and ask ok() once at the end.
    if (!notation::append_quoted(out_, s)) ok_ = false;
  }
  void boolean(bool b) { raw(b ? "true" : "false"); }
  template <typename Set>
  void text_set(const Set& items) {
    raw("[");
    bool first = true;
    for (const auto& item : items) {
      // The comma goes before every item but the first, so there is no trailing one and an empty
      // set gives "[]".
      if (!first) raw(",");
      first = false;
      text(item);
    }
    raw("]");
  }
  template <typename Map, typename F>
  void map(const Map& entries, F&& value) {
    raw("{");
    bool first = true;
    for (const auto& [key, v] : entries) {
      if (!first) raw(",");
      first = false;
      text(key);
      raw(":");
      // The callback must write exactly one value; the key, the colon and the commas are written
      // here.
      value(v);
    }
    raw("}");
  }
  bool ok() const { return ok_; }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
  bool ok_ = true;
};

// ---- reader ----

class SettingsReader {
 public:
  explicit SettingsReader(std::string_view text) : r_(text) {}

  Result<Settings> read() {
    ORVANE_TRY_VOID(r_.skip_blank());
    // Decoding starts from the defaults, so a field the text lacks keeps its default value. This
    // is what lets a text with fewer fields still be read.
    Settings settings = default_settings();
    ORVANE_TRY_VOID(record("Settings", 0, [&](std::string_view field, int depth) -> Result<bool> {
      return settings_field(settings, field, depth);
    }));
    ORVANE_TRY_VOID(r_.skip_blank());
    if (!r_.at_end()) return r_.fail("unexpected text after the settings record");
    return settings;
  }

 private:
  // A record: an optional name, then "(" fields ")". `field` reads one known field's value
  // and answers false for a name the record does not have.
  template <typename F>
  Status record(std::string_view name, int depth, F&& field) {
    // The name before the parenthesis may be left out, as write_settings does, but a name that is
    // there must match.
    if (r_.next_is_identifier()) {
      const auto at = r_.position();
      const auto found = ORVANE_TRY(r_.identifier());
      if (found != name) {
        // Goes back to the start of the name, so that the failure is raised with the cursor on the
        // word that is wrong.
        r_.rewind(at);
        return r_.fail(fmt::format("expected the record {}, found {}", name, found));
      }
      ORVANE_TRY_VOID(r_.skip_blank());
    }
    // Depth grows by one per nesting level: the settings record is at 0, install_locations inside
    // it at 1, and the optional root inside that at 2.
    ORVANE_TRY_VOID(r_.enter(depth));
    if (!r_.next_is('(')) return r_.fail(fmt::format("expected '(' to open the record {}", name));
    r_.consume('(');
    std::set<std::string, std::less<>> seen;
    while (true) {
      ORVANE_TRY_VOID(r_.skip_blank());
      // Checked at the top of the loop, so both an empty record and a comma before the closing
      // parenthesis are accepted.
      if (r_.consume(')')) return {};
      const auto start = r_.position();
      const std::string field_name(ORVANE_TRY(r_.identifier()));
      ORVANE_TRY_VOID(r_.skip_blank());
      ORVANE_TRY_VOID(r_.expect(':'));
      ORVANE_TRY_VOID(r_.skip_blank());
      // The callback must consume the whole value when it answers true, and leave the cursor on it
      // when it answers false, because skip_value then starts from there.
      const bool known = ORVANE_TRY(field(std::string_view(field_name), depth + 1));
      if (known) {
        // Only known names are remembered: a repeated known field rejects the text, while a
        // repeated unknown one is simply skipped each time. The value has already been overwritten
        // by now, which does no harm since the failure discards the whole record.
        if (!seen.insert(field_name).second) {
          r_.rewind(start);
          return r_.fail(fmt::format("the field {} is given twice", field_name));
        }
      } else {
        // An unknown field is stepped over rather than refused, so a text with additional fields
        // can still be read. Its value must still be well-formed enough to skip.
        ORVANE_TRY_VOID(r_.skip_value(depth + 1));
      }
      ORVANE_TRY_VOID(r_.skip_blank());
      if (r_.consume(',')) continue;
      if (r_.consume(')')) return {};
      return r_.fail(fmt::format("expected ',' or ')' in the record {}", name));
    }
  }

  // Reads the value of a known field into `s`; false for a name the record does not have.
  Result<bool> settings_field(Settings& s, std::string_view field, int depth) {
    if (field == "install_locations") {
      ORVANE_TRY_VOID(install_locations(s.install_locations, depth));
    } else if (field == "view") {
      s.view = ORVANE_TRY(variant<ViewMode>(kViewNames));
    } else if (field == "filter") {
      s.filter = ORVANE_TRY(variant<Filter>(kFilterNames));
    } else if (field == "sort") {
      if (r_.next_is_identifier()) {
        const auto at = r_.position();
        // "InspiredBy" is accepted as a second name for the Suite order. It isn't in kSortNames,
        // so it can be read but is not written back.
        if (ORVANE_TRY(r_.identifier()) == "InspiredBy") {
          s.sort = SortKey::Suite;
          return true;
        }
        // Not the second name: the cursor returns to the identifier so that variant() can read it
        // again.
        r_.rewind(at);
      }
      s.sort = ORVANE_TRY(variant<SortKey>(kSortNames));
    } else if (field == "sort_descending") {
      s.sort_descending = ORVANE_TRY(boolean());
    } else if (field == "theme") {
      s.theme = ORVANE_TRY(variant<ThemeChoice>(kThemeNames));
    } else if (field == "language") {
      s.language = ORVANE_TRY(r_.text());
    } else if (field == "close_to_tray") {
      s.close_to_tray = ORVANE_TRY(boolean());
    } else if (field == "show_on_current_desktop") {
      s.show_on_current_desktop = ORVANE_TRY(boolean());
    } else if (field == "check_every") {
      s.check_every = ORVANE_TRY(variant<CheckEvery>(kCheckNames));
    } else if (field == "auto_update") {
      s.auto_update = ORVANE_TRY(boolean());
    } else if (field == "notify") {
      s.notify = ORVANE_TRY(boolean());
    } else if (field == "prereleases") {
      s.prereleases = ORVANE_TRY(boolean());
    } else if (field == "preferred_kinds") {
      // Emptied first so that the list replaces the default kinds instead of adding to them. Order
      // and repeats are kept as given.
      s.preferred_kinds.clear();
      ORVANE_TRY_VOID(list(depth, [&]() -> Status {
        s.preferred_kinds.push_back(ORVANE_TRY(variant<PackageKind>(kPackageKindNames)));
        return {};
      }));
    } else if (field == "dismissed_notices") {
      s.dismissed_notices = ORVANE_TRY(text_set(depth));
    } else if (field == "notified") {
      s.notified.clear();
      ORVANE_TRY_VOID(map(depth, [&](std::string key) -> Status {
        // A key given twice keeps its last value; unlike a repeated record field, it is no error.
        s.notified.insert_or_assign(std::move(key), ORVANE_TRY(r_.text()));
        return {};
      }));
    } else if (field == "last_check") {
      s.last_check = ORVANE_TRY(optional(depth, [&]() { return int64(); }));
    } else if (field == "hidden") {
      s.hidden = ORVANE_TRY(text_set(depth));
    } else if (field == "launches") {
      s.launches.clear();
      ORVANE_TRY_VOID(map(depth, [&](std::string key) -> Status {
        s.launches.insert_or_assign(std::move(key), ORVANE_TRY(uint32()));
        return {};
      }));
    } else {
      // Tells record() that the name is unknown and its value still has to be skipped.
      return false;
    }
    return true;
  }

  Status install_locations(InstallLocations& locations, int depth) {
    // Begins from an empty record, so a `root` or `per_app` the text leaves out ends up unset
    // here, whatever the caller's object held before.
    locations = InstallLocations{};
    return record("InstallLocations", depth, [&](std::string_view field, int inner) -> Result<bool> {
      if (field == "root") {
        locations.root = ORVANE_TRY(optional(inner, [&]() { return r_.text(); }));
      } else if (field == "per_app") {
        locations.per_app.clear();
        ORVANE_TRY_VOID(map(inner, [&](std::string key) -> Status {
          locations.per_app.insert_or_assign(std::move(key), ORVANE_TRY(r_.text()));
          return {};
        }));
      } else {
        return false;
      }
      return true;
    });
  }

  template <typename E, std::size_t N>
  Result<E> variant(const std::array<std::string_view, N>& names) {
    const auto at = r_.position();
    const auto name = ORVANE_TRY(r_.identifier());
    for (std::size_t i = 0; i < N; ++i) {
      // The position in the table becomes the enum value: "Updates" is at index 2 of kFilterNames,
      // so it gives the Filter of value 2. Case matters.
      if (names[i] == name) return static_cast<E>(i);
    }
    r_.rewind(at);
    return r_.fail(fmt::format("unknown variant {}", name));
  }

  Result<bool> boolean() {
    // Only the bare words true and false will do; a number or a quoted text falls through to the
    // failure.
    if (r_.next_is_identifier()) {
      const auto at = r_.position();
      const auto name = ORVANE_TRY(r_.identifier());
      if (name == "true") return true;
      if (name == "false") return false;
      r_.rewind(at);
    }
    return r_.fail("expected true or false");
  }

  Result<std::int64_t> int64() {
    const auto at = r_.position();
    const auto n = ORVANE_TRY(r_.integer());
    // The magnitude is read unsigned, and the negative side reaches one further:
    // 9223372036854775808 is allowed with a minus sign, 9223372036854775807 without.
    const std::uint64_t limit = n.negative ? (std::uint64_t{1} << 63) : (std::uint64_t{1} << 63) - 1;
    if (n.magnitude > limit) {
      r_.rewind(at);
      return r_.fail("number out of range for a 64-bit signed integer");
    }
    // The lowest value is handled apart because its magnitude, 2^63, doesn't fit a signed 64-bit
    // integer and so can't be converted first and negated afterwards.
    if (n.negative) return n.magnitude == limit ? INT64_MIN : -static_cast<std::int64_t>(n.magnitude);
    return static_cast<std::int64_t>(n.magnitude);
  }

  Result<std::uint32_t> uint32() {
    const auto at = r_.position();
    const auto n = ORVANE_TRY(r_.integer());
    // The bound is checked before the narrowing below: 4294967295 is accepted, while 4294967296
    // would otherwise wrap to 0.
    if (n.negative || n.magnitude > UINT32_MAX) {
      r_.rewind(at);
      return r_.fail("number out of range for a count");
    }
    return static_cast<std::uint32_t>(n.magnitude);
  }

  template <typename F>
  auto optional(int depth, F&& value) -> Result<std::optional<typename decltype(value())::value_type>> {
    using T = typename decltype(value())::value_type;
    // Remembered before the identifier is read, so any word other than None or Some fails with the
    // cursor back at its start.
    const auto at = r_.position();
    if (r_.next_is_identifier()) {
      const auto name = ORVANE_TRY(r_.identifier());
      if (name == "None") return std::optional<T>{};
      if (name == "Some") {
        ORVANE_TRY_VOID(r_.skip_blank());
        ORVANE_TRY_VOID(r_.enter(depth));
        ORVANE_TRY_VOID(r_.expect('('));
        ORVANE_TRY_VOID(r_.skip_blank());
        // `value` reads just the inner value; the parentheses and the blanks around it are handled
        // here. A bare value without Some is refused.
        T inner = ORVANE_TRY(value());
        ORVANE_TRY_VOID(r_.skip_blank());
        ORVANE_TRY_VOID(r_.expect(')'));
        return std::optional<T>(std::move(inner));
      }
    }
    r_.rewind(at);
    return r_.fail("expected Some(...) or None");
  }

  template <typename F>
  Status list(int depth, F&& item) {
    ORVANE_TRY_VOID(r_.enter(depth));
    if (!r_.next_is('[')) return r_.fail("expected '[' to open a list");
    r_.consume('[');
    while (true) {
      ORVANE_TRY_VOID(r_.skip_blank());
      // Reached at the start and again after each comma, so "[]" and a trailing comma are both
      // valid.
      if (r_.consume(']')) return {};
      // The callback must read one item and stop right after it, since a comma or the closing
      // bracket is expected next.
      ORVANE_TRY_VOID(item());
      ORVANE_TRY_VOID(r_.skip_blank());
      if (r_.consume(',')) continue;
      if (r_.consume(']')) return {};
      return r_.fail("expected ',' or ']' in a list");
    }
  }

  Result<std::set<std::string>> text_set(int depth) {
    std::set<std::string> items;
    ORVANE_TRY_VOID(list(depth, [&]() -> Status {
      // A repeated text is merged silently, and the order in the file is not kept: the set sorts
      // its items.
      items.insert(ORVANE_TRY(r_.text()));
      return {};
    }));
    return items;
  }

  // `entry` receives the key with the cursor on the value.
  template <typename F>
  Status map(int depth, F&& entry) {
    ORVANE_TRY_VOID(r_.enter(depth));
    if (!r_.next_is('{')) return r_.fail("expected '{' to open a map");
    r_.consume('{');
    while (true) {
      ORVANE_TRY_VOID(r_.skip_blank());
      if (r_.consume('}')) return {};
      // Map keys are read as texts, while record() reads its field names as bare identifiers.
      std::string key = ORVANE_TRY(r_.text());
      ORVANE_TRY_VOID(r_.skip_blank());
      ORVANE_TRY_VOID(r_.expect(':'));
      ORVANE_TRY_VOID(r_.skip_blank());
      ORVANE_TRY_VOID(entry(std::move(key)));
      ORVANE_TRY_VOID(r_.skip_blank());
      if (r_.consume(',')) continue;
      if (r_.consume('}')) return {};
      return r_.fail("expected ',' or '}' in a map");
    }
  }

  Reader r_;
};

}  // namespace


// Builds the record by hand in a fixed order and without blanks. Each name must match its branch
// in settings_field: one that doesn't is skipped there as unknown, and the setting silently
// returns to its default at the next start.
tl::expected<std::string, std::string> write_settings(const Settings& s) {
  Writer w;
  w.raw("(install_locations:(root:");
  if (s.install_locations.root) {
    w.raw("Some(");
    w.text(*s.install_locations.root);
    w.raw(")");
  } else {
    w.raw("None");
  }
  w.raw(",per_app:");
  w.map(s.install_locations.per_app, [&](const std::string& v) { w.text(v); });
  w.raw("),view:");
  w.raw(variant_name(kViewNames, s.view));
  w.raw(",filter:");
  w.raw(variant_name(kFilterNames, s.filter));
  w.raw(",sort:");
  w.raw(variant_name(kSortNames, s.sort));
  w.raw(",sort_descending:");
  w.boolean(s.sort_descending);
  w.raw(",theme:");
  w.raw(variant_name(kThemeNames, s.theme));
  w.raw(",language:");
  w.text(s.language);
  w.raw(",close_to_tray:");
  w.boolean(s.close_to_tray);
  w.raw(",show_on_current_desktop:");
  w.boolean(s.show_on_current_desktop);
  w.raw(",check_every:");
  w.raw(variant_name(kCheckNames, s.check_every));
  w.raw(",auto_update:");
  w.boolean(s.auto_update);
  w.raw(",notify:");
  w.boolean(s.notify);
  w.raw(",prereleases:");
  w.boolean(s.prereleases);
  w.raw(",preferred_kinds:[");
  for (std::size_t i = 0; i < s.preferred_kinds.size(); ++i) {
    if (i > 0) w.raw(",");
    // name_of must give the names in kPackageKindNames, because that is the table the reader looks
    // them up in.
    w.raw(name_of(s.preferred_kinds[i]));
  }
  w.raw("],dismissed_notices:");
  w.text_set(s.dismissed_notices);
  w.raw(",notified:");
  w.map(s.notified, [&](const std::string& v) { w.text(v); });
  w.raw(",last_check:");
  if (s.last_check) {
    w.raw(fmt::format("Some({})", *s.last_check));
  } else {
    w.raw("None");
  }
  w.raw(",hidden:");
  w.text_set(s.hidden);
  w.raw(",launches:");
  w.map(s.launches, [&](std::uint32_t v) { w.raw(fmt::format("{}", v)); });
  w.raw(")");
  // The one place where a failed text() comes to light; the partly built text is dropped, so
  // callers get a complete record or an error.
  if (!w.ok()) return tl::unexpected(std::string("a text in the settings is not valid UTF-8"));
  return w.take();
}

tl::expected<Settings, std::string> read_settings(std::string_view text) {
  if (!is_valid_utf8(text)) return tl::unexpected(std::string("the settings text is not valid UTF-8"));
  return SettingsReader(text).read();
}

Settings settings_as_loaded(Settings stored) {
  // These three go back to All; other filters pass through unchanged.
  if (stored.filter == Filter::Installed || stored.filter == Filter::Updates || stored.filter == Filter::NotInstalled) {
    stored.filter = Filter::All;
  }
  return stored;
}

std::optional<Settings> stored_settings(const SettingsStore& store) {
  const auto text = store.get(kSettingsKey);
  if (!text) return std::nullopt;
  auto settings = read_settings(*text);
  if (!settings) {
    log::debug(kSettingsLogTarget, "ignoring the stored settings: {}", settings.error());
    return std::nullopt;
  }
  return settings_as_loaded(std::move(*settings));
}

std::optional<std::string> SettingsStore::get(std::string_view key) const {
  // A linear search that returns a copy, so the result stays valid when the store changes later.
  for (const auto& [k, v] : entries_) {
    if (k == key) return v;
  }
  return std::nullopt;
}

void SettingsStore::set(std::string_view key, std::string value) {
  for (auto& [k, v] : entries_) {
    if (k == key) {
      // Replaces the value in place, so an updated key keeps its position in the file; a new key
      // goes to the end.
      v = std::move(value);
      return;
    }
  }
  entries_.emplace_back(std::string(key), std::move(value));
}

tl::expected<SettingsStore, std::string> read_store(std::string_view text) {
  if (!is_valid_utf8(text)) return tl::unexpected(std::string("the store file is not valid UTF-8"));
  Reader r(text);
  SettingsStore store;
  ORVANE_TRY_VOID(r.skip_blank());
  if (!r.consume('{')) return r.fail("expected '{' to open the store map");
  while (true) {
    ORVANE_TRY_VOID(r.skip_blank());
    // The trailing comma must be accepted here because render_store writes one after the last
    // entry.
    if (r.consume('}')) break;
    std::string key = ORVANE_TRY(r.text());
    ORVANE_TRY_VOID(r.skip_blank());
    ORVANE_TRY_VOID(r.expect(':'));
    ORVANE_TRY_VOID(r.skip_blank());
    std::string value = ORVANE_TRY(r.text());
    // Going through set() keeps the keys unique: if the file holds a key twice, the last value
    // wins but stays at the first one's position.
    store.set(key, std::move(value));
    ORVANE_TRY_VOID(r.skip_blank());
    if (r.consume(',')) continue;
    if (r.consume('}')) break;
    return r.fail("expected ',' or '}' in the store map");
  }
  ORVANE_TRY_VOID(r.skip_blank());
  if (!r.at_end()) return r.fail("unexpected text after the store map");
  return store;
}

tl::expected<std::string, std::string> render_store(const SettingsStore& store) {
  if (store.empty()) return std::string("{}");
  std::string out = "{\r\n";
  for (const auto& [key, value] : store.entries()) {
    out += "    ";
    if (!notation::append_quoted(out, key)) return tl::unexpected(std::string("a store key is not valid UTF-8"));
    out += ": ";
    // The value is quoted as plain text even when it is itself a record, so the settings text is
    // escaped inside the store. read_store undoes just that layer; read_settings decodes what is
    // inside.
    if (!notation::append_quoted(out, value)) {
      return tl::unexpected(fmt::format("the value of the store key {} is not valid UTF-8", key));
    }
    out += ",\r\n";
  }
  out += "}";
  return out;
}

void store_settings(SettingsStore& store, const Settings& settings) {
  auto text = write_settings(settings);
  if (!text) {
    log::error(kSettingsLogTarget, "couldn't encode the settings: {}", text.error());
    // The store keeps whatever settings text it had before.
    return;
  }
  store.set(kSettingsKey, std::move(*text));
}

std::string save_settings_error_text(const SaveSettingsError& error) {
  // A read error is looked at first, then a write error; the encoding text is what remains when
  // neither is set.
  if (error.read) return fmt::format("couldn't read {} ({})", error.path, platform::os_error_text(*error.read));
  return error.write ? storage::write_file_error_text(*error.write) : error.encoding;
}

tl::expected<void, SaveSettingsError> save_settings_file(const platform::Machine& machine, std::string_view path,
                                                         const Settings& settings) {
  return save_store_file(machine, path, [&](SettingsStore& store) { store_settings(store, settings); });
}

// Folds every failure into none without logging, as the caller only needs to know whether there is
// a store. save_store_file tells the cases apart because it is about to replace the file.
std::optional<SettingsStore> load_store_file(const platform::Machine& machine, std::string_view path) {
  auto read = platform::read_owned_file(machine, path, kMaxStoreBytes);
  if (!read || !is_valid_utf8(*read)) return std::nullopt;
  auto parsed = read_store(*read);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

tl::expected<void, SaveSettingsError> save_store_file(const platform::Machine& machine, std::string_view path,
                                                      const std::function<void(SettingsStore&)>& fill) {
  // A missing file or one that isn't text starts a new store, quietly; one that reads but
  // isn't a store loses its other keys, with a warning. A link, anything but a plain file and
  // a file over the limit are broken stores too: what they lead to is never read. A file that
  // is there but can't be read (held by another program without sharing, say) stays: a new
  // store would lose its keys.
  SettingsStore store;
  // Read afresh at each save instead of reusing a store loaded earlier, so keys written to the
  // file in the meantime are kept.
  auto read = platform::read_owned_file(machine, path, kMaxStoreBytes);
  if (read && is_valid_utf8(*read)) {
    if (auto parsed = read_store(*read)) {
      store = std::move(*parsed);
    } else {
      log::warn(kSettingsLogTarget, "{}: {}", path, parsed.error());
    }
  } else if (!read) {
    const auto code = read.error().code;
    // The size in the message has to follow kMaxStoreBytes: 64 * 1024 * 1024 is 67108864.
    const char* why = code == platform::win32::stopped_on_symlink ? "the store file is a symbolic link"
                      : code == platform::win32::bad_file_type    ? "the store file is not a plain file"
                      : code == platform::win32::file_too_large   ? "the store file is larger than 64 MiB"
                                                                  : nullptr;
    if (why) {
      log::warn(kSettingsLogTarget, "{}: {}", path, why);
    } else if (code != platform::win32::file_not_found && code != platform::win32::path_not_found) {
      // Returns before `fill` and the write, so the file stays untouched. The two "not found"
      // codes go on with an empty store and no log line.
      return tl::make_unexpected(SaveSettingsError{{}, std::nullopt, read.error(), std::string(path)});
    }
  }
  fill(store);
  auto text = render_store(store);
  // The whole text is made before the file is touched, so an encoding failure leaves the old file
  // in place.
  if (!text) return tl::make_unexpected(SaveSettingsError{std::move(text.error()), std::nullopt});
  if (auto written = storage::write_file_atomic(machine, path, *text); !written) {
    return tl::make_unexpected(SaveSettingsError{{}, std::move(written.error())});
  }
  return {};
}

}  // namespace orvane::launcher

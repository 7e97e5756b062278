#pragma once
// The user's settings: the record, its default, its compact text form, and the "app.ron"
// key-value store file in which it survives between runs (key "settings"). Log target
// "orvane::settings_file".

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "native/core/expected.h"

#include "native/core/vocabulary.h"
#include "native/storage/atomic_write.h"
#include "native/storage/settings.h"
#include "platform/machine.h"

namespace orvane::launcher {

inline constexpr std::string_view kSettingsLogTarget = "orvane::settings_file";
inline constexpr std::string_view kSettingsKey = "settings";
inline constexpr std::string_view kSettingsAppId = "app.orvane.manager";

// The record lives where the user interface can reach it.
using storage::CheckEvery;
using storage::check_period_secs;
using storage::default_settings;
using storage::Filter;
using storage::InstallLocations;
using storage::Settings;
using storage::SortKey;
using storage::ThemeChoice;
using storage::ViewMode;

// The compact one-line settings text. Fails only when a text in the record is not UTF-8.
tl::expected<std::string, std::string> write_settings(const Settings& settings);

// Decodes a settings text; any error rejects the whole text.
tl::expected<Settings, std::string> read_settings(std::string_view text);

// What the window applies from a decoded record: list filters that depend on live state
// (Installed, Updates, NotInstalled) start again from All.
Settings settings_as_loaded(Settings stored);

class SettingsStore;

// The settings to apply from a loaded store at the first window creation: none when the
// store has no "settings" key or its text can't be decoded (logged at debug level), else the
// decoded record as settings_as_loaded gives it.
std::optional<Settings> stored_settings(const SettingsStore& store);

// The store file: text keys to text values, kept in the order they were read or added.
class SettingsStore {
 public:
  std::optional<std::string> get(std::string_view key) const;
  void set(std::string_view key, std::string value);
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

tl::expected<SettingsStore, std::string> read_store(std::string_view text);
// The pretty map layout: CRLF line ends, four-space indent, a comma after every entry and
// no line break after the closing brace.
tl::expected<std::string, std::string> render_store(const SettingsStore& store);

// Puts the settings text under "settings"; an encoding failure is logged and changes nothing.
void store_settings(SettingsStore& store, const Settings& settings);

// Why the store file was not saved: its text could not be made (`encoding`), the write failed
// (`write`, with the platform error that caused it), or the file that is there could not be
// read (`read`, for `path`: another program holds it, say), so it was left as it is.
struct SaveSettingsError {
  std::string encoding;
  std::optional<storage::WriteFileError> write;
  std::optional<platform::Error> read;
  std::string path;
};
std::string save_settings_error_text(const SaveSettingsError& error);

// Rewrites the store file at `path` after `fill` changed it, keeping the keys it leaves
// alone; a missing file or one that is no text starts a new store, a broken one (no store, a
// link, no plain file, too large) too after a warning. A file there that cannot be read is
// never replaced: its keys would be lost.
tl::expected<void, SaveSettingsError> save_store_file(const platform::Machine& machine, std::string_view path,
                                                      const std::function<void(SettingsStore&)>& fill);

// The store as the window shell finds it at a window's creation: none when the file is
// missing or is no store.
std::optional<SettingsStore> load_store_file(const platform::Machine& machine, std::string_view path);

// Rewrites the store file at `path` with the current settings, keeping its other keys.
tl::expected<void, SaveSettingsError> save_settings_file(const platform::Machine& machine, std::string_view path,
                                                         const Settings& settings);

}  // namespace orvane::launcher

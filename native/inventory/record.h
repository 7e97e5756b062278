#pragma once
// One installation the manager owns, `RecordInput`: which app, for which platform and
// scope, from exactly which release asset, installed how, which user data belongs to it and
// which integrations it made. Nine required members in a fixed order. Read from JSON text
// (journal payloads, markers, receipts), from buffered content (inside tagged journal
// records) and, as the snapshot's "records" list, from the value tree.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native/inventory/artifact.h"
#include "native/inventory/data_path.h"
#include "native/inventory/installation.h"
#include "native/inventory/integration.h"
#include "native/inventory/platform_record.h"
#include "native/inventory/scope.h"
#include "native/json/content.h"
#include "native/json/error.h"
#include "native/json/reader.h"
#include "native/json/record.h"
#include "native/json/value.h"

namespace orvane::inventory {

struct RecordInput {
  std::string record_id;
  std::string generation;
  std::string app_id;
  PlatformInput platform;
  ScopeInput scope;
  ArtifactIdentityInput artifact;
  InstallationInput installation;
  std::vector<DataPathInput> preserved_data;
  std::vector<IntegrationInput> integrations;

  friend bool operator==(const RecordInput&, const RecordInput&) = default;
};

inline constexpr std::array<std::string_view, 9> kRecordInputFields{
    "record_id", "generation", "app_id", "platform", "scope", "artifact", "installation", "preserved_data",
    "integrations"};

template <json::Source Src>
json::Result<RecordInput> read_record_input(Src& src);
// Null (no record) or a record, as the header's "prior" holds it.
json::Result<std::optional<RecordInput>> read_optional_record(json::Reader& reader);
// A list of records in array order (the snapshot's "records" node).
template <json::Source Src>
json::Result<std::vector<RecordInput>> read_record_inputs(Src& records);

// Member index 0 to 8, or the undeclared-member error listing the nine names.
json::Result<std::size_t> record_input_field_from_str(std::string_view name);

// An independent deep copy: every text and list duplicated, nothing shared.
RecordInput clone_record_input(const RecordInput& record);

// Whether every text of the record is valid UTF-8. Records read by the readers always are;
// a record built from outside text (native file names) must pass this before it is written,
// since the writers would otherwise have to replace what JSON cannot hold.
bool record_text_is_utf8(const RecordInput& record);

}  // namespace orvane::inventory

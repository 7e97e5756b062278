/*
 * Builds the owned-inventory errors, translates faults from the platform, the JSON reader and the
 * bounded reader into them, and renders them as sentences for the user. Each factory starts from a
 * default InventoryError and sets the kind plus only the payload that kind uses, so the other
 * members keep their defaults and do not disturb equality. The renderer picks the payload member
 * by kind, so a factory and its switch case must agree on where the data sits. inventory_failure
 * comes last in the path and wraps the finished sentence in the general Error.
 */
#include "native/inventory/inventory_error.h"

#include <array>

#include <fmt/format.h>

namespace orvane::inventory {

// The numeric code travels beside the text for code that wants to compare it; the rendered
// sentence prints the text only.
InventoryError InventoryError::read_failed(std::string message, std::uint32_t io_kind) {
  InventoryError e;
  e.kind = Kind::ReadFailed;
  e.text = std::move(message);
  e.io_kind = io_kind;
  return e;
}

InventoryError InventoryError::invalid_json(std::string fault) {
  InventoryError e;
  e.kind = Kind::InvalidJson;
  e.text = std::move(fault);
  return e;
}

InventoryError InventoryError::duplicate_field(std::string name) {
  InventoryError e;
  e.kind = Kind::DuplicateField;
  e.text = std::move(name);
  return e;
}

InventoryError InventoryError::unsupported_schema(std::uint64_t version) {
  InventoryError e;
  e.kind = Kind::UnsupportedSchema;
  e.schema_version = version;
  return e;
}

// Stores a view, not a copy, so the argument must outlive the error. The constants in the header's
// reasons namespace do; a view of a temporary string would dangle.
InventoryError InventoryError::invalid_record(std::string_view reason) {
  InventoryError e;
  e.kind = Kind::InvalidRecord;
  e.reason = reason;
  return e;
}

InventoryError InventoryError::invalid_path(std::string_view reason) {
  InventoryError e;
  e.kind = Kind::InvalidPath;
  e.reason = reason;
  return e;
}

// The label shares the reason member with the two invalid kinds, so kind must be checked before
// reason is interpreted. The same lifetime rule applies to it.
InventoryError InventoryError::limit_exceeded(std::string_view label) {
  InventoryError e;
  e.kind = Kind::LimitExceeded;
  e.reason = label;
  return e;
}

InventoryError InventoryError::unsupported_entry_type() {
  InventoryError e;
  e.kind = Kind::UnsupportedEntryType;
  return e;
}

InventoryError InventoryError::not_regular_file() {
  InventoryError e;
  e.kind = Kind::NotRegularFile;
  return e;
}

InventoryError InventoryError::changed_while_reading() {
  InventoryError e;
  e.kind = Kind::ChangedWhileReading;
  return e;
}

// Appends without clearing the sink, so text already there stays in front. There is no default
// case: a new kind needs its own case here, or it appends nothing.
void fmt_inventory_error(const InventoryError& e, std::string& sink) {
  using K = InventoryError::Kind;
  switch (e.kind) {
    case K::ReadFailed:
      sink += fmt::format("Cannot read owned inventory: {}. Keep the existing installation and retry.", e.text);
      return;
    case K::InvalidJson:
      sink += fmt::format("Owned inventory is invalid JSON: {}. Preserve it for recovery; do not treat it as empty.",
                          e.text);
      return;
    case K::DuplicateField:
      sink += fmt::format("Owned inventory repeats JSON field {}. Preserve it for recovery.", json::debug_quote(e.text));
      return;
    case K::UnsupportedSchema:
      sink += fmt::format("Owned inventory schema {} is unsupported. Use a compatible manager; do not replace it.",
                          e.schema_version);
      return;
    // Both kinds render alike, but they stay distinct values and compare unequal even with the
    // same reason.
    case K::InvalidRecord:
    case K::InvalidPath:
      sink += fmt::format("Owned inventory is invalid: {}. Preserve it for recovery.", e.reason);
      return;
    case K::LimitExceeded:
      // The label is set into the middle of the sentence: "path bytes" gives "exceeds the
      // supported path bytes limit".
      sink += fmt::format("Owned inventory exceeds the supported {} limit. Use a compatible manager; do not truncate it.",
                          e.reason);
      return;
    case K::UnsupportedEntryType:
      sink += "This inventory entry/link type is unsupported for its package. Preserve the installation.";
      return;
    case K::NotRegularFile:
      sink += "Owned inventory must be a regular non-link file. Check its location before retrying.";
      return;
    case K::ChangedWhileReading:
      sink += "Owned inventory changed while being read. Retry under coordinator exclusion.";
      return;
  }
}

std::string inventory_error_text(InventoryError error) {
  std::string out;
  fmt_inventory_error(error, out);
  return out;
}

Error inventory_failure(InventoryError error) {
  if (error.kind != InventoryError::Kind::ReadFailed) return Error(inventory_error_text(std::move(error)));
  // The cause must be built before the next line, which moves the whole error, text included, into
  // the renderer.
  Error cause(error.text);
  return Error(inventory_error_text(std::move(error))).caused_by(std::move(cause));
}

InventoryError inventory_io_error(const platform::Error& error) {
  return InventoryError::read_failed(platform::os_error_text(error), error.code);
}

InventoryError inventory_json_error(const json::Error& error) { return InventoryError::invalid_json(error.text()); }

InventoryError malformed_escape_error() { return InventoryError::invalid_json(std::string(json::kMalformedEscape)); }

InventoryError inventory_error_from(const json::BoundedFault& fault) {
  using K = json::BoundedFault::Kind;
  switch (fault.kind) {
    case K::Syntax: return inventory_json_error(fault.syntax);
    case K::StringFault: return InventoryError::invalid_json(fault.text);
    case K::DuplicateField: return InventoryError::duplicate_field(fault.text);
    // limit_exceeded keeps only a view, so the match is made by content and the matching constant
    // is passed on.
    case K::LimitExceeded: {
      // Labels are program constants: hand on the constant, not the fault's copy.
      static constexpr std::array<std::string_view, 5> kLabels{labels::kJsonStringBytes, labels::kJsonObjectFields,
                                                               labels::kJsonArrayValues, labels::kJsonNodes,
                                                               labels::kJsonDepth};
      for (auto label : kLabels) {
        if (label == fault.text) return InventoryError::limit_exceeded(label);
      }
      // A label not in the table is still reported, as InvalidJson carrying its text. A new limit
      // in the bounded reader therefore needs an entry in kLabels to arrive as LimitExceeded.
      return InventoryError::invalid_json(fault.text);
    }
  }
  // Reached only if the kind matches no case above.
  return InventoryError::invalid_json(fault.text);
}

}  // namespace orvane::inventory

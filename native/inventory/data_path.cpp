/*
 * Reads the list of preserved data locations, building each element as a two-member record whose
 * purpose is matched against a table of names. An error in a member's value ends that record's
 * read and is passed up instead of a partial element.
 */
#include "native/inventory/data_path.h"

#include "native/core/try.h"
#include "native/json/record.h"

namespace orvane::inventory {
namespace {

// The order matters: index 0 is read as the path, and the other index as the purpose.
constexpr std::array<std::string_view, 2> kDataPathFields{"path", "purpose"};
constexpr json::RecordShape kDataPathShape{"struct DataPathInput", kDataPathFields};

template <class Src>
json::Result<DataPathInput> read_data_path_in(Src& src) {
  DataPathInput out;
  ORVANE_TRY_VOID(json::read_record(src, kDataPathShape, [&](auto& v, std::size_t index) -> json::Result<void> {
    if (index == 0) {
      out.path = ORVANE_TRY(json::read_string(v));
    } else {
      out.purpose = ORVANE_TRY(read_data_purpose(v));
    }
    return {};
  }));
  return out;
}

}  // namespace

template <json::Source Src>
json::Result<DataPurpose> read_data_purpose(Src& src) {
  const std::size_t i = ORVANE_TRY(json::read_unit_enum(src, kDataPurposeNames));
  // Names and enumerators share one order, so "Cache" at index 2 becomes DataPurpose::Cache.
  return static_cast<DataPurpose>(i);
}

template <json::Source Src>
json::Result<std::vector<DataPathInput>> read_preserved_data(Src& src) {
  return json::read_vector<DataPathInput>(src, [](Src& e) { return read_data_path_in(e); });
}

// The value indexes the table without a range check, so it must be a declared enumerator.
std::string_view name_of(DataPurpose purpose) { return kDataPurposeNames[static_cast<std::size_t>(purpose)]; }

ORVANE_JSON_READER(json::Result<DataPurpose>, read_data_purpose)
ORVANE_JSON_READER(json::Result<std::vector<DataPathInput>>, read_preserved_data)

}  // namespace orvane::inventory

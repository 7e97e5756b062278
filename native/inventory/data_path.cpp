#include "native/inventory/data_path.h"

#include "native/core/try.h"
#include "native/json/record.h"

namespace orvane::inventory {
namespace {

constexpr std::array<std::string_view, 2> kDataPathFields{"path", "purpose"};
constexpr json::RecordShape kDataPathShape{"struct DataPathInput", kDataPathFields};

template <class Src>
json::Result<DataPurpose> read_data_purpose_in(Src& src) {
  const std::size_t i = ORVANE_TRY(json::read_unit_enum(src, kDataPurposeNames));
  return static_cast<DataPurpose>(i);
}

template <class Src>
json::Result<DataPathInput> read_data_path_in(Src& src) {
  DataPathInput out;
  ORVANE_TRY_VOID(json::read_record(src, kDataPathShape, [&](auto& v, std::size_t index) -> json::Result<void> {
    if (index == 0) {
      out.path = ORVANE_TRY(json::read_string(v));
    } else {
      out.purpose = ORVANE_TRY(read_data_purpose_in(v));
    }
    return {};
  }));
  return out;
}

template <class Src>
json::Result<std::vector<DataPathInput>> read_preserved_data_in(Src& src) {
  return json::read_vector<DataPathInput>(src, [](Src& e) { return read_data_path_in(e); });
}

}  // namespace

std::string_view name_of(DataPurpose purpose) { return kDataPurposeNames[static_cast<std::size_t>(purpose)]; }

json::Result<std::vector<DataPathInput>> read_preserved_data(json::Reader& reader) {
  return read_preserved_data_in(reader);
}
json::Result<std::vector<DataPathInput>> read_preserved_data_content(json::Content& content) {
  return read_preserved_data_in(content);
}
json::Result<std::vector<DataPathInput>> read_preserved_data_value(json::Value& node) {
  return read_preserved_data_in(node);
}

json::Result<DataPurpose> read_data_purpose(json::Reader& reader) { return read_data_purpose_in(reader); }
json::Result<DataPurpose> deserialize_data_purpose(json::Content& content) { return read_data_purpose_in(content); }
json::Result<DataPurpose> read_data_purpose_value(json::Value& node) { return read_data_purpose_in(node); }

}  // namespace orvane::inventory

#pragma once
// One location of an app's user data that the manager must preserve, `DataPathInput`: its
// path and what it holds (`DataPurpose`). Read only as the record's "preserved_data" list,
// in each of the three contexts; the paths are carried, never interpreted.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "native/json/content.h"
#include "native/json/error.h"
#include "native/json/reader.h"
#include "native/json/record.h"
#include "native/json/value.h"

namespace orvane::inventory {

enum class DataPurpose : std::uint8_t { Settings, Documents, Cache, Models, Other };
inline constexpr std::array<std::string_view, 5> kDataPurposeNames{"Settings", "Documents", "Cache", "Models",
                                                                   "Other"};
std::string_view name_of(DataPurpose purpose);

struct DataPathInput {
  std::string path;
  DataPurpose purpose = DataPurpose::Other;

  friend bool operator==(const DataPathInput&, const DataPathInput&) = default;
};

template <json::Source Src>
json::Result<std::vector<DataPathInput>> read_preserved_data(Src& src);

template <json::Source Src>
json::Result<DataPurpose> read_data_purpose(Src& src);

}  // namespace orvane::inventory

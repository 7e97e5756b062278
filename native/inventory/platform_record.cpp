/*
 * Reads a platform record from any of the supported JSON sources, recognises its two enum names in
 * plain strings, and writes the record back as an object. The reader templates are defined here
 * rather than in the header, so other source files depend on the instantiations requested at the
 * end.
 */
#include "native/inventory/platform_record.h"

#include <array>

#include "native/core/try.h"
#include "native/json/record.h"
#include "native/json/writer.h"

namespace orvane::inventory {
namespace {

constexpr std::array<std::string_view, 2> kPlatformFields{"os", "arch"};
constexpr json::RecordShape kPlatformShape{"struct PlatformInput", kPlatformFields};

// One reader per context, from one definition.
}  // namespace

// The cast is right only while kOsNames lists its names in the order of the Os enumerators.
template <json::Source Src>
json::Result<Os> read_os(Src& src) {
  const std::size_t i = ORVANE_TRY(json::read_unit_enum(src, kOsNames));
  return static_cast<Os>(i);
}

template <json::Source Src>
json::Result<Arch> read_arch(Src& src) {
  const std::size_t i = ORVANE_TRY(json::read_unit_enum(src, kArchNames));
  return static_cast<Arch>(i);
}

template <json::Source Src>
json::Result<PlatformInput> read_platform(Src& src) {
  PlatformInput out;
  // The index refers to kPlatformFields, so 0 is os and the only other value, 1, is arch.
  ORVANE_TRY_VOID(json::read_record(src, kPlatformShape, [&](auto& v, std::size_t index) -> json::Result<void> {
    if (index == 0) {
      out.os = ORVANE_TRY(read_os(v));
    } else {
      out.arch = ORVANE_TRY(read_arch(v));
    }
    return {};
  }));
  return out;
}

json::Result<Os> os_from_str(std::string_view name) {
  const std::size_t i = ORVANE_TRY(json::variant_from_str(name, kOsNames));
  return static_cast<Os>(i);
}

json::Result<Arch> arch_from_str(std::string_view name) {
  const std::size_t i = ORVANE_TRY(json::variant_from_str(name, kArchNames));
  return static_cast<Arch>(i);
}

void write_platform(std::string& out, const PlatformInput& platform) {
  json::ObjectWriter object(out);
  json::write_str_field(object, "os", name_of(platform.os));
  json::write_str_field(object, "arch", name_of(platform.arch));
  // Must follow the last field, since it ends the object.
  object.finish();
}

ORVANE_JSON_READER(json::Result<Os>, read_os)
ORVANE_JSON_READER(json::Result<Arch>, read_arch)
ORVANE_JSON_READER(json::Result<PlatformInput>, read_platform)

}  // namespace orvane::inventory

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
template <class Src>
json::Result<Os> read_os_in(Src& src) {
  const std::size_t i = ORVANE_TRY(json::read_unit_enum(src, kOsNames));
  return static_cast<Os>(i);
}

template <class Src>
json::Result<Arch> read_arch_in(Src& src) {
  const std::size_t i = ORVANE_TRY(json::read_unit_enum(src, kArchNames));
  return static_cast<Arch>(i);
}

template <class Src>
json::Result<PlatformInput> read_platform_in(Src& src) {
  PlatformInput out;
  ORVANE_TRY_VOID(json::read_record(src, kPlatformShape, [&](auto& v, std::size_t index) -> json::Result<void> {
    if (index == 0) {
      out.os = ORVANE_TRY(read_os_in(v));
    } else {
      out.arch = ORVANE_TRY(read_arch_in(v));
    }
    return {};
  }));
  return out;
}

}  // namespace

json::Result<PlatformInput> read_platform(json::Reader& reader) { return read_platform_in(reader); }
json::Result<PlatformInput> read_platform_content(json::Content& content) { return read_platform_in(content); }
json::Result<PlatformInput> read_platform_value(json::Value& node) { return read_platform_in(node); }

json::Result<Os> read_os(json::Reader& reader) { return read_os_in(reader); }
json::Result<Os> read_os_content(json::Content& content) { return read_os_in(content); }
json::Result<Os> read_os_value(json::Value& node) { return read_os_in(node); }
json::Result<Arch> read_arch(json::Reader& reader) { return read_arch_in(reader); }
json::Result<Arch> read_arch_content(json::Content& content) { return read_arch_in(content); }
json::Result<Arch> read_arch_value(json::Value& node) { return read_arch_in(node); }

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
  object.finish();
}

}  // namespace orvane::inventory

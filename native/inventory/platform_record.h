#pragma once
// The platform of an owned installation, `PlatformInput` (an `Os` and an `Arch`), with its
// readers in the three reading contexts (JSON text, buffered content, value tree), the
// readers of `Os` and `Arch` as unit enums, their name recognisers, and the inline form in
// which the record writers write it: {"os":"Windows","arch":"X64"}.

#include <string>

#include "native/core/vocabulary.h"
#include "native/json/content.h"
#include "native/json/error.h"
#include "native/json/reader.h"
#include "native/json/record.h"
#include "native/json/value.h"

namespace orvane::inventory {

struct PlatformInput {
  Os os = Os::Windows;
  Arch arch = Arch::X64;

  friend bool operator==(const PlatformInput&, const PlatformInput&) = default;
};

template <json::Source Src>
json::Result<PlatformInput> read_platform(Src& src);

template <json::Source Src>
json::Result<Os> read_os(Src& src);
template <json::Source Src>
json::Result<Arch> read_arch(Src& src);

// Exact names; any other fails with the unknown-variant error listing the four names.
json::Result<Os> os_from_str(std::string_view name);
json::Result<Arch> arch_from_str(std::string_view name);

// Appends the platform's compact object, "os" first.
void write_platform(std::string& out, const PlatformInput& platform);

}  // namespace orvane::inventory

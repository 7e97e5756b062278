/*
 * Reads scopes and principals from JSON and maps their kinds to names. The tagged readers report a
 * variant as an index into a name table, and that index picks the value to build. A User scope
 * gets its principal from buffered members through the same read_principal that serves a principal
 * standing alone. A failure at either level is passed up in place of a value.
 */
#include "native/inventory/scope.h"

#include "native/core/try.h"
#include "native/json/record.h"

namespace orvane::inventory {
namespace {

constexpr json::TaggedShape kScopeShape{"internally tagged enum ScopeInput", "kind", kScopeVariantNames};
constexpr json::RecordShape kMachineShape{"struct variant ScopeInput::Machine", {}};
constexpr std::array<std::string_view, 1> kUserFields{"principal"};
constexpr json::RecordShape kUserShape{"struct variant ScopeInput::User", kUserFields};
constexpr json::AdjacentShape kPrincipalShape{"adjacently tagged enum PrincipalInput", kPrincipalVariantNames};

json::Result<ScopeInput> read_scope_variant(std::size_t index, json::Content& rest) {
  // Index 0 is Machine because kScopeVariantNames lists it first. The enum and the std::variant
  // follow the same order, and all three must change together.
  if (index == 0) {
    ORVANE_TRY_VOID(json::read_record(rest, kMachineShape, [](json::Content&, std::size_t) -> json::Result<void> {
      return {};
    }));
    return ScopeInput::machine();
  }
  return read_scope_user_content(rest);
}

}  // namespace

template <json::Source Src>
json::Result<ScopeInput> read_scope(Src& src) {
  ScopeInput out;
  ORVANE_TRY_VOID(json::read_tagged(src, kScopeShape, [&](std::size_t index, json::Content& rest) -> json::Result<void> {
    out = ORVANE_TRY(read_scope_variant(index, rest));
    return {};
  }));
  return out;
}

template <json::Source Src>
json::Result<PrincipalInput> read_principal(Src& src) {
  PrincipalInput out;
  ORVANE_TRY_VOID(json::read_adjacent_any(src, kPrincipalShape, [&](std::size_t index, auto& v) -> json::Result<void> {
    // Index 0 is WindowsSid, whose value is read as a string; the other index reads an unsigned
    // 64-bit number.
    if (index == 0) {
      out = PrincipalInput::windows_sid(ORVANE_TRY(json::read_string(v)));
    } else {
      out = PrincipalInput::unix_uid(ORVANE_TRY(json::read_u64(v)));
    }
    return {};
  }));
  return out;
}

// The enum value is the array index, so User, which is 1, gives "User".
std::string_view name_of(ScopeInput::Kind kind) { return kScopeVariantNames[static_cast<std::size_t>(kind)]; }
std::string_view name_of(PrincipalInput::Kind kind) { return kPrincipalVariantNames[static_cast<std::size_t>(kind)]; }

json::Result<ScopeInput> read_scope_user_content(json::Content& members) {
  PrincipalInput principal;
  ORVANE_TRY_VOID(json::read_record(members, kUserShape, [&](json::Content& v, std::size_t) -> json::Result<void> {
    principal = ORVANE_TRY(read_principal(v));
    return {};
  }));
  return ScopeInput::user(std::move(principal));
}

ORVANE_JSON_READER(json::Result<ScopeInput>, read_scope)
ORVANE_JSON_READER(json::Result<PrincipalInput>, read_principal)

}  // namespace orvane::inventory

#pragma once
// For whom something was installed or registered: `ScopeInput` (the whole machine, or one
// account named by a `PrincipalInput`), and the principal itself, which also stands alone as
// the "actor" of the transaction core's records. Their one JSON form:
//   {"kind":"Machine"}
//   {"kind":"User","principal":{"kind":"UnixUid","value":1000}}
//   {"kind":"WindowsSid","value":"S-1-5-21-..."}
// The scope is internally tagged (its "kind" may stand anywhere when read, and the User
// members are always read from buffered content); the principal is adjacently tagged.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "native/json/content.h"
#include "native/json/error.h"
#include "native/json/reader.h"
#include "native/json/record.h"
#include "native/json/value.h"

namespace orvane::inventory {

struct PrincipalInput {
  enum class Kind : std::uint8_t { WindowsSid, UnixUid };
  // The SID's text exactly as read; the store, not the reader, judges its form.
  struct WindowsSid {
    std::string sid;
    friend bool operator==(const WindowsSid&, const WindowsSid&) = default;
  };
  // The whole 64-bit range is accepted.
  struct UnixUid {
    std::uint64_t uid = 0;
    friend bool operator==(const UnixUid&, const UnixUid&) = default;
  };

  std::variant<WindowsSid, UnixUid> variant;

  static PrincipalInput windows_sid(std::string sid) { return {WindowsSid{std::move(sid)}}; }
  static PrincipalInput unix_uid(std::uint64_t uid) { return {UnixUid{uid}}; }
  Kind kind() const { return static_cast<Kind>(variant.index()); }
  const WindowsSid* as_windows_sid() const { return std::get_if<WindowsSid>(&variant); }
  const UnixUid* as_unix_uid() const { return std::get_if<UnixUid>(&variant); }

  friend bool operator==(const PrincipalInput&, const PrincipalInput&) = default;
};

struct ScopeInput {
  enum class Kind : std::uint8_t { Machine, User };
  struct Machine {
    friend bool operator==(const Machine&, const Machine&) = default;
  };
  struct User {
    PrincipalInput principal;
    friend bool operator==(const User&, const User&) = default;
  };

  std::variant<Machine, User> variant;

  static ScopeInput machine() { return {Machine{}}; }
  static ScopeInput user(PrincipalInput principal) { return {User{std::move(principal)}}; }
  Kind kind() const { return static_cast<Kind>(variant.index()); }
  bool is_machine() const { return variant.index() == 0; }
  const User* as_user() const { return std::get_if<User>(&variant); }

  friend bool operator==(const ScopeInput&, const ScopeInput&) = default;
};

inline constexpr std::array<std::string_view, 2> kScopeVariantNames{"Machine", "User"};
inline constexpr std::array<std::string_view, 2> kPrincipalVariantNames{"WindowsSid", "UnixUid"};

std::string_view name_of(ScopeInput::Kind kind);
std::string_view name_of(PrincipalInput::Kind kind);

template <json::Source Src>
json::Result<ScopeInput> read_scope(Src& src);
// The members held for a User scope (a map in the order met, or the elements after the tag).
json::Result<ScopeInput> read_scope_user_content(json::Content& members);

// No value-tree reader: in the snapshot a principal only stands inside a User scope, whose
// members are read from buffered content.
template <json::Source Src>
json::Result<PrincipalInput> read_principal(Src& src);

}  // namespace orvane::inventory

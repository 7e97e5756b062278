#pragma once
// The one way to tl::expected. Declared [[nodiscard]] before the library's own declaration,
// so a failure that is dropped unread does not compile.

namespace tl {
template <class T, class E>
class [[nodiscard]] expected;
}  // namespace tl

#include <tl/expected.hpp>  // IWYU pragma: export

#pragma once
// Failures are values. ORVANE_TRY(expr) evaluates a tl::expected; on failure it returns
// the error from the enclosing function, otherwise it yields the value. This keeps long
// step-by-step procedures reading straight down. (GNU statement expression: g++ and clang.)

#include "native/core/expected.h"
#include <utility>

#define ORVANE_TRY(...)                                                     \
  ({                                                                        \
    auto&& orvane_try_result_ = (__VA_ARGS__);                              \
    if (!orvane_try_result_) {                                              \
      return tl::make_unexpected(std::move(orvane_try_result_).error());    \
    }                                                                       \
    std::move(orvane_try_result_).value();                                  \
  })

// For expected<void, E>: returns the error, yields nothing.
#define ORVANE_TRY_VOID(...)                                                \
  do {                                                                      \
    auto&& orvane_try_result_ = (__VA_ARGS__);                              \
    if (!orvane_try_result_) {                                              \
      return tl::make_unexpected(std::move(orvane_try_result_).error());    \
    }                                                                       \
  } while (0)

#pragma once
// Files compiled into the program by orvane_embed (cmake/Orvane.cmake): the assembler's
// .incbin puts each file's bytes between <symbol> and <symbol>_end, with a 0 byte after.

#include <cstddef>
#include <cstdint>
#include <span>

#define ORVANE_EMBEDDED(symbol)                      \
  extern "C" const std::uint8_t symbol[];            \
  extern "C" const std::uint8_t symbol##_end[];

// The bytes of an embedded file, ORVANE_EMBEDDED_BYTES(symbol).
#define ORVANE_EMBEDDED_BYTES(symbol) \
  std::span<const std::uint8_t>(symbol, static_cast<std::size_t>(symbol##_end - symbol))

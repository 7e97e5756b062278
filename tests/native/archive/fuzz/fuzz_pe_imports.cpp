// Any bytes as a program image: a report or a text, never a read outside the buffer.
#include <cstddef>
#include <cstdint>
#include <span>

#include "native/archive/pe_imports.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto report = orvane::archive::inspect_pe_imports(std::span(data, size), "fuzz.exe", {});
  if (report && (report->imports.size() > 512 || report->delay_imports.size() > 512)) __builtin_trap();
  return 0;
}

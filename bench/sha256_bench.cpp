/*
 * Measures hashing throughput: each pass runs a new hasher over one constant block, of 4096 bytes
 * or of 1048576 (1 << 20).
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "native/core/sha256.h"

static void BM_Sha256Stream(benchmark::State& state) {
  std::vector<std::uint8_t> block(static_cast<std::size_t>(state.range(0)), 0x5a);
  for (auto _ : state) {
    orvane::Sha256 h;
    h.update(block);
    benchmark::DoNotOptimize(h.finish());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Sha256Stream)->Arg(4096)->Arg(1 << 20);

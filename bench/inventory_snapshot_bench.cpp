// Decoding, validating and re-encoding the largest owned-inventory snapshot the limits allow:
// 67,108,864 bytes of valid records. Each benchmark reports its time and bytes per second.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "native/inventory_store/snapshot.h"
#include "native/inventory_store/validation.h"
#include "tests/native/inventory_store/store_records.h"

namespace {

using namespace orvane::inventory;

// The list is built on the first call and then kept, and every benchmark makes that call before
// its loop, so generating the records is not part of a measured time.
const std::vector<RecordInput>& largest_records() {
  static const std::vector<RecordInput> records = testing::records_of_encoded_size(kMaxSnapshotBytes);
  return records;
}

const std::string& largest_bytes() {
  // Encoding the shared records here means the decode and round-trip benchmarks read the same
  // inventory that the validate and encode benchmarks take as records.
  static const std::string bytes = encode_inventory(largest_records()).value();
  return bytes;
}

void BM_DecodeLargestSnapshot(benchmark::State& state) {
  const std::string& bytes = largest_bytes();
  for (auto _ : state) {
    auto snapshot = decode_inventory(bytes);
    if (!snapshot) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(snapshot);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeLargestSnapshot)->Unit(benchmark::kMillisecond);

void BM_ValidateLargestSnapshot(benchmark::State& state) {
  const auto& records = largest_records();
  for (auto _ : state) {
    auto valid = validate_inventory(records);
    if (!valid) state.SkipWithError("validation failed");
  }
  // Validation reads records, not text, so its rate is stated against their encoded size to be
  // comparable with decoding. The call comes after the loop, so a first-time encoding here is not
  // timed.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * largest_bytes().size()));
}
BENCHMARK(BM_ValidateLargestSnapshot)->Unit(benchmark::kMillisecond);

void BM_EncodeLargestSnapshot(benchmark::State& state) {
  const auto& records = largest_records();
  for (auto _ : state) {
    auto bytes = encode_inventory(records);
    if (!bytes) state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * largest_bytes().size()));
}
BENCHMARK(BM_EncodeLargestSnapshot)->Unit(benchmark::kMillisecond);

// The executors' round: decode the snapshot they start from, validate and encode the next.
void BM_RoundTripLargestSnapshot(benchmark::State& state) {
  const std::string& bytes = largest_bytes();
  for (auto _ : state) {
    auto snapshot = decode_inventory(bytes);
    if (!snapshot) state.SkipWithError("decode failed");
    // Moving the records out is fine because each pass decodes a new snapshot, and nothing reads
    // this one afterwards.
    auto records = validate_inventory_records(std::move(snapshot->records));
    if (!records) state.SkipWithError("validation failed");
    auto again = encode_inventory(*records);
    benchmark::DoNotOptimize(again);
  }
  // The snapshot's size counts once per round although three stages handle it: 10 rounds of
  // 67,108,864 bytes report 671,088,640, so the rate is for the whole round.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_RoundTripLargestSnapshot)->Unit(benchmark::kMillisecond);

}  // namespace

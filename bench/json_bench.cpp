// Reading and writing a 16 MiB document shaped like an owned-inventory snapshot, with the
// parsers a user would pick instead (RapidJSON with its UTF-8 check, simdjson, nlohmann::json)
// reading the same bytes in the same run; and the store's decode, validate and encode of real
// snapshots. The closing lines print each goal as a ratio against its yardstick:
//   parse_value / RapidJSON's validated parse      at most 1.2
//   bounded read / parse_value                     at most 1.1
//   decode_inventory (16 MiB) / nlohmann's parse   at most 1.0
//   largest snapshot decode + validate + encode    at least 200 MB/s
// and the peak heap of each parse.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <simdjson.h>

#include "native/inventory_store/snapshot.h"
#include "native/inventory_store/validation.h"
#include "native/json/bounded.h"
#include "native/json/value.h"
#include "native/json/writer.h"
#include "tests/native/inventory_store/store_records.h"

// Heap accounting for the peak-memory lines, switched on only around the measured call so
// the timed runs allocate at full speed.
namespace heap {
bool counting = false;
std::size_t live = 0;
std::size_t peak = 0;
void* take(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  if (counting) {
    live += malloc_usable_size(p);
    if (live > peak) peak = live;
  }
  return p;
}
void give(void* p) {
  if (!p) return;
  if (counting) live -= std::min(live, malloc_usable_size(p));
  std::free(p);
}
}  // namespace heap

void* operator new(std::size_t n) { return heap::take(n); }
void* operator new[](std::size_t n) { return heap::take(n); }
void operator delete(void* p) noexcept { heap::give(p); }
void operator delete[](void* p) noexcept { heap::give(p); }
void operator delete(void* p, std::size_t) noexcept { heap::give(p); }
void operator delete[](void* p, std::size_t) noexcept { heap::give(p); }

namespace {

using namespace orvane::json;

// 16 records, each a filesystem installation with its entries, grown to 16 MiB.
const std::string& snapshot_document() {
  static const std::string doc = [] {
    constexpr std::size_t kTarget = 16u << 20;
    constexpr int kRecords = 16;
    const std::size_t per_record = kTarget / kRecords;
    std::string out = R"({"schema_version":1,"records":[)";
    for (int r = 0; r < kRecords; ++r) {
      if (r) out += ',';
      const std::size_t start = out.size();
      out += fmt::format(
          R"({{"record_id":"{:032x}","generation":"{:032x}","app_id":"app{}","platform":{{"os":"Windows","arch":"X64"}},)"
          R"("scope":{{"kind":"User","principal":{{"kind":"WindowsSid","value":"S-1-5-21-1004336348-1177238915-682003330-{}"}}}},)"
          R"("artifact":{{"repository":"quorvale/app{}","release_id":{},"tag":"v1.{}.0","prerelease":false,"asset_id":{},)"
          R"("name":"App-{}-windows-x64.zip","url":"https:\/\/example.com\/d\/v1.{}.0\/App.zip","size":{},)"
          R"("sha256":"{:064x}","package_kind":"PortableZip"}},"installation":{{"kind":"Filesystem","root":"C:\\Users\\Ana Lucía\\AppData\\Local\\Programs\\App{}","entries":[)",
          r + 1, r + 7, r, 1000 + r, r, 900000000 + r, r, 5000 + r, r, r, 123456789 + r, r * 77 + 1, r);
      for (int e = 0; out.size() - start < per_record - 400; ++e) {
        if (e) out += ',';
        out += fmt::format(
            R"({{"path":"bin\\plugins\\módulo-{}\\library-{}.dll","kind":"File","size":{},"sha256":"{:064x}","mode":{},"note":"tab\there \"q\" {}"}})",
            e % 97, e, 1000 + e * 13, static_cast<unsigned long long>(e) * 2654435761ULL, 420 + (e % 3), e);
      }
      out += R"(]},"preserved_data":[],"integrations":[{"kind":"StartMenuShortcut","path":"C:\\Start\\App.lnk"}]})";
    }
    out += "]}";
    return out;
  }();
  return doc;
}

void BM_OrvaneParse(benchmark::State& state) {
  const auto& doc = snapshot_document();
  for (auto _ : state) {
    auto v = parse_value(doc);
    if (!v) state.SkipWithError(v.error().text().c_str());
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_OrvaneParse)->Unit(benchmark::kMillisecond);

void BM_OrvaneBoundedRead(benchmark::State& state) {
  const auto& doc = snapshot_document();
  for (auto _ : state) {
    auto v = read_bounded_json(doc);
    if (!v) state.SkipWithError("bounded read refused the document");
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_OrvaneBoundedRead)->Unit(benchmark::kMillisecond);

void BM_NlohmannParse(benchmark::State& state) {
  const auto& doc = snapshot_document();
  for (auto _ : state) {
    auto v = nlohmann::json::parse(doc);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

void BM_RapidjsonParse(benchmark::State& state) {
  const auto& doc = snapshot_document();
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse<rapidjson::kParseValidateEncodingFlag>(doc.data(), doc.size());
    if (d.HasParseError()) state.SkipWithError(rapidjson::GetParseError_En(d.GetParseError()));
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_RapidjsonParse)->Unit(benchmark::kMillisecond);

void BM_SimdjsonParse(benchmark::State& state) {
  const simdjson::padded_string doc(snapshot_document());
  simdjson::dom::parser parser;
  for (auto _ : state) {
    auto d = parser.parse(doc);
    if (d.error()) state.SkipWithError("simdjson refused the document");
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_SimdjsonParse)->Unit(benchmark::kMillisecond);

void BM_OrvaneWrite(benchmark::State& state) {
  const auto& doc = snapshot_document();
  const auto v = parse_value(doc);
  std::string out;
  for (auto _ : state) {
    out.clear();
    write_value(out, *v);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_OrvaneWrite)->Unit(benchmark::kMillisecond);

void BM_NlohmannDump(benchmark::State& state) {
  const auto v = nlohmann::json::parse(snapshot_document());
  for (auto _ : state) {
    auto out = v.dump();
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMillisecond);

// The store's snapshots: a valid 16 MiB one, and the largest the limits allow.
using orvane::inventory::decode_inventory;
using orvane::inventory::encode_inventory;

const std::string& store_snapshot(std::uint64_t bytes) {
  static std::map<std::uint64_t, std::string> made;
  auto& s = made[bytes];
  if (s.empty()) s = encode_inventory(orvane::inventory::testing::records_of_encoded_size(bytes)).value();
  return s;
}
constexpr std::uint64_t kStoreBytes = 16u << 20;
constexpr std::uint64_t kLargestBytes = orvane::inventory::kMaxSnapshotBytes;

void BM_DecodeInventory(benchmark::State& state) {
  const std::string& bytes = store_snapshot(kStoreBytes);
  for (auto _ : state) {
    auto snapshot = decode_inventory(bytes);
    if (!snapshot) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(snapshot);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeInventory)->Unit(benchmark::kMillisecond);

void BM_NlohmannParseInventory(benchmark::State& state) {
  const std::string& bytes = store_snapshot(kStoreBytes);
  for (auto _ : state) {
    auto v = nlohmann::json::parse(bytes);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_NlohmannParseInventory)->Unit(benchmark::kMillisecond);

// The executors' round on the largest snapshot: decode, validate, encode the next.
void BM_LargestRoundTrip(benchmark::State& state) {
  const std::string& bytes = store_snapshot(kLargestBytes);
  for (auto _ : state) {
    auto snapshot = decode_inventory(bytes);
    if (!snapshot) state.SkipWithError("decode failed");
    auto records = orvane::inventory::validate_inventory_records(std::move(snapshot->records));
    if (!records) state.SkipWithError("validation failed");
    auto again = encode_inventory(*records);
    benchmark::DoNotOptimize(again);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_LargestRoundTrip)->Unit(benchmark::kMillisecond);

// The peak heap above what was live before, over one call.
template <class F>
std::size_t peak_heap_of(F&& f) {
  heap::live = 0;
  heap::peak = 0;
  heap::counting = true;
  f();
  heap::counting = false;
  return heap::peak;
}

// Keeps the time per iteration of every repetition; the closing comparison uses the median.
class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, std::vector<double>> times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Aggregate || run.iterations <= 0) continue;
      times[run.run_name.str()].push_back(run.real_accumulated_time / static_cast<double>(run.iterations));
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians() const {
    std::map<std::string, double> out;
    for (auto [name, v] : times) {
      std::sort(v.begin(), v.end());
      out[name] = v[v.size() / 2];
    }
    return out;
  }
};

}  // namespace

int main(int argc, char** argv) {
  // The heap keeps what it got between iterations: without this glibc hands the pages of a
  // freed tree back to the kernel after some iterations and not others, depending on where
  // the last free chunk lies, and each parser then pays page faults (very dear on a virtual
  // machine) that depend on its allocation order rather than on its parsing.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  // Seven repetitions, interleaved at random so that a change in the machine's load falls on
  // every contender alike, unless told otherwise: the ratios compare medians of one run.
  std::vector<char*> args(argv, argv + argc);
  std::string reps = "--benchmark_repetitions=7";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, {reps.data(), interleave.data()});
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  Collector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto t = reporter.medians();
  auto has = [&](const char* name) { return t.count(name) != 0; };
  auto ratio = [&](const char* label, const char* ours, const char* theirs, double goal) {
    if (!has(ours) || !has(theirs)) return;
    const double r = t.at(ours) / t.at(theirs);
    std::printf("%-52s %6.2fx  (goal <= %.1fx) %s\n", label, r, goal, r <= goal ? "met" : "NOT MET");
  };
  const double mib = static_cast<double>(snapshot_document().size()) / (1 << 20);
  std::printf("\ndocument: %.1f MiB\n", mib);
  for (const char* name : {"BM_OrvaneParse", "BM_OrvaneBoundedRead", "BM_RapidjsonParse", "BM_SimdjsonParse", "BM_NlohmannParse"}) {
    if (has(name)) std::printf("  %-22s %8.1f MiB/s (%.1f ms)\n", name + 3, mib / t.at(name), t.at(name) * 1e3);
  }
  std::printf("\ntime ratios (ours / theirs, lower is faster):\n");
  ratio("parse_value / RapidJSON validated parse", "BM_OrvaneParse", "BM_RapidjsonParse", 1.2);
  ratio("bounded read / parse_value", "BM_OrvaneBoundedRead", "BM_OrvaneParse", 1.1);
  ratio("decode_inventory 16 MiB / nlohmann parse of it", "BM_DecodeInventory", "BM_NlohmannParseInventory", 1.0);
  ratio("parse_value / simdjson (for reference)", "BM_OrvaneParse", "BM_SimdjsonParse", 99);
  ratio("parse_value / nlohmann (for reference)", "BM_OrvaneParse", "BM_NlohmannParse", 99);
  if (has("BM_LargestRoundTrip")) {
    const double mb = static_cast<double>(store_snapshot(kLargestBytes).size()) / 1e6;
    const double rate = mb / t.at("BM_LargestRoundTrip");
    std::printf("%-52s %6.0f MB/s (goal >= 200) %s\n", "largest snapshot decode + validate + encode", rate,
                rate >= 200 ? "met" : "NOT MET");
  }
  // Peak heap of one parse of the 16 MiB document, as a multiple of its size.
  const auto& doc = snapshot_document();
  const double size = static_cast<double>(doc.size());
  const double ours = static_cast<double>(peak_heap_of([&] { benchmark::DoNotOptimize(parse_value(doc)); }));
  const double bounded = static_cast<double>(peak_heap_of([&] { benchmark::DoNotOptimize(read_bounded_json(doc)); }));
  const double theirs = static_cast<double>(peak_heap_of([&] { benchmark::DoNotOptimize(nlohmann::json::parse(doc)); }));
  std::printf("\npeak heap per document byte: parse_value %.2f, bounded read %.2f, nlohmann %.2f\n", ours / size,
              bounded / size, theirs / size);
  return 0;
}

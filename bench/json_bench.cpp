// Reading and writing a 16 MiB document shaped like an owned-inventory snapshot, with
// nlohmann::json parsing the same bytes as the yardstick. Prints both parse speeds and the
// ratio at the end (goal: ours is at least as fast).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "native/json/bounded.h"
#include "native/json/value.h"
#include "native/json/writer.h"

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

// Keeps the time per iteration of each benchmark for the closing comparison.
class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.iterations > 0) seconds[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Collector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const double mib = static_cast<double>(snapshot_document().size()) / (1 << 20);
  auto ours = reporter.seconds.find("BM_OrvaneParse");
  auto theirs = reporter.seconds.find("BM_NlohmannParse");
  if (ours != reporter.seconds.end() && theirs != reporter.seconds.end()) {
    std::printf("\ndocument: %.1f MiB\n", mib);
    std::printf("orvane parse:   %8.1f MiB/s (%.1f ms)\n", mib / ours->second, ours->second * 1e3);
    std::printf("nlohmann parse: %8.1f MiB/s (%.1f ms)\n", mib / theirs->second, theirs->second * 1e3);
    std::printf("ratio (orvane speed / nlohmann speed): %.2f\n", theirs->second / ours->second);
  }
  return 0;
}

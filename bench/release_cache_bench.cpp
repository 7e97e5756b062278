// Loading and saving the release cache at 13 repositories x 30 releases x 20 assets. An entry
// holds one release, so the file carries 13 x 30 entries of one 20-asset release each.
#include <benchmark/benchmark.h>

#include <string>

#include "native/release/release_cache.h"

namespace {

using namespace orvane::release;

// The figures are fixed, so two runs build equal entries and their times can be compared.
CacheEntries make_cache() {
  CacheEntries entries;
  for (int repo = 0; repo < 13; ++repo) {
    for (int rel = 0; rel < 30; ++rel) {
      Release r;
      r.tag = "v1." + std::to_string(rel) + ".0";
      r.version = orvane::Version{1, static_cast<std::uint64_t>(rel), 0, {}, {}};
      r.name = "Release " + r.tag;
      r.published_at = 1700000000 + rel;
      r.html_url = "https://github.com/quorvale/app" + std::to_string(repo) + "/releases/tag/" + r.tag;
      // The tail puts a newline, quotes and a tab behind the plain run, so the notes aren't one
      // repeated letter.
      r.notes = std::string(2000, 'n') + "\n- fixed \"quotes\" and tabs\t";
      for (int a = 0; a < 20; ++a) {
        const std::string name = "app-" + r.tag + "-windows-x64-" + std::to_string(a) + ".zip";
        r.assets.push_back({name, 123456789u + static_cast<std::uint64_t>(a),
                            "https://github.com/quorvale/app/releases/download/" + r.tag + "/" + name,
                            std::string(64, 'a')});
      }
      // The key joins both loop indices, from app0-0 to app12-29, so no entry overwrites another.
      // The release is moved in last, after its tag has served the name, link and assets.
      entries["quorvale/app" + std::to_string(repo) + "-" + std::to_string(rel)] =
          Entry{"W/\"etag\"", std::move(r), false, 1700000000, 1700000000};
    }
  }
  return entries;
}

void BM_SaveReleaseCache(benchmark::State& state) {
  const CacheEntries cache = make_cache();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = render_release_cache(cache);
    // The text lives for one pass, so its size is copied out; every pass renders the same entries.
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["file_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SaveReleaseCache)->Unit(benchmark::kMillisecond);

void BM_LoadReleaseCache(benchmark::State& state) {
  // Rendered once before the loop, so the timing covers parsing alone.
  const std::string text = *render_release_cache(make_cache());
  for (auto _ : state) {
    auto cache = parse_release_cache(text);
    // Keeps the compiler from dropping a result that nothing reads.
    benchmark::DoNotOptimize(cache);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LoadReleaseCache)->Unit(benchmark::kMillisecond);

}  // namespace

// Release answers and history pages are outside input: whatever arrives, the readers must not
// crash, and what they keep must satisfy the same checks a later reader applies.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "native/release/github_answers.h"
#include "native/release/history_page.h"
#include "native/release/release_checks.h"

namespace {

constexpr std::string_view kRepo = "quorvale/lumivar";

// Aborting is how a broken rule reaches the fuzzer as a finding. A tag is required, while name and
// notes may be empty and may exceed their limits by up to 3 bytes.
void check(const orvane::release::Release& r) {
  using namespace orvane::release;
  if (r.tag.empty() || r.tag.size() > kMaxTagBytes) std::abort();
  if (r.name.size() > kMaxReleaseNameBytes + 3 || r.notes.size() > kMaxNotesBytes + 3) std::abort();
  if (!r.html_url.starts_with(release_page_base(kRepo))) std::abort();
  for (const Asset& a : r.assets) {
    if (!is_safe_release_name(a.name) || !is_release_download_url(a.url, download_base(kRepo))) std::abort();
    if (a.sha256 && a.sha256->size() != 64) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvane::release;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  if (auto r = parse_latest_release_answer(body, kRepo)) check(*r);
  // Two layers: the answer can parse and still hold no release, so both are tested before use.
  if (auto r = parse_release_list_answer(body, kRepo); r && *r) check(**r);
  for (std::uint32_t per_page : {1u, 3u, 100u}) {
    auto page = parse_history_page(body, kRepo, 1, per_page);
    if (!page) continue;
    for (const HistoryRelease& h : page->releases) {
      check(h.release);
      // The two asset lists run in parallel, so their lengths must agree.
      if (h.id == 0 || h.assets.size() != h.release.assets.size()) std::abort();
    }
    VersionHistory history;
    // Counted before the page is moved away. Merging into an empty history must either fail or
    // keep every release of the page.
    const std::size_t kept = page->releases.size();
    if (merge_history_page(history, std::move(*page)) && history.releases.size() != kept) std::abort();
  }
  return 0;
}

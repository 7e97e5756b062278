/*
 * Answers namespace checks, payload replacement, archive requests and cache opening with a fixed
 * failure sentence each, without reading their arguments. The provider still takes over its parts
 * and can report its counts. open_archive_cache returns no provider, so callers must handle the
 * error before using a result.
 */
#include "native/portable/archive_cache.h"

namespace orvane::portable {

RetainedArchive::RetainedArchive(RetainedArchive&&) noexcept = default;
RetainedArchive& RetainedArchive::operator=(RetainedArchive&&) noexcept = default;
RetainedArchive::~RetainedArchive() = default;

Result<NamespaceGuard> open_namespace_guard(const platform::Machine&, std::string_view) {
  return fail(sentences::kNamespaceChanged);
}
Result<void> check_archive_namespace(const platform::Machine&, const NamespaceGuard&) {
  return fail(sentences::kNamespaceChanged);
}
Result<void> check_namespace_guards(const platform::Machine&, std::span<const NamespaceGuard>) {
  return fail(sentences::kNamespaceChanged);
}
Result<void> replace_cache_payload(RetainedArchive&) { return fail(sentences::kPayloadChanged); }

// Takes ownership of everything in parts. The counter and the progress callback sit behind shared
// pointers, so they can outlive the provider if another holder keeps a copy; the callback is const
// once stored.
PinnedArchiveProvider::PinnedArchiveProvider(Parts parts)
    : machine_(std::move(parts.machine)),
      client_(std::move(parts.client)),
      cache_root_(std::move(parts.cache_root)),
      archive_namespace_(std::move(parts.archive_namespace)),
      counter_(std::make_shared<std::atomic<std::uint64_t>>(0)),
      progress_(std::make_shared<const planning::RepoDownloadProgressFn>(std::move(parts.progress))),
      root_handle_(std::move(parts.root_handle)),
      random_(std::move(parts.random)) {}
PinnedArchiveProvider::~PinnedArchiveProvider() = default;

// Reads through cache_root_ and archive_namespace_ untested, so the parts must have supplied both.
// A destination whose prefixes cannot be counted adds 0 and does not fail the call.
ArchiveReserveCounts PinnedArchiveProvider::reserve_counts() const {
  return {cache_root_->held_ancestors.size(), archive_namespace_->guards.size(),
          transaction::destination_prefix_count(cache_root_->destination).value_or(0)};
}
// Forwards unchanged, so both entry points give the same answer.
tl::expected<std::string, std::string> PinnedArchiveProvider::provide(const release::VerifiedPackage& pin,
                                                                      const CancelCheck& cancel) {
  return provide_pinned_archive(pin, cancel);
}
tl::expected<std::string, std::string> PinnedArchiveProvider::provide_pinned_archive(const release::VerifiedPackage&,
                                                                                     const CancelCheck&) {
  return fail(sentences::kArchiveCapacityFull);
}
// Atomic read of the shared counter, which starts at 0; the value may be out of date once
// returned.
std::uint64_t PinnedArchiveProvider::archives_held() const { return counter_->load(); }
void PinnedArchiveProvider::hold_bookkeeping_lock_for_test(const std::function<void()>&) {}

Result<std::shared_ptr<PinnedArchiveProvider>> open_archive_cache(const platform::Machine&,
                                                                  std::shared_ptr<const http::HttpClient>,
                                                                  SharedWitness, planning::RepoDownloadProgressFn,
                                                                  std::uint64_t, RandomSource) {
  return fail(sentences::kCacheRootMissing);
}

}  // namespace orvane::portable

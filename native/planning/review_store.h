#pragma once
// The prepared reviews waiting for the user's confirmation, kept in memory under random
// 64-character ids. A review leaves the store once (taken, cancelled or expired); the store
// keeps at most `max_stored` of them for at most `ttl`, and owns the counter of claimed
// reviews that may execute at the same time.
//
// Ids are drawn and receipts built outside the lock; removed reviews (which hold directory
// handles through their witnesses) are dropped after it is released. A holder that unwinds
// while holding the lock poisons the store for good: every later call answers
// StoreUnavailable.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "native/errors/review_errors.h"
#include "native/core/random.h"
#include "native/http/clock.h"
#include "native/planning/review_record.h"

namespace orvane::planning {

struct ReviewLimits {
  std::uint64_t max_stored = 16;
  std::uint64_t max_apps = 32;
  std::chrono::nanoseconds ttl = std::chrono::seconds(900);
};

inline constexpr ReviewLimits kReviewStoreLimits{};
inline constexpr std::uint64_t kActiveReviewCapacity = 16;

// The claimed reviews now executing. `active` changes only by compare-and-swap and decrement.
struct ActiveSlots {
  explicit ActiveSlots(std::uint64_t cap) : capacity(cap) {}
  const std::uint64_t capacity;
  std::atomic<std::uint64_t> active{0};
};

// One claim; dropping it gives the slot back.
class ActiveSlot {
 public:
  explicit ActiveSlot(std::shared_ptr<ActiveSlots> slots) : slots_(std::move(slots)) {}
  ActiveSlot(ActiveSlot&& other) noexcept = default;
  ActiveSlot& operator=(ActiveSlot&&) = delete;
  ActiveSlot(const ActiveSlot&) = delete;
  ~ActiveSlot() {
    if (slots_) slots_->active.fetch_sub(1);
  }

 private:
  std::shared_ptr<ActiveSlots> slots_;
};

// ClaimCapacity when every slot is taken.
tl::expected<ActiveSlot, errors::ReviewError> claim_active_slot(const std::shared_ptr<ActiveSlots>& slots);

// What the review dialog shows of one observed effect.
struct ReceiptEffect {
  std::optional<std::string> path;        // a file effect's path
  std::optional<std::string> namespace_;  // a registration integration's namespace
  std::optional<std::string> key;         // and key
  std::optional<RecordPair> binding;      // a file effect's record binding
  std::uint8_t kind = 0;                  // the EffectKind byte
  EffectCategory category = EffectCategory::ApplicationFiles;
  // 0 bound to a record (or a package registration), 1 a file effect without a record
  // binding, 2 undetermined (a registration integration).
  std::uint8_t display_flag = 0;
  bool package_registration = false;
  std::vector<PlanFinding> findings;
  std::vector<std::string> witness_paths;  // own witness first, then the extra ones
  friend bool operator==(const ReceiptEffect&, const ReceiptEffect&) = default;
};

struct ReceiptTarget {
  std::string app_id;
  OperationKind operation = OperationKind::Install;
  std::string tag;
  PackageKind package_kind = PackageKind::PortableZip;
  std::uint64_t size = 0;  // the asset to download; 0 for an uninstall
  std::vector<PlanFinding> findings;
  std::optional<MsiDirectoryBinding> package_binding;
  std::optional<ScopeInput> scope;
  bool allow_downgrade = false;
  std::vector<ReceiptEffect> effects;
  friend bool operator==(const ReceiptTarget&, const ReceiptTarget&) = default;
};

struct ReviewReceipt {
  std::string id;
  std::vector<ReceiptTarget> targets;
  bool has_context = false;
  std::optional<DesktopData> desktop_data;  // only with a context
  std::chrono::nanoseconds ttl{};
};

// The receipt's copies of a review (everything but the id and the time to live).
ReviewReceipt receipt_of(const PreparedReview& review);

struct StoredReview {
  PreparedReview review;
  http::Clock::Instant deadline;
};

using StoredReviews = std::unordered_map<std::string, StoredReview>;

// Removes every entry whose deadline is not after `now`, in walk order.
std::vector<StoredReview> take_expired_reviews(StoredReviews& map, http::Clock::Instant now);

class ReviewStore {
 public:
  ReviewStore(ReviewLimits limits, std::uint64_t active_capacity, RandomSource random, std::shared_ptr<http::Clock> clock);

  tl::expected<ReviewReceipt, errors::ReviewError> store_review(PreparedReview review);
  tl::expected<PreparedReview, errors::ReviewError> take_review(std::string_view id);
  tl::expected<void, errors::ReviewError> cancel_review(std::string_view id);
  tl::expected<std::size_t, errors::ReviewError> prune_expired_reviews();

  const ReviewLimits& limits() const { return limits_; }
  const std::shared_ptr<ActiveSlots>& active_slots() const { return active_; }

  // Runs `body` while holding the map's lock, as any holder would; a body that throws
  // poisons the store. For tests of the poisoned state.
  void hold_lock_for_test(const std::function<void(std::size_t stored)>& body);

 private:
  class Holder;
  std::shared_ptr<ActiveSlots> active_;
  std::mutex mutex_;
  bool poisoned_ = false;  // under mutex_
  StoredReviews reviews_;  // under mutex_
  ReviewLimits limits_;
  RandomSource random_;
  std::shared_ptr<http::Clock> clock_;
};

// InvalidLimits unless every limit is positive and within 16 reviews, 16 active claims, 32
// apps and 15 minutes.
tl::expected<std::shared_ptr<ReviewStore>, errors::ReviewError> new_review_store(
    ReviewLimits limits, std::uint64_t active_capacity, RandomSource random = system_random_source(),
    std::shared_ptr<http::Clock> clock = http::system_clock());

}  // namespace orvane::planning

/*
 * A prepared review goes in through store_review, which answers with a receipt holding a random
 * id, and comes out through take_review, on which cancel_review is built. These calls and the
 * pruning one lock the map through Holder, refuse a poisoned store and sweep out expired entries,
 * so expiry is acted on only when a call comes in. Deadlines are fixed at insertion from the
 * injected clock. The slot counter is separate: claim_active_slot works on an atomic and does not
 * touch the mutex.
 */
#include "native/planning/review_store.h"

#include <array>
#include <exception>
#include <limits>

#include "native/core/hex.h"
#include "native/source/release_source.h"

namespace orvane::planning {
namespace {

using errors::ReviewError;

ReceiptEffect receipt_effect(const ObservedEffect& observed) {
  ReceiptEffect out;
  out.kind = static_cast<std::uint8_t>(observed.kind);
  out.category = observed.category;
  out.findings = observed.findings;
  if (const auto* file = observed.effect.as_file()) {
    out.path = file->path;
    out.binding = file->binding;
    out.display_flag = file->binding ? 0 : 1;
  } else if (const auto* integration = std::get_if<PlanEffect::RegistrationIntegration>(&observed.effect.variant)) {
    out.namespace_ = integration->namespace_;
    out.key = integration->key;
    out.display_flag = 2;
  } else {
    out.package_registration = true;
  }
  if (observed.witness) out.witness_paths.push_back(observed.witness->destination);
  for (const auto& extra : observed.extra_witnesses) out.witness_paths.push_back(extra->destination);
  return out;
}

std::uint64_t download_size(const ReviewTarget& target) {
  const auto* artifact = target.operation.artifact();
  return artifact ? artifact->size : 0;
}

}  // namespace

tl::expected<ActiveSlot, errors::ReviewError> claim_active_slot(const std::shared_ptr<ActiveSlots>& slots) {
  std::uint64_t seen = slots->active.load();
  for (;;) {
    if (seen >= slots->capacity) return errors::fail(ReviewError::ClaimCapacity);
    // A failed exchange writes the current count into `seen`, so the next turn tests the capacity
    // against a fresh value. With a capacity of 16, two callers that both saw 15 cannot both win:
    // the loser reads 16 and gets ClaimCapacity, unless a slot came back meanwhile.
    if (slots->active.compare_exchange_weak(seen, seen + 1)) return ActiveSlot(slots);
  }
}

ReviewReceipt receipt_of(const PreparedReview& review) {
  ReviewReceipt receipt;
  for (const auto& target : review.targets) {
    const ArtifactIdentityInput identity = target_artifact_identity(target);
    ReceiptTarget t;
    t.app_id = target.app_id;
    t.operation = target.operation.kind();
    t.tag = identity.tag;
    t.package_kind = identity.kind;
    t.size = download_size(target);
    t.findings = target.findings;
    t.package_binding = target.package_binding;
    t.scope = target.scope;
    t.allow_downgrade = target.allow_downgrade;
    for (const auto& effect : target.effects) t.effects.push_back(receipt_effect(effect));
    receipt.targets.push_back(std::move(t));
  }
  if (review.context) {
    receipt.has_context = true;
    receipt.desktop_data = review.context->desktop_data;
  }
  return receipt;
}

std::vector<StoredReview> take_expired_reviews(StoredReviews& map, http::Clock::Instant now) {
  std::vector<StoredReview> out;
  for (auto it = map.begin(); it != map.end();) {
    if (it->second.deadline <= now) {
      out.push_back(std::move(it->second));
      // erase returns the next position, which keeps the walk valid while the map shrinks.
      it = map.erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

// The map's lock. Unwinding while holding it poisons the store.
class ReviewStore::Holder {
 public:
  // The exception count is taken at entry because a Holder may be built while another exception is
  // already in flight; only a rise above it means that this scope is unwinding.
  explicit Holder(ReviewStore& store) : store_(store), lock_(store.mutex_), unwinding_(std::uncaught_exceptions()) {}
  ~Holder() {
    // The flag is written before the member lock_ is destroyed, hence still under the mutex. After
    // an early unlock() this scope no longer poisons the store.
    if (lock_.owns_lock() && std::uncaught_exceptions() > unwinding_) store_.poisoned_ = true;
  }
  bool poisoned() const { return store_.poisoned_; }
  void unlock() { lock_.unlock(); }

 private:
  ReviewStore& store_;
  std::unique_lock<std::mutex> lock_;
  int unwinding_;
};

ReviewStore::ReviewStore(ReviewLimits limits, std::uint64_t active_capacity, RandomSource random,
                         std::shared_ptr<http::Clock> clock)
    : active_(std::make_shared<ActiveSlots>(active_capacity)),
      limits_(limits),
      random_(std::move(random)),
      clock_(std::move(clock)) {}

tl::expected<ReviewReceipt, errors::ReviewError> ReviewStore::store_review(PreparedReview review) {
  ORVANE_TRY_VOID(check_review_limits(review, limits_.max_apps));
  // The receipt has to be copied before the review is moved into the map.
  ReviewReceipt receipt = receipt_of(review);
  for (unsigned attempts = 0;;) {
    // Only draws made against a non-empty store are counted, so eight collisions in a row end in
    // IdCollision.
    if (attempts > 7) return errors::fail(ReviewError::IdCollision);
    std::string id = random_token(random_, kReviewTokenLength);
    std::vector<StoredReview> expired;
    Holder holder(*this);
    if (holder.poisoned()) return errors::fail(ReviewError::StoreUnavailable);
    const auto now = clock_->now();
    // Sweeping comes before the capacity test, so overdue reviews do not take up places.
    expired = take_expired_reviews(reviews_, now);
    if (reviews_.size() >= limits_.max_stored) {
      holder.unlock();
      return errors::fail(ReviewError::Capacity);
    }
    if (!reviews_.empty()) {
      ++attempts;
      if (reviews_.contains(id)) continue;  // the holder unlocks before `expired` is dropped
    }
    const auto since = now.time_since_epoch().count();
    const auto ttl = std::chrono::duration_cast<http::Clock::Duration>(limits_.ttl).count();
    // Comparing with max - ttl avoids the overflow that adding first could cause: with a ttl of
    // 900 ticks, a clock count above max - 900 is refused.
    if (since > std::numeric_limits<decltype(since)>::max() - ttl) {
      holder.unlock();
      return errors::fail(ReviewError::InvalidLimits);
    }
    reviews_.emplace(id, StoredReview{std::move(review), now + http::Clock::Duration(ttl)});
    holder.unlock();
    // The map holds its own copy of the id as the key, so the local string can be moved.
    receipt.id = std::move(id);
    receipt.ttl = limits_.ttl;
    return receipt;
  }
}

tl::expected<PreparedReview, errors::ReviewError> ReviewStore::take_review(std::string_view id) {
  if (!is_review_token(id)) return errors::fail(ReviewError::InvalidId);
  std::optional<StoredReview> found;
  std::vector<StoredReview> expired;
  http::Clock::Instant now;
  {
    Holder holder(*this);
    if (holder.poisoned()) return errors::fail(ReviewError::StoreUnavailable);
    now = clock_->now();
    // The requested review is extracted before the sweep; otherwise an overdue one would be swept
    // away and reported as Missing instead of Expired. One removed by an earlier sweep does answer
    // Missing.
    if (auto node = reviews_.extract(std::string(id))) found = std::move(node.mapped());
    expired = take_expired_reviews(reviews_, now);
  }
  expired.clear();
  if (!found) return errors::fail(ReviewError::Missing);
  if (now < found->deadline) return std::move(found->review);
  return errors::fail(ReviewError::Expired);
}

tl::expected<void, errors::ReviewError> ReviewStore::cancel_review(std::string_view id) {
  // Errors from take_review, Expired included, reach the caller unchanged.
  ORVANE_TRY(take_review(id));
  return {};
}

tl::expected<std::size_t, errors::ReviewError> ReviewStore::prune_expired_reviews() {
  std::vector<StoredReview> expired;
  {
    Holder holder(*this);
    if (holder.poisoned()) return errors::fail(ReviewError::StoreUnavailable);
    expired = take_expired_reviews(reviews_, clock_->now());
  }
  return expired.size();
}

void ReviewStore::hold_lock_for_test(const std::function<void(std::size_t stored)>& body) {
  Holder holder(*this);
  // std::mutex is not recursive, so `body` must not call a method of this store that locks it.
  body(reviews_.size());
}

tl::expected<std::shared_ptr<ReviewStore>, errors::ReviewError> new_review_store(ReviewLimits limits,
                                                                                  std::uint64_t active_capacity,
                                                                                  RandomSource random,
                                                                                  std::shared_ptr<http::Clock> clock) {
  const bool valid = limits.max_stored >= 1 && limits.max_stored <= 16 && limits.max_apps >= 1 &&
                     limits.max_apps <= 32 && limits.ttl > std::chrono::nanoseconds::zero() &&
                     limits.ttl <= std::chrono::minutes(15) && active_capacity >= 1 && active_capacity <= 16;
  // An empty random source or a null clock gets the same error as a number out of range. The
  // constructor takes its arguments unchecked, so this is where they are tested.
  if (!valid || !random || !clock) return errors::fail(ReviewError::InvalidLimits);
  return std::make_shared<ReviewStore>(limits, active_capacity, std::move(random), std::move(clock));
}

}  // namespace orvane::planning

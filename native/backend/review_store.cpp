/*
 * Adapts planning's review store to the interface the backend and its workers use. Calls are
 * passed straight on and no state is added, so claiming, expiry and the slot counter remain the
 * wrapped store's business.
 */
#include "native/backend/review_store.h"

namespace orvane::backend {
namespace {

class PreparedReviewStore final : public ReviewStore {
 public:
  explicit PreparedReviewStore(std::shared_ptr<planning::ReviewStore> store) : store_(std::move(store)) {}

  tl::expected<planning::ReviewReceipt, errors::ReviewError> store_review(planning::PreparedReview review) override {
    return store_->store_review(std::move(review));
  }
  tl::expected<planning::PreparedReview, errors::ReviewError> take_review(std::string_view id) override {
    return store_->take_review(id);
  }
  // Same call as `cancel_review` below, but here the caller learns whether it failed.
  tl::expected<void, errors::ReviewError> discard_review(std::string_view id) override {
    return store_->cancel_review(id);
  }
  void cancel_review(std::string_view id) override { (void)store_->cancel_review(id); }
  void prune_expired_reviews() override { (void)store_->prune_expired_reviews(); }
  std::shared_ptr<planning::ActiveSlots> active_slots() override { return store_->active_slots(); }

 private:
  std::shared_ptr<planning::ReviewStore> store_;
};

}  // namespace

// Ownership is shared with the caller. The store must not be null, since every method dereferences
// it unchecked.
std::shared_ptr<ReviewStore> prepared_review_store(std::shared_ptr<planning::ReviewStore> store) {
  return std::make_shared<PreparedReviewStore>(std::move(store));
}

}  // namespace orvane::backend

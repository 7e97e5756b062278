/*
 * Runs the review store against a clock moved by hand and a scripted byte source, so the test
 * decides both expiry and id collisions. The fixture shares these two objects with the store: a
 * test queues an id byte, stores a review, moves the clock, then takes, cancels or prunes and
 * compares the result. Stores made by the fixture read one common script, so its bytes and read
 * position have to be kept in step. Execution slots are claimed through a handle from the store
 * and need no stored review.
 */
#include "native/planning/review_store.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/native/planning/review_fixtures.h"

namespace orvane::planning {
namespace {

using namespace test;
using namespace std::chrono_literals;
using errors::ReviewError;

struct StoreClock : http::Clock {
  Instant at{std::chrono::hours(1)};
  Instant now() override { return at; }
  void sleep_for(Duration d) override { at += d; }
  std::int64_t unix_seconds() override { return 0; }
};

// Each draw fills every byte with the next value of `draws`, repeating the last one.
struct ScriptedRandom {
  std::vector<std::uint8_t> draws;
  std::size_t next = 0;
  std::size_t count = 0;
};

// Builds the 64-digit id that results when all 32 drawn bytes are equal: 0xa7 gives "a7" 32 times.
std::string id_of(std::uint8_t byte) {
  static constexpr char k[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 32; ++i) out += {k[byte >> 4], k[byte & 15]};
  return out;
}

struct Store : ::testing::Test {
  std::shared_ptr<StoreClock> clock = std::make_shared<StoreClock>();
  std::shared_ptr<ScriptedRandom> random = std::make_shared<ScriptedRandom>();
  // Declared after clock and random because its initializer calls make, which reads both.
  std::shared_ptr<ReviewStore> store = make({16, 32, 900s});

  // The callback holds its own reference to the script, so a test can read the draw count
  // afterwards. Refused limits give a null pointer, so pass valid ones.
  std::shared_ptr<ReviewStore> make(ReviewLimits limits) {
    auto r = random;
    auto s = new_review_store(
        limits, 16,
        [r](std::span<std::uint8_t> out) {
          ++r->count;
          // The position runs on past the end while the index is clamped: with the single draw
          // 0x33, a retry reads 0x33 again. An empty script gives zero bytes and leaves the
          // position alone.
          const auto b = r->draws.empty() ? std::uint8_t{0} : r->draws[std::min(r->next++, r->draws.size() - 1)];
          std::fill(out.begin(), out.end(), b);
        },
        clock);
    return s ? *s : nullptr;
  }

  // Appends the byte to the script, so the id matches it when each earlier store took one draw. A
  // test that replaces draws also has to reset next.
  std::string put(std::uint8_t id_byte) {
    random->draws.push_back(id_byte);
    auto receipt = store->store_review(portable_review());
    EXPECT_TRUE(receipt) << (receipt ? "" : errors::review_error_name(receipt.error()));
    return receipt ? receipt->id : "";
  }

  std::string taken(std::string_view id) {
    auto r = store->take_review(id);
    return r ? "review" : std::string(errors::review_error_name(r.error()));
  }
};

TEST_F(Store, LimitsAreCheckedWhenMade) {
  EXPECT_TRUE(new_review_store({16, 32, 15min}, 16));
  // Each entry moves one limit just outside its range: 1 to 16 reviews, 1 to 32 targets, and a
  // lifetime above zero and up to 15 minutes inclusive.
  for (const ReviewLimits bad : {ReviewLimits{0, 32, 900s}, ReviewLimits{17, 32, 900s}, ReviewLimits{16, 33, 900s},
                                 ReviewLimits{16, 0, 900s}, ReviewLimits{16, 32, 0s}, ReviewLimits{16, 32, 15min + 1ns}}) {
    EXPECT_EQ(new_review_store(bad, 16).error(), ReviewError::InvalidLimits);
  }
  EXPECT_EQ(new_review_store({16, 32, 900s}, 17).error(), ReviewError::InvalidLimits);
}

TEST_F(Store, StoredReviewsAreTakenOnce) {
  const auto id = put(0xa7);
  EXPECT_EQ(id, id_of(0xa7));
  EXPECT_EQ(taken(id), "review");
  EXPECT_EQ(taken(id), "Missing");
}

TEST_F(Store, MalformedIdsAreRefusedWithoutTheLock) {
  const auto id = put(0x11);
  std::string upper = id;
  upper[5] = 'A';
  // 63 digits, 65 digits, a capital letter, and letters outside hex. The last two have the right
  // length, so a length check alone would let them through.
  for (const std::string& bad : {id.substr(1), id + "1", upper, std::string(64, 'g')}) {
    // The lock is held: an id that reached the map would block here.
    store->hold_lock_for_test([&](std::size_t) { EXPECT_EQ(store->take_review(bad).error(), ReviewError::InvalidId); });
  }
  EXPECT_EQ(taken(id), "review");
}

TEST_F(Store, ADeadlineEqualToNowIsExpired) {
  const auto id = put(0x22);
  // Stored at 1 h with 900 s to live, so now equals the deadline. The first take reports Expired
  // and also removes the entry, hence Missing after it.
  clock->at += 900s;
  EXPECT_EQ(taken(id), "Expired");
  EXPECT_EQ(taken(id), "Missing");

  const auto fresh = put(0x23);
  clock->at += 900s - 1ns;
  EXPECT_EQ(taken(fresh), "review");
}

TEST_F(Store, ExpiredReviewsMakeRoomBeforeTheCapacityTest) {
  const auto first = put(1);
  clock->at += 10s;
  for (std::uint8_t i = 2; i <= 16; ++i) put(i);
  // Queued for the call that must be refused. put queues another 17 later, so the right byte is
  // read whether or not the refused call drew one.
  random->draws.push_back(17);
  EXPECT_EQ(store->store_review(portable_review()).error(), ReviewError::Capacity);
  clock->at += 890s;  // only the first has reached its deadline
  EXPECT_EQ(put(17), id_of(17));
  // Missing rather than Expired shows that storing the 17th review swept this entry out.
  EXPECT_EQ(taken(first), "Missing");
  EXPECT_EQ(taken(id_of(2)), "review");
  EXPECT_EQ(store->prune_expired_reviews().value(), 0u);
  clock->at += 10s;
  // Reviews 3 to 16 share the deadline reached now, which makes 14. Review 2 was taken and review
  // 17 is only 10 s old.
  EXPECT_EQ(store->prune_expired_reviews().value(), 14u);
  EXPECT_EQ(store->prune_expired_reviews().value(), 0u);
}

TEST_F(Store, EightCollidingIdsGiveUp) {
  const auto id = put(0x33);
  random->draws = {0x33};
  random->next = 0;
  random->count = 0;
  EXPECT_EQ(store->store_review(portable_review()).error(), ReviewError::IdCollision);
  EXPECT_EQ(random->count, 8u);
  // The third attempt finds a free id. The review under 0x33 must survive, since a collision may
  // not overwrite it.
  random->draws = {0x33, 0x33, 0x34};
  random->next = 0;
  EXPECT_EQ(store->store_review(portable_review())->id, id_of(0x34));
  EXPECT_EQ(taken(id), "review");
}

TEST_F(Store, RefusedReviewsDrawNoId) {
  auto review = portable_review();
  review.targets.assign(33, review.targets[0]);
  EXPECT_EQ(store->store_review(review).error(), ReviewError::ItemLimit);
  review.targets.clear();
  EXPECT_EQ(store->store_review(review).error(), ReviewError::InvalidPlan);
  EXPECT_EQ(random->count, 0u);
  auto small = make({16, 1, 900s});
  review = portable_review();
  review.targets.push_back(portable_install("tonquin"));
  EXPECT_EQ(small->store_review(review).error(), ReviewError::ItemLimit);
}

TEST_F(Store, AHolderThatFailsPoisonsTheStoreForGood) {
  const auto id = put(0x44);
  EXPECT_THROW(store->hold_lock_for_test([](std::size_t) { throw std::runtime_error("failed while holding"); }),
               std::runtime_error);
  EXPECT_EQ(store->take_review(id).error(), ReviewError::StoreUnavailable);
  EXPECT_EQ(store->cancel_review(id).error(), ReviewError::StoreUnavailable);
  EXPECT_EQ(store->prune_expired_reviews().error(), ReviewError::StoreUnavailable);
  EXPECT_EQ(store->store_review(portable_review()).error(), ReviewError::StoreUnavailable);
}

TEST_F(Store, TheReceiptCopiesWhatTheDialogShows) {
  random->draws = {0x55};
  auto receipt = store->store_review(portable_review());
  ASSERT_TRUE(receipt);
  EXPECT_EQ(receipt->ttl, 900s);
  EXPECT_TRUE(receipt->has_context);
  ASSERT_EQ(receipt->targets.size(), 1u);
  const auto& t = receipt->targets[0];
  EXPECT_EQ(t.app_id, "lumivar");
  EXPECT_EQ(t.tag, "v1.2.0");
  EXPECT_EQ(t.size, fx::portable_artifact().size);
  EXPECT_EQ(t.package_kind, PackageKind::PortableZip);
  ASSERT_EQ(t.effects.size(), 1u);
  EXPECT_EQ(t.effects[0].path, kPrograms + "\\lumivar");
  EXPECT_EQ(t.effects[0].display_flag, 1);  // no record binding
}

TEST_F(Store, TheSeventeenthClaimWaitsForAnExecutionToEnd) {
  const auto slots = store->active_slots();
  std::vector<ActiveSlot> held;
  for (int i = 0; i < 16; ++i) held.push_back(*claim_active_slot(slots));
  EXPECT_EQ(claim_active_slot(slots).error(), ReviewError::ClaimCapacity);
  // Destroying the handle returns its slot, 16 to 15. The next claim is a temporary, so the count
  // goes to 16 and back to 15.
  held.pop_back();
  EXPECT_TRUE(claim_active_slot(slots));
  EXPECT_EQ(slots->active.load(), 15u);  // the claim above was dropped at once
}

}  // namespace
}  // namespace orvane::planning

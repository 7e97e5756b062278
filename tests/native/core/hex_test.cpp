/*
 * Pins the text form of tokens and digests: lowercase hex of a fixed length, which the checkers
 * accept and random_token and Sha256 produce. The random source is passed in, so one test uses the
 * system's and then a fixed one with a predictable result. The digest test uses published SHA-256
 * values and feeds one input in pieces.
 */
#include "native/core/hex.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

#include "native/core/random.h"
#include "native/core/sha256.h"

namespace orvane {
namespace {

TEST(TokenText, CheckersAcceptOnlyLowercaseHexOfTheirLength) {
  const std::string h32(32, 'a');
  const std::string h64 = std::string(63, '0') + "f";
  EXPECT_TRUE(is_record_token(h32));
  EXPECT_TRUE(is_revision_token("0123456789abcdef0123456789abcdef"));
  EXPECT_TRUE(is_review_token(h64));
  EXPECT_TRUE(is_execution_token(h64));
  EXPECT_TRUE(is_sha256_hex(h64));

  // Covers both wrong lengths next to 32, then right-length strings with one bad last character: a
  // capital, a letter past "f" and a space.
  for (const std::string& bad : {std::string(31, 'a'), std::string(33, 'a'), std::string(31, 'a') + "A",
                                std::string(31, 'a') + "g", std::string(31, 'a') + " ", std::string()}) {
    EXPECT_FALSE(is_record_token(bad)) << bad;
  }
  EXPECT_FALSE(is_review_token(h32));
  EXPECT_FALSE(is_sha256_hex(std::string(63, 'a') + "F"));
}

TEST(TokenText, HexAndRandomTokens) {
  const std::array<std::uint8_t, 4> bytes{0x00, 0x0f, 0xa5, 0xff};
  // Each byte gives two digits, so 0x0f must keep its leading zero. Without it the text would be
  // shorter and ambiguous.
  EXPECT_EQ(to_hex(bytes), "000fa5ff");

  const auto source = system_random_source();
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    const auto token = random_token(source, kReviewTokenLength);
    EXPECT_TRUE(is_review_token(token));
    seen.insert(token);
  }
  // Eight distinct tokens show that the source isn't returning the same bytes. A chance repeat is
  // too unlikely to matter.
  EXPECT_EQ(seen.size(), 8u);

  const RandomSource fixed = [](std::span<std::uint8_t> out) {
    for (auto& b : out) b = 0xab;
  };
  // The length counts hex digits, not bytes: 32 digits come from 16 bytes of 0xab.
  EXPECT_EQ(random_token(fixed, kRecordTokenLength), std::string(32, ' ').replace(0, 32, "abababababababababababababababab"));
}

TEST(Sha256Digest, KnownVectorsAndStreaming) {
  EXPECT_EQ(sha256_hex(std::string_view{}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex(std::string_view{"abc"}), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  const std::string million(1000000, 'a');
  Sha256 streamed;
  // 4093 is no multiple of SHA-256's 64-byte block, so pieces end inside blocks and the buffered
  // remainder is tested. The last piece is 1000000 - 244 * 4093 = 1308 bytes, cut short by substr.
  for (std::size_t i = 0; i < million.size(); i += 4093) {
    streamed.update(std::string_view(million).substr(i, 4093));
  }
  EXPECT_EQ(streamed.finish_hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  // After finish the stream starts over.
  streamed.update(std::string_view{"abc"});
  EXPECT_EQ(streamed.finish_hex(), sha256_hex(std::string_view{"abc"}));
}

}  // namespace
}  // namespace orvane

/*
 * Declares an incremental SHA-256 hasher with one-call helpers; input may arrive in any number of
 * pieces before a finish call yields the digest.
 */
#pragma once
// Streaming SHA-256.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace orvane {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const std::uint8_t> bytes);
  void update(std::string_view text);
  // Ends the stream; the object starts over afterwards.
  Sha256Digest finish();
  std::string finish_hex();

 private:
  struct State;
  // Null after a move: assign a new hasher before calling `update` or `finish` on the moved-from
  // object.
  std::unique_ptr<State> state_;
};

Sha256Digest sha256(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::string_view text);

}  // namespace orvane

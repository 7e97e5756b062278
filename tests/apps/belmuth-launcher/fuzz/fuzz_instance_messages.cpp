// The single-instance listener's reading of a request and a later start's reading of a reply,
// on arbitrary bytes: never crash, a quit only for a newer caller with the token, and a
// reply that proves nothing never passes as proven.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "apps/belmuth-launcher/single_instance.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvane;
  using namespace orvane::launcher;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const Version own{0, 1, 0};
  const std::string token = "t0ken";

  const auto judged = judge_instance_request(bytes, own, token);
  if (judged.delivery == true && bytes.find(token) == std::string_view::npos) std::abort();
  if (judged.reply && judged.reply->size() > kInstanceMessageLimit) std::abort();
  (void)judge_instance_request(bytes, std::nullopt, std::nullopt);

  (void)classify_instance_reply(bytes, std::nullopt, own, std::nullopt);
  const ProofCheck check{token, std::string(64, 'c')};
  const auto proven = classify_instance_reply(bytes, std::nullopt, own, check);
  if ((proven == InstanceAnswer::Older || proven == InstanceAnswer::NotOlder) &&
      bytes.find(" proof=") == std::string_view::npos) {
    std::abort();
  }
  return 0;
}

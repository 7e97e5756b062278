// Reads arbitrary bytes as an Evidence and as an Identity, from text and from buffered
// content. Every failure must carry a message; the two contexts must agree on success; and
// whatever reads must write compactly and read back as the same record.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "native/json/content.h"
#include "native/json/record.h"
#include "native/transaction/evidence.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

template <class T, class Text, class Buffered, class Write>
void check(std::string_view in, Text read_text, Buffered read_buffered, Write write) {
  using namespace orvane;
  auto from_text = json::read_document(in, read_text);
  json::Reader reader(in);
  auto content = json::read_content(reader);
  if (content && reader.end()) {
    auto from_content = read_buffered(*content);
    if (from_text) require(from_content && *from_content == *from_text);
  }
  if (!from_text) {
    require(!from_text.error().message.empty());
    return;
  }
  std::string out;
  write(out, *from_text);
  auto again = json::read_document(out, read_text);
  require(again && *again == *from_text);
  std::string twice;
  write(twice, *again);
  require(twice == out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvane::transaction;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  check<Evidence>(in, read_evidence, read_evidence_content, write_evidence);
  check<Identity>(in, read_identity, read_identity_content, write_identity);
  return 0;
}

// Reads owned-installation records from arbitrary JSON text in each reading context; every
// record read must write back to bytes that read again as the same record, identically
// from both writers.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "native/inventory/record.h"
#include "native/inventory/record_writer.h"
#include "native/inventory/snapshot_writer.h"
#include "native/json/content.h"
#include "native/json/record.h"
#include "native/json/value.h"

namespace {

using namespace orvane;
using namespace orvane::inventory;

// Aborting makes the fuzzer record the input as a crash and, unlike assert, still works when
// NDEBUG is defined.
void require(bool ok) {
  if (!ok) std::abort();
}

// Takes the first output as the reference: the snapshot writer must match it byte for byte, text,
// content and tree must each turn it back into the same record, and writing that record again must
// give the same bytes.
void check_round_trip(const RecordInput& record) {
  require(record_text_is_utf8(record));
  std::string out;
  write_record_input(out, record);

  SnapshotWriter sink;
  SnapshotJson json(sink);
  // One record is announced and one written, so the stream must equal the plain output inside a
  // pair of brackets.
  auto array = begin_array_stream(json, 1);
  require(array.has_value());
  require(write_snapshot_records(std::span<const RecordInput>(&record, 1), *array).has_value());
  require(end_array_stream(json, array->state).has_value());
  require(sink.bytes() == "[" + out + "]");

  auto again = json::read_document(out, [](json::Reader& r) { return read_record_input(r); });
  require(again.has_value() && *again == record);
  std::string out2;
  write_record_input(out2, *again);
  require(out2 == out);

  json::Reader rd(out);
  auto content = json::read_content(rd);
  require(content.has_value());
  auto from_content = read_record_input(*content);
  require(from_content.has_value() && *from_content == record);

  // The tree goes through the list reader, which takes an array of records, hence the brackets.
  auto tree = json::parse_value("[" + out + "]");
  require(tree.has_value());
  auto from_tree = read_record_inputs(*tree);
  require(from_tree.has_value() && from_tree->size() == 1 && from_tree->front() == record);

  require(clone_record_input(record) == record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);

  auto text = json::read_document(in, [](json::Reader& r) { return read_record_input(r); });
  if (text) check_round_trip(*text);

  auto optional = json::read_document(in, [](json::Reader& r) { return read_optional_record(r); });
  if (optional && optional->has_value()) check_round_trip(**optional);

  json::Reader rd(in);
  // Content is read as one value, so end() is needed to rule out input with something after it.
  // Refused input is a normal outcome and is simply passed over.
  if (auto content = json::read_content(rd); content && rd.end()) {
    if (auto record = read_record_input(*content)) check_round_trip(*record);
  }

  if (auto tree = json::parse_value(in)) {
    if (auto records = read_record_inputs(*tree)) {
      for (const auto& record : *records) check_round_trip(record);
    }
  }
  return 0;
}

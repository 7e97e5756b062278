// Reads arbitrary bytes as a portable and as an MSI journal through a real file; whatever
// is accepted must write back to the same payloads, and a journal rebuilt from the records
// must read back to the same records. The same bytes read as one payload are either a
// record or refused with a line and column.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "native/transaction/events.h"
#include "native/transaction/msi_steps.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "tests/support/test_support.h"

namespace {

using namespace orvane;
using namespace orvane::transaction;

void require(bool ok) {
  if (!ok) std::abort();
}

// A machine in a private temporary folder, removed at exit, and its folder C:\fuzz held.
struct Place {
  test::TempDir temp;
  platform::Machine machine = open_machine(temp);
  std::filesystem::path host = machine.drive_c() / "fuzz";
  platform::FileHandle dir = open_folder(machine, host);

  static platform::Machine open_machine(const test::TempDir& temp) {
    platform::MachineOptions options;
    options.root = temp.path() / "machine";
    options.user_name = "fuzz";
    auto machine = platform::Machine::open(options);
    require(machine.has_value());
    return std::move(*machine);
  }
  static platform::FileHandle open_folder(const platform::Machine& machine, const std::filesystem::path& host) {
    std::filesystem::create_directories(host);
    platform::OpenOptions o;
    o.directory = true;
    o.share_mode = platform::file_share::read | platform::file_share::write;
    auto dir = platform::open_path(machine, "C:\\fuzz", o);
    require(dir.has_value());
    return std::move(*dir);
  }
};

Place& place() {
  static Place p;
  return p;
}

void put(const std::string& name, std::string_view bytes) { test::write_file(place().host / name, std::string(bytes)); }

template <class T, class Read, class Serialize, class Append>
void check(std::string_view bytes, Read&& read, Serialize&& serialize, Append&& append) {
  put("in.jsonl", bytes);
  auto file = open_journal_file_at(place().dir, "in.jsonl", JournalAccess::Inspect);
  require(file.has_value());
  auto got = read(std::move(*file));
  if (!got) return;
  require(got->writer.length == bytes.size());
  std::filesystem::remove(place().host / "out.jsonl");
  auto out = open_journal_file_at(place().dir, "out.jsonl", JournalAccess::CreateNew);
  require(out.has_value());
  JournalWriter writer = JournalWriter::start(std::move(*out));
  for (const T& record : got->records) require(append(writer, record).has_value());
  auto again_file = open_journal_file_at(place().dir, "out.jsonl", JournalAccess::Inspect);
  require(again_file.has_value());
  auto again = read(std::move(*again_file));
  require(again.has_value() && again->records.size() == got->records.size());
  for (std::size_t i = 0; i < got->records.size(); ++i) {
    require(serialize(again->records[i]) == serialize(got->records[i]));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  if (auto event = read_event(in); !event) require(event.error().has_position());
  if (auto step = read_step(in); !step) require(step.error().has_position());
  check<Event>(
      in, [](platform::FileHandle f) { return read_journal(std::move(f)); }, serialize_event, append_journal_event);
  check<Step>(
      in, [](platform::FileHandle f) { return read_msi_journal(std::move(f)); }, serialize_step,
      append_msi_journal_step);
  return 0;
}

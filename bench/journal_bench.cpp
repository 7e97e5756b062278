// Hash-chained journals at their real limits: a journal of exactly 100,000 frames and
// 134,217,728 bytes is read and verified (every frame's digest and payload), against the
// peer a user would pick, splitting the lines and parsing each frame and payload with
// nlohmann::json (no digests). Before the runs it checks, once, that the full journal reads
// and that the writer refuses the next frame. Appends (one write and one flush each) are
// compared with a plain write plus fsync of the same line.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "native/transaction/journal.h"
#include "platform/files.h"
#include "platform/machine.h"

namespace {

using namespace orvane;
using namespace orvane::transaction;

// The directory is held twice: as a plain path for direct system calls, and as an open handle for
// the journal functions.
struct Place {
  std::string root;
  platform::Machine machine;
  platform::FileHandle dir;
};

// Created on first use and shared by the whole process. The object is held by pointer and not
// destroyed at exit; main removes the directory by its root path.
Place& place() {
  static Place* p = [] {
    char pattern[] = "/tmp/orvane-journal-bench-XXXXXX";
    // mkdtemp replaces the X characters in the array itself, so the pattern must be writable and
    // every later use of it sees the final name.
    if (mkdtemp(pattern) == nullptr) std::abort();
    platform::MachineOptions options;
    options.root = std::string(pattern) + "/machine";
    auto machine = platform::Machine::open(options).value();
    platform::OpenOptions o;
    o.directory = true;
    auto dir = platform::open_path(machine, std::string("Z:") + pattern, o).value();
    return new Place{pattern, std::move(machine), std::move(dir)};
  }();
  return *p;
}

// A payload of `size` bytes: a JSON object with one string member.
std::string payload_of(std::size_t size) { return R"({"p":")" + std::string(size - 8, 'a') + R"("})"; }

// The full journal's bytes: 100,000 frames, 134,217,728 bytes in all.
const std::string& full_journal() {
  static const std::string bytes = [] {
    const std::uint64_t frames = kJournalFrameLimit;
    // Every frame after the first carries a 64-digit previous digest; the payload's two
    // quotation marks are escaped in the line.
    const std::size_t overhead = write_frame(Frame{std::string(64, '0'), "", std::string(64, '0')}).size() + 1 + 4;
    // Integer division gives 134,217,728 / 100,000 = 1,342 bytes a line, newline included, and
    // leaves 17,728 bytes over.
    const std::size_t per_frame = kJournalByteLimit / frames;
    // What remains of a line once the fixed parts are taken off. The payload holds four quotation
    // marks, and the backslash each gains in the line is the 4 in the overhead.
    const std::size_t payload = per_frame - overhead;
    std::string out;
    out.reserve(kJournalByteLimit);
    std::string previous;
    for (std::uint64_t i = 0; i < frames; ++i) {
      std::size_t size = payload;
      if (i == 0) size += 64;  // the first frame's previous is empty
      // The last frame takes the 17,728 bytes the division left, so the total lands exactly on the
      // byte limit.
      if (i + 1 == frames) size += kJournalByteLimit - frames * per_frame;
      const std::string text = payload_of(size);
      // The digest covers the previous digest as well as the payload, so frames can only be built
      // in order, each handing its digest to the next.
      const std::string digest = frame_digest(previous, text);
      out += write_frame(Frame{previous, text, digest});
      out.push_back('\n');
      previous = digest;
    }
    return out;
  }();
  return bytes;
}

// Replaces the whole file. A short write aborts, so the benchmarks never run on a truncated
// journal.
void put(const std::string& name, const std::string& bytes) {
  const std::string path = place().root + "/" + name;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  ::close(fd);
}

// Parses the payload as one complete document within the depth limit and drops the value. The 0
// merely fills the record type, so the reader keeps an int per frame instead of a tree.
json::Result<int> payload_check(std::string_view text) {
  auto v = json::read_document(text, [](json::Reader& r) { return json::read_content(r); }, kRecordDepthLimit);
  if (!v) return json::fail(v.error());
  return 0;
}

// Must run before the benchmarks, because it writes the full.jsonl that both read benchmarks open.
void check_limits_once() {
  put("full.jsonl", full_journal());
  std::printf("journal: %zu bytes (limit %llu)\n", full_journal().size(),
              static_cast<unsigned long long>(kJournalByteLimit));
  // Opened for appending because the writer that comes back with the records is used below; the
  // timed reads ask only to inspect.
  auto file = open_journal_file_at(place().dir, "full.jsonl", JournalAccess::Append).value();
  auto read = read_journal_records<int>(std::move(file), payload_check);
  if (!read) {
    std::printf("full journal refused: %s\n", read.error().message().c_str());
    std::abort();
  }
  std::printf("read %zu frames, %llu bytes\n", read->records.size(),
              static_cast<unsigned long long>(read->writer.length));
  // The payload is tiny but valid JSON, so the frame count is what stands in the way.
  auto next = append_journal_record(read->writer, "1");
  std::printf("next append: %s\n", next ? "accepted" : next.error().message().c_str());
  // With 99,999 frames counted, the frame limit no longer applies, while the length is still
  // 134,217,728, so even the shortest line would exceed it. Only the writer's count changes, not
  // the file.
  read->writer.frames -= 1;  // as if one frame fewer: now the size limit speaks
  auto bigger = append_journal_record(read->writer, "1");
  std::printf("append past the size: %s\n", bigger ? "accepted" : bigger.error().message().c_str());
  if (next || bigger) std::abort();
}

void BM_OrvaneReadFullJournal(benchmark::State& state) {
  for (auto _ : state) {
    // The read takes ownership of the file, so each pass opens it again and the opening is part of
    // the time.
    auto file = open_journal_file_at(place().dir, "full.jsonl", JournalAccess::Inspect).value();
    auto read = read_journal_records<int>(std::move(file), payload_check);
    if (!read) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(read);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * full_journal().size()));
}
BENCHMARK(BM_OrvaneReadFullJournal)->Unit(benchmark::kMillisecond);

void BM_NlohmannReadFullJournal(benchmark::State& state) {
  const std::string path = place().root + "/full.jsonl";
  for (auto _ : state) {
    // The buffer is allocated inside the loop, so this side also pays for getting the file into
    // memory.
    std::string bytes(full_journal().size(), '\0');
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::size_t at = 0;
    // read may return fewer bytes than asked for, so it is repeated until the buffer is full.
    while (at < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + at, bytes.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    ::close(fd);
    std::size_t frames = 0;
    for (std::size_t start = 0; start < bytes.size();) {
      // Every line of the journal, the last included, ends in a newline, so the search finds an
      // end for each frame.
      const std::size_t end = bytes.find('\n', start);
      auto frame = nlohmann::json::parse(std::string_view(bytes).substr(start, end - start));
      // The payload is JSON text stored as a string member: the first parse removes the escapes,
      // the second reads the content. The reference avoids copying the string.
      auto payload = nlohmann::json::parse(frame.at("payload").get_ref<const std::string&>());
      benchmark::DoNotOptimize(payload);
      ++frames;
      start = end + 1;
    }
    benchmark::DoNotOptimize(frames);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * full_journal().size()));
}
BENCHMARK(BM_NlohmannReadFullJournal)->Unit(benchmark::kMillisecond);

// Both append benchmarks do this many per iteration, which lets their times per iteration be
// divided directly.
constexpr int kAppends = 200;

void BM_OrvaneAppend(benchmark::State& state) {
  const std::string text = payload_of(1300);
  for (auto _ : state) {
    // Removing the old file and starting a new journal stay off the clock. The name has to be free
    // for CreateNew; on the first pass there is nothing to unlink and that result is ignored.
    state.PauseTiming();
    ::unlink((place().root + "/append.jsonl").c_str());
    auto writer = JournalWriter::start(open_journal_file_at(place().dir, "append.jsonl", JournalAccess::CreateNew).value());
    state.ResumeTiming();
    for (int i = 0; i < kAppends; ++i) {
      if (!append_journal_record(writer, text)) state.SkipWithError("append failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * kAppends);
}
BENCHMARK(BM_OrvaneAppend)->Unit(benchmark::kMillisecond);

void BM_PlainWriteFsync(benchmark::State& state) {
  // Zeros stand in for both digests, giving a line as long as a chained frame with the same
  // payload. It is built once, so the loop measures only the write and the flush.
  const std::string line = write_frame(Frame{std::string(64, '0'), payload_of(1300), std::string(64, '0')}) + "\n";
  const std::string path = place().root + "/plain.jsonl";
  for (auto _ : state) {
    state.PauseTiming();
    ::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    state.ResumeTiming();
    for (int i = 0; i < kAppends; ++i) {
      if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()) || ::fsync(fd) != 0) {
        state.SkipWithError("write failed");
      }
    }
    ::close(fd);
  }
  state.SetItemsProcessed(state.iterations() * kAppends);
}
BENCHMARK(BM_PlainWriteFsync)->Unit(benchmark::kMillisecond);

// Keeps the seconds per iteration of each benchmark by name, then passes the runs on so the
// console output is unchanged. A later run of the same name replaces the earlier one.
class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      // The accumulated time covers all iterations: 2.0 seconds over 4 gives 0.5. Runs with no
      // iterations are left out, which also avoids dividing by zero.
      if (run.iterations > 0) seconds[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// Speed is the inverse of time, so theirs is divided by ours: 0.5 seconds against 1.0 prints 2.00,
// and above 1 means ours is faster. If a filter left either benchmark out, nothing is printed.
void print_ratio(const Collector& c, const char* label, const char* ours, const char* theirs) {
  auto a = c.seconds.find(ours);
  auto b = c.seconds.find(theirs);
  if (a != c.seconds.end() && b != c.seconds.end()) std::printf("%s: %.2f\n", label, b->second / a->second);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Unknown arguments end the program before the temporary directory is created.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  check_limits_once();
  Collector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // The names must match the registered benchmarks exactly, since they are the keys the collector
  // stored.
  print_ratio(reporter, "read ratio (orvane speed / nlohmann speed, digests included)", "BM_OrvaneReadFullJournal",
              "BM_NlohmannReadFullJournal");
  print_ratio(reporter, "append ratio (orvane speed / plain write+fsync)", "BM_OrvaneAppend", "BM_PlainWriteFsync");
  // Comes last because the benchmarks work inside this directory.
  std::filesystem::remove_all(place().root);
  return 0;
}

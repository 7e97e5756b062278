#pragma once
// The records of an MSI journal: one `Step` per line, tagged by "phase":
//   {"phase":"Prepared","intent":{...}}   {"phase":"RuntimeLaunch"}
//   {"phase":"RuntimeExit","outcome":"Completed"}   {"phase":"MsiLaunch"}
//   {"phase":"MsiExit","outcome":{"Failed":1603}}
//   {"phase":"Publish","after":[...],"proof":{...}}   {"phase":"Committed"}
// The phases that carry nothing ignore any members given with them; the others take exactly
// their own. Which step may follow which is the MSI executor's rule.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "native/core/vocabulary.h"
#include "native/json/content.h"
#include "native/json/error.h"
#include "native/json/reader.h"
#include "native/json/writer.h"
#include "native/transaction/intent.h"
#include "native/transaction/journal.h"
#include "native/transaction/record_members.h"
#include "native/transaction/evidence.h"

namespace orvane::transaction {

namespace step {
struct Prepared {
  Intent intent;
  friend bool operator==(const Prepared&, const Prepared&) = default;
};
struct RuntimeLaunch {
  friend bool operator==(const RuntimeLaunch&, const RuntimeLaunch&) = default;
};
struct RuntimeExit {
  TransactionOutcome outcome;
  friend bool operator==(const RuntimeExit&, const RuntimeExit&) = default;
};
struct MsiLaunch {
  friend bool operator==(const MsiLaunch&, const MsiLaunch&) = default;
};
struct MsiExit {
  TransactionOutcome outcome;
  friend bool operator==(const MsiExit&, const MsiExit&) = default;
};
struct Publish {
  Bytes after;
  Evidence proof;
  friend bool operator==(const Publish&, const Publish&) = default;
};
struct Committed {
  friend bool operator==(const Committed&, const Committed&) = default;
};
}  // namespace step

enum class StepPhase : std::uint8_t { Prepared, RuntimeLaunch, RuntimeExit, MsiLaunch, MsiExit, Publish, Committed };
inline constexpr std::array<std::string_view, 7> kStepPhaseNames{"Prepared", "RuntimeLaunch", "RuntimeExit", "MsiLaunch",
                                                                 "MsiExit",  "Publish",       "Committed"};

struct Step {
  std::variant<step::Prepared, step::RuntimeLaunch, step::RuntimeExit, step::MsiLaunch, step::MsiExit, step::Publish,
               step::Committed>
      value;

  StepPhase phase() const { return static_cast<StepPhase>(value.index()); }
  friend bool operator==(const Step&, const Step&) = default;
};

void write_step(std::string& out, const Step& step);
std::string serialize_step(const Step& step);
// One payload: a step, then only whitespace (nesting limit 128).
json::Result<Step> read_step(std::string_view text);
json::Result<Step> read_step(json::Reader& reader);

// The phase named by a string ("unknown variant" listing the seven names otherwise).
json::Result<StepPhase> visit_step_identifier(json::Reader& reader);

// The member "outcome": a name, or {"Failed":<code>}.
void write_outcome(json::ObjectWriter& object, const TransactionOutcome& outcome);
json::Result<TransactionOutcome> read_outcome_content(json::Content& content);

Result<void> append_msi_journal_step(JournalWriter& writer, const Step& step);
Result<JournalRead<Step>> read_msi_journal(platform::FileHandle file, JournalLimits limits = {});

// Recovery: the journal's first step is "Prepared" and its intent serialises exactly like
// the pointer's.
Result<void> check_journal_intent(std::span<const Step> steps, const Intent& pointer);

}  // namespace orvane::transaction

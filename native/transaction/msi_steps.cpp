/*
 * Converts the steps of an MSI transaction to and from journal payloads and links them to the
 * hash-chained journal. A step is a JSON object whose "phase" member names the variant, followed
 * by that phase's own members. Reading takes the phase first, buffers the rest as Content, and
 * passes both to read_step_variant. Three orders must agree: kStepPhaseNames, the StepPhase
 * enumerators and the alternatives of the Step variant, because positions are used across them
 * without a lookup.
 */
#include "native/transaction/msi_steps.h"

#include <limits>

#include "native/core/try.h"
#include "native/json/record.h"

namespace orvane::transaction {
namespace {

constexpr json::TaggedShape kStepShape{"internally tagged enum Step", "phase", kStepPhaseNames};

// These lists hold just the members of each phase; the "phase" tag belongs to kStepShape and is
// not repeated here.
constexpr std::array<std::string_view, 1> kIntentMember{"intent"};
constexpr std::array<std::string_view, 1> kOutcomeMember{"outcome"};
constexpr std::array<std::string_view, 2> kPublishMembers{"after", "proof"};
constexpr json::RecordShape kPreparedShape{"struct variant Step::Prepared", kIntentMember};
constexpr json::RecordShape kRuntimeExitShape{"struct variant Step::RuntimeExit", kOutcomeMember};
constexpr json::RecordShape kMsiExitShape{"struct variant Step::MsiExit", kOutcomeMember};
constexpr json::RecordShape kPublishShape{"struct variant Step::Publish", kPublishMembers};

// Serves both exit phases; the shape passed in differs only in the name it carries. The index is
// ignored because the shape has a single member.
json::Result<TransactionOutcome> read_outcome_member(json::Content& rest, const json::RecordShape& shape) {
  TransactionOutcome out;
  ORVANE_TRY_VOID(json::read_record(rest, shape, [&](json::Content& v, std::size_t) -> json::Result<void> {
    out = ORVANE_TRY(read_outcome_content(v));
    return {};
  }));
  return out;
}

// index is a position in kStepPhaseNames and is cast to StepPhase. Phases with members read them
// from rest through their shape, while the launch phases and Committed go through
// read_unit_variant.
json::Result<Step> read_step_variant(std::size_t index, json::Content& rest) {
  switch (static_cast<StepPhase>(index)) {
    case StepPhase::Prepared: {
      step::Prepared p;
      ORVANE_TRY_VOID(json::read_record(rest, kPreparedShape, [&](json::Content& v, std::size_t) -> json::Result<void> {
        p.intent = ORVANE_TRY(read_intent_content(v));
        return {};
      }));
      return Step{std::move(p)};
    }
    case StepPhase::RuntimeExit: return Step{step::RuntimeExit{ORVANE_TRY(read_outcome_member(rest, kRuntimeExitShape))}};
    case StepPhase::MsiExit: return Step{step::MsiExit{ORVANE_TRY(read_outcome_member(rest, kMsiExitShape))}};
    case StepPhase::Publish: {
      step::Publish p;
      ORVANE_TRY_VOID(json::read_record(rest, kPublishShape, [&](json::Content& v, std::size_t i) -> json::Result<void> {
        // Follows kPublishMembers: position 0 is after, position 1 is proof.
        if (i == 0) {
          p.after = ORVANE_TRY(read_bytes(v));
        } else {
          p.proof = ORVANE_TRY(read_evidence_content(v));
        }
        return {};
      }));
      return Step{std::move(p)};
    }
    case StepPhase::RuntimeLaunch: ORVANE_TRY_VOID(json::read_unit_variant(rest)); return Step{step::RuntimeLaunch{}};
    case StepPhase::MsiLaunch: ORVANE_TRY_VOID(json::read_unit_variant(rest)); return Step{step::MsiLaunch{}};
    case StepPhase::Committed: break;
  }
  // Committed is handled after the switch, so the function ends in a return whatever value index
  // has.
  ORVANE_TRY_VOID(json::read_unit_variant(rest));
  return Step{step::Committed{}};
}

}  // namespace

// Failed is the one outcome with a number and becomes an object, for example
// "outcome":{"Failed":5}. The other kinds are written as a bare name string. read_outcome_content
// accepts both forms.
void write_outcome(json::ObjectWriter& object, const TransactionOutcome& outcome) {
  object.key("outcome");
  // The nested value must go into the same string as the enclosing object, directly after its key.
  std::string& out = object.out();
  if (outcome.kind == TransactionOutcome::Kind::Failed) {
    json::ObjectWriter failed(out);
    json::write_i64_field(failed, "Failed", outcome.exit_code);
    failed.finish();
  } else {
    json::write_json_string(out, name_of(outcome.kind));
  }
}

// Accepts a name string or an object with a single key. Failed needs the object form, since a
// string has no place for the exit code. The other kinds are written as strings but are also read
// as an object whose value is null or empty.
json::Result<TransactionOutcome> read_outcome_content(json::Content& content) {
  using Kind = TransactionOutcome::Kind;
  if (auto* name = content.as_string()) {
    const std::size_t i = ORVANE_TRY(json::variant_from_str(*name, kTransactionOutcomeNames));
    // The name is known but the form is wrong, so this gets its own error instead of a failed
    // outcome with a made-up code of 0.
    if (static_cast<Kind>(i) == Kind::Failed) {
      return json::fail(json::custom_error("invalid type: unit variant, expected newtype variant"));
    }
    return TransactionOutcome{static_cast<Kind>(i), 0};
  }
  auto* map = content.as_object();
  if (!map) return json::fail(json::invalid_type(content.found(), "string or map"));
  if (map->size() != 1) return json::fail(json::invalid_value(json::Found::map(), "map with a single key"));
  auto& entry = map->front();
  const std::size_t i = ORVANE_TRY(json::variant_from_str(entry.name, kTransactionOutcomeNames));
  const Kind kind = static_cast<Kind>(i);
  if (kind == Kind::Failed) {
    const auto& storage = entry.value.storage();
    // Content keeps integers in an unsigned or a signed alternative, so each arm tests the bound
    // that matters before narrowing to 32 bits. In this arm 2147483647 passes and 2147483648 is
    // refused.
    if (auto* u = std::get_if<std::uint64_t>(&storage)) {
      if (*u > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        return json::fail(json::invalid_value(json::Found::unsigned_integer(*u), "i32"));
      }
      return TransactionOutcome::failed(static_cast<std::int32_t>(*u));
    }
    // The lower bound: -2147483648 passes and -2147483649 is refused. A value that is neither
    // integer alternative falls through to the type error below.
    if (auto* i = std::get_if<std::int64_t>(&storage)) {
      if (*i < std::numeric_limits<std::int32_t>::min()) {
        return json::fail(json::invalid_value(json::Found::signed_integer(*i), "i32"));
      }
      return TransactionOutcome::failed(static_cast<std::int32_t>(*i));
    }
    return json::fail(json::invalid_type(entry.value.found(), "i32"));
  }
  const json::Content& v = entry.value;
  // With a kind other than Failed, {"<name>":null} and {"<name>":{}} count as carrying no data;
  // any other value is a type error.
  const bool unit = v.is_null() || (v.as_object() && v.as_object()->empty());
  if (!unit) return json::fail(json::invalid_type(v.found(), "unit"));
  return TransactionOutcome{kind, 0};
}

void write_step(std::string& out, const Step& s) {
  json::ObjectWriter object(out);
  // The variant's own index picks the phase name. A new alternative therefore needs its name at
  // the same position, and a branch below if it has members.
  json::write_str_field(object, "phase", kStepPhaseNames[s.value.index()]);
  // RuntimeLaunch, MsiLaunch and Committed match no branch, so their object holds just the phase.
  if (auto* p = std::get_if<step::Prepared>(&s.value)) {
    object.key("intent");
    write_intent(out, p->intent);
  } else if (auto* e = std::get_if<step::RuntimeExit>(&s.value)) {
    write_outcome(object, e->outcome);
  } else if (auto* m = std::get_if<step::MsiExit>(&s.value)) {
    write_outcome(object, m->outcome);
  } else if (auto* pub = std::get_if<step::Publish>(&s.value)) {
    object.key("after");
    json::write_byte_array(out, pub->after);
    object.key("proof");
    write_evidence(out, pub->proof);
  }
  object.finish();
}

std::string serialize_step(const Step& step) {
  std::string out;
  out.reserve(128);
  write_step(out, step);
  return out;
}

// The lambda stores the step in out and returns nothing itself, so out is meaningful only when
// read_tagged succeeded; the error test must stay ahead of the return.
json::Result<Step> read_step(json::Reader& reader) {
  Step out;
  auto read = json::read_tagged(reader, kStepShape, [&](std::size_t index, json::Content& rest) -> json::Result<void> {
    out = ORVANE_TRY(read_step_variant(index, rest));
    return {};
  });
  // The phase's members are read after the payload closed: their errors name its last byte.
  if (!read) return json::fail(reader.fix_position(std::move(read.error())));
  return out;
}

json::Result<Step> read_step(std::string_view text) {
  return json::read_document(text, [](json::Reader& r) { return read_step(r); }, kRecordDepthLimit);
}

// Reads a phase name alone, outside a step object. An unknown name gets the reader's position
// added, since variant_from_str sees only the text.
json::Result<StepPhase> visit_step_identifier(json::Reader& reader) {
  const std::string name = ORVANE_TRY(json::read_string(reader));
  auto i = json::variant_from_str(name, kStepPhaseNames);
  if (!i) return json::fail(reader.fix_position(std::move(i.error())));
  return static_cast<StepPhase>(*i);
}

Result<void> append_msi_journal_step(JournalWriter& writer, const Step& step) {
  return append_journal_record(writer, serialize_step(step));
}

// A payload that does not parse as a step fails the whole read; steps gathered before it are
// dropped, not returned.
Result<JournalRead<Step>> read_msi_journal(platform::FileHandle file, JournalLimits limits) {
  return read_journal_records<Step>(
      std::move(file), [](std::string_view text) { return read_step(text); }, limits);
}

// Looks at the first step alone, which must be Prepared. The empty test has to come first, because
// front() on an empty span is undefined. The intents are compared by their serialised text, so
// layout differences in the original files do not matter: an optional member left out and one
// given as null are both written as null.
Result<void> check_journal_intent(std::span<const Step> steps, const Intent& pointer) {
  const step::Prepared* prepared = steps.empty() ? nullptr : std::get_if<step::Prepared>(&steps.front().value);
  if (!prepared) return fail_text(std::string(kMissingJournalIntent));
  if (serialize_intent(prepared->intent) != serialize_intent(pointer)) return fail_text(std::string(kJournalPointerDisagree));
  return {};
}

}  // namespace orvane::transaction

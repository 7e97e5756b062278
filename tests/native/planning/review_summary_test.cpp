/*
 * Checks how a receipt becomes a summary: findings are merged per target, paths and required
 * fields are validated, and a flag says whether the review qualifies. The tests start from a good
 * portable or MSI receipt, change a detail and summarize again. The MSI receipt is derived from
 * the portable one, so a change to the portable receipt reaches both. A refusal returns an error,
 * while a review that merely does not qualify still returns a summary.
 */
#include "native/planning/review_summary.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/native/planning/review_fixtures.h"

namespace orvane::planning {
namespace {

using namespace test;
using F = PlanFinding;

ReceiptEffect create_effect(std::vector<F> findings, std::uint8_t flag = 0) {
  ReceiptEffect e;
  e.path = kPrograms + "\\lumivar";
  // The receipt holds the kind as a raw byte, which is how the tests below can store 0, a value
  // the summary refuses.
  e.kind = static_cast<std::uint8_t>(EffectKind::Create);
  e.display_flag = flag;
  e.findings = std::move(findings);
  return e;
}

// One portable install for the user with findings [4, 5] and one Create effect with [4].
ReviewReceipt portable_receipt() {
  ReviewReceipt r;
  r.id = fx::digest(3);
  r.has_context = true;
  r.ttl = std::chrono::seconds(900);
  ReceiptTarget t;
  t.app_id = "lumivar";
  t.tag = "v1.2.0";
  t.size = 48;
  t.scope = fx::sid_scope(kSid);
  t.findings = {F::OwnershipUnverified, F::RuntimePrerequisitesUnverified};
  t.effects = {create_effect({F::OwnershipUnverified})};
  r.targets.push_back(t);
  return r;
}

// Keeps the file effect of the portable receipt at index 0 and appends the registration at index
// 1, the position WhatQualifies edits. The registration is given neither a path nor a key, and
// setting a key disqualifies it.
ReviewReceipt msi_receipt() {
  ReviewReceipt r = portable_receipt();
  auto& t = r.targets[0];
  t.app_id = "belmuth";
  t.package_kind = PackageKind::Msi;
  t.scope = ScopeInput::machine();
  ReceiptEffect reg;
  reg.package_registration = true;
  reg.kind = static_cast<std::uint8_t>(EffectKind::Create);
  reg.category = EffectCategory::SystemRegistration;
  reg.findings = {F::PermissionsUnverified};
  t.effects.push_back(reg);
  return r;
}

TEST(ReviewSummary, FindingsMergeInFirstSeenOrder) {
  auto receipt = portable_receipt();
  receipt.targets[0].effects = {create_effect({F::OwnershipUnverified, F::FileIdentitiesUnverified}),
                                create_effect({F::UnrecognizedFiles, F::FileIdentitiesUnverified})};
  const auto summary = summarize_review(receipt);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->review_id, receipt.id);
  EXPECT_EQ(summary->ttl_seconds, 900u);
  const auto& t = summary->targets[0];
  // The target's own two findings come first, then those of its effects in order. The ownership
  // finding of the first effect and the file identities finding of the second are repeats and are
  // dropped, so five or more entries shrink to four.
  EXPECT_EQ(t.findings, (std::vector{F::OwnershipUnverified, F::RuntimePrerequisitesUnverified,
                                     F::FileIdentitiesUnverified, F::UnrecognizedFiles}));
  EXPECT_EQ(t.effects[0].kind, 1);  // Create
  EXPECT_TRUE(t.effects[0].unbound);
  EXPECT_FALSE(t.all_users);
  EXPECT_EQ(t.size, 48u);
}

TEST(ReviewSummary, RefusalsOfTheSummary) {
  auto receipt = portable_receipt();
  // 0xC3 opens a two-byte UTF-8 sequence that is left incomplete, so the path cannot be shown as
  // text. The error carries the app id so that the user can tell which target failed.
  receipt.targets[0].effects[0].path = kPrograms + "\\\xc3";
  auto summary = summarize_review(receipt);
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error().kind, errors::RequestError::Kind::Unavailable);
  EXPECT_EQ(summary.error().app, "lumivar");
  EXPECT_NE(summary.error().message.find("non-Unicode native path"), std::string::npos);

  // The 3 bytes of the drive prefix and 32,765 letters make 32,768, the longest path accepted
  // here. One more byte is refused.
  receipt.targets[0].effects[0].path = "C:\\" + std::string(32765, 'p');
  EXPECT_TRUE(summarize_review(receipt));
  receipt.targets[0].effects[0].path->push_back('p');
  EXPECT_NE(summarize_review(receipt).error().message.find("path bytes"), std::string::npos);

  // Start from a good receipt again, so that the missing scope is the one thing wrong with it.
  receipt = portable_receipt();
  receipt.targets[0].scope.reset();
  EXPECT_EQ(summarize_review(receipt).error().kind, errors::RequestError::Kind::InvalidRequest);
  receipt = portable_receipt();
  receipt.targets[0].effects[0].kind = 0;
  EXPECT_EQ(summarize_review(receipt).error().kind, errors::RequestError::Kind::InvalidRequest);
}

TEST(ReviewSummary, WhatQualifies) {
  struct Case {
    const char* name;
    std::function<ReviewReceipt()> make;
    bool expected;
  };
  // Takes the receipt by value and edits its first target, so each case works on a receipt of its
  // own.
  const auto change = [](ReviewReceipt r, auto f) {
    f(r.targets[0]);
    return r;
  };
  // Each case departs from a qualifying receipt in one respect, apart from the belmuth uninstall.
  // That one differs from the case before it by its operation alone, which shows that the app rule
  // applies to portable installs and not to removal. A disqualifying finding counts on the target
  // and on an effect alike. An unbound effect is accepted when it creates something and refused
  // when it replaces something.
  const Case cases[] = {
      {"portable user install", portable_receipt, true},
      {"machine scope", [&] { return change(portable_receipt(), [](ReceiptTarget& t) { t.scope = ScopeInput::machine(); }); }, false},
      {"no context", [] { auto r = portable_receipt(); r.has_context = false; return r; }, false},
      {"desktop data", [] { auto r = portable_receipt(); r.desktop_data = DesktopData{}; return r; }, false},
      {"no targets", [] { auto r = portable_receipt(); r.targets.clear(); return r; }, false},
      {"portable belmuth", [&] { return change(portable_receipt(), [](ReceiptTarget& t) { t.app_id = "belmuth"; }); }, false},
      {"portable belmuth uninstall",
       [&] { return change(portable_receipt(), [](ReceiptTarget& t) { t.app_id = "belmuth"; t.operation = OperationKind::Uninstall; }); },
       true},
      {"foreign installation", [&] { return change(portable_receipt(), [](ReceiptTarget& t) { t.findings.push_back(F::ForeignInstallation); }); }, false},
      {"unrecognized files on an effect",
       [&] { return change(portable_receipt(), [](ReceiptTarget& t) { t.effects[0].findings.push_back(F::UnrecognizedFiles); }); },
       false},
      {"unbound create", [&] { return change(portable_receipt(), [](ReceiptTarget& t) { t.effects[0].display_flag = 1; }); }, true},
      {"unbound replace",
       [&] { return change(portable_receipt(), [](ReceiptTarget& t) { t.effects[0].display_flag = 1; t.effects[0].kind = 3; }); },
       false},
      {"undetermined flag", [&] { return change(portable_receipt(), [](ReceiptTarget& t) { t.effects[0].display_flag = 2; }); }, false},
      {"shortcut effect",
       [&] { return change(portable_receipt(), [](ReceiptTarget& t) { t.effects[0].category = EffectCategory::DesktopShortcut; }); },
       false},
      {"package binding", [&] { return change(portable_receipt(), [](ReceiptTarget& t) { t.package_binding = MsiDirectoryBinding{}; }); }, false},
      {"app image", [&] { return change(portable_receipt(), [](ReceiptTarget& t) { t.package_kind = PackageKind::AppImage; }); }, false},
      {"msi install", msi_receipt, true},
      {"msi for the user", [&] { return change(msi_receipt(), [](ReceiptTarget& t) { t.scope = fx::sid_scope(kSid); }); }, false},
      {"msi of another app", [&] { return change(msi_receipt(), [](ReceiptTarget& t) { t.app_id = "tonquin"; }); }, false},
      {"msi registration with a key",
       [&] { return change(msi_receipt(), [](ReceiptTarget& t) { t.effects[1].key = "k"; }); }, false},
      {"msi finding 7", [&] { return change(msi_receipt(), [](ReceiptTarget& t) { t.findings.push_back(F::ForeignInstallation); }); }, false},
  };
  for (const auto& c : cases) {
    const auto summary = summarize_review(c.make());
    // Asserted before the flag is read, because a false flag must come from a completed summary
    // and not from an error.
    ASSERT_TRUE(summary) << c.name;
    EXPECT_EQ(summary->qualified, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace orvane::planning

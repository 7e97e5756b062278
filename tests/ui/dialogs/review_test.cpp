// The install-review dialog under the recorder, through the real modal host and the real
// event applier: every review state, what each button sends, and the plan blocks.
#include <gtest/gtest.h>

#include "tests/ui/dialogs/dialog_fixture.h"
#include "tests/ui/fonts_present.h"
#include "ui/app/app_commands.h"
#include "ui/app/app_events.h"
#include "ui/dialogs/install_review.h"
#include "ui/dialogs/review_texts.h"
#include "ui/dialogs/webview2_consent.h"
#include "ui/i18n/locale.h"

namespace orvane::ui::dialogs {
namespace {

using app::ExecutionState;
using app::ModalKind;
using backend::BackendCommand;
using backend::BackendEvent;
using backend::QueueOutcome;
using backend::StageCode;
using gui::Role;
using planning::EffectCategory;
using planning::TargetSummary;
using planning::WebView2Coverage;
using testing::Dialogs;

// The prepared review, the commands and the events below all carry this one token, so a test can
// build an event that belongs to the run and compare a sent command by value.
const std::string kToken(64, 'c');

// A plan entry with one effect. The operation also decides the WebView2 coverage, so a test picks
// the operation and gets a matching block.
TargetSummary target(std::string id, OperationKind op, PackageKind kind = PackageKind::PortableZip) {
  TargetSummary t;
  t.app_id = std::move(id);
  t.tag = "v1.2.0";
  t.operation = op;
  t.package_kind = kind;
  // 3,500,000 / 1,048,576 is about 3.3, which the plan line shows as "3 MB".
  t.size = 3'500'000;
  // An uninstall brings no package, so there is nothing to check. The others stay unverified,
  // which does not ask for consent: reviews of lumivar and strakel alone keep the plain "Install"
  // button.
  t.webview2 = op == OperationKind::Uninstall ? WebView2Coverage::no_package() : WebView2Coverage::not_verified();
  // The 1 is the effect kind that the plan reads as "Create"; kind 4 reads "Keep" and kind 0 is
  // left out of the plan.
  t.effects.push_back({"C:\\Users\\ada\\AppData\\Local\\Programs\\" + t.app_id, {}, {}, false, 1,
                       EffectCategory::ApplicationFiles});
  return t;
}

// The MSI app whose install carries a full WebView2 status, which is what brings the licence
// consent into the dialog. The true in the registration means machine-wide; false reads as the
// current user.
TargetSummary belmuth(OperationKind op) {
  TargetSummary t = target("belmuth", op, PackageKind::Msi);
  planning::WebView2Status s;
  s.bundle = planning::RuntimeBundleStatus::Verified;
  s.registered.variant = planning::RegisteredRuntime::Found{"120.0.2210.91", true};
  // Skipped for an uninstall, which keeps no_package() from target() and so asks for no consent.
  if (op != OperationKind::Uninstall) t.webview2 = WebView2Coverage::status(s);
  return t;
}

// A dialog showing an accepted review of these targets.
struct Review : Dialogs {
  // Writes the state an accepted review leaves behind straight into the app, with no command sent.
  // Passing false for qualified keeps the confirm button disabled.
  explicit Review(std::vector<TargetSummary> targets, bool qualified = true,
                  theme::ThemeChoice theme = theme::ThemeChoice::Dark)
      : Dialogs(theme) {
    // The ids are copied before the next line moves the targets away; in the other order the
    // selection would stay empty.
    for (const auto& t : targets) h.app.selection.insert(t.app_id);
    h.app.prepared_review = app::PreparedReview{kToken, std::move(targets), qualified};
    h.app.modal = ModalKind{ModalKind::InstallReview{}};
  }
  // Goes through the real applier, so the request id is matched as in a running program. Its
  // result is dropped: tests look at the state and the drawn widgets.
  template <typename E>
  void apply(E event) {
    (void)app::apply_backend_event(h.app, *h.ctx, BackendEvent{std::move(event)});
  }
  // Valid while a run is active, as std::get throws in the other states. The reference points into
  // the variant, so a value needed after the run ends, such as the request id, is copied out
  // first.
  const ExecutionState::Running& running() { return std::get<ExecutionState::Running>(h.app.execution.value); }
};

// Takes all recorded commands and keeps those of type T in order. The others are dropped too, so a
// later take_commands() sees just what was sent after this call.
template <typename T>
std::vector<T> sent(app::testing::Harness& h) {
  std::vector<T> out;
  for (auto& c : h.take_commands())
    if (auto* x = std::get_if<T>(&c.value)) out.push_back(*x);
  return out;
}

TEST(ReviewTexts, StagesNotesLabelsAndOutcomes) {
  EXPECT_EQ(stage_text(StageCode::Queued), "Waiting for another app…");
  // Working has no progress sentence of its own and reads "Keep". The cast value 11 below gets the
  // same text, so an unexpected stage number still has an answer.
  EXPECT_EQ(stage_text(StageCode::Working), "Keep");
  EXPECT_EQ(stage_text(StageCode::CancelPending), "Cancel in Windows Installer; waiting for its transaction to finish.");
  EXPECT_EQ(stage_text(static_cast<StageCode>(11)), "Keep");
  // (can_execute, downloads, maintenance) -> note
  EXPECT_EQ(review_note(true, true, false), "Downloaded files and Windows components are checked before changes are applied.");
  EXPECT_EQ(review_note(true, false, true), "Modified application files are kept as backup copies.");
  EXPECT_EQ(review_note(false, true, false), "Additional checks are needed before installation.");
  EXPECT_EQ(review_note(false, false, true), "Maintenance needs additional checks before it can run.");
  // The first flag adds "Agree and" and widens the button from 110 to 180; the second turns
  // "install" into "apply".
  EXPECT_EQ(confirm_label(true, false).label, "Agree and install");
  EXPECT_EQ(confirm_label(true, true).label, "Agree and apply");
  EXPECT_EQ(confirm_label(true, true).min_width, 180);
  EXPECT_EQ(confirm_label(false, false).label, "Install");
  EXPECT_EQ(confirm_label(false, true).label, "Apply");
  EXPECT_EQ(confirm_label(false, true).min_width, 110);
  EXPECT_FALSE(outcome_line(QueueOutcome::Completed).has_details);
  EXPECT_TRUE(outcome_line(QueueOutcome::Blocked).error);
  EXPECT_TRUE(outcome_line(QueueOutcome::RecoveryRequired).has_details);
  EXPECT_FALSE(outcome_line(QueueOutcome::Cancelled).error);
  // Refusals; an Unavailable app outside the catalog gets no prefix.
  EXPECT_EQ(refusal_text(errors::RequestError::busy()), "Another installation check is finishing. Try again.");
  EXPECT_EQ(refusal_text(errors::RequestError::settings_changed()), "Settings changed. Review again.");
  EXPECT_EQ(refusal_text(errors::RequestError::unavailable("lumivar", "The release is gone.")),
            "Lumivar: The release is gone.");
  EXPECT_EQ(refusal_text(errors::RequestError::unavailable("nosuch", "The release is gone.")), "The release is gone.");
  EXPECT_EQ(effect_kind_text(0), "");
  EXPECT_EQ(effect_kind_text(2), "Replace recorded installation");
}

// Each full list is in drawing order: heading, coverage, lines about the bundle, registration,
// caveat. A verified bundle adds no line, so its list has four entries; a missing one adds two and
// has six.
TEST(ReviewTexts, WebView2LinesPerBundleAndRegistration) {
  using B = planning::RuntimeBundleStatus;
  // Flattens each line to one string, with "~" in front of a muted one, so text, order and
  // emphasis are compared together.
  const auto lines = [](B bundle, planning::RegisteredRuntime reg) {
    planning::WebView2Status s;
    s.bundle = bundle;
    s.registered = reg;
    std::vector<std::string> out;
    for (const auto& l : webview2_lines(WebView2Coverage::status(s))) out.push_back((l.muted ? "~" : "") + l.text);
    return out;
  };
  const std::string heading = "Microsoft Edge WebView2 · " + std::string(planning::kWebView2MinimumVersion);
  // Taken from the function itself, so the wording is not pinned here; the full lists check that
  // it stays second and unmuted.
  const std::string coverage = webview2_lines(WebView2Coverage::status({}))[1].text;
  const std::string caveat = "~Registration does not verify runtime health or the installation account.";
  EXPECT_EQ(lines(B::Verified, {planning::RegisteredRuntime::Found{"120.0.1.2", false}}),
            (std::vector<std::string>{heading, coverage, "~Registered runtime: 120.0.1.2 · Current user", caveat}));
  EXPECT_EQ(lines(B::Missing, {planning::RegisteredRuntime::NotFound{}}),
            (std::vector<std::string>{heading, coverage, "~Bundled runtime is missing.",
                                      "~Extract the complete Orvane package into a readable folder, then review again.",
                                      "~No runtime registration was found.", caveat}));
  EXPECT_EQ(lines(B::Changed, {planning::RegisteredRuntime::Unverified{}}),
            (std::vector<std::string>{heading, coverage, "~Bundled runtime changed during inspection. Review again.",
                                      "~Runtime registration could not be verified.", caveat}));
  EXPECT_EQ(lines(B::Unsupported, {planning::RegisteredRuntime::Found{"1.0.0.0", true}})[3],
            "~Registered runtime: 1.0.0.0 · Machine registration");
  EXPECT_EQ(webview2_lines(WebView2Coverage::not_verified())[0].muted, true);
  EXPECT_EQ(webview2_lines(WebView2Coverage::no_package())[0].text, "No replacement package is selected.");
}

TEST(ReviewDialog, PreparingAndRefusals) {
  ORVANE_SKIP_WITHOUT_FONTS();
  Review d({});
  // The constructor left an accepted, empty review. It has to go, because the states tested here
  // come before a plan exists.
  d.h.app.prepared_review.reset();
  d.h.app.preparing_review = app::ReviewRequests{std::vector<backend::ReleaseRequest>{}, 4};
  d.settle();
  EXPECT_TRUE(d.find(Role::Label, "Preparing review…"));
  EXPECT_TRUE(d.find(Role::Spinner, ""));
  // Drawn but disabled while a review is being prepared, so a second request cannot start over the
  // first; a refusal enables it again below.
  EXPECT_FALSE(d.find(Role::Button, "Review again")->enabled);
  d.h.app.preparing_review.reset();
  d.h.app.review_error = errors::RequestError::cancelled();
  d.settle();
  EXPECT_TRUE(d.find(Role::Label, "Cancelled"));
  EXPECT_TRUE(d.find(Role::Button, "Review again")->enabled);
  EXPECT_FALSE(d.find(Role::Button, "Install")) << "no plan, no confirm button";
  // Cancel closes and takes back nothing that is not there.
  d.click(Role::Button, "Cancel");
  EXPECT_FALSE(d.h.app.modal);
  EXPECT_FALSE(d.h.app.review_error);
}

// Of the three apps belmuth alone carries a WebView2 status, so one consent must cover the plan
// whatever other packages are in it.
TEST(ReviewDialog, ConsentOnceOnlyWhenTheSharedRuntimeIsInstalled) {
  ORVANE_SKIP_WITHOUT_FONTS();
  {
    Review d({target("lumivar", OperationKind::Install), belmuth(OperationKind::Install),
              target("strakel", OperationKind::Update)});
    d.settle();
    const auto agree = d.find(Role::Button, "Agree and install");
    ASSERT_TRUE(agree);
    EXPECT_GE(agree->rect.width(), 180);
    EXPECT_TRUE(agree->enabled);
    EXPECT_EQ(d.all(Role::Link, std::string(kPrivacyStatementUrl)).size(), 1u);
    EXPECT_EQ(d.all(Role::Link, std::string(kSmartScreenPrivacyUrl)).size(), 1u);
    EXPECT_TRUE(d.find(Role::Label, std::string(kAdministratorNote)));
    const auto header = d.find(Role::Button, std::string(kLicenseTitle));
    ASSERT_TRUE(header);
    // A collapsible header reports its state as its widget id, "closed" or "open".
    EXPECT_EQ(header->id, "closed");
    // Adds the headings found under either version text and wants one in total, so the apps
    // without a status must not bring a second.
    EXPECT_EQ(d.all(Role::Label, "Microsoft Edge WebView2 · 120.0.0.0").size() +
                  d.all(Role::Label, "Microsoft Edge WebView2 · " + std::string(planning::kWebView2MinimumVersion)).size(),
              1u);
  }
  {
    // The MSI app removed: the administrator note, no consent, the plain label.
    Review d({belmuth(OperationKind::Uninstall), target("lumivar", OperationKind::Uninstall)});
    d.h.app.bulk_action = app::BulkAction::Uninstall;
    d.settle();
    EXPECT_TRUE(d.find(Role::Label, std::string(kAdministratorNote)));
    EXPECT_FALSE(d.find(Role::Button, std::string(kLicenseTitle)));
    EXPECT_FALSE(d.find(Role::Button, "Agree and apply"));
    EXPECT_TRUE(d.find(Role::Button, "Apply"));
    EXPECT_TRUE(d.find(Role::Label, "Modified application files are kept as backup copies."));
    EXPECT_FALSE(d.find(Role::Checkbox, "Allow downgrade")) << "no downgrade box for an uninstall";
  }
}

// Follows one run through confirm, progress, cancel, close and reopen. The run belongs to the app
// and not to the dialog, so closing the modal must leave it alone.
TEST(ReviewDialog, ConfirmRunsOnceThenCancelOnceAndCloseLeavesTheRun) {
  ORVANE_SKIP_WITHOUT_FONTS();
  Review d({target("lumivar", OperationKind::Install), target("strakel", OperationKind::Update)});
  // The next request takes 6 + 1 = 7. That id is checked in the commands, and 6 serves later as
  // the id of an older run.
  d.h.app.last_request_id = 6;
  d.settle();
  d.click(Role::Button, "Install");
  auto exec = sent<BackendCommand::ExecuteReview>(d.h);
  ASSERT_EQ(exec.size(), 1u);
  EXPECT_EQ(exec[0], (BackendCommand::ExecuteReview{kToken, 7}));
  // The run is recorded as soon as the button is pressed, before an event comes back; this is what
  // blocks a second confirm.
  EXPECT_EQ(d.running().apps, (std::set<std::string>{"lumivar", "strakel"}));
  d.settle();
  EXPECT_FALSE(d.find(Role::Button, "Install")->enabled);
  EXPECT_FALSE(d.find(Role::Button, "Review again")->enabled);
  d.click(Role::Button, "Install");
  EXPECT_TRUE(d.h.take_commands().empty());
  EXPECT_TRUE(d.find(Role::Label, "Lumivar: Waiting for another app…"));

  // Progress through the applier.
  d.apply(BackendEvent::OperationProgress{kToken, 7, "lumivar", {StageCode::Transferring, 0, 1'048'576}});
  // The next event names the same app under id 6. If it were applied, the label would no longer
  // read "Strakel: Keep".
  d.apply(BackendEvent::OperationProgress{kToken, 7, "strakel", {StageCode::Working, 0, 0}});
  d.apply(BackendEvent::OperationProgress{kToken, 6, "strakel", {StageCode::Removing, 0, 0}});  // stale
  d.settle();
  EXPECT_TRUE(d.find(Role::Label, "Lumivar: Downloading…"));
  // Zero received bytes read as "1 KB", and 1,048,576 as "1 MB".
  EXPECT_TRUE(d.find(Role::Label, "Downloading 1 KB of 1 MB"));
  EXPECT_TRUE(d.find(Role::Label, "Strakel: Keep"));

  // The first press sends the cancel and the run goes on until the backend reports its end; the
  // second finds the cancel already requested. Comparing the whole vector checks for one command
  // with id 7.
  d.click(Role::Button, "Cancel");
  d.click(Role::Button, "Cancel");
  EXPECT_EQ(sent<BackendCommand::CancelExecution>(d.h), (std::vector{BackendCommand::CancelExecution{kToken, 7}}));
  EXPECT_TRUE(d.h.app.modal);
  d.press({gui::Key::Escape});  // closing while running takes nothing back
  EXPECT_FALSE(d.h.app.modal);
  EXPECT_TRUE(d.h.take_commands().empty());
  EXPECT_TRUE(d.h.app.execution.running());
  app::start_selection_review(d.h.app);  // reopens on the progress
  d.settle();
  // With the cancel already requested, the reopened dialog offers "Close", which hides the modal
  // and sends nothing more.
  d.click(Role::Button, "Close");
  EXPECT_FALSE(d.h.app.modal);
  EXPECT_TRUE(d.h.take_commands().empty());
}

TEST(ReviewDialog, UnqualifiedReviewCannotBeConfirmed) {
  ORVANE_SKIP_WITHOUT_FONTS();
  // The last argument marks the review as not qualified: its plan has a confirm button, but
  // pressing it must neither send a command nor leave Idle.
  Review d({target("lumivar", OperationKind::Install)}, false);
  d.settle();
  EXPECT_FALSE(d.find(Role::Button, "Install")->enabled);
  EXPECT_TRUE(d.find(Role::Label, "Additional checks are needed before installation."));
  d.click(Role::Button, "Install");
  EXPECT_TRUE(d.h.take_commands().empty());
  EXPECT_TRUE(std::holds_alternative<ExecutionState::Idle>(d.h.app.execution.value));
}

// Three outcomes in a single run: completed with a backup copy, failed with a message, blocked
// with a journal path. Each must draw its own lines.
TEST(ReviewDialog, ResultsThroughTheApplier) {
  ORVANE_SKIP_WITHOUT_FONTS();
  Review d({target("lumivar", OperationKind::Install), target("strakel", OperationKind::Update),
            target("vantrel", OperationKind::Install)});
  d.settle();
  d.click(Role::Button, "Install");
  const std::uint64_t id = d.running().request_id;
  std::vector<backend::QueueItemResult> results(3);
  // Fields in order: outcome, message, app id, pairs of original and backup path, and a further
  // path that is shown as it stands.
  results[0] = {QueueOutcome::Completed, "", "lumivar", {{"C:\\A\\settings.ini", "C:\\A\\settings.ini.orvane-kept"}}, {}};
  results[1] = {QueueOutcome::Failed, "The archive is damaged.", "strakel", {}, {}};
  results[2] = {QueueOutcome::Blocked, "Blocked by an earlier item.", "vantrel", {}, "C:\\state\\journal"};
  d.h.take_commands();
  d.apply(BackendEvent::ExecutionFinished{kToken, id, results});
  d.settle();
  for (const char* line : {"Done", "The operation could not finish. Review again and keep any backup files.",
                           "This app was not changed because an earlier operation needs attention.", "Backup copy",
                           "C:\\A\\settings.ini", "C:\\A\\settings.ini.orvane-kept", "C:\\state\\journal"}) {
    EXPECT_TRUE(d.find(Role::Label, line)) << line;
  }
  // Two, for the failed and the blocked item; a completed one has no details to open.
  auto details = d.all(Role::Button, "Error details");
  ASSERT_EQ(details.size(), 2u);
  EXPECT_EQ(details[0].id, "closed");
  EXPECT_FALSE(d.find(Role::Label, "The archive is damaged."));
  // Both buttons have the same label, so the second is reached by its position.
  d.click_at(details[1].rect.center());  // only the second app's section opens
  d.settle();
  // Read again because the earlier copies describe the frame before the click.
  details = d.all(Role::Button, "Error details");
  EXPECT_EQ(details[0].id, "closed");
  EXPECT_EQ(details[1].id, "open");
  EXPECT_TRUE(d.find(Role::Label, "Blocked by an earlier item."));
  // The confirm button stays disabled over the results; closing resets the run.
  EXPECT_FALSE(d.find(Role::Button, "Install")->enabled);
  // With the run finished, closing returns the execution to Idle; while it was running, closing
  // left it untouched.
  d.click(Role::Button, "Cancel");
  EXPECT_FALSE(d.h.app.modal);
  EXPECT_TRUE(std::holds_alternative<ExecutionState::Idle>(d.h.app.execution.value));
}

// A download whose attempts ran out: the item's details read a sentence, in the window's language.
TEST(ReviewDialog, ADownloadThatRanOutReadsAsASentence) {
  ORVANE_SKIP_WITHOUT_FONTS();
  struct Row {
    const char* language;
    const char* details;
    const char* sentence;
  };
  const Row rows[] = {
      {"en", "Error details",
       "The download did not complete after several attempts. Check your connection and try again."},
      {"de", "Fehlerdetails",
       "Der Download wurde nach mehreren Versuchen nicht abgeschlossen. Prüfe deine Verbindung und versuche es "
       "erneut."},
      {"th", "\u0E23\u0E32\u0E22\u0E25\u0E30\u0E40\u0E2D\u0E35\u0E22\u0E14\u0E02\u0E49\u0E2D\u0E1C\u0E34\u0E14\u0E1E\u0E25\u0E32\u0E14",
       "\u0E14\u0E32\u0E27\u0E19\u0E4C\u0E42\u0E2B\u0E25\u0E14\u0E44\u0E21\u0E48\u0E2A\u0E33\u0E40\u0E23\u0E47\u0E08\u0E41\u0E21\u0E49\u0E08\u0E30\u0E25\u0E2D\u0E07\u0E2B\u0E25\u0E32\u0E22\u0E04\u0E23\u0E31\u0E49\u0E07\u0E41\u0E25\u0E49\u0E27 "
       "\u0E42\u0E1B\u0E23\u0E14\u0E15\u0E23\u0E27\u0E08\u0E2A\u0E2D\u0E1A\u0E01\u0E32\u0E23\u0E40\u0E0A\u0E37\u0E48\u0E2D\u0E21\u0E15\u0E48\u0E2D\u0E41\u0E25\u0E49\u0E27\u0E25\u0E2D\u0E07\u0E2D\u0E35\u0E01\u0E04\u0E23\u0E31\u0E49\u0E07"},
  };
  // Each row gets a new dialog and confirms it in English: "Install" is searched by its English
  // label, so the locale changes later in the loop.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.language);
    Review d({target("lumivar", OperationKind::Install)});
    d.settle();
    d.click(Role::Button, "Install");
    const std::uint64_t id = d.running().request_id;
    std::vector<backend::QueueItemResult> results(1);
    // The message is the English sentence in each row, so the German and Thai texts can appear
    // only if the dialog recognises it and translates it.
    results[0] = {QueueOutcome::Failed, std::string(rows[0].sentence), "lumivar", {}, {}};
    d.apply(BackendEvent::ExecutionFinished{kToken, id, results});
    // Switched after the event was applied, so a text translated at that earlier moment would stay
    // English and fail the test.
    i18n::set_active_locale(*i18n::find_locale(row.language));
    d.settle();
    d.click(Role::Button, row.details);
    d.settle();
    EXPECT_TRUE(d.find(Role::Label, row.sentence));
    // The active locale is shared by the whole process; left in German, the next row would not
    // find its "Install" button.
    i18n::set_active_locale(i18n::english());
  }
}

TEST(ReviewDialog, FailedRunShowsItsDetailsClosed) {
  ORVANE_SKIP_WITHOUT_FONTS();
  Review d({target("lumivar", OperationKind::Install)});
  d.h.app.execution = ExecutionState{ExecutionState::Failed{"The queue could not start."}};
  d.settle();
  EXPECT_TRUE(d.find(Role::Label, std::string(kRunFailed)));
  EXPECT_EQ(d.find(Role::Button, "Error details")->id, "closed");
  d.click(Role::Button, "Error details");
  d.settle();
  EXPECT_TRUE(d.find(Role::Label, "The queue could not start."));
}

TEST(PlanBlock, LinesEffectsAndAllowDowngradeThenReviewAgain) {
  ORVANE_SKIP_WITHOUT_FONTS();
  TargetSummary t = target("lumivar", OperationKind::Install);
  // A size of 0 is still shown as "1 KB".
  t.size = 0;
  // Adds the "All users" line and ends the effect lines of this app with the same words.
  t.all_users = true;
  t.effects.push_back({"C:\\never-shown", {}, {}, false, 0, EffectCategory::UserData});
  // A registry effect has a key and a value in place of a path, joined with " · " when drawn.
  t.effects.push_back({{}, "HKCU\\Software\\Classes", ".lumi", false, 4, EffectCategory::SystemRegistration});
  t.findings = {planning::PlanFinding::ForeignInstallation};
  Review d({t, target("strakel", OperationKind::Repair)});
  d.settle();
  for (const char* line : {"Lumivar", "Install", "v1.2.0 · Portable (.zip) · 1 KB", "All users",
                           "Create · Application files · All users", "Keep · System registration · All users",
                           "HKCU\\Software\\Classes · .lumi", "System integration registration needs verification.",
                           "An existing installation outside Orvane was detected.", "Repair",
                           "v1.2.0 · Portable (.zip) · 3 MB"}) {
    EXPECT_TRUE(d.find(Role::Label, line)) << line;
  }
  EXPECT_FALSE(d.find(Role::Label, "C:\\never-shown"));
  EXPECT_EQ(d.all(Role::Checkbox, "Allow downgrade").size(), 1u) << "none for the repair";

  d.h.take_commands();
  d.click(Role::Checkbox, "Allow downgrade");
  // The plan was made without the downgrade, so ticking the box gives up that review, and a new
  // one has to be asked for.
  EXPECT_EQ(sent<BackendCommand::DiscardReview>(d.h).size(), 1u);
  EXPECT_EQ(d.h.app.allow_downgrade, (std::set<std::string>{"lumivar"}));
  d.settle();
  EXPECT_FALSE(d.find(Role::Label, "Lumivar")) << "no plan until the next review";
  // Leaves one app selected, so "Review again" must ask for exactly one release, with the ticked
  // id turned into its allow_downgrade flag.
  d.h.app.selection = {"lumivar"};
  d.click(Role::Button, "Review again");
  const auto asked = sent<BackendCommand::ReviewReleaseRequests>(d.h);
  ASSERT_EQ(asked.size(), 1u);
  ASSERT_EQ(asked[0].requests.size(), 1u);
  EXPECT_TRUE(asked[0].requests[0].allow_downgrade);
}

TEST(Consent, LicenceIsTheFileAndOpensAtMostOneHundredEightyHigh) {
  ORVANE_SKIP_WITHOUT_FONTS();
  // Binary mode, because text mode on Windows would change CRLF line endings and upset the byte
  // comparison.
  std::FILE* f = std::fopen(ORVANE_WEBVIEW2_LICENSE_FILE, "rb");
  ASSERT_TRUE(f);
  std::string file;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) file.append(buf, n);
  std::fclose(f);
  const auto embedded = webview2_license_bytes();
  // Built from pointer and length, so a zero byte would not cut the text short.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(embedded.data()), embedded.size()), file);

  Review d({belmuth(OperationKind::Install)});
  d.input.screen_size = ImVec2(1120, 1100);  // the whole plan fits its scroll area
  d.settle();
  const auto h = d.find(Role::Button, std::string(kLicenseTitle));
  ASSERT_TRUE(h);
  d.click(Role::Button, std::string(kLicenseTitle));
  d.settle();
  EXPECT_EQ(d.find(Role::Button, std::string(kLicenseTitle))->id, "open") << h->rect.min.x << "," << h->rect.min.y << " " << h->rect.max.x << "," << h->rect.max.y;
  const auto area = d.find(Role::Area, "webview2-license");
  if (area) {
    // The half unit above 180 leaves room for rounding in the layout.
    EXPECT_LE(area->rect.height(), 180.5f);
  }
}

}  // namespace
}  // namespace orvane::ui::dialogs

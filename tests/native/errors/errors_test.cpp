/*
 * Pins the texts that errors turn into. Review codes and selected-version failures become
 * sentences, which a RequestError made by unavailable carries as its message, cut to 512
 * characters. request_error_text prints a RequestError by its variant name, with quoted fields for
 * Unavailable. Where a whole sentence is compared, rewording it means changing it here too.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "native/errors/request_error.h"
#include "native/errors/review_errors.h"

namespace orvane::errors {
namespace {

TEST(RequestErrorText, NamesVariantsAndQuotesUnavailableFields) {
  EXPECT_EQ(errors::request_error_text(errors::RequestError::invalid_request()), "InvalidRequest");
  EXPECT_EQ(errors::request_error_text(errors::RequestError::busy()), "Busy");
  EXPECT_EQ(errors::request_error_text(errors::RequestError::cancelled()), "Cancelled");
  EXPECT_EQ(errors::request_error_text(errors::RequestError::settings_changed()), "SettingsChanged");
  EXPECT_EQ(errors::request_error_text(errors::RequestError::unavailable("lumivar", "Enable prereleases before selecting one.")),
            R"(Unavailable { app: "lumivar", message: "Enable prereleases before selecting one." })");
  EXPECT_EQ(errors::request_error_text(errors::RequestError::unavailable("", "say \"hi\" C:\\x")),
            R"(Unavailable { app: "", message: "say \"hi\" C:\\x" })");
  // The explicit length of 10 keeps the embedded NUL and the two bytes after it; without it the
  // string would end after the carriage return. ESC and DEL have no short escape and print as
  // hexadecimal code points in braces.
  EXPECT_EQ(errors::request_error_text(errors::RequestError::unavailable("a", std::string("l1\nl2\t\r\0\x1b\x7f", 10))),
            R"(Unavailable { app: "a", message: "l1\nl2\t\r\0\u{1b}\u{7f}" })");
  // C1 controls are escaped; other non-ASCII text stays as it is.
  EXPECT_EQ(errors::quoted_literal("\xC2\x85\xC3\xA9"), "\"\\u{85}\xC3\xA9\"");
}

TEST(RequestErrorText, CutsMessagesAtFiveHundredTwelveCharacters) {
  const std::string long_ascii(600, 'x');
  // The cut is made by unavailable itself, so the stored message is already short.
  EXPECT_EQ(errors::RequestError::unavailable("", long_ascii).message.size(), 512u);
  // Characters, not bytes: 600 two-byte characters keep 512 characters (1024 bytes).
  std::string wide;
  for (int i = 0; i < 600; ++i) wide += "\xC3\xA9";
  EXPECT_EQ(errors::cut_chars(wide, 512).size(), 1024u);
  EXPECT_EQ(errors::cut_chars("short", 512), "short");
  EXPECT_EQ(errors::cut_chars("", 512), "");
  // The limit of 2 is used up by the a and the four-byte emoji, five bytes in all; the b is
  // dropped.
  EXPECT_EQ(errors::cut_chars("a\xF0\x9F\x98\x80" "b", 2), "a\xF0\x9F\x98\x80");
}

TEST(ReviewErrorText, EveryCodeHasItsSentence) {
  std::set<std::string_view> texts;
  // Walks the codes as numbers, which needs the enum to run from 0 to kReviewErrorCount - 1
  // without gaps.
  for (std::uint8_t code = 0; code < errors::kReviewErrorCount; ++code) {
    const auto text = errors::review_error_text(static_cast<errors::ReviewError>(code));
    EXPECT_TRUE(text.ends_with(".")) << int(code);
    // A sentence under 512 bytes is also under 512 characters, so it keeps its end when it becomes
    // a request error.
    EXPECT_LT(text.size(), 512u);
    texts.insert(text);
  }
  // The set drops duplicates, so an equal size shows that no two codes share a sentence.
  EXPECT_EQ(texts.size(), errors::kReviewErrorCount);
  const auto error = errors::review_error_to_request_error(errors::ReviewError::OptionsChanged);
  EXPECT_EQ(error, errors::RequestError::unavailable(
                       "", "Settings changed after review. Prepare again; the reviewed settings were not replaced."));
  EXPECT_EQ(error.app, "");
  EXPECT_EQ(errors::review_error_text(errors::ReviewError::Capacity),
            "All prepared-review slots are occupied. Cancel an existing review or wait for it to expire.");
  EXPECT_EQ(errors::review_error_text(errors::ReviewError::InvalidLimits),
            "Review limits must be positive and within 16 stored plans, 16 claimed plans, 32 apps and 15 minutes.");
}

TEST(SelectedVersionErrorText, PrefixesDetailsWithoutAddingAnything) {
  using K = errors::SelectedVersionError::Kind;
  EXPECT_EQ(errors::selected_version_error_text({K::Read, "timed out", {}}),
            "Couldn't verify the selected version on GitHub: timed out");
  // The detail is appended as it is, so an empty one leaves the prefix with its trailing space.
  EXPECT_EQ(errors::selected_version_error_text({K::Invalid, "", {}}), "Invalid version selection: ");
  EXPECT_EQ(errors::selected_version_error_text({K::Validation, "bad asset", {}}),
            "Selected-version metadata couldn't be validated: bad asset");
  // The 1234 in the third field doesn't show in the text: this kind has a fixed sentence.
  EXPECT_EQ(errors::selected_version_error_text({K::RateLimited, "", 1234}),
            "GitHub is rate-limiting version verification. Try again later.");
  EXPECT_EQ(errors::selected_version_error_text({K::Unsupported, "", {}}), "This source cannot verify selected versions.");
  EXPECT_EQ(errors::selected_version_error_text({K::Changed, "", {}}),
            "The selected GitHub release or package changed. Review it again; no replacement was selected.");
  // A long detail, cut as review preparation cuts it, keeps the prefix.
  const auto message = errors::RequestError::unavailable("lumivar", errors::selected_version_error_text({K::Read, std::string(600, 'd'), {}})).message;
  // The prefix counts towards the limit: its 48 characters leave room for 464 of the 600 in the
  // detail.
  EXPECT_EQ(message.size(), 512u);
  EXPECT_TRUE(message.starts_with("Couldn't verify the selected version on GitHub: ddd"));
}

}  // namespace
}  // namespace orvane::errors

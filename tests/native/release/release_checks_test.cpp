/*
 * Pins down the text rules that release data has to pass: file names, download and feed addresses,
 * links, tags and checksum lines, with the Unicode helpers tested at the end. The checks are plain
 * functions of their arguments, so the tests share only three constants and can run in any order.
 * Accepted and refused inputs sit side by side, often one byte apart at a length limit. The page
 * builder test then shows a whole Release put together from a repository, a tag and checksum
 * entries.
 */
#include <gtest/gtest.h>

#include <string>

#include "native/release/release_checks.h"
#include "native/release/unicode_text.h"

namespace orvane::release {
namespace {

const std::string kChecksRepo = "quorvale/lumivar";
// Ends in a slash, because the tests append the tag and file name directly to it.
const std::string kChecksDownload = "https://github.com/quorvale/lumivar/releases/download/";
// The parentheses matter: with braces this would be the two characters with the codes 64 and 'a',
// not 64 letters. The letter 'a' is also a hex digit, so the string reads as a lowercase SHA-256
// digest.
const std::string kChecksDigest(64, 'a');

TEST(ReleaseChecksTest, BasesAreBuiltFromTheWebOrigin) {
  EXPECT_EQ(release_page_base(kChecksRepo), "https://github.com/quorvale/lumivar/releases");
  EXPECT_EQ(download_base(kChecksRepo), kChecksDownload);
  EXPECT_EQ(tag_page_prefix(kChecksRepo), "https://github.com/quorvale/lumivar/releases/tag/");
}

TEST(ReleaseChecksTest, SafeReleaseNames) {
  // Two dots inside a name are fine, and 200 bytes is the longest length accepted; the next list
  // refuses 201.
  for (const std::string& name : std::vector<std::string>{"lumivar-1.2.0-windows-x64.zip", "a", "My App Setup.msi", "naïve.zip",
                                  "x..y", std::string(200, 'n')}) {
    EXPECT_TRUE(is_safe_release_name(name)) << name;
  }
  // The explicit length 3 keeps the zero byte in the string. Without it the text would end at that
  // byte and become "a", which is a good name. C2 85 is valid UTF-8 for a control character, while
  // FF isn't UTF-8 at all.
  for (const std::string& name : std::vector<std::string>{std::string(), std::string("."), std::string(".."), std::string(".hidden"), std::string("a:b"),
        std::string("a|b"), std::string("a\tb"), std::string("a/b"), std::string("a\\b"), std::string("a*b"),
        std::string("a?b"), std::string("a<b"), std::string("a>b"), std::string("a\"b"),
        std::string("a\x7f"), std::string("a\xC2\x85"), std::string("a\0b", 3), std::string(201, 'n'),
        std::string("bad\xFF.zip")}) {
    EXPECT_FALSE(is_safe_release_name(name)) << name;
  }
}

TEST(ReleaseChecksTest, ReleaseDownloadUrls) {
  EXPECT_TRUE(is_release_download_url(kChecksDownload + "v1.2.0/lumivar.zip", kChecksDownload));
  EXPECT_TRUE(is_release_download_url(kChecksDownload + "v1.2.0/lumivar setup.zip", kChecksDownload));
  // A tag of 64 characters is the longest accepted; 65 is refused below.
  EXPECT_TRUE(is_release_download_url(kChecksDownload + std::string(64, 't') + "/a.zip", kChecksDownload));
  EXPECT_TRUE(is_release_download_url(kChecksDownload + "v1/a%20b.zip", kChecksDownload));  // not decoded
  // After the base there must be exactly one tag and one file name. So "v1" fails for having no
  // name, "/a.zip" for an empty tag and "v1/sub/a.zip" for a third part. Escaped separators are
  // refused in both letter cases, although %20 passes as it stands.
  for (const std::string& url : std::vector<std::string>{
           "https://github.com/quorvale/other/releases/download/v1/a.zip",
           "http://github.com/quorvale/lumivar/releases/download/v1/a.zip",
           kChecksDownload + "v1/a.zip?x=1",
           kChecksDownload + "v1/a.zip#f",
           kChecksDownload + "v1\\a.zip",
           kChecksDownload + "v1/sub/a.zip",
           kChecksDownload + "v1",
           kChecksDownload + "/a.zip",
           kChecksDownload + "./a.zip",
           kChecksDownload + "../a.zip",
           kChecksDownload + std::string(65, 't') + "/a.zip",
           kChecksDownload + "v1/.a.zip",
           kChecksDownload + "v1/",
           kChecksDownload + "v1%2Fx/a.zip",
           kChecksDownload + "v1/a%2f.zip",
           kChecksDownload + "v1/a%5C.zip",
       }) {
    EXPECT_FALSE(is_release_download_url(url, kChecksDownload)) << url;
  }
}

TEST(ReleaseChecksTest, FeedBase) {
  const std::string base = "https://mirror.example/files/";
  EXPECT_TRUE(is_under_feed_base(base + "a.zip", base));
  // Unlike a release download, a feed file may lie several folders deep, and an empty segment is
  // accepted.
  EXPECT_TRUE(is_under_feed_base(base + "x//y/z/a.zip", base));
  EXPECT_FALSE(is_under_feed_base(base, base));
  EXPECT_FALSE(is_under_feed_base("https://mirror.example/other/a.zip", base));
  // The address does start with this base, but the question mark inside the base puts the rest in
  // the query, so it is refused.
  EXPECT_FALSE(is_under_feed_base("https://m.example/f?x/a.zip", "https://m.example/f?x/"));
  // Dot segments are refused even where the resolved address would still lie under the base.
  EXPECT_FALSE(is_under_feed_base(base + "x/../a.zip", base));
  EXPECT_FALSE(is_under_feed_base(base + "./a.zip", base));
  EXPECT_FALSE(is_under_feed_base(base + "..", base));
  EXPECT_FALSE(is_under_feed_base(base + "a.zip#x", base));
  EXPECT_FALSE(is_under_feed_base(base + "a%2F..%2fb", base));
  EXPECT_FALSE(is_under_feed_base(base + "a\\b", base));
}

TEST(ReleaseChecksTest, SafeHttpsLinks) {
  // The longest link here is 8 bytes of scheme plus 1992 letters, which makes 2000; the refused
  // list has the same link at 2001. An @ or a backslash is accepted in the path, but the refused
  // list has both in the host part.
  for (const std::string& link : std::vector<std::string>{"https://example.com", "https://example.com:8443/path/to/page", "https://example.com/p?q=1#frag",
        "https://example.com/a-b_c~d.e+f,g=h:i@j", "https://example.com/ünï", "https://example.com/a\\b",
        "https://" + std::string(1992, 'h')}) {
    EXPECT_TRUE(is_safe_https_url(link)) << link;
  }
  // The scheme is compared with its case, so HTTPS is refused. The escaped bytes are a line
  // separator, a no-break space, DEL, a C1 control character and a byte that is not UTF-8; they
  // are refused although the letters of "ünï" pass.
  for (const std::string& link : std::vector<std::string>{"http://example.com", "https://", "HTTPS://example.com", "https://user@example.com/",
        "https://a\\b/", "https:///path", "https://example.com/a b", "https://example.com/%41",
        "https://example.com/?a=1&b=2", "https://[::1]/", "https://example.com/\xE2\x80\xA8",
        "https://example.com/\xC2\xA0", "https://example.com/\x7f", "https://example.com/\xC2\x9F",
        "https://example.com/a'b", "https://example.com/a(b)", "https://example.com/a`b",
        "https://example.com/a{b}", "https://example.com/a\"b", "https://example.com/a|b",
        "https://example.com/a;b", "https://example.com/a!b", "https://example.com/a$b",
        "https://example.com/a*b", "https://example.com/a^b", "https://example.com/<b>",
        "https://example.com/\xFF", "https://" + std::string(1993, 'h')}) {
    EXPECT_FALSE(is_safe_https_url(link)) << link;
  }
}

TEST(ReleaseChecksTest, TagFromReleaseLocation) {
  const std::string prefix = tag_page_prefix(kChecksRepo);
  EXPECT_EQ(tag_from_release_location(prefix + "v1.2.0", kChecksRepo), "v1.2.0");
  EXPECT_EQ(tag_from_release_location(prefix + "A-z_0.9+b", kChecksRepo), "A-z_0.9+b");
  EXPECT_EQ(tag_from_release_location(prefix + std::string(64, 't'), kChecksRepo), std::string(64, 't'));
  // The names "." and ".." consist of a character that tags may contain, yet they are refused as
  // whole tags. The last address is on the right repository but lacks the /tag/ part of the
  // prefix.
  for (const std::string& location : std::vector<std::string>{prefix, prefix + "v1?x=1", prefix + std::string(65, 't'), prefix + "v1/x", prefix + "v 1",
        prefix + "..", prefix + ".", tag_page_prefix("quorvale/other") + "v1",
        std::string("https://github.com/quorvale/lumivar/releases/latest")}) {
    EXPECT_EQ(tag_from_release_location(location, kChecksRepo), std::nullopt) << location;
  }
}

TEST(ReleaseChecksTest, ChecksumLinesAreReadLeniently) {
  // Uppercase on purpose: the expected entry has 64 lowercase letters, so digests are lowered as
  // they are read.
  const std::string upper(64, 'B');
  // A bad line is dropped without ending the read, so five entries come out of this text. The
  // two-star line loses its outer white space and both stars. The literal is split before "em
  // space" because its 'e' would otherwise be read as part of the hex escape.
  const std::string text = kChecksDigest + "  *lumivar.zip\n" +           // binary marker
                           upper + " lumivar.msi\r\n" +             // one space, CRLF, uppercase
                           "\n   \n" +                              // blank lines
                           std::string(63, 'a') + "  short.zip\n" + // 63 digits
                           kChecksDigest + "\n" +                         // no name
                           kChecksDigest + "  .hidden\n" +                // unsafe name
                           kChecksDigest + "  a/b.zip\n" +
                           std::string(64, 'g') + "  nothex.zip\n" +
                           "  " + kChecksDigest + "\t**two stars.zip  \n" +
                           kChecksDigest + "\xE2\x80\x83" "em space.zip\n" +  // Unicode white space
                           kChecksDigest + "  lumivar.zip";                   // repeat, no final newline
  // Entries keep the order of the lines, and the repeated lumivar.zip stays as a second entry.
  const std::vector<ChecksumEntry> expected = {
      {kChecksDigest, "lumivar.zip"},    {std::string(64, 'b'), "lumivar.msi"}, {kChecksDigest, "two stars.zip"},
      {kChecksDigest, "em space.zip"},   {kChecksDigest, "lumivar.zip"},
  };
  EXPECT_EQ(read_checksum_entries(text), expected);
  EXPECT_EQ(read_checksum_entries("\xEF\xBB\xBF" + text), expected);  // one byte-order mark is skipped
  EXPECT_TRUE(read_checksum_entries("").empty());
}

TEST(ReleaseChecksTest, ReleasePageBuilder) {
  // Only digests and names go in, so the sizes below are 0 and the publication time stays empty.
  const Release r = github_release_page_urls(
      "quorvale/belmuth", "belmuth-2.1.0", {{kChecksDigest, "belmuth-2.1.0-windows-x64.zip"}, {kChecksDigest, "b c.msi"}});
  EXPECT_EQ(r.tag, "belmuth-2.1.0");
  EXPECT_EQ(r.version, std::nullopt);  // the whole tag is read, without the prefix rule
  EXPECT_EQ(r.name, "belmuth-2.1.0");
  EXPECT_EQ(r.published_at, std::nullopt);
  EXPECT_EQ(r.html_url, "https://github.com/quorvale/belmuth/releases/tag/belmuth-2.1.0");
  EXPECT_EQ(r.notes, "");
  EXPECT_FALSE(r.prerelease);
  const std::string base = "https://github.com/quorvale/belmuth/releases/download/belmuth-2.1.0/";
  // The checksum file is added last and has no digest of its own. The space in "b c.msi" goes into
  // the address unescaped, a form that is_release_download_url accepts.
  const std::vector<Asset> assets = {
      {"belmuth-2.1.0-windows-x64.zip", 0, base + "belmuth-2.1.0-windows-x64.zip", kChecksDigest},
      {"b c.msi", 0, base + "b c.msi", kChecksDigest},
      {"SHA256SUMS.txt", 0, base + "SHA256SUMS.txt", std::nullopt},
  };
  EXPECT_EQ(r.assets, assets);

  const Release v = github_release_page_urls(kChecksRepo, "v1.4", {});
  ASSERT_TRUE(v.version);
  // A part missing from the tag counts as zero, so "v1.4" reads as 1.4.0.
  EXPECT_EQ(to_string(*v.version), "1.4.0");
  ASSERT_EQ(v.assets.size(), 1u);
  EXPECT_EQ(v.assets[0].name, "SHA256SUMS.txt");
}

TEST(UnicodeTextTest, CutsAtCharacterBoundaries) {
  EXPECT_EQ(cut_with_ellipsis("abc", 3), "abc");
  // The limit counts bytes of the kept text, not the ellipsis: with a limit of 3 the result is 3 +
  // 3 = 6 bytes long.
  EXPECT_EQ(cut_with_ellipsis("abcd", 3), "abc\xE2\x80\xA6");
  // "é" straddles byte 3: it is left out whole.
  EXPECT_EQ(cut_with_ellipsis("ab\xC3\xA9z", 3), "ab\xE2\x80\xA6");
  // The two bytes of "é" end exactly at byte 4, so it stays and only the "z" is cut.
  EXPECT_EQ(cut_with_ellipsis("ab\xC3\xA9z", 4), "ab\xC3\xA9\xE2\x80\xA6");
  EXPECT_EQ(trim_unicode_white_space("\xE2\x80\x83 x y\xE3\x80\x80"), "x y");
  // A byte that isn't valid UTF-8 is not white space, so trimming stops there and keeps it.
  EXPECT_EQ(trim_unicode_white_space(" \xFF "), "\xFF");
  EXPECT_EQ(trim_unicode_white_space(" \t "), "");
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // a surrogate
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));      // overlong
  EXPECT_TRUE(is_valid_utf8("\xF0\x9F\x98\x80"));
}

}  // namespace
}  // namespace orvane::release

/*
 * Checks the JPEG size reader and the picture acceptance rule against small hand-built byte
 * streams. Most streams are joined from the segment and frame builders of the shared test header;
 * the ones with broken framing are spelled out byte by byte. One test compares the reader's
 * optional result with a table, the other drives whole pictures across the byte, side and pixel
 * limits.
 */
#include "native/screenshots/jpeg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/native/screenshots/picture_bytes.h"

namespace orvane::screenshots {
namespace {

using testing::Bytes;
using testing::jpeg;
using testing::segment;

std::optional<JpegSize> size_of(const Bytes& bytes) { return jpeg_dimensions(bytes); }

TEST(JpegDimensions, FindsTheFirstFrameSegment) {
  const Bytes app0 = segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
  const Bytes dht = segment(0xC4, Bytes(30, 0x11));
  const Bytes sof0 = testing::frame(0xC0, 1280, 720);
  struct Case {
    std::string name;
    Bytes bytes;
    // nullopt means that no size could be read. That differs from JpegSize{0, 0}: a frame with
    // zero sides is still read, and is_acceptable_picture turns it down later.
    std::optional<JpegSize> size;
  };
  // Puts the image start FF D8 before the parts, so a case lists only what follows it.
  const auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes out{0xFF, 0xD8};
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const std::vector<Case> cases = {
      {"APP0 then SOF0", cat({app0, sof0}), JpegSize{1280, 720}},
      {"Huffman table skipped", cat({app0, dht, sof0}), JpegSize{1280, 720}},
      {"progressive frame", cat({testing::frame(0xC2, 640, 480)}), JpegSize{640, 480}},
      {"C8 and CC are no frames", cat({segment(0xC8, {1, 2, 3, 4, 5, 6}), segment(0xCC, {1, 2, 3, 4, 5, 6}), sof0}),
       JpegSize{1280, 720}},
      {"fill bytes before a marker", cat({Bytes{0xFF, 0xFF, 0xFF}, sof0}), JpegSize{1280, 720}},
      {"markers without a length", cat({Bytes{0xFF, 0xD0, 0xFF, 0x01}, sof0}), JpegSize{1280, 720}},
      {"first frame wins", cat({sof0, testing::frame(0xC1, 1, 1)}), JpegSize{1280, 720}},
      {"zero sides are read as written", cat({testing::frame(0xC0, 0, 0)}), JpegSize{0, 0}},
      {"PNG", Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13}, std::nullopt},
      {"three bytes", Bytes{0xFF, 0xD8, 0xFF}, std::nullopt},
      {"empty", Bytes{}, std::nullopt},
      {"signature only", Bytes{0xFF, 0xD8, 0xFF, 0xE0}, std::nullopt},
      {"no marker after the image start", Bytes{0xFF, 0xD8, 0x00, 0xFF, 0xC0, 0, 17, 8, 0, 1, 0, 1}, std::nullopt},
      {"only fill bytes", Bytes{0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xFF}, std::nullopt},
      {"length below 2", cat({Bytes{0xFF, 0xE0, 0x00, 0x01, 0, 0, 0, 0}, sof0}), std::nullopt},
      {"segment runs past the end", cat({Bytes{0xFF, 0xE0, 0x40, 0x00, 1, 2, 3}}), std::nullopt},
      {"segment not followed by a marker", cat({segment(0xE0, {1, 2}), Bytes{0x00, 0x00}, sof0}), std::nullopt},
      {"frame cut short", cat({Bytes{0xFF, 0xC0, 0x00, 0x11, 8, 0x02, 0xD0, 0x05}}), std::nullopt},
      {"frame of exactly eight bytes", cat({Bytes{0xFF, 0xC0, 0x00, 0x11, 8, 0x02, 0xD0, 0x05, 0x00}}),
       JpegSize{1280, 720}},
      {"end of image before a frame", cat({Bytes{0xFF, 0xD9}}), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(size_of(c.bytes), c.size) << c.name;
}

TEST(PictureChecks, SizeSignatureAndPixels) {
  // 8192 x 8192 is 67,108,864 pixels and passes; one more column or row adds 8192 pixels and is
  // refused.
  EXPECT_TRUE(is_acceptable_picture(jpeg(8192, 8192)));
  EXPECT_FALSE(is_acceptable_picture(jpeg(8193, 8192)));
  EXPECT_FALSE(is_acceptable_picture(jpeg(8192, 8193)));
  EXPECT_FALSE(is_acceptable_picture(jpeg(65535, 65535)));
  EXPECT_FALSE(is_acceptable_picture(jpeg(0, 10)));
  EXPECT_FALSE(is_acceptable_picture(jpeg(10, 0)));
  EXPECT_TRUE(is_acceptable_picture(jpeg(1, 1)));
  // The byte limit is inclusive. The padding follows the end marker, so these two pictures differ
  // only in total length.
  EXPECT_TRUE(is_acceptable_picture(jpeg(1280, 720, kMaxPictureBytes)));
  EXPECT_FALSE(is_acceptable_picture(jpeg(1280, 720, kMaxPictureBytes + 1)));
  // Read loosely this holds a 1 x 1 frame, but the third byte is FE instead of FF, so the
  // signature is missing.
  EXPECT_FALSE(is_acceptable_picture(Bytes{0xFF, 0xD8, 0xFE, 0xC0, 0, 17, 8, 0, 1, 0, 1}));
  EXPECT_TRUE(has_jpeg_signature(Bytes{0xFF, 0xD8, 0xFF}));
  EXPECT_FALSE(has_jpeg_signature(Bytes{0xFF, 0xD8}));
}

}  // namespace
}  // namespace orvane::screenshots

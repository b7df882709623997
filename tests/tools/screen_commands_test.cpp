// zorvex-tool screen render against the command-line contract, byte for byte.
#include <gtest/gtest.h>

#include "ToolRunner.h"
#include "ByteText.h"
#include "rtcCompress.h"
#include "rtcInfo.h"

namespace zorvex {
namespace {

using testing::Bytes;

// The code text of a record with res (when width > 0), pal and one "put" block.
std::string Update(int width, int height, int bytes, const std::string& block, const std::string& pal = {}) {
  TRtcRecord r;
  if (width > 0) {
    TRtcRecord* res = r.CreateRecord("res");
    res->SetInteger("Width", width);
    res->SetInteger("Height", height);
    res->SetInteger("Bits", 8 << bytes);
    res->SetInteger("Bytes", bytes);
  }
  if (!pal.empty()) r.SetString("pal", pal);
  if (!block.empty()) {
    r.CreateArray("put")->SetString(0, block);
    r.CreateArray("at")->SetInteger(0, 0);
  }
  return r.ToCode();
}

std::string Ppm(int w, int h, const std::string& rgb) { return "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n" + rgb; }

TEST(ScreenRender, WritesThePictureTopLineFirst) {
  testing::ToolRunner tool;
  struct Row {
    const char* what;
    std::string input;
    std::string out;
  } rows[] = {
      // 32 bits, 1 x 2: the buffer's first word is the bottom line.
      {"32-bit", Update(1, 2, 4, Bytes({253, 2, 1, 2, 3, 0, 4, 5, 6, 0})), Ppm(1, 2, Bytes({6, 5, 4, 3, 2, 1}))},
      // 24 bits, 1 x 2, lines padded to 4 bytes.
      {"24-bit", Update(1, 2, 3, Bytes({253, 2, 1, 2, 3, 0, 4, 5, 6, 0})), Ppm(1, 2, Bytes({6, 5, 4, 3, 2, 1}))},
      // 16 bits: 0xFFFF is white, 0x8410 widens to 0x84 0x82 0x84.
      {"16-bit", Update(2, 1, 2, Bytes({253, 1, 0xFF, 0xFF, 0x10, 0x84})), Ppm(2, 1, Bytes({255, 255, 255, 0x84, 0x82, 0x84}))},
      // 8 bits through a palette sent with the picture.
      {"8-bit", Update(2, 1, 1, Bytes({253, 1, 1, 0, 0, 0}), Bytes({0, 3, 2, 0, 9, 8, 7, 0, 1, 2, 3, 0})),
       Ppm(2, 1, Bytes({1, 2, 3, 9, 8, 7}))},
      // 4 bits through the standard colours, left pixel in the high nibble.
      {"4-bit", Update(3, 1, 0, Bytes({253, 1, 0x9F, 0xC0, 0, 0})), Ppm(3, 1, Bytes({255, 0, 0, 255, 255, 255, 0, 0, 255}))},
      // Records apply in order: the second changes one pixel of the first's picture.
      {"two records", Update(2, 1, 4, Bytes({246, 2, 1, 1, 1, 0})) + Update(0, 0, 0, Bytes({1, 253, 1, 9, 9, 9, 0})),
       Ppm(2, 1, Bytes({1, 1, 1, 9, 9, 9}))},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const auto res = tool.Run("screen render", r.input);
    EXPECT_EQ(res.exitCode, 0) << res.err;
    EXPECT_TRUE(res.out == r.out) << ::testing::PrintToString(res.out);
    EXPECT_EQ(res.err, "");
  }
}

TEST(ScreenRender, AFailedUpdateWritesThePictureAsItStandsAndExits2) {
  testing::ToolRunner tool;
  const std::string first = Update(1, 1, 4, Bytes({246, 1, 1, 2, 3, 0}));
  struct Row {
    const char* what;
    std::string input, err;
  } rows[] = {
      {"block past the end", first + Update(0, 0, 0, Bytes({246, 2, 7, 7, 7, 0})), "Error decompressing image\n"},
      {"text after the last record", first + "junk", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const auto res = tool.Run("screen render", r.input);
    EXPECT_EQ(res.exitCode, 2);
    EXPECT_TRUE(res.out == Ppm(1, 1, Bytes({3, 2, 1})));
    if (!r.err.empty()) {
      EXPECT_EQ(res.err, r.err);
    } else {
      EXPECT_FALSE(res.err.empty());
    }
  }
  const auto none = tool.Run("screen render", Update(0, 0, 0, Bytes({244, 1, 1})));
  EXPECT_EQ(none.exitCode, 1);  // never a picture
  EXPECT_EQ(none.out, "");
  const auto huge = tool.Run("screen render", Update(100000, 100000, 4, ""));
  EXPECT_EQ(huge.exitCode, 2);
  EXPECT_NE(huge.err.find("outside the limits"), std::string::npos) << huge.err;
}

}  // namespace
}  // namespace zorvex

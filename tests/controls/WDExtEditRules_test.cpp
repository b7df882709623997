#include "WDExtEditRules.h"

#include <gtest/gtest.h>

namespace zorvex {
namespace {

TEST(WDExtEditRules, AutoWidthFollowsMaxLength) {
  EXPECT_EQ(AutoWidthForMaxLength(20), 148);
  EXPECT_EQ(AutoWidthForMaxLength(1), 15);
  EXPECT_EQ(AutoWidthForMaxLength(0), 0);  // no limit: width unchanged
}

TEST(WDExtEditRules, CaptionLabelPlacement) {
  const TWDRect edit{3, 47, 148, 21};
  struct Row {
    const char* name;
    TOpisPoz pozycja;
    int odstep, k;
    TWDPoint expected;
  };
  const Row rows[] = {
      // above: left aligned, label height + gap higher
      {"above", TOpisPoz::opGora, 4, 4, {3, 47 - 13 - 4}},
      {"above, no gap", TOpisPoz::opGora, 0, 4, {3, 47 - 13}},
      // left: label width + gap to the left, centred less k
      {"left, border", TOpisPoz::opLewo, 4, 4, {3 - 60 - 4, 47 + (21 - 13) / 2 - 4}},
      {"left, borderless", TOpisPoz::opLewo, 4, 0, {3 - 60 - 4, 47 + 4}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(OpisPlacement(edit, 60, 13, r.pozycja, r.odstep, r.k), r.expected);
  }
}

TEST(WDExtEditRules, CommentLabelPlacement) {
  const TWDRect edit{10, 20, 100, 21};
  EXPECT_EQ(KomentarzPlacement(edit, 13, TKomentarzPoz::kpDol, 4, 0), (TWDPoint{10, 45}));
  EXPECT_EQ(KomentarzPlacement(edit, 13, TKomentarzPoz::kpPrawo, 4, 0), (TWDPoint{114, 19}));
  // a 12-pixel label is centred; buttons push it right
  EXPECT_EQ(KomentarzPlacement(edit, 12, TKomentarzPoz::kpPrawo, 4, 27), (TWDPoint{141, 19 + 4}));
}

TEST(WDExtEditRules, TextLimits) {
  EXPECT_EQ(CutToMaxLength(u"12345678901234567890X", 20), u"12345678901234567890");
  EXPECT_EQ(CutToMaxLength(u"ŻÓŁW", 20), u"ŻÓŁW");
  EXPECT_EQ(CutToMaxLength(u"ŻÓŁW", 3), u"ŻÓŁ");
  EXPECT_EQ(CutToMaxLength(u"abc", 0), u"abc");  // 0: no limit
  EXPECT_EQ(KeepAnsiChars(u"Zażółć\u2603 ÿ漢x"), u"Zażółć x");
}

}  // namespace
}  // namespace zorvex

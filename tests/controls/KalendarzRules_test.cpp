/*
 * Checks the calendar's date rules without a window: stepping by months and years, choosing a
 * month from the menu, limit messages, captions and day-count values, reading and writing dates
 * and times in a regional format, and the key filters of date and time boxes. Date reading takes
 * the current year as an argument (2024 here), so the results do not depend on the clock.
 */
#include "KalendarzRules.h"

#include <gtest/gtest.h>

namespace zorvex {
namespace {

using namespace std::chrono;

// Builds a date from plain numbers so the tables stay short.
TData D(int y, unsigned m, unsigned d) {
  return TData(year(y), month(m), day(d));
}

TEST(KalendarzRules, MonthAndYearStepsKeepTheDayWhereTheyCan) {
  struct Row {
    TData from;
    int months, years;
    TData to;
  };
  // A step keeps the day of the month unless the target month is shorter; then it drops to that
  // month's last day, so 31 January 2024 plus one month gives 29 February.
  const Row rows[] = {
      {D(2024, 1, 31), 1, 0, D(2024, 2, 29)},   // lowered to the last day, leap year
      {D(2023, 1, 31), 1, 0, D(2023, 2, 28)},
      {D(2024, 3, 31), -1, 0, D(2024, 2, 29)},
      {D(2024, 12, 15), 1, 0, D(2025, 1, 15)},  // over the year's end
      {D(2024, 1, 15), -1, 0, D(2023, 12, 15)},
      {D(2024, 5, 31), 1, 0, D(2024, 6, 30)},
      {D(2024, 2, 29), 0, 1, D(2025, 2, 28)},   // 29 February turns into the 28th
      {D(2024, 2, 29), 0, -1, D(2023, 2, 28)},
      {D(2024, 2, 29), 0, 4, D(2028, 2, 29)},
      {D(2024, 7, 31), 0, 1, D(2025, 7, 31)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(DataISO(r.from) + " " + std::to_string(r.months) + "m " + std::to_string(r.years) + "y");
    // A row with a nonzero month count tests KrokMiesiaca; otherwise it tests KrokRoku, so no row
    // steps both at once.
    EXPECT_EQ(r.months ? KrokMiesiaca(r.from, r.months) : KrokRoku(r.from, r.years), r.to);
  }
}

TEST(KalendarzRules, MonthMenuLowersTheDayFirst) {
  EXPECT_EQ(UstawMiesiac(D(2023, 3, 31), 2), D(2023, 2, 28));  // "Luty" from the 31st
  EXPECT_EQ(UstawMiesiac(D(2024, 3, 31), 2), D(2024, 2, 29));  // in a leap year
  EXPECT_EQ(UstawMiesiac(D(2024, 3, 31), 4), D(2024, 4, 30));
  EXPECT_EQ(UstawMiesiac(D(2024, 3, 15), 12), D(2024, 12, 15));
  EXPECT_EQ(UstawMiesiac(D(2024, 3, 15), 13), D(2024, 3, 15));  // no such item
  EXPECT_EQ(NazwaMiesiaca(2), "Luty");
  EXPECT_EQ(NazwaMiesiaca(10), "Październik");
  // Month numbers start at 1: 0 has no name.
  EXPECT_EQ(NazwaMiesiaca(0), "");
}

TEST(KalendarzRules, LimitMessagesAndCaption) {
  const TData earliest = D(2024, 1, 1), latest = D(2024, 12, 31);
  EXPECT_EQ(NaruszoneGranice(D(2024, 6, 1), earliest, latest), "");
  EXPECT_EQ(NaruszoneGranice(D(2025, 1, 1), earliest, latest), "późniejsza niż 2024-12-31");
  EXPECT_EQ(NaruszoneGranice(D(2023, 12, 31), earliest, latest), "wcześniejsza niż 2024-01-01");
  // A missing limit is not checked on its side.
  EXPECT_EQ(NaruszoneGranice(D(2023, 12, 31), std::nullopt, latest), "");
  EXPECT_EQ(NaruszoneGranice(D(2025, 1, 1), earliest, std::nullopt), "");
  // Limits the wrong way round: a date can break both.
  EXPECT_EQ(NaruszoneGranice(D(2024, 6, 1), D(2024, 7, 1), D(2024, 5, 1)),
            "wcześniejsza niż 2024-07-01 oraz późniejsza niż 2024-05-01");
  // KomunikatGranic puts a warning line and a carriage return before the sentence built around the
  // text from NaruszoneGranice.
  EXPECT_EQ(KomunikatGranic("późniejsza niż 2024-12-31"),
            "Uwaga!\rData nie może być późniejsza niż 2024-12-31");
  // The year is padded to four digits: 987 gives 0987.
  EXPECT_EQ(TytulWybranejDaty(D(987, 3, 4)), "Wybrana data: 0987-03-04");
  // WartoscDaty counts days with 30 December 1899 as 0, so 1 January 2000 is 36526.
  EXPECT_EQ(WartoscDaty(D(1899, 12, 30)), 0);
  EXPECT_EQ(WartoscDaty(D(1899, 12, 31)), 1);
  EXPECT_EQ(WartoscDaty(D(2000, 1, 1)), 36526);
}

TEST(KalendarzRules, DateTextsInTheLocalesFormat) {
  // A default TFormatyRegionalne uses the Polish short date; the others change only KrotkaData.
  TFormatyRegionalne pl;  // dd.MM.yyyy
  TFormatyRegionalne us;
  us.KrotkaData = u"M/d/yy";
  TFormatyRegionalne iso;
  iso.KrotkaData = u"yyyy-MM-dd";
  TFormatyRegionalne hu;
  hu.KrotkaData = u"yyyy. MM. dd.";
  struct Row {
    const TFormatyRegionalne* f;
    std::u16string text;
    std::optional<TData> date;
  };
  // Day and month may have one digit and surrounding spaces; a missing year is the current one,
  // and a two-digit year is taken within 50 years of it, so 24 is 2024 and 80 is 1980. Trailing
  // text, an empty part, a five-digit year or an overlong number gives no date.
  const Row rows[] = {
      {&pl, u"18.05.2024", D(2024, 5, 18)},
      {&pl, u" 8.5.2024 ", D(2024, 5, 8)},
      {&pl, u"18.05", D(2024, 5, 18)},     // this year
      {&pl, u"18.05.24", D(2024, 5, 18)},  // within 50 years
      {&pl, u"18.05.80", D(1980, 5, 18)},
      {&pl, u"31.12.1899", D(1899, 12, 31)},
      {&pl, u"30.02.2024", std::nullopt},
      {&pl, u"18-05-2024", std::nullopt},  // not the locale's separator
      {&pl, u"18.05.2024x", std::nullopt},
      {&pl, u"18..2024", std::nullopt},
      {&pl, u"18", std::nullopt},
      {&pl, u"", std::nullopt},
      {&pl, u"18.05.10000", std::nullopt},
      {&pl, u"18.05.0", D(2000, 5, 18)},
      {&pl, u"99999999999.1.1", std::nullopt},
      {&us, u"5/18/24", D(2024, 5, 18)},
      {&us, u"12/31", D(2024, 12, 31)},
      {&iso, u"2024-05-18", D(2024, 5, 18)},
      {&iso, u"05-18", D(2024, 5, 18)},  // month and day when the year comes first
      {&hu, u"2024. 05. 18.", D(2024, 5, 18)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.text.begin(), r.text.end()));
    EXPECT_EQ(CzytajDate(r.text, *r.f, 2024), r.date);
  }
  // Writing follows the pattern's widths: dd pads the day to 08, while M and yy give 5 and 24.
  EXPECT_EQ(PiszDate(D(2024, 5, 8), pl), u"08.05.2024");
  EXPECT_EQ(PiszDate(D(2024, 5, 8), us), u"5/8/24");
  EXPECT_EQ(PiszDate(D(2024, 5, 8), hu), u"2024. 05. 08.");
  EXPECT_EQ(pl.SeparatorDaty(), u'.');
  EXPECT_EQ(us.SeparatorDaty(), u'/');
  // Written and read back.
  for (const TFormatyRegionalne* f : {&pl, &iso, &hu}) EXPECT_EQ(CzytajDate(PiszDate(D(1999, 11, 30), *f), *f, 2024), D(1999, 11, 30));
}

// Only dates from 31 December 1899 (value 1) up to 9999-12-31 pass, and the text must first read
// as a date.
TEST(KalendarzRules, DateRuleStartsAt31December1899) {
  TFormatyRegionalne iso;
  iso.KrotkaData = u"yyyy-MM-dd";
  EXPECT_TRUE(SprawdzDate(u"1899-12-31", iso, 2024));
  EXPECT_FALSE(SprawdzDate(u"1899-12-30", iso, 2024));  // date value 0
  EXPECT_FALSE(SprawdzDate(u"0001-01-01", iso, 2024));
  EXPECT_TRUE(SprawdzDate(u"9999-12-31", iso, 2024));
  EXPECT_FALSE(SprawdzDate(u"2024-13-01", iso, 2024));
}

TEST(KalendarzRules, TimeTexts) {
  const TFormatyRegionalne f;
  struct Row {
    std::u16string text;
    std::optional<TCzas> time;
  };
  // Hours 0 to 23 and minutes and seconds 0 to 59 are accepted, the seconds being optional; with
  // am or pm, 12 am is hour 0, 1 pm is 13, and an hour above 12 is refused.
  const Row rows[] = {
      {u"12:30:15", TCzas{12, 30, 15}}, {u"9:05", TCzas{9, 5, 0}},  {u" 9:05:00", TCzas{9, 5, 0}},
      {u"23:59:59", TCzas{23, 59, 59}}, {u"24:00:00", std::nullopt}, {u"12:60", std::nullopt},
      {u"12:30:60", std::nullopt},      {u"12", std::nullopt},       {u"12:", std::nullopt},
      {u"12:30:", std::nullopt},        {u"  :  :  ", std::nullopt}, {u"12:30 PM", TCzas{12, 30, 0}},
      {u"12:30 am", TCzas{0, 30, 0}},   {u"1:15 pm", TCzas{13, 15, 0}}, {u"13:15 PM", std::nullopt},
      {u"12.30", std::nullopt},         {u"12:30:15:01", std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.text.begin(), r.text.end()));
    EXPECT_EQ(CzytajCzas(r.text, f), r.time);
    // SprawdzGodzine must agree with whether CzytajCzas gives a time.
    EXPECT_EQ(SprawdzGodzine(r.text, f), r.time.has_value());
  }
  EXPECT_EQ(PiszCzas({7, 5, 0}), u"07:05:00");
}

TEST(KalendarzRules, KeyFiltersOfDateAndTimeBoxes) {
  const TFormatyRegionalne f;  // date separator '.', time separator ':'
  // A date box takes digits, its date separator and the control keys for copy, backspace, enter,
  // paste and cut; letters, other separators, ':' and space are refused.
  for (char16_t c : std::u16string(u"0189.") + kCtrlC + kBackspace + kEnter + kCtrlV + kCtrlX) {
    SCOPED_TRACE(static_cast<int>(c));
    EXPECT_TRUE(FiltrDaty(c, f));
  }
  for (char16_t c : std::u16string(u"a-/: ")) EXPECT_FALSE(FiltrDaty(c, f));
  // A time box takes digits and ':' with the same control keys except cut.
  for (char16_t c : std::u16string(u"0189:") + kCtrlC + kBackspace + kEnter + kCtrlV) EXPECT_TRUE(FiltrGodziny(c, f));
  EXPECT_FALSE(FiltrGodziny(kCtrlX, f));  // a time box does not cut
  EXPECT_FALSE(FiltrGodziny(u'.', f));
}

}  // namespace
}  // namespace zorvex

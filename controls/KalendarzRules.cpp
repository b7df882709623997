/*
 * Reads, writes and checks dates and times under a locale's formats, and steps dates by months and
 * years. A small scanner reads digit runs, separators and an AM/PM suffix from UTF-16 text. Order
 * takes the day-month-year order from the short date format; CzytajDate assigns numbers by it, and
 * PiszDate walks the format run by run. Month and year steps lower the day to the target month's
 * last day. The validity rules sit on the readers, and the key filters on the locale's separators.
 */
#include "KalendarzRules.h"

#include <array>
#include <cstdio>
#include <vector>

namespace zorvex {

using namespace std::chrono;

namespace {

bool IsBlank16(char16_t c) {
  // Every code unit up to 32 counts as a blank, so tabs and other control characters are skipped
  // like spaces.
  return c <= 32;
}
bool IsDigit16(char16_t c) {
  return c >= u'0' && c <= u'9';
}

// Reads characters of a date or time text from the left.
class TSkaner {
 public:
  explicit TSkaner(std::u16string_view text) : FText(text) {}

  void SkipBlanks() {
    while (FAt < FText.size() && IsBlank16(FText[FAt])) ++FAt;
  }
  bool AtEnd() const { return FAt >= FText.size(); }
  bool Take(char16_t c) {
    if (AtEnd() || FText[FAt] != c) return false;
    ++FAt;
    return true;
  }
  // A run of digits (at most 9 are read as a value); nullopt when there is none.
  std::optional<int> Number(int* digits = nullptr) {
    int value = 0, n = 0;
    while (!AtEnd() && IsDigit16(FText[FAt])) {
      // Digits past the ninth are consumed but not added, so the value stays within int; such a
      // run is then rejected.
      if (n < 9) value = value * 10 + (FText[FAt] - u'0');
      ++n;
      ++FAt;
    }
    if (n == 0 || n > 9) return std::nullopt;
    if (digits) *digits = n;
    return value;
  }
  // "AM" or "PM" in any letter case: 0 for AM, 12 for PM, -1 for neither.
  int Meridiem() {
    // Two code units must remain. OR-ing 0x20 lowers ASCII capitals, so "Am" and "pM" match as
    // well.
    if (FText.size() - FAt < 2) return -1;
    const char16_t a = FText[FAt] | 0x20, m = FText[FAt + 1] | 0x20;
    if (m != u'm' || (a != u'a' && a != u'p')) return -1;
    FAt += 2;
    return a == u'a' ? 0 : 12;
  }

 private:
  std::u16string_view FText;
  size_t FAt = 0;
};

// The order of day, month and year in a short date format ("dMy", "Mdy", "yMd" ...).
std::array<char16_t, 3> Order(std::u16string_view format) {
  std::array<char16_t, 3> order{u'd', u'M', u'y'};
  size_t n = 0;
  for (char16_t c : format) {
    // Only the first occurrence of each letter counts: "dd.MM.yyyy" gives d, M, y, and
    // "yyyy-MM-dd" gives y, M, d. A format lacking any of the three falls back to d, M, y.
    if (c != u'd' && c != u'M' && c != u'y') continue;
    bool seen = false;
    for (size_t i = 0; i < n; ++i) seen = seen || order[i] == c;
    if (!seen && n < 3) order[n++] = c;
  }
  return n == 3 ? order : std::array<char16_t, 3>{u'd', u'M', u'y'};
}

std::u16string Digits(int value, int width) {
  std::u16string s;
  // The do-while writes at least one digit, so 0 becomes "0"; width only pads with leading zeros
  // and never cuts.
  do {
    s.insert(s.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value > 0);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), u'0');
  return s;
}

constexpr std::array<std::string_view, 12> kMiesiace{
    "Styczeń", "Luty",     "Marzec",    "Kwiecień", "Maj",      "Czerwiec",
    "Lipiec",  "Sierpień", "Wrzesień", "Październik", "Listopad", "Grudzień"};

}  // namespace

char16_t TFormatyRegionalne::SeparatorDaty() const {
  for (char16_t c : KrotkaData)
    if (c != u'd' && c != u'M' && c != u'y' && !IsBlank16(c)) return c;
  return u'-';
}

int DniMiesiaca(year y, month m) {
  return static_cast<int>(static_cast<unsigned>(year_month_day_last(y, month_day_last(m)).day()));
}

namespace {
TData Clamped(year y, month m, day d) {
  const int last = DniMiesiaca(y, m);
  const int wanted = static_cast<int>(static_cast<unsigned>(d));
  // The wanted day is lowered to the month's last: day 31 in February 2023 gives 28.
  return TData(y, m, day(static_cast<unsigned>(wanted > last ? last : wanted)));
}
}  // namespace

TData KrokMiesiaca(TData d, int months) {
  // Month arithmetic carries into the year: November plus 3 months is February of the next year,
  // and the day is then clamped.
  const year_month ym = year_month(d.year(), d.month()) + std::chrono::months(months);
  return Clamped(ym.year(), ym.month(), d.day());
}

TData KrokRoku(TData d, int years) {
  return Clamped(d.year() + std::chrono::years(years), d.month(), d.day());
}

TData UstawMiesiac(TData d, int m) {
  // A month outside 1..12 leaves the date unchanged.
  if (m < 1 || m > 12) return d;
  return Clamped(d.year(), month(static_cast<unsigned>(m)), d.day());
}

int WartoscDaty(TData d) {
  // 1899-12-30 is 0, so 1900-01-01 is 2 and earlier dates are negative.
  return static_cast<int>((sys_days(d) - sys_days(year(1899) / December / 30)).count());
}

std::string_view NazwaMiesiaca(int m) {
  // Months outside 1..12 give an empty view.
  return m >= 1 && m <= 12 ? kMiesiace[static_cast<size_t>(m - 1)] : std::string_view();
}

std::string DataISO(TData d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()),
                static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
  return buf;
}

std::string TytulWybranejDaty(TData d) {
  return "Wybrana data: " + DataISO(d);
}

std::string NaruszoneGranice(TData d, std::optional<TData> earliest, std::optional<TData> latest) {
  std::string m;
  // Both parts appear only when earliest lies after latest, since d must be below one limit and
  // above the other.
  if (earliest && d < *earliest) m = "wcześniejsza niż " + DataISO(*earliest);
  if (latest && d > *latest) {
    if (!m.empty()) m += " oraz ";
    m += "późniejsza niż " + DataISO(*latest);
  }
  return m;
}

std::string KomunikatGranic(const std::string& naruszone) {
  return "Uwaga!\rData nie może być " + naruszone;
}

std::optional<TData> CzytajDate(std::u16string_view text, const TFormatyRegionalne& f, int thisYear) {
  const char16_t sep = f.SeparatorDaty();
  TSkaner s(text);
  std::vector<int> numbers, digits;
  s.SkipBlanks();
  // Up to three numbers, each optionally followed by the separator; a missing separator ends the
  // list, and whatever is left must then be blanks.
  while (numbers.size() < 3) {
    int n = 0;
    const std::optional<int> v = s.Number(&n);
    if (!v) return std::nullopt;
    numbers.push_back(*v);
    digits.push_back(n);
    s.SkipBlanks();
    if (!s.Take(sep)) break;
    s.SkipBlanks();
    if (s.AtEnd()) break;  // a trailing separator ("2024. 05. 18.")
  }
  s.SkipBlanks();
  // A single number fails, as does text left after the third number or after a number without a
  // separator.
  if (!s.AtEnd() || numbers.size() < 2) return std::nullopt;

  const std::array<char16_t, 3> order = Order(f.KrotkaData);
  // yearDigits starts at 4, so thisYear, used when only two numbers are given, is not moved by the
  // century window.
  int y = thisYear, m = 0, d = 0, yearDigits = 4;
  if (numbers.size() == 3) {
    for (size_t i = 0; i < 3; ++i) {
      if (order[i] == u'y') y = numbers[i], yearDigits = digits[i];
      if (order[i] == u'M') m = numbers[i];
      if (order[i] == u'd') d = numbers[i];
    }
  } else {
    // Two numbers fill the non-year fields in format order: "18.05" under "dd.MM.yyyy" gives day
    // 18 and month 5.
    size_t i = 0;
    for (char16_t field : order) {
      if (field == u'y') continue;
      (field == u'M' ? m : d) = numbers[i++];
    }
  }
  // Century window around thisYear: with 2024, "30" becomes 2030, and "80" becomes 2080, then 1980
  // because it exceeds 2073. Three-digit years are taken as written.
  if (yearDigits <= 2) {
    y += thisYear / 100 * 100;
    if (y > thisYear + 49) y -= 100;
    if (y < thisYear - 50) y += 100;
  }
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return std::nullopt;
  const TData date(year(y), month(static_cast<unsigned>(m)), day(static_cast<unsigned>(d)));
  // ok() rejects days past the month's end, such as 31 April or 29 February of a common year.
  if (!date.ok()) return std::nullopt;
  return date;
}

std::u16string PiszDate(TData d, const TFormatyRegionalne& f) {
  std::u16string out;
  const std::u16string& fmt = f.KrotkaData;
  for (size_t i = 0; i < fmt.size();) {
    const char16_t c = fmt[i];
    size_t n = 1;
    while (i + n < fmt.size() && fmt[i + n] == c) ++n;
    if (c == u'd') {
      out += Digits(static_cast<int>(static_cast<unsigned>(d.day())), n >= 2 ? 2 : 1);
    } else if (c == u'M') {
      out += Digits(static_cast<int>(static_cast<unsigned>(d.month())), n >= 2 ? 2 : 1);
    } else if (c == u'y') {
      const int y = static_cast<int>(d.year());
      // "yy" gives the last two digits, "y" the unpadded year, and three or more letters pad to
      // four: 2024 under "yy" is "24".
      out += n == 2 ? Digits(y % 100, 2) : Digits(y, n >= 3 ? 4 : 1);
    } else {
      // Any other character, the separator included, is copied as many times as it repeats.
      out.append(n, c);
    }
    i += n;
  }
  return out;
}

std::optional<TCzas> CzytajCzas(std::u16string_view text, const TFormatyRegionalne& f) {
  TSkaner s(text);
  int parts[3] = {0, 0, 0};
  int count = 0;
  s.SkipBlanks();
  while (count < 3) {
    const std::optional<int> v = s.Number();
    if (!v) return std::nullopt;
    parts[count++] = *v;
    s.SkipBlanks();
    // After the third number no separator is taken, so a trailing separator is left over and the
    // text is rejected.
    if (count == 3 || !s.Take(f.SeparatorCzasu)) break;
    s.SkipBlanks();
  }
  if (count < 2) return std::nullopt;
  const int meridiem = s.Meridiem();
  s.SkipBlanks();
  if (!s.AtEnd()) return std::nullopt;
  int h = parts[0];
  if (meridiem >= 0) {
    if (h < 1 || h > 12) return std::nullopt;
    // 12 AM becomes 0 and 12 PM stays 12; 3 PM is 3 % 12 + 12 = 15.
    h = h % 12 + meridiem;
  }
  // Without seconds, parts[2] stays 0 and the time has zero seconds.
  if (h > 23 || parts[1] > 59 || parts[2] > 59) return std::nullopt;
  return TCzas{h, parts[1], parts[2]};
}

std::u16string PiszCzas(const TCzas& t) {
  return Digits(t.Godzina, 2) + u":" + Digits(t.Minuta, 2) + u":" + Digits(t.Sekunda, 2);
}

bool SprawdzDate(std::u16string_view text, const TFormatyRegionalne& f, int thisYear) {
  const std::optional<TData> d = CzytajDate(text, f, thisYear);
  // Date value 1 is 1899-12-31, so 1899-12-30 and earlier fail the rule.
  return d && WartoscDaty(*d) >= 1;
}

bool SprawdzGodzine(std::u16string_view text, const TFormatyRegionalne& f) {
  return CzytajCzas(text, f).has_value();
}

bool FiltrDaty(char16_t c, const TFormatyRegionalne& f) {
  // The control characters let copy, paste, cut, Backspace and Enter through; letters, blanks and
  // other punctuation are refused.
  return c == kCtrlC || c == kBackspace || c == kEnter || c == kCtrlV || c == kCtrlX ||
         IsDigit16(c) || c == f.SeparatorDaty();
}

bool FiltrGodziny(char16_t c, const TFormatyRegionalne& f) {
  return c == kCtrlC || c == kBackspace || c == kEnter || c == kCtrlV || IsDigit16(c) ||
         c == f.SeparatorCzasu;
}

}  // namespace zorvex

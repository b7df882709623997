// Number and date texts of the code format. They use "." as the decimal
// separator and never look at the locale (std::to_chars / std::from_chars).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <system_error>

#include "rtcInfo.h"
#include "rtcInfo_internal.h"

namespace zorvex {

namespace {

using info_detail::CivilFromDays;
using info_detail::DaysFromCivil;

// A TDateTime is days plus a fraction of a day. The conversions below turn it into whole
// milliseconds with this factor.
constexpr int64_t kMsPerDay = 86400000;
// Day counts of 0001-01-01 and 9999-12-31.
constexpr int64_t kMinDay = -693593;
constexpr int64_t kMaxDay = 2958465;
// Day count of 1970-01-01.
constexpr int64_t kUnixDay = 25569;

[[noreturn]] void InvalidInteger(std::string_view text) {
  throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}
[[noreturn]] void InvalidFloat(std::string_view text) {
  throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Empty text reads as 0. A leading '+' is removed by hand because std::from_chars refuses it, and
// a digit must follow it, so "+" and "+-5" fail. The whole text must be consumed, and a value
// outside T's range fails through ec, all with the same message.
template <class T>
T ParseSigned(std::string_view text) {
  if (text.empty()) return 0;
  std::string_view t = text;
  if (t.front() == '+') {
    t.remove_prefix(1);
    if (t.empty() || !IsDigit(t.front())) InvalidInteger(text);
  }
  // After any '+', the text must start with a digit or with '-' and a digit; a lone "-" or a
  // leading blank fails here.
  if (t.empty() || !(IsDigit(t.front()) || (t.front() == '-' && t.size() > 1 && IsDigit(t[1])))) InvalidInteger(text);
  T v{};
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size()) InvalidInteger(text);
  return v;
}

// The parts of a decimal number text: sign, all mantissa digits, the number
// of digits after ".", and the exponent (saturated). False when the text does
// not follow [sign] digits [. digits] [(E|e) [sign] digits] with a digit in the mantissa.
struct DecimalParts {
  bool negative = false;
  std::string_view intDigits, fracDigits;
  int64_t exponent = 0;
};
// Example "-12.50e3": negative, intDigits "12", fracDigits "50", exponent 3. "5." and ".5" pass,
// while "." and "+" fail.
bool SplitDecimal(std::string_view t, DecimalParts& d) {
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) d.negative = t[i++] == '-';
  size_t s = i;
  while (i < t.size() && IsDigit(t[i])) ++i;
  d.intDigits = t.substr(s, i - s);
  if (i < t.size() && t[i] == '.') {
    s = ++i;
    while (i < t.size() && IsDigit(t[i])) ++i;
    d.fracDigits = t.substr(s, i - s);
  }
  if (d.intDigits.empty() && d.fracDigits.empty()) return false;
  if (i < t.size() && (t[i] == 'E' || t[i] == 'e')) {
    ++i;
    bool neg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    // An exponent marker needs something after it, so "1e" and "1e-" fail. Any other trailing
    // character fails at the final check.
    if (i >= t.size()) return false;
    int64_t e = 0;
    // The exponent saturates at 10^9, so a long run of exponent digits cannot overflow int64.
    for (; i < t.size() && IsDigit(t[i]); ++i) e = std::min<int64_t>(e * 10 + (t[i] - '0'), 1000000000);
    d.exponent = neg ? -e : e;
  }
  return i == t.size();
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// 24 characters hold every int64, sign included.
void AppendInt(std::string& out, int64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// One number of a date text, taken up to sep (or to the end); the rest loses
// its leading and trailing blanks. A number missing at the end of the text is 0.
int TakeDatePart(std::string_view& rest, char sep) {
  // Example with sep '-': rest "7-8" gives 7 and leaves "8"; the next call finds no '-', takes "8"
  // whole and leaves rest empty. An empty part fails unless rest was already empty on entry, so
  // trailing parts may be left out and read 0. At most 9 digits keeps v inside int.
  const bool ended = rest.empty();
  const size_t at = rest.find(sep);
  std::string_view part = rest.substr(0, at);
  rest = at == std::string_view::npos ? std::string_view() : TrimBlanks(rest.substr(at + 1));
  if (part.empty() && ended) return 0;
  if (part.empty() || part.size() > 9) throw EConvertError("Invalid DateTime format.");
  int v = 0;
  for (char c : part) {
    if (!IsDigit(c)) throw EConvertError("Invalid DateTime format.");
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

int32_t RtcStrToInt(std::string_view text) { return ParseSigned<int32_t>(text); }
int64_t RtcStrToInt64(std::string_view text) { return ParseSigned<int64_t>(text); }

// The NAN and INF words match in any letter case. SplitDecimal checks the shape first, so forms
// from_chars would otherwise take, such as "infinity" or "nan(...)", are refused. The '+' is
// removed because from_chars refuses it, and out-of-range values fail through ec.
double RtcStrToFloat(std::string_view text) {
  if (text.empty()) return 0;
  if (SameTextAscii(text, "NAN")) return std::nan("");
  if (SameTextAscii(text, "INF")) return HUGE_VAL;
  if (SameTextAscii(text, "-INF")) return -HUGE_VAL;
  DecimalParts parts;
  if (!SplitDecimal(text, parts)) InvalidFloat(text);
  std::string_view t = text;
  if (t.front() == '+') t.remove_prefix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size()) InvalidFloat(text);
  return v;
}

// Builds the value in integer units of 1/10000 without passing through double. "12.345": digits
// "12345", three fraction digits, shift 0 - 3 + 4 = 1, units 123450. "0.00015": leading zeros
// dropped, digits "15", shift -1, keep 1, units 1; lead '5' with no tail and odd units rounds up
// to 2.
RtcCurrency RtcStrToCurr(std::string_view text) {
  if (text.empty()) return {};
  DecimalParts p;
  if (!SplitDecimal(text, p)) InvalidFloat(text);
  // All mantissa digits without leading zeros; value = digits * 10^shift units.
  std::string digits;
  digits.reserve(p.intDigits.size() + p.fracDigits.size());
  for (char c : p.intDigits)
    if (!(digits.empty() && c == '0')) digits += c;
  for (char c : p.fracDigits)
    if (!(digits.empty() && c == '0')) digits += c;
  const int64_t shift = p.exponent - static_cast<int64_t>(p.fracDigits.size()) + 4;
  const auto n = static_cast<int64_t>(digits.size());
  unsigned __int128 units = 0;
  if (shift >= 0) {
    // More than 19 significant digits is refused before the range check, keeping units small. The
    // n > 0 test lets zeros with any exponent give 0 without looping.
    if (n > 0 && n + shift > 19) InvalidFloat(text);
    for (char c : digits) units = units * 10 + static_cast<unsigned>(c - '0');
    for (int64_t i = 0; n > 0 && i < shift; ++i) units *= 10;
  } else if (-shift <= n) {
    // Round off the last -shift digits, ties to even.
    const int64_t keep = n + shift;
    // With keep 0, units stays 0 and only the first digit decides: "0.00005" has lead '5' and even
    // units, so it stays 0.
    if (keep > 19) InvalidFloat(text);
    for (int64_t i = 0; i < keep; ++i) units = units * 10 + static_cast<unsigned>(digits[size_t(i)] - '0');
    const char lead = digits[size_t(keep)];
    bool tail = false;
    for (int64_t i = keep + 1; i < n && !tail; ++i) tail = digits[size_t(i)] != '0';
    if (lead > '5' || (lead == '5' && (tail || (units & 1) != 0))) units += 1;
  }  // else: below a tenth of a unit, rounds to 0
  // Negatives may reach one unit further, down to the int64 minimum.
  const unsigned __int128 limit = p.negative ? (unsigned __int128)1 << 63 : ((unsigned __int128)1 << 63) - 1;
  if (units > limit) InvalidFloat(text);
  const auto u = static_cast<uint64_t>(units);
  // 0 - u wraps in unsigned arithmetic, so u = 2^63 turns into the int64 minimum without signed
  // overflow.
  return {p.negative ? static_cast<int64_t>(0 - u) : static_cast<int64_t>(u)};
}

// Gives 15 significant digits: scientific with 14 after the point, then trailing zeros dropped.
// Exponents -4 to 14 print plainly, others as mantissa, "E" and exponent: 1234.5 gives "1234.5",
// 0.00012 gives "0.00012", and 1e15 gives "1E15".
RtcString RtcFloatToStr(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  RtcString out;
  if (s.front() == '-') {
    out += '-';
    s.remove_prefix(1);
  }
  const size_t e = s.find('e');
  int exponent = 0;
  // The exponent's '+' is skipped because from_chars refuses it.
  std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), exponent);
  std::string digits;
  digits += s[0];
  digits.append(s.substr(2, e - 2));
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  if (exponent < -4 || exponent >= 15) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'E';
    AppendInt(out, exponent);
  } else if (exponent >= 0) {
    const auto intLen = static_cast<size_t>(exponent) + 1;
    // Fewer digits than integer places are padded with zeros: 1.2e5 has digits "12" and gives
    // "120000".
    if (digits.size() <= intLen) {
      out += digits;
      out.append(intLen - digits.size(), '0');
    } else {
      out.append(digits, 0, intLen);
      out += '.';
      out.append(digits, intLen);
    }
  } else {
    // A negative exponent e puts -e-1 zeros after "0.": -4 with digits "12" gives "0.00012".
    out += "0.";
    out.append(static_cast<size_t>(-exponent - 1), '0');
    out += digits;
  }
  return out;
}

// The magnitude is taken in unsigned arithmetic so the int64 minimum negates without overflow. Up
// to four fraction digits follow, with trailing zeros trimmed and the point left out when all are
// zero: units -123450 give "-12.345", 50000 gives "5".
RtcString RtcCurrToStr(RtcCurrency value) {
  RtcString out;
  uint64_t a = static_cast<uint64_t>(value.units);
  if (value.units < 0) {
    out += '-';
    a = 0 - a;
  }
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, a / 10000).ptr);
  unsigned frac = static_cast<unsigned>(a % 10000);
  if (frac != 0) {
    char f[5] = {char('0' + frac / 1000), char('0' + frac / 100 % 10), char('0' + frac / 10 % 10),
                 char('0' + frac % 10), 0};
    int n = 4;
    while (f[n - 1] == '0') --n;
    out += '.';
    out.append(f, static_cast<size_t>(n));
  }
  return out;
}

// Checks every field, allowing February 29 only in leap years. It then adds kUnixDay to the day
// count since 1970 and appends the time as a fraction of a day. Bad arguments throw EConvertError.
TDateTime EncodeRtcDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > kDays[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0))
    throw EConvertError("Invalid argument to date encode");
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 ||
      millisecond > 999)
    throw EConvertError("Invalid argument to time encode");
  const double date = static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
                                          kUnixDay);
  const double time = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + millisecond) / kMsPerDay;
  return date + time;
}

// Rounds to whole milliseconds, and 0 gives an empty text. Day 0 prints only the time and a whole
// day only the date. Numbers are not zero-padded, so 1.5 gives day 1's date and "12:0:0.0". For
// negative values the day truncates toward zero and the remainder is made positive.
RtcString RtcDateTimeToStr(TDateTime value) {
  if (!(value > kMinDay - 1.0 && value < kMaxDay + 1.0))
    throw EConvertError("Can not convert TRtcDateTimeValue to String.");
  const auto total = static_cast<int64_t>(std::llround(value * kMsPerDay));
  if (total == 0) return {};
  const int64_t day = total / kMsPerDay;
  int64_t ms = total % kMsPerDay;
  if (ms < 0) ms = -ms;
  // Checked again after rounding, since rounding can push the day past the bounds checked on the
  // double.
  if (day < kMinDay || day > kMaxDay) throw EConvertError("Can not convert TRtcDateTimeValue to String.");
  RtcString out;
  if (day != 0) {
    int64_t y;
    unsigned m, d;
    CivilFromDays(day - kUnixDay, y, m, d);
    AppendInt(out, y);
    out += '-';
    AppendInt(out, m);
    out += '-';
    AppendInt(out, d);
    if (ms == 0) return out;
    out += ' ';
  }
  AppendInt(out, ms / 3600000);
  out += ':';
  AppendInt(out, ms / 60000 % 60);
  out += ':';
  AppendInt(out, ms / 1000 % 60);
  out += '.';
  AppendInt(out, ms % 1000);
  return out;
}

// A '-' means a date part and a ':' a time part; either may come alone. Example "10:30": no date,
// h 10, n 30, and seconds and milliseconds read 0 because nothing is left.
TDateTime RtcStrToDateTime(std::string_view text) {
  std::string_view rest = TrimBlanks(text);
  if (rest.empty()) return 0;
  try {
    double date = 0;
    if (rest.find('-') != std::string_view::npos) {
      const int y = TakeDatePart(rest, '-');
      const int m = TakeDatePart(rest, '-');
      const int d = TakeDatePart(rest, ' ');
      date = EncodeRtcDateTime(y, m, d);
    }
    if (rest.find(':') != std::string_view::npos) {
      const int h = TakeDatePart(rest, ':');
      const int n = TakeDatePart(rest, ':');
      const int s = TakeDatePart(rest, '.');
      // The last part, the milliseconds, takes whatever is left.
      const int ms = TakeDatePart(rest, '\0');
      // The fixed date is day 0 of the count, so this yields only the time fraction while reusing
      // the range checks.
      const double time = EncodeRtcDateTime(1899, 12, 30, h, n, s, ms);
      // Without a positive date the time is subtracted, so "10:30" alone gives a value below zero.
      // The writers print the magnitude of the remainder, which gives the same time back.
      return date > 0 ? date + time : date - time;
    }
    return date;
  } catch (const EConvertError& e) {
    // The first message is kept, with a second line added.
    throw EConvertError(std::string(e.what()) + "\r\nInvalid date format.");
  }
}

// tm_sec can be 60 on a leap second, which EncodeRtcDateTime refuses, so it is held at 59. No
// milliseconds are passed.
TDateTime RtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return EncodeRtcDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                           local.tm_sec > 59 ? 59 : local.tm_sec);
}

}  // namespace zorvex

/*
 * Validates registration numbers in two stages: layout rules first (length, MatchPattern, digit
 * and capital positions), then checksums. Each checksum comes from Weighted over a fixed weight
 * table. The check digit is either the weighted sum mod 11 mod 10 (NIP, REGON) or the complement
 * of the sum mod 10 to ten (PESEL, EAN). CheckEORI and CheckVatEU pick their rules by the
 * two-letter country prefix and hand Polish numbers on to CheckNIP. Capitals here are ASCII
 * 'A'..'Z' only, so Polish letters never pass as capitals.
 */
#include "WDSprawdzanie.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "WDFunGUI.h"

namespace zorvex {

namespace {

bool IsDigit(char c) noexcept {
  return c >= '0' && c <= '9';
}
bool IsCapital(char c) noexcept {
  return c >= 'A' && c <= 'Z';
}
bool IsAsciiLetter(char c) noexcept {
  return IsCapital(c) || (c >= 'a' && c <= 'z');
}
// Meaningful only for '0'..'9'. Every caller has already checked the characters with IsDigit,
// AllDigits or a pattern.
int Digit(char c) noexcept {
  return c - '0';
}

bool AllDigits(std::string_view s) noexcept {
  return std::all_of(s.begin(), s.end(), IsDigit);
}
// n characters, all digits.
bool Digits(std::string_view s, size_t n) noexcept {
  return s.size() == n && AllDigits(s);
}

// Sum of digit i times weight i over the weights given (the text holds enough digits).
template <size_t N>
int Weighted(std::string_view digits, const std::array<int, N>& weights) noexcept {
  int s = 0;
  for (size_t i = 0; i < N; ++i) s += Digit(digits[i]) * weights[i];
  return s;
}

constexpr std::string_view kNaturalPerson = "NATURAL PERSON";

bool CheckRegon9(std::string_view d) noexcept {
  static constexpr std::array<int, 8> w{8, 9, 2, 3, 4, 5, 6, 7};
  // The remainder 10 becomes check digit 0: a sum of 120 gives 120 % 11 = 10, and 10 % 10 = 0.
  return Weighted(d, w) % 11 % 10 == Digit(d[8]);
}

// A letter of the French key: A-H, J-N, P-Z.
bool IsFrenchLetter(char c) noexcept {
  return IsCapital(c) && c != 'I' && c != 'O';
}

// Eleven characters in one of four layouts: all digits; a letter and ten digits; a digit, a letter
// and nine digits; or two letters and nine digits.
bool VatFR(std::string_view r) noexcept {
  if (r.size() != 11) return false;
  if (AllDigits(r)) return true;
  if (IsFrenchLetter(r[0]) && AllDigits(r.substr(1))) return true;
  if (IsDigit(r[0]) && IsFrenchLetter(r[1]) && AllDigits(r.substr(2))) return true;
  return IsFrenchLetter(r[0]) && IsFrenchLetter(r[1]) && AllDigits(r.substr(2));
}

bool VatES(std::string_view r) noexcept {
  if (r.size() != 9) return false;
  if (IsCapital(r[0]) && AllDigits(r.substr(1))) return true;
  if (AllDigits(r.substr(0, 8)) && IsCapital(r[8])) return true;
  // A capital at both ends with seven digits between them.
  return IsCapital(r[0]) && AllDigits(r.substr(1, 7)) && IsCapital(r[8]);
}

bool VatNL(std::string_view r) noexcept {
  // Example: "123456789B01" passes, while "123456789B00" fails on the last two digits.
  return r.size() == 12 && AllDigits(r.substr(0, 9)) && r[9] == 'B' && AllDigits(r.substr(10)) &&
         r.substr(10) != "00";
}

bool VatIE(std::string_view r) noexcept {
  if (r.size() != 8 || !IsCapital(r[7])) return false;
  if (AllDigits(r.substr(0, 7))) return true;
  // The second character may be a capital, '*' or '+'; the last character is always a capital.
  const bool middle = IsCapital(r[1]) || r[1] == '*' || r[1] == '+';
  return IsDigit(r[0]) && middle && AllDigits(r.substr(2, 5));
}

bool VatGB(std::string_view r) noexcept {
  if (Digits(r, 9) || Digits(r, 12)) return true;
  // Otherwise five characters: "GD" or "HA" followed by three digits.
  return r.size() == 5 && (r.starts_with("GD") || r.starts_with("HA")) && AllDigits(r.substr(2));
}

bool OneOf(std::string_view prefix, std::initializer_list<std::string_view> list) noexcept {
  return std::find(list.begin(), list.end(), prefix) != list.end();
}

}  // namespace

bool CheckNIP(std::string_view text) noexcept {
  // Only these three layouts pass, so exactly ten digits land in d. Example: "123-456-32-18" gives
  // 6+10+21+8+15+24+15+12+7 = 118, and 118 % 11 = 8 equals the last digit.
  if (!MatchPattern(text, "0000000000") && !MatchPattern(text, "000-000-00-00") &&
      !MatchPattern(text, "000-00-00-000"))
    return false;
  std::array<char, 10> d{};
  size_t n = 0;
  for (char c : text)
    if (c != '-') d[n++] = c;
  static constexpr std::array<int, 9> w{6, 5, 7, 2, 3, 4, 5, 6, 7};
  return Weighted(std::string_view(d.data(), d.size()), w) % 11 % 10 == Digit(d[9]);
}

bool CheckPESEL(std::string_view text) noexcept {
  if (!Digits(text, 11)) return false;
  static constexpr std::array<int, 10> w{1, 3, 7, 9, 1, 3, 7, 9, 1, 3};
  // Example: a weighted sum of 101 needs check digit (10 - 1) % 10 = 9, and a sum ending in 0
  // needs 0.
  return (10 - Weighted(text, w) % 10) % 10 == Digit(text[10]);
}

bool CheckREGON(std::string_view text) noexcept {
  // A leading non-digit must be 'P', which is dropped before counting. An empty text reaches n ==
  // 0 and fails.
  if (!text.empty() && !IsDigit(text[0])) {
    if (text[0] != 'P') return false;
    text.remove_prefix(1);
  }
  std::array<char, 14> d{};
  size_t n = 0;
  for (char c : text) {
    if (c == '-') continue;
    // A fifteenth digit fails at once, so d is never written past its end.
    if (!IsDigit(c) || n == d.size()) return false;
    d[n++] = c;
  }
  const std::string_view digits(d.data(), n);
  if (n == 9) return CheckRegon9(digits);
  if (n != 14 || !CheckRegon9(digits)) return false;
  // A fourteen-digit number whose first nine digits are a valid REGON and whose last five are
  // zeros passes without the second check.
  if (digits.substr(9) == "00000") return true;
  static constexpr std::array<int, 13> w{2, 4, 8, 5, 0, 9, 7, 3, 6, 1, 2, 4, 8};
  return Weighted(digits, w) % 11 % 10 == Digit(digits[13]);
}

bool CheckMRN(std::string_view text) noexcept {
  return MatchPattern(text, "00XX**************");
}

bool CheckExcise(std::string_view text) noexcept {
  return MatchPattern(text, "XX***********");
}

bool CheckEAN(std::string_view text) noexcept {
  // Example EAN-8 "96385074": odd positions weigh 3, so 27+6+9+8+15+0+21 = 86, and (10 - 6) % 10 =
  // 4 equals the last digit.
  if ((text.size() != 8 && text.size() != 13) || !AllDigits(text)) return false;
  // Positions counted from 1: EAN-13 weighs odd positions 1 and even 3, EAN-8 the reverse.
  const bool ean13 = text.size() == 13;
  int s = 0;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    const bool odd = i % 2 == 0;
    s += Digit(text[i]) * ((odd == ean13) ? 1 : 3);
  }
  return (10 - s % 10) % 10 == Digit(text.back());
}

bool CheckEmailList(std::string_view text) noexcept {
  // The first "," or ";" fixes the separator for the whole list, and a text containing both kinds
  // fails.
  const size_t first = text.find_first_of(",;");
  const char separator = first == std::string_view::npos ? ',' : text[first];
  const char other = separator == ',' ? ';' : ',';
  if (text.find(other) != std::string_view::npos) return false;
  size_t at = 0;
  while (true) {
    const size_t end = std::min(text.find(separator, at), text.size());
    const std::string_view address = text.substr(at, end - at);
    // An empty address fails: an empty text, or a separator at the start, at the end or doubled.
    if (address.empty()) return false;
    int ats = 0;
    char previous = '\0';
    for (char c : address) {
      if (c == '@') {
        ++ats;
      } else if (!IsAsciiLetter(c) && !IsDigit(c) && c != '-' && c != '_' && c != '.') {
        return false;
      }
      if (c == '.' && previous == '.') return false;
      previous = c;
    }
    // Each address needs exactly one '@', and the '@' may not be its last character.
    if (ats != 1 || address.back() == '@') return false;
    if (end == text.size()) return true;
    at = end + 1;
  }
}

bool CheckFolderName(std::string_view text) noexcept {
  if (text.find_first_of("\"*<>?|") != std::string_view::npos) return false;
  // A single colon, as in "C:\dane", is allowed.
  return std::count(text.begin(), text.end(), ':') <= 1;
}

int CheckEORI(std::string_view text) noexcept {
  // The literal "NATURAL PERSON" is valid here and in CheckVatEU.
  if (text == kNaturalPerson) return kEoriValid;
  if (text.size() < 2) return kEoriInvalid;
  const std::string_view prefix = text.substr(0, 2);
  // Positions below are counted from 1, as the rules are written.
  auto at = [&text](size_t position) { return text[position - 1]; };
  auto digitsFrom = [&text](size_t first, size_t last) {
    return AllDigits(text.substr(first - 1, last - first + 1));
  };
  if (prefix == "FI") {
    const bool ok = text.size() == 11 && at(10) == '-' && digitsFrom(3, 9) && IsDigit(at(11));
    return ok ? kEoriValid : kEoriInvalid;
  }
  if (prefix == "PL") {
    if (text.size() != 17) return kEoriInvalid;
    if (digitsFrom(3, 16) && at(17) == 'Z') return kEoriValid;
    // A 17-character PL number is either fourteen digits and a 'Z', or a valid NIP in characters
    // 3..12 followed by five digits.
    return digitsFrom(13, 17) && CheckNIP(text.substr(2, 10)) ? kEoriValid : kEoriInvalid;
  }
  if (prefix == "RO") {
    if (text.size() == 16 && IsCapital(at(3)) && IsCapital(at(4)) && digitsFrom(5, 14) &&
        at(15) == '-' && IsDigit(at(16)))
      return kEoriValid;
    const bool shortForm = text.size() == 9 || text.size() == 10 || text.size() == 12;
    // The short RO forms are 9, 10 or 12 characters with digits after the prefix.
    return shortForm && digitsFrom(3, text.size()) ? kEoriValid : kEoriInvalid;
  }
  if (!IsCapital(prefix[0]) || !IsCapital(prefix[1])) return kEoriInvalid;
  // Any other two-capital prefix is unverifiable when shorter than 17 characters. Otherwise only
  // positions 3 to 17 are examined.
  if (text.size() < 17) return kEoriUnverifiable;
  for (size_t p = 3; p <= 17; ++p)
    if (!IsDigit(at(p)) && !IsCapital(at(p))) return kEoriUnverifiable;
  return kEoriValid;
}

bool CheckVatEU(std::string_view text) noexcept {
  if (text == kNaturalPerson) return true;
  // The prefix is whatever the first two characters are. Only an empty text gives an empty prefix,
  // which leads to CheckNIP("") and fails.
  const std::string_view prefix = text.substr(0, std::min<size_t>(2, text.size()));
  const std::string_view rest = text.substr(prefix.size());
  const size_t n = rest.size();
  const bool digits = AllDigits(rest);
  if (prefix == "PL" || prefix.empty()) return CheckNIP(rest);
  if (prefix == "BE") return digits && (n == 9 || n == 10);
  if (OneOf(prefix, {"DK", "FI", "LU", "MT", "SI", "HU"})) return digits && n == 8;
  if (prefix == "FR") return VatFR(rest);
  if (OneOf(prefix, {"EL", "DE", "PT", "EE"})) return digits && n == 9;
  if (prefix == "ES") return VatES(rest);
  if (prefix == "NL") return VatNL(rest);
  if (prefix == "IE") return VatIE(rest);
  if (prefix == "SE") return digits && n == 12;
  if (prefix == "GB") return VatGB(rest);
  if (OneOf(prefix, {"IT", "LV"})) return digits && n == 11;
  if (prefix == "CY") return n == 9 && AllDigits(rest.substr(0, 8)) && IsCapital(rest[8]);
  if (prefix == "CZ") return digits && n >= 8 && n <= 10;
  if (prefix == "LT") return digits && (n == 9 || n == 12);
  if (prefix == "SK") return digits && (n == 9 || n == 10);
  // AT, RO and BG pass with any rest, and every prefix not listed fails.
  return OneOf(prefix, {"AT", "RO", "BG"});
}

}  // namespace zorvex

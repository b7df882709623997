// Rules of the calendar window and of the date and time boxes that need no toolkit: the
// month grid's steps, the limits of a date that may be confirmed, the window's texts, the
// locale's date and time texts, and the key filters of date and time boxes.
//
// Pure functions; any thread. controls/ui/Kalendarz applies them to the window.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "rtcTypes.h"

namespace zorvex {

using TData = std::chrono::year_month_day;

// The locale's ways of writing dates, times and numbers, as the edit boxes and the
// calendar read and write them. The defaults are the Polish locale's.
struct TFormatyRegionalne {
  // The short date format in the toolkit's letters: d or dd the day, M or MM the month,
  // yy or yyyy the year; the first other character is the separator.
  std::u16string KrotkaData = u"dd.MM.yyyy";
  char16_t SeparatorCzasu = u':';
  char16_t SeparatorDziesietny = u',';

  // The separator of the short date format ('-' when it has none).
  char16_t SeparatorDaty() const;
};

// Days of a month (28..31).
int DniMiesiaca(std::chrono::year y, std::chrono::month m);
// A month step keeps the day, lowered to the new month's last day when needed.
TData KrokMiesiaca(TData d, int months);
// A year step turns 29 February into 28 February where the new year has no 29th.
TData KrokRoku(TData d, int years);
// Choosing a month (1..12) from the month menu: the day lowered to that month's days in
// the same year, then the month set.
TData UstawMiesiac(TData d, int month);

// The date value of the original platform: days since 1899-12-30 (which is 0).
int WartoscDaty(TData d);

// Month names, 1..12, in UTF-8 ("Styczeń" ... "Grudzień").
std::string_view NazwaMiesiaca(int month);

// "yyyy-mm-dd".
std::string DataISO(TData d);
// The window's caption when no title was given: "Wybrana data: yyyy-mm-dd".
std::string TytulWybranejDaty(TData d);

// The limits part of the message shown when a date outside them is confirmed: empty when
// d may be confirmed; "wcześniejsza niż YYYY-MM-DD", "późniejsza niż YYYY-MM-DD" or both
// joined by " oraz ". A missing limit (nullopt) is no limit. UTF-8.
std::string NaruszoneGranice(TData d, std::optional<TData> earliest, std::optional<TData> latest);
// The whole message: "Uwaga!", a carriage return, "Data nie może być " and the limits.
std::string KomunikatGranic(const std::string& naruszone);

// A date text in the locale's short date format: two or three numbers in the format's
// order with the separator between them (and blanks around them); with two numbers the
// year is thisYear (for a format that starts with the year, the two are month and day);
// a year of one or two digits lies within 50 years of thisYear. nullopt when the text is
// no date of the years 1..9999.
std::optional<TData> CzytajDate(std::u16string_view text, const TFormatyRegionalne& f, int thisYear);
// d in the locale's short date format.
std::u16string PiszDate(TData d, const TFormatyRegionalne& f);

// A time of day: hours and minutes, optionally seconds, with the locale's time separator
// and blanks around the numbers, optionally followed by "AM" or "PM" (then hours 1..12).
struct TCzas {
  int Godzina = 0, Minuta = 0, Sekunda = 0;
  friend bool operator==(const TCzas&, const TCzas&) = default;
};
std::optional<TCzas> CzytajCzas(std::u16string_view text, const TFormatyRegionalne& f);
// "HH:NN:SS" with two digits each and ':' (the form the time box writes).
std::u16string PiszCzas(const TCzas& t);

// The date rule: a non-blank text is valid when it reads as a date of at least 1899-12-31
// (date value 1 and above).
bool SprawdzDate(std::u16string_view text, const TFormatyRegionalne& f, int thisYear);
// The time rule: a non-blank text is valid when it reads as a time of day.
bool SprawdzGodzine(std::u16string_view text, const TFormatyRegionalne& f);

// Typed characters of the key filters: Ctrl+C is 3, Backspace 8, Enter 13, Ctrl+V 22,
// Ctrl+X 24. True when a date box takes the character (Ctrl+C, Backspace, Enter, Ctrl+V,
// Ctrl+X, digits, the date separator) ...
bool FiltrDaty(char16_t c, const TFormatyRegionalne& f);
// ... and a time box (the same without Ctrl+X, the time separator instead).
bool FiltrGodziny(char16_t c, const TFormatyRegionalne& f);

constexpr char16_t kCtrlC = 3, kBackspace = 8, kEnter = 13, kCtrlV = 22, kCtrlX = 24;

}  // namespace zorvex

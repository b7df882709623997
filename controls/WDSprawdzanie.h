// Checks of Polish and EU registration numbers, e-mail lists and folder names.
//
// Each takes the text as typed (8-bit, code page 1250) after the edit box's cleaning and
// never reads past it or raises. Pure functions; any thread.
#pragma once

#include <string_view>

namespace zorvex {

// Polish tax number: ten digits, "000-000-00-00" or "000-00-00-000".
bool CheckNIP(std::string_view text) noexcept;
// Polish personal number: eleven digits.
bool CheckPESEL(std::string_view text) noexcept;
// Polish business register number: nine or fourteen digits, an optional leading "P",
// dashes anywhere.
bool CheckREGON(std::string_view text) noexcept;
// Customs movement reference number: two digits, two capitals, fourteen digits or
// capitals.
bool CheckMRN(std::string_view text) noexcept;
// Excise number: two capitals, eleven digits or capitals.
bool CheckExcise(std::string_view text) noexcept;
// EAN-8 or EAN-13 barcode number (digits only).
bool CheckEAN(std::string_view text) noexcept;
// One or more e-mail addresses separated by "," or ";" (one kind of separator).
bool CheckEmailList(std::string_view text) noexcept;
// A folder path a user may type: no '"', '*', '<', '>', '?', '|', at most one ':'.
bool CheckFolderName(std::string_view text) noexcept;

// Results of CheckEORI.
constexpr int kEoriValid = 0;
constexpr int kEoriInvalid = 1;
constexpr int kEoriUnverifiable = 2;  // well formed, but no rule of that country is known
// EU economic operator number.
int CheckEORI(std::string_view text) noexcept;
// EU VAT number with its country prefix ("PL" or no prefix: a NIP).
bool CheckVatEU(std::string_view text) noexcept;

}  // namespace zorvex

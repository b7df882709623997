// Basic text types and the exception classes every unit of the value layer shares.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zorvex {

// 8-bit text in the system code page (1250), or raw bytes.
using RtcString = std::string;
// UTF-16 text.
using RtcWideString = std::u16string;

// The general exception: carries an English message text.
class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // The class name the log and messages show ("Exception", "EConvertError", ...).
  virtual const char* ClassName() const noexcept { return "Exception"; }
};

// A value could not be converted to the requested kind.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EConvertError"; }
};

// ASCII upper-casing: only 'a'..'z' change.
constexpr char AsciiUpper(char c) noexcept {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}
RtcString UpperCaseAscii(std::string_view s);
// s without leading and trailing blanks and control characters (bytes <= ' ').
RtcString Trimmed(std::string_view s);
// The same for UTF-16 texts (units <= u' ').
RtcWideString Trimmed(std::u16string_view s);
// Compares byte by byte after ASCII upper-casing: <0, 0 or >0.
int CompareNoCase(std::string_view a, std::string_view b) noexcept;
bool SameTextAscii(std::string_view a, std::string_view b) noexcept;

}  // namespace zorvex

// The program's version data and its command-line switches.
#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "WDFunGUI.h"
#include "rtcConv.h"

#ifndef ZORVEX_PRODUCT_NAME
#error "ZORVEX_PRODUCT_NAME must name the product (set by controls/CMakeLists.txt)"
#endif
#ifndef ZORVEX_FILE_VERSION
#error "ZORVEX_FILE_VERSION must give the version as MAJOR.MINOR (set by controls/CMakeLists.txt)"
#endif

namespace zorvex {

namespace {

// Language of the single translation in the program's resource; together with code page 1250 it
// names the string table under which every value is stored.
constexpr uint16_t kJezykPolski = 0x0415;

// Four upper-case hexadecimal digits of the low 16 bits, zero-padded: 1250 gives "04E2" and 0x0415
// gives "0415".
RtcString Hex4(unsigned v) {
  char buf[5];
  std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFFu);
  return buf;
}

// "1.01" -> {1, 1}; nullopt when the text does not start with two numbers.
std::optional<std::pair<int, int>> SplitVersion(std::string_view text) {
  // Only the first two numbers count, so "1.01.7" still gives {1, 1}. A missing dot, an empty
  // minor part or a non-number at the start gives nullopt.
  int major = 0, minor = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, major);
  if (ec != std::errc() || p == end || *p != '.') return std::nullopt;
  auto [q, ec2] = std::from_chars(p + 1, end, minor);
  if (ec2 != std::errc() || q == p + 1) return std::nullopt;
  return std::pair{major, minor};
}

// Eight hexadecimal digits, language then code page: {0x0415, 1250} gives "041504E2". With no
// translation the result is empty, so "%LANGID%" simply drops out of a path.
RtcString LangId(const TZasobWersji& zasob) {
  if (zasob.Tlumaczenia.empty()) return {};
  return Hex4(zasob.Tlumaczenia.front().first) + Hex4(zasob.Tlumaczenia.front().second);
}

// The string paths are built with the same LangId that WartoscZasobu substitutes, so lookups find
// them. When ZORVEX_FILE_VERSION does not parse, StalaWersja stays empty and NumerWersji re-reads
// the same text, which also fails and gives 0.
TZasobWersji ProgramResource() {
  TZasobWersji z;
  z.Tlumaczenia.push_back({kJezykPolski, 1250});
  const RtcString table = "\\StringFileInfo\\" + LangId(z) + "\\";
  z.Wartosci.push_back({table + "ProductName", ZORVEX_PRODUCT_NAME});
  z.Wartosci.push_back({table + "FileVersion", ZORVEX_FILE_VERSION});
  if (const auto v = SplitVersion(ZORVEX_FILE_VERSION))
    z.StalaWersja = std::pair{static_cast<uint16_t>(v->first), static_cast<uint16_t>(v->second)};
  return z;
}

// An empty name stands for the program. Any other name must equal ProgramFileName() exactly, with
// case counting.
bool IsProgram(const RtcString& file) {
  return file.empty() || file == ProgramFileName();
}

}  // namespace

// The first entry whose name matches wins. A path without "%LANGID%" is compared as given.
std::optional<RtcString> WartoscZasobu(const TZasobWersji& zasob, std::string_view path) {
  const RtcString full = ReplaceAll(path, "%LANGID%", LangId(zasob));
  for (const auto& [name, value] : zasob.Wartosci)
    if (SameTextAscii(name, full)) return value;
  return std::nullopt;
}

int NumerWersji(const TZasobWersji& zasob) {
  // For example, a fixed version of {2, 5} gives 205.
  if (zasob.StalaWersja) return zasob.StalaWersja->first * 100 + zasob.StalaWersja->second;
  const std::optional<RtcString> text =
      WartoscZasobu(zasob, "\\StringFileInfo\\%LANGID%\\FileVersion");
  if (!text) return 0;
  const auto v = SplitVersion(*text);
  return v ? v->first * 100 + v->second : 0;
}

const TZasobWersji& ZasobWersjiProgramu() {
  // Built once, on the first call. Initialising a function-local static is thread-safe in C++11
  // and later.
  static const TZasobWersji zasob = ProgramResource();
  return zasob;
}

RtcString ProductName(const RtcString& file) {
  // Every other file gives the empty text, because only the program's own data exists.
  if (!IsProgram(file)) return {};
  return WartoscZasobu(ZasobWersjiProgramu(), "\\StringFileInfo\\%LANGID%\\ProductName")
      .value_or(RtcString());
}

int VersionNumber(const RtcString& file) {
  return IsProgram(file) ? NumerWersji(ZasobWersjiProgramu()) : 0;
}

RtcString ProgramVersionText() {
  const int n = VersionNumber();
  return n == 0 ? RtcString("?.??") : VersionText(n);
}

// Only the second character is compared, so "-vx" also counts for the letter 'v'. Parameters
// shorter than two characters are skipped.
bool HasSwitchIn(const std::vector<RtcString>& params, char letter, bool caseSensitive) {
  for (const RtcString& p : params) {
    if (p.size() < 2 || (p[0] != '-' && p[0] != '/')) continue;
    const bool same = caseSensitive ? p[1] == letter : AsciiUpper(p[1]) == AsciiUpper(letter);
    if (!same) continue;
    struct stat st;
    // A "/" parameter that names an existing path is skipped and the search goes on. "-"
    // parameters are never checked on disk.
    if (p[0] == '/' && ::stat(p.c_str(), &st) == 0) continue;  // a path, not a switch
    return true;
  }
  return false;
}

bool HasSwitch(char letter, bool caseSensitive) {
  // The list is read once from /proc/self/cmdline, where each argument ends in a NUL. If the file
  // cannot be read, the list is empty and every letter gives false.
  static const std::vector<RtcString> params = [] {
    std::vector<RtcString> words;
    std::ifstream f("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t at = 0;
    while (at < all.size()) {
      const size_t end = std::min(all.find('\0', at), all.size());
      words.emplace_back(all, at, end - at);
      at = end + 1;
    }
    // The first word is the program's name, so it is never tested as a switch.
    if (!words.empty()) words.erase(words.begin());  // the program's own name
    return words;
  }();
  return HasSwitchIn(params, letter, caseSensitive);
}

}  // namespace zorvex

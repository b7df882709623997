// Helpers shared by the readers and writers of the value model (code format,
// XML-RPC, number and date texts). Internal to the value library; not part of
// its public interface. Pure functions and constant tables: any thread.
#pragma once

#include <cstdint>
#include <iterator>
#include <memory>
#include <string_view>

#include "rtcInfo.h"

namespace zorvex::info_detail {

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
inline int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}
inline void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

// Column type specifiers, in the order of TRtcFieldTypes. The code format and
// XML-RPC data sets name column types the same way.
inline constexpr std::string_view kFieldSpecs[] = {
    "U",  "S",  "SI", "I",  "WI", "B",  "F",  "C",  "BC", "DD", "T",  "D", "BY",
    "VB", "AI", "O",  "M",  "G",  "FM", "PO", "DO", "TB", "CU", "FC", "W", "L",
    "AD", "AR", "RF", "DS", "OB", "OC", "V",  "IT", "ID", "GU", "DT", "FB"};
static_assert(std::size(kFieldSpecs) == ft_FMTBcd + 1, "one specifier per column type");

// The column type a specifier names (any letter case), or -1 when unknown.
inline int FieldSpecIndex(std::string_view spec) {
  for (int i = 0; i <= ft_FMTBcd; ++i)
    if (SameTextAscii(spec, kFieldSpecs[i])) return i;
  return -1;
}

// A new holder read by the given reader (from_Code or read_XMLRPC) at
// position. On failure position goes back to where it was, so the caller can
// try another reading of the same text.
using ValueReader = void (TRtcValueObject::*)(std::string_view text, int64_t& position);
inline std::unique_ptr<TRtcValue> ReadValueAt(std::string_view text, int64_t& position,
                                              ValueReader read) {
  const int64_t start = position;
  auto v = std::make_unique<TRtcValue>();
  try {
    ((*v).*read)(text, position);
  } catch (...) {
    position = start;
    throw;
  }
  return v;
}

}  // namespace zorvex::info_detail

// Helpers shared by the readers and writers of the value model (code format,
// XML-RPC, number and date texts). Internal to the value library; not part of
// its public interface. Pure functions and constant tables: any thread.
#pragma once

#include <cstdint>
#include <iterator>
#include <memory>
#include <string_view>

#include "rtcCivilDate.h"
#include "rtcInfo.h"

namespace zorvex::info_detail {

using zorvex::CivilFromDays;
using zorvex::DaysFromCivil;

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

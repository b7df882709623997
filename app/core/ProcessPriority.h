// ProcessPriority: the priority class of the whole process as the nice value of every
// thread it has (Linux keeps the nice value per thread; threads started later inherit
// the value of the thread that starts them).
#pragma once

#include "rtcTypes.h"

namespace zorvex {

// Items of the priority list: 0 high, 1 normal, 2 idle.
inline constexpr int kPriorytetWysoki = -5;
inline constexpr int kPriorytetNormalny = 0;
inline constexpr int kPriorytetNiski = 19;

// The nice value for a list index; false for any other index (nothing changes).
bool NiceDlaPozycji(int index, int& nice) noexcept;
// The list index that shows a nice value in force: below 0 high, 0 normal, above 0 idle.
int PozycjaDlaNice(int nice) noexcept;
// The item's text ("WYSOKI", "NORMALNY", "NISKI"); empty for any other index.
const char* NazwaPozycji(int index) noexcept;
// The status line when the priority of item wanted could not be set and the process
// keeps that of item inForce (UTF-8).
RtcString StatusPriorytetu(int wanted, int inForce);

// Sets nice on every thread of the process. False, with the reason in error, when the
// system refuses (raising priority needs a permission); threads already changed keep it.
bool UstawNiceProcesu(int nice, RtcString& error);

// The nice value of the calling thread.
int NiceWatku();

}  // namespace zorvex

// ScreenUpdateSplit: one screen update as several, each small enough for one "Put". The
// screen format allows it: an update's blocks each write their own bytes at their own
// offset, so the blocks of one update may travel in several updates applied in order.
#pragma once

#include <cstddef>
#include <vector>

#include "rtcInfo.h"

namespace zorvex {

// The code texts of update split so that each is at most maxBytes long where the blocks
// allow (a single block longer than that goes alone): the first keeps every field but the
// blocks ("res", "pal") and the first blocks, each further one a "scr" list of the blocks
// that follow. One text, the whole update, when it fits.
std::vector<RtcString> SplitScreenUpdate(const TRtcRecord& update, size_t maxBytes);

}  // namespace zorvex

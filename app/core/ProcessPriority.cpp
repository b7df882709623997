/*
 * Maps the three priority list items to nice values and back, and builds the status text for a
 * change the system refused. It also applies a nice value to each thread listed under
 * /proc/self/task. The calling thread is changed first, so a refusal there leaves the process as
 * it was.
 */
#include "ProcessPriority.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Tlumaczenie.h"

namespace zorvex {

bool NiceDlaPozycji(int index, int& nice) noexcept {
  switch (index) {
    case 0: nice = kPriorytetWysoki; return true;
    case 1: nice = kPriorytetNormalny; return true;
    case 2: nice = kPriorytetNiski; return true;
  }
  return false;
}

// Any negative value shows as high and any positive one as idle, so a value not in the list, e.g.
// 10, still maps to item 2.
int PozycjaDlaNice(int nice) noexcept {
  if (nice < 0) return 0;
  return nice == 0 ? 1 : 2;
}

const char* NazwaPozycji(int index) noexcept {
  switch (index) {
    case 0: return ZV_TRANSLATE_NOOP("ProcessPriority", "WYSOKI");
    case 1: return ZV_TRANSLATE_NOOP("ProcessPriority", "NORMALNY");
    case 2: return ZV_TRANSLATE_NOOP("ProcessPriority", "NISKI");
  }
  return "";
}

RtcString StatusPriorytetu(int wanted, int inForce) {
  return Wstaw(Tlumacz("ProcessPriority", "Priorytet %1 wymaga uprawnień, których program nie ma; obowiązuje %2."),
               {Tlumacz("ProcessPriority", NazwaPozycji(wanted)), Tlumacz("ProcessPriority", NazwaPozycji(inForce))});
}

namespace {
std::vector<int> WatkiProcesu() {
  std::vector<int> ids;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(d)) {
      char* end = nullptr;
      const long id = std::strtol(e->d_name, &end, 10);
      // Only entries whose whole name is a positive decimal number count, so "." and ".." are
      // skipped.
      if (end != e->d_name && *end == 0 && id > 0) ids.push_back(static_cast<int>(id));
    }
    ::closedir(d);
  }
  return ids;
}
}  // namespace

bool UstawNiceProcesu(int nice, RtcString& error) {
  // The calling thread first: when the system refuses it, nothing has changed.
  const int self = static_cast<int>(::syscall(SYS_gettid));
  if (::setpriority(PRIO_PROCESS, static_cast<id_t>(self), nice) != 0) {
    error = std::strerror(errno);
    return false;
  }
  bool ok = true;
  for (int id : WatkiProcesu()) {
    // The calling thread was already set above.
    if (id == self) continue;
    // A thread that ended meanwhile is no failure.
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(id), nice) != 0 && errno != ESRCH) {
      error = std::strerror(errno);
      ok = false;
    }
  }
  return ok;
}

int NiceWatku() {
  // errno is cleared because getpriority can return -1 as a real nice value, so a caller can tell
  // an error from nice -1 only through errno.
  errno = 0;
  return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
}

}  // namespace zorvex

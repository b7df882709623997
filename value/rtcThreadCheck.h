// rtcThreadCheck: debug builds check the thread contracts that class comments state
// ("main thread only", "the connection's worker"); release builds compile them away.
#pragma once

#include <thread>

namespace zorvex {

// Reports a broken thread contract (the text says which) and aborts.
[[noreturn]] void ThreadContractBroken(const char* contract, const char* file, int line) noexcept;

// Remembers the thread that created it (the owner of whatever holds it).
class TThreadChecker {
 public:
  TThreadChecker() noexcept : FOwner(std::this_thread::get_id()) {}
  bool OnOwnerThread() const noexcept { return std::this_thread::get_id() == FOwner; }

 private:
  std::thread::id FOwner;
};

}  // namespace zorvex

#ifdef NDEBUG
#define ZORVEX_ASSERT_THREAD(condition, contract) ((void)0)
#else
// ZORVEX_ASSERT_THREAD(sync.IsMainThread(), "WaitWhileServing: main thread only")
#define ZORVEX_ASSERT_THREAD(condition, contract) \
  ((condition) ? (void)0 : ::zorvex::ThreadContractBroken(contract, __FILE__, __LINE__))
#endif

#include "rtcFunction.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace zorvex {

namespace {

// The registry: every living result with the number of handlers running on it now.
struct Registry {
  std::mutex lock;
  std::condition_variable idle;
  struct Entry {
    int running = 0;
    std::thread::id runner;  // the thread of the latest running handler
  };
  std::unordered_map<const TRtcResult*, Entry> living;
};

Registry& Reg() {
  static Registry r;  // lives until exit; results of static objects may still unregister
  return r;
}

// Marks result busy while fn runs; false when it does not live.
template <class Fn>
bool RunOn(TRtcResult* result, Fn&& fn) {
  Registry& r = Reg();
  {
    std::lock_guard lk(r.lock);
    auto it = r.living.find(result);
    if (it == r.living.end()) return false;
    ++it->second.running;
    it->second.runner = std::this_thread::get_id();
  }
  struct Done {
    Registry& r;
    TRtcResult* result;
    ~Done() {
      {
        std::lock_guard lk(r.lock);
        auto it = r.living.find(result);
        // Gone when the handler freed its own result.
        if (it != r.living.end()) --it->second.running;
      }
      r.idle.notify_all();
    }
  } done{r, result};
  fn();
  return true;
}

}  // namespace

TRtcResult::TRtcResult() {
  Registry& r = Reg();
  std::lock_guard lk(r.lock);
  r.living.emplace(this, Registry::Entry{});
}

TRtcResult::~TRtcResult() {
  Registry& r = Reg();
  std::unique_lock lk(r.lock);
  // Another thread may be inside one of our handlers: wait for it. A handler freeing its
  // own result (same thread) does not wait for itself.
  r.idle.wait(lk, [&] {
    auto it = r.living.find(this);
    return it == r.living.end() || it->second.running == 0 ||
           it->second.runner == std::this_thread::get_id();
  });
  r.living.erase(this);
}

bool TRtcResult::IsLiving(const TRtcResult* result) {
  if (!result) return false;
  Registry& r = Reg();
  std::lock_guard lk(r.lock);
  return r.living.count(result) > 0;
}

int TRtcResult::LivingCount() {
  Registry& r = Reg();
  std::lock_guard lk(r.lock);
  return static_cast<int>(r.living.size());
}

bool TRtcResult::DeliverReturn(TRtcResult* result, TRtcDataClient* Sender, TRtcValue& Data,
                               TRtcValue* Result) {
  return RunOn(result, [&] {
    if (result->OnReturn) result->OnReturn(Sender, Data, Result);
  });
}

bool TRtcResult::DeliverAborted(TRtcResult* result, TRtcDataClient* Sender, TRtcValue& Data) {
  return RunOn(result, [&] {
    if (result->RequestAborted) result->RequestAborted(Sender, Data, nullptr);
  });
}

}  // namespace zorvex

#include "rtcFunction.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace zorvex {

namespace {

// The registry: every living result with the handlers running on it now, counted per
// thread (two threads may run handlers on one result at once; a handler may run another
// handler of it in its own thread).
struct Registry {
  std::mutex lock;
  std::condition_variable idle;
  struct Entry {
    std::unordered_map<std::thread::id, int> running;  // thread -> handlers it runs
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
    ++it->second.running[std::this_thread::get_id()];
  }
  struct Done {
    Registry& r;
    TRtcResult* result;
    ~Done() {
      {
        std::lock_guard lk(r.lock);
        auto it = r.living.find(result);
        // Gone when the handler freed its own result.
        if (it != r.living.end()) {
          auto& running = it->second.running;
          auto mine = running.find(std::this_thread::get_id());
          if (--mine->second == 0) running.erase(mine);
        }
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
  // Other threads may be inside our handlers: wait for them. Handlers of this thread
  // (one freeing its own result) are not waited for: that would be waiting for itself.
  r.idle.wait(lk, [&] {
    auto it = r.living.find(this);
    if (it == r.living.end()) return true;
    const auto& running = it->second.running;
    return running.empty() ||
           (running.size() == 1 && running.begin()->first == std::this_thread::get_id());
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

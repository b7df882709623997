// rtcRefusalLog: one log line per client address and limit in each interval, however many
// refusals a flood brings, so that the log says why clients are refused without growing
// with the flood; the next line tells how many were refused in between.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace zorvex {

// Threads: any; one lock guards the table (the log callback runs outside it).
class TRefusalLog {
 public:
  using Clock = std::chrono::steady_clock;

  explicit TRefusalLog(std::function<void(const std::string&)> log,
                       Clock::duration interval = std::chrono::seconds(60), size_t maxKeys = 10000)
      : FLog(std::move(log)), FInterval(interval), FMaxKeys(maxKeys) {}

  // A refusal by limit of peer; line is the log line for it. Logs it when this address
  // and limit had no line within the interval.
  void Refused(const std::string& peer, const std::string& limit, const std::string& line,
               Clock::time_point now = Clock::now()) {
    uint64_t before = 0;
    {
      std::lock_guard lk(FLock);
      if (FSeen.size() >= FMaxKeys) Forget(now);
      Entry& e = FSeen[peer + '\n' + limit];
      if (e.logged && now - e.last < FInterval) {
        ++e.since;
        return;
      }
      before = e.since;
      e = {true, now, 0};
    }
    if (FLog)
      FLog(before ? line + " (" + std::to_string(before) + " more refused since the last line)"
                  : line);
  }

 private:
  struct Entry {
    bool logged = false;
    Clock::time_point last;
    uint64_t since = 0;  // refusals not logged since last
  };
  // Keeps the table small under a flood from many addresses: entries past their interval
  // go, and all of them when that is not enough (those addresses are logged anew).
  void Forget(Clock::time_point now) {
    for (auto it = FSeen.begin(); it != FSeen.end();)
      it = now - it->second.last >= FInterval ? FSeen.erase(it) : std::next(it);
    if (FSeen.size() >= FMaxKeys) FSeen.clear();
  }

  const std::function<void(const std::string&)> FLog;
  const Clock::duration FInterval;
  const size_t FMaxKeys;
  std::mutex FLock;
  std::unordered_map<std::string, Entry> FSeen;
};

}  // namespace zorvex

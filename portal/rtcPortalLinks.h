// The registry of a module's user-interface links, one per user name (compared without
// letter case): the desktop and the chat modules keep theirs in it.
//
// Thread contract: links are added and removed in the main thread (as their module or
// user name changes); notifications look a link up and run on it in any thread (With,
// ForEach), outside the registry's lock. Remove returns only when no notification runs on
// the link in another thread, serving the main thread's calls meanwhile when a
// TMainThreadSync is set (a notification may be waiting for the main thread), so a link
// that is gone is never called again. A notification of the removing thread itself (a link
// unlinking inside its own notification) is not waited for. A link must not be destroyed
// inside one of its own notifications.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "MainThreadSync.h"
#include "rtcTypes.h"

namespace zorvex {

template <class TLink>
class TRtcLinkRegistry {
 public:
  // The main thread's synchronisation (not owned; outlives the registry); without it the
  // wait in Remove is plain.
  void SetSync(TMainThreadSync* sync) noexcept { FSync = sync; }

  // The link registered under name other than link, which the caller unlinks before Add
  // (unlinking it waits, so not under any lock).
  TLink* Other(std::string_view name, const TLink* link) {
    std::lock_guard lk(FLock);
    const TEntry* e = EntryLocked(name);
    return e && e->Link && e->Link != link ? e->Link : nullptr;
  }
  void Add(std::string_view name, TLink* link) {
    std::lock_guard lk(FLock);
    TEntry* e = EntryLocked(name);
    if (!e) {
      FEntries.push_back({RtcString(name), nullptr});
      e = &FEntries.back();
    }
    e->Link = link;
  }
  void Remove(TLink* link) {
    std::unique_lock lk(FLock);
    for (TEntry& e : FEntries)
      if (e.Link == link) e.Link = nullptr;
    const auto busy = [&] {
      return std::any_of(FCalls.begin(), FCalls.end(),
                         [&](const TCall& c) { return c.Link == link && c.Thread != std::this_thread::get_id(); });
    };
    if (!busy()) return;
    if (FSync && FSync->IsMainThread()) {
      lk.unlock();
      while (!FSync->WaitWhileServing(
          [&] {
            std::lock_guard g(FLock);
            return !busy();
          },
          std::chrono::seconds(1))) {
      }
      return;
    }
    FCallsDone.wait(lk, [&] { return !busy(); });
  }
  TLink* Find(std::string_view name) {
    std::lock_guard lk(FLock);
    const TEntry* e = EntryLocked(name);
    return e ? e->Link : nullptr;
  }
  // Every registered link (for a module that is going and unlinks them).
  std::vector<TLink*> All() {
    std::lock_guard lk(FLock);
    std::vector<TLink*> links;
    for (const TEntry& e : FEntries)
      if (e.Link) links.push_back(e.Link);
    return links;
  }

  // Runs fn on the link registered for name, outside the lock; false when there is none.
  bool With(std::string_view name, const std::function<void(TLink&)>& fn) {
    TLink* link = nullptr;
    {
      std::lock_guard lk(FLock);
      const TEntry* e = EntryLocked(name);
      if (!e || !e->Link) return false;
      link = e->Link;
      FCalls.push_back({link, std::this_thread::get_id()});
    }
    struct TDone {
      TRtcLinkRegistry& r;
      TLink* link;
      ~TDone() {
        {
          std::lock_guard lk(r.FLock);
          auto it = std::find_if(r.FCalls.begin(), r.FCalls.end(), [&](const TCall& c) {
            return c.Link == link && c.Thread == std::this_thread::get_id();
          });
          if (it != r.FCalls.end()) r.FCalls.erase(it);
        }
        r.FCallsDone.notify_all();
        if (r.FSync) r.FSync->Wake();
      }
    } done{*this, link};
    fn(*link);
    return true;
  }
  // The same for every name, by index over the names known when it starts: a link that a
  // notification unlinks (or adds) meanwhile is looked up anew.
  void ForEach(const std::function<void(TLink&)>& fn) {
    size_t count;
    {
      std::lock_guard lk(FLock);
      count = FEntries.size();
    }
    for (size_t i = 0; i < count; ++i) {
      RtcString name;
      {
        std::lock_guard lk(FLock);
        if (i >= FEntries.size()) break;
        name = FEntries[i].Name;
      }
      With(name, fn);
    }
  }

 private:
  struct TEntry {
    RtcString Name;
    TLink* Link = nullptr;  // none once unregistered; the name stays in its place
  };
  struct TCall {
    TLink* Link;
    std::thread::id Thread;
  };
  TEntry* EntryLocked(std::string_view name) {
    for (TEntry& e : FEntries)
      if (SameTextAscii(e.Name, name)) return &e;
    return nullptr;
  }

  TMainThreadSync* FSync = nullptr;
  std::recursive_mutex FLock;
  std::condition_variable_any FCallsDone;
  std::vector<TEntry> FEntries;
  std::vector<TCall> FCalls;
};

}  // namespace zorvex

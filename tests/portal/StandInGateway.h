// A small in-process gateway for the end-to-end tests while the zorvex-gateway program is
// not part of the build: the project's own server module and HTTP listener with just
// enough of the gateway's functions ("Login", "ReLogin", "Control", "Host", "Get", "Put",
// "Logout") to carry users, groups and data between clients. The choices follow the
// gateway's documented rules: a "Get" is answered at once when items wait, else held
// briefly; names compare without regard to case; a second log-in under a held name with
// another identifier is refused.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "rtcGatewayHttp.h"
#include "rtcSrvModule.h"

namespace zorvex::testing {

class StandInGateway {
 public:
  // The key and every function are put into module_ before server_ is created, so the HTTP server
  // is built last, over a complete module.
  StandInGateway(const std::string& key, int port) {
    module_.SetSecureKey(key);
    Register();
    TGatewayHttpSettings s;
    s.Bind = "127.0.0.1";
    s.Port = static_cast<uint16_t>(port);
    s.HandlerThreads = 16;
    server_ = std::make_unique<TGatewayHttpServer>(module_, s);
  }
  // Setting stopping_ under the lock and waking every held "Get" lets their handlers return, since
  // the wait predicate accepts stopping_, before server_ is destroyed.
  ~StandInGateway() {
    {
      std::lock_guard lk(lock_);
      stopping_ = true;
    }
    changed_.notify_all();
    server_.reset();
  }

 private:
  // One pending delivery: the sender's name and a value owned by the queue until a "Get" moves it
  // into its result.
  struct Item {
    RtcString from;
    std::unique_ptr<TRtcValueObject> value;
  };
  // A logged-in user. name keeps the letter case given at log-in, while users_ is keyed by
  // Key(name). Group names are stored as given, and their members as Key(user).
  struct User {
    RtcString name, id;
    bool control = false, host = false;
    std::deque<Item> items;
    std::map<RtcString, std::set<RtcString>> groups;  // group -> members (upper-cased)
  };

  // ASCII upper-casing, so "zorvex" and "ZORVEX" map to the same users_ entry.
  static RtcString Key(std::string_view s) {
    RtcString r(s);
    for (char& c : r) c = AsciiUpper(c);
    return r;
  }
  // A new object on each call, because every queued item owns its value.
  static std::unique_ptr<TRtcValueObject> True() {
    auto b = std::make_unique<TRtcBooleanValue>();
    b->SetBoolean(true);
    return b;
  }
  static std::unique_ptr<TRtcValueObject> Bool(bool v) {
    auto b = std::make_unique<TRtcBooleanValue>();
    b->SetBoolean(v);
    return b;
  }
  // Under lock_.
  void Queue(const RtcString& to, const RtcString& from, std::unique_ptr<TRtcValueObject> v) {
    // The recipient is looked up case-insensitively, and an item for a user who is not logged in
    // is dropped without error.
    auto it = users_.find(Key(to));
    if (it == users_.end()) return;
    it->second.items.push_back({from, std::move(v)});
    changed_.notify_all();
  }
  // Queues a record such as {"on": true, "fn": group, "user": user} for `to`, shown as coming from
  // `under`.
  void GroupRecord(const RtcString& to, const RtcString& under, const char* onOff, const RtcString& group,
                   const RtcString& user) {
    auto r = std::make_unique<TRtcRecord>();
    r->SetBoolean(onOff, true);
    r->SetString("fn", group);
    r->SetString("user", user);
    Queue(to, under, std::move(r));
  }
  // The session's "user" is set by log-in and cleared by "Logout". An empty name or one no longer
  // in users_ throws "LOGGED OUT". Every caller holds lock_.
  User* Caller(TRtcServerSession& s) {
    const RtcString name = s.Data().GetString("user");
    auto it = users_.find(Key(name));
    if (name.empty() || it == users_.end()) throw Exception("LOGGED OUT");
    return &it->second;
  }

  void Register() {
    const auto login = [this](TRtcFunctionInfo& call, TRtcServerSession& s) -> std::unique_ptr<TRtcValueObject> {
      // One handler serves both "Login" and "ReLogin". The same name with the same id is accepted
      // again, and users_[...] keeps that entry's flags, items and groups. Only a different id is
      // refused.
      const RtcString name = call.GetString("user"), id = call.GetString("id");
      if (name.empty()) throw Exception("User name missing.");
      std::lock_guard lk(lock_);
      auto it = users_.find(Key(name));
      if (it != users_.end() && it->second.id != id) throw Exception("User \"" + name + "\" is already logged in.");
      User& u = users_[Key(name)];
      u.name = name;
      u.id = id;
      s.Data().SetString("user", name);
      return True();
    };
    module_.RegisterFunction("Login", login);
    module_.RegisterFunction("ReLogin", login);
    // A new controller is told, by a true item from each host already present, who is visible now.
    module_.RegisterFunction("Control", [this](TRtcFunctionInfo&, TRtcServerSession& s) {
      std::lock_guard lk(lock_);
      User* me = Caller(s);
      me->control = true;
      for (auto& [k, u] : users_)
        if (u.host && &u != me) Queue(me->name, u.name, True());
      return True();
    });
    // The reverse of "Control": each controller other than the caller gets a true item from the
    // new host.
    module_.RegisterFunction("Host", [this](TRtcFunctionInfo&, TRtcServerSession& s) {
      std::lock_guard lk(lock_);
      User* me = Caller(s);
      me->host = true;
      for (auto& [k, u] : users_)
        if (u.control && &u != me) Queue(u.name, me->name, True());
      return True();
    });
    module_.RegisterFunction("Get", [this](TRtcFunctionInfo&, TRtcServerSession& s) {
      // A unique_lock is needed because wait_until releases lock_ while the request is held.
      std::unique_lock lk(lock_);
      RtcString name = Caller(s)->name;
      // Waits up to 2 s. It wakes early on an item, on the caller's entry being erased by
      // "Logout", or on shutdown.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      changed_.wait_until(lk, until, [&] {
        auto it = users_.find(Key(name));
        return stopping_ || it == users_.end() || !it->second.items.empty();
      });
      auto rec = std::make_unique<TRtcRecord>();
      // The entry is looked up again after the wait, because "Logout" may have erased it. In that
      // case an empty record is returned.
      auto it = users_.find(Key(name));
      if (it == users_.end()) return std::unique_ptr<TRtcValueObject>(std::move(rec));
      for (Item& item : it->second.items) {
        // One array per sender, filled in queue order: the first item from a sender creates it,
        // and later ones append at index Count().
        TRtcArray* a = rec->GetType(item.from) == vt_Array ? rec->GetArray(item.from) : rec->CreateArray(item.from);
        a->SetObject(a->Count(), std::move(item.value));
      }
      it->second.items.clear();
      return std::unique_ptr<TRtcValueObject>(std::move(rec));
    });
    // Each row of "p" is routed by its first non-null key. "to" delivers "d" to one user, "fn" to
    // each member of the caller's group, and "s" adds "user" to group "s". A call without "p" just
    // returns true.
    module_.RegisterFunction("Put", [this](TRtcFunctionInfo& call, TRtcServerSession& s) {
      std::lock_guard lk(lock_);
      User* me = Caller(s);
      TRtcDataSet* p = call.GetType("p") == vt_DataSet ? call.GetDataSet("p") : nullptr;
      for (int i = 0; p && i < p->RowCount(); ++i) {
        p->SetRow(i);
        if (!p->IsNull("to")) {
          Queue(p->GetString("to"), me->name, p->GetObject("d")->CopyOf());
        } else if (!p->IsNull("fn")) {
          // groups[...] creates an empty group for an unknown name, so sending to it queues
          // nothing.
          for (const RtcString& m : me->groups[p->GetString("fn")])
            Queue(m, me->name, p->GetObject("d")->CopyOf());
        } else if (!p->IsNull("s")) {
          const RtcString g = p->GetString("s"), user = p->GetString("user");
          // insert reports false for a member already in the group, so a repeated "s" row queues
          // no second pair of "on" records.
          if (me->groups[g].insert(Key(user)).second) {
            GroupRecord(user, me->name, "on", g, me->name);
            GroupRecord(me->name, me->name, "on", g, user);
          }
        }
      }
      return True();
    });
    module_.RegisterFunction("Logout", [this](TRtcFunctionInfo&, TRtcServerSession& s) {
      std::lock_guard lk(lock_);
      User* me = Caller(s);
      // Name and host flag are copied first, because erasing the entry leaves me dangling.
      const RtcString name = me->name;
      const bool host = me->host;
      users_.erase(Key(name));
      // Clearing the session's user makes any later call in this session throw "LOGGED OUT".
      s.Data().SetString("user", "");
      if (host)
        for (auto& [k, u] : users_)
          if (u.control) Queue(u.name, name, Bool(false));
      // Wakes the user's own held "Get", which then finds no entry and returns an empty record.
      changed_.notify_all();
      return True();
    });
  }

  TRtcServerModule module_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool stopping_ = false;
  // Keyed by Key(name). Every access happens under lock_.
  std::map<RtcString, User> users_;
  // Created last in the constructor and reset first in the destructor.
  std::unique_ptr<TGatewayHttpServer> server_;
};

}  // namespace zorvex::testing

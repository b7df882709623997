#include "rtcPortalGateway.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <future>
#include <string>

#include "rtcConv.h"

namespace zorvex {

namespace {

constexpr const char* kLoggedOut = "LOGGED OUT";

std::unique_ptr<TRtcValueObject> True() {
  auto b = std::make_unique<TRtcBooleanValue>();
  b->SetBoolean(true);
  return b;
}

// Milliseconds as seconds for a log line: "10", "0.25".
std::string SecondsText(std::chrono::milliseconds ms) {
  std::string s = std::to_string(ms.count() / 1000);
  if (const auto frac = ms.count() % 1000) {
    std::string f = std::to_string(1000 + frac).substr(1);
    while (f.back() == '0') f.pop_back();
    s += "." + f;
  }
  return s;
}

// The boolean "on" of "Control" and "Host"; absent counts as True.
bool OnParam(const TRtcFunctionInfo& call) {
  if (call.GetType("on") == vt_Null) return true;
  return call.GetBoolean("on");
}

// A copy without the fields set to null (removed entries), nested records included.
std::unique_ptr<TRtcRecord> Compact(const TRtcRecord& r) {
  auto out = std::make_unique<TRtcRecord>();
  for (int i = 0; i < r.FieldCount(); ++i) {
    const TRtcValueObject* v = r.ObjectAt(i);
    if (!v) continue;
    if (const auto* inner = dynamic_cast<const TRtcRecord*>(v);
        inner && inner->GetType() == vt_Record)
      out->SetObject(r.NameAt(i), Compact(*inner));
    else
      out->SetObject(r.NameAt(i), v->CopyOf());
  }
  return out;
}

// Characters no user name may hold: they are invisible, break the line, or look like
// another character (a no-break space like a space, a soft hyphen like nothing).
bool Unprintable(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;  // control characters
  if (c == 0xA0 || c == 0xAD || c == 0x34F || c == 0x61C || c == 0x1680 || c == 0x180E)
    return true;
  if ((c >= 0x600 && c <= 0x605) || c == 0x6DD || c == 0x70F || c == 0x8E2) return true;
  if (c >= 0x2000 && c <= 0x200F) return true;  // spaces of other widths, zero-width marks
  if (c >= 0x2028 && c <= 0x202F) return true;  // line and paragraph separators, embeddings
  if (c >= 0x205F && c <= 0x206F) return true;  // word joiner, invisible operators, isolates
  if (c == 0x3000 || c == 0x3164 || c == 0xFEFF || c == 0xFFA0) return true;
  if (c >= 0xFE00 && c <= 0xFE0F) return true;    // variation selectors
  if (c >= 0xFFF0 && c <= 0xFFFF) return true;    // specials, non-characters
  if (c >= 0xD800 && c <= 0xDFFF) return true;    // surrogates
  if (c == 0x110BD || c == 0x110CD || (c >= 0x1BCA0 && c <= 0x1BCA3)) return true;
  if (c >= 0x1D173 && c <= 0x1D17A) return true;
  if (c >= 0xE0000 && c <= 0xE0FFF) return true;  // tags, variation selectors supplement
  if ((c & 0xFFFE) == 0xFFFE) return true;        // non-characters of every plane
  return c > 0x10FFFF;
}

}  // namespace

namespace {

// The characters of name read as UTF-8 (overlong forms refused); false when it is not UTF-8.
bool ReadUtf8(std::string_view name, std::u32string& out) {
  for (size_t i = 0; i < name.size();) {
    const auto b = static_cast<unsigned char>(name[i]);
    const int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0 || i + static_cast<size_t>(extra) >= name.size()) return false;
    char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k <= extra; ++k) {
      const auto t = static_cast<unsigned char>(name[i + static_cast<size_t>(k)]);
      if ((t & 0xC0) != 0x80) return false;
      c = (c << 6) | (t & 0x3F);
    }
    // Overlong forms spell a character another way.
    static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (c < kLeast[extra]) return false;
    out.push_back(c);
    i += static_cast<size_t>(extra) + 1;
  }
  return true;
}

}  // namespace

RtcString UserNameProblem(std::string_view name) {
  constexpr size_t kMaxNameBytes = 256;
  if (name.empty()) return "User name missing.";
  if (name.size() > kMaxNameBytes)
    return "User name too long (at most " + std::to_string(kMaxNameBytes) + " bytes).";
  const RtcString refused =
      "User name refused: printable characters only (no control, format, no-break or "
      "line-break characters).";
  // Viewers send names in the wire's code page 1250 and show them so; some tools send
  // UTF-8. A name must be printable as the viewers show it, and, when it also reads as
  // UTF-8, as UTF-8 too.
  for (char16_t c : AnsiToWide(name))
    if (Unprintable(c)) return refused;
  std::u32string utf8;
  if (ReadUtf8(name, utf8))
    for (char32_t c : utf8)
      if (Unprintable(c)) return refused;
  return {};
}

// A user logged in here: the directory's entry and what this gateway keeps for it.
struct TPortalGateway::LoggedIn : TPortalUser {
  RtcString id;    // the log-in identifier both connections share
  uint64_t serial = 0;
  std::deque<Item> queue;
  int64_t queuedBytes = 0;                             // Item::Bytes of the queue
  bool full = false;                                   // past a queue limit since fullSince
  Clock::time_point fullSince;
  Clock::time_point last = Clock::now();
  TPortalGetDone waiter;
  Clock::time_point waitSince;
  uint64_t hold = 0;  // the number of the held "Get" (0: none)
  std::unique_ptr<TRtcRecord> params;  // "User.Set" and the like; they go with the log-in
  std::set<RtcString> overrunTold;  // cluster: senders of other nodes told it is full
  // Its "Put"s that tried to put users who did not ask into a group: one log line a minute.
  Clock::time_point unaskedLogged{};
  int64_t unaskedQuiet = 0;
};

// A log-in of another node of the cluster, as this node knows it. Its groups hold the
// members of this node only (learnt from the group records they receive).
struct TPortalGateway::Remote : TPortalUser {
  uint64_t serial = 0;
  bool full = false;                    // its queue is full: senders drop what they would send
  Clock::time_point touched = Clock::now();  // last news of it
};

TPortalGateway::TPortalGateway(TPortalGatewaySettings settings,
                               std::unique_ptr<TPortalDirectory> directory)
    : FSettings(settings),
      FDirectory(directory ? std::move(directory) : std::make_unique<TPortalMemoryDirectory>()) {}

TPortalGateway::~TPortalGateway() {
  Shutdown();
}

void TPortalGateway::Register(TRtcServerModule& module) {
  FModule = &module;
  // A session that finished its handshake counts as unproven until it logs in.
  module.SetAdmitByFunction(true);
  module.RegisterAsyncFunction("Login", [this](TRtcFunctionInfo& c, TRtcServerSession& s,
                                               TRtcServerReply reply) { LoginAsync(c, s, false, reply); });
  module.RegisterAsyncFunction("ReLogin", [this](TRtcFunctionInfo& c, TRtcServerSession& s,
                                                 TRtcServerReply reply) { LoginAsync(c, s, true, reply); });
  module.RegisterFunction("Logout",
                          [this](TRtcFunctionInfo&, TRtcServerSession& s) { return Logout(s); });
  module.RegisterFunction(
      "Control", [this](TRtcFunctionInfo& c, TRtcServerSession& s) { return Control(c, s); });
  module.RegisterFunction("Host",
                          [this](TRtcFunctionInfo& c, TRtcServerSession& s) { return Host(c, s); });
  module.RegisterAsyncFunction(
      "Put", [this](TRtcFunctionInfo& c, TRtcServerSession& s, TRtcServerReply reply) {
        Put(c, s, [reply](std::unique_ptr<TRtcValueObject> v) { reply.Complete(std::move(v)); });
      });
  module.RegisterFunction("User.Get",
                          [this](TRtcFunctionInfo&, TRtcServerSession& s) { return UserGet(s); });
  module.RegisterFunction("User.Set", [this](TRtcFunctionInfo& c, TRtcServerSession& s) {
    return UserChange(c, s, 's');
  });
  module.RegisterFunction("User.Add", [this](TRtcFunctionInfo& c, TRtcServerSession& s) {
    return UserChange(c, s, 'a');
  });
  module.RegisterFunction("User.Del", [this](TRtcFunctionInfo& c, TRtcServerSession& s) {
    return UserChange(c, s, 'd');
  });
  module.RegisterAsyncFunction(
      "Get", [this](TRtcFunctionInfo&, TRtcServerSession& s, TRtcServerReply reply) {
        const uint64_t hold =
            Get(s, [reply](std::unique_ptr<TRtcValueObject> v) { reply.Complete(std::move(v)); });
        // A held "Get" whose connection closes is no sign of a live client.
        if (hold) reply.OnAbandon([this, hold] { DropHeld(hold); });
      });
}

// --- helpers (under FLock)

// Every user of the directory with no node is one of this gateway's LoggedIn.
TPortalGateway::LoggedIn* TPortalGateway::Local(TPortalUser* user) {
  return user && user->node.empty() ? static_cast<LoggedIn*>(user) : nullptr;
}

TPortalUser* TPortalGateway::User(std::string_view name) {
  return FDirectory->Find(UpperCaseAscii(Trimmed(name)));
}

TPortalGateway::LoggedIn* TPortalGateway::Find(std::string_view name) {
  return Local(User(name));
}

TPortalGateway::LoggedIn* TPortalGateway::Bound(TRtcServerSession& session) {
  TRtcInfo& d = session.Data();
  if (d.GetType("gw.user") == vt_Null) throw Exception(kLoggedOut);
  LoggedIn* l = Local(FDirectory->Find(d.GetString("gw.user")));
  // A newer log-in under the same name is not this session's.
  if (!l || static_cast<uint64_t>(d.GetLargeInt("gw.serial")) != l->serial) throw Exception(kLoggedOut);
  l->last = Clock::now();
  return l;
}

void TPortalGateway::Push(TPortalUser& to, Item item, After&) {
  FRouter.Deliver(to, std::move(item));
}

bool TPortalGateway::Full(const TPortalUser& to) const {
  if (to.node.empty()) return Full(static_cast<const LoggedIn&>(to));
  return static_cast<const Remote&>(to).full || FCluster->Backlogged();
}

// Every item for a user here goes in here; the rows of a "Put" check Full first (Put), so
// a queue goes past its limits by at most one row's item and the group records the gateway
// itself sends.
void TPortalGateway::Deliver(TPortalUser& user, Item item) {
  if (!user.node.empty()) {
    // Users in and out reach the users of each node from their own node (RemoteFlags), so
    // the notifications are alike whichever nodes the two are on.
    if (item.kind != Item::User) FCluster->Send(user, static_cast<Remote&>(user).serial, item);
    return;
  }
  LoggedIn& to = *Local(&user);
  const int64_t cost = item.Bytes();
  to.queuedBytes += cost;
  FQueuedBytes += cost;
  ++FQueuedItems;
  to.queue.push_back(std::move(item));
  if (!to.full && Full(to)) {
    to.full = true;
    to.fullSince = Clock::now();
    FDeliveryLogs.push_back("limit: the queue of user \"" + to.name + "\" is full (" +
                         std::to_string(to.queue.size()) + " items, " + std::to_string(to.queuedBytes) +
                         " bytes); what is sent to it is dropped until it fetches, and it leaves the "
                         "groups of those who send");
    if (FCluster) FCluster->Changed(to, to.serial, TPortalCluster::TChange::Full, true);
  }
  FWoken.insert(&to);
}

bool TPortalGateway::Full(const LoggedIn& l) const noexcept {
  return static_cast<int64_t>(l.queue.size()) >= FSettings.MaxQueuedItems || l.queuedBytes >= FSettings.MaxQueuedBytes;
}

void TPortalGateway::Overrun(TPortalUser& from, TPortalUser& to, After& after) {
  std::vector<RtcString> left;
  for (auto& [group, members] : from.groups)
    if (std::find(members.begin(), members.end(), &to) != members.end()) left.push_back(group);
  for (const RtcString& group : left) {
    RemoveMember(from, group, to, after);
    after.logs.push_back("limit: user \"" + to.name + "\" left group \"" + group + "\" of \"" +
                         from.name + "\": its queue is full");
  }
}

bool TPortalGateway::Live(const LoggedIn& l, Clock::time_point now) const {
  return l.waiter || now - l.last < FSettings.LoginLive;
}

void TPortalGateway::AnswerHeld(LoggedIn& l, std::unique_ptr<TRtcRecord> answer,
                                Clock::time_point now, After& after) {
  if (!answer) answer = std::make_unique<TRtcRecord>();
  after.answers.push_back({std::move(l.waiter), std::move(answer)});
  l.waiter = nullptr;
  FHeld.erase(l.hold);
  l.hold = 0;
  l.last = now;  // the client was there until now; its next "Get" follows
}

// Hands the waiting items of l to its held "Get", if there is one.
void TPortalGateway::Wake(LoggedIn& l, After& after) {
  if (!l.waiter || l.queue.empty()) return;
  AnswerHeld(l, TakeItems(l), Clock::now(), after);
}

// Ends a locked step: the log-ins that received items during it get them now.
void TPortalGateway::WakeWoken(After& after) {
  for (LoggedIn* w : FWoken) Wake(*w, after);
  FWoken.clear();
  if (FCluster) FCluster->Flush();  // what the step sent to other nodes, in step order
  for (RtcString& line : FDeliveryLogs) after.logs.push_back(std::move(line));
  FDeliveryLogs.clear();
}

// A record of the items at the front of the queue. A record holds one field per user, so
// the answer ends before an item whose user already has a field that is not the last:
// the client then still sees every item in the order it was queued.
std::unique_ptr<TRtcRecord> TPortalGateway::TakeItems(LoggedIn& l) {
  auto rec = std::make_unique<TRtcRecord>();
  TRtcArray* arr = nullptr;
  const RtcString* lastFrom = nullptr;
  RtcString lastName;
  int n = 0;
  int64_t bytes = 0;
  while (!l.queue.empty() && n < FSettings.MaxItemsPerGet &&
         (n == 0 || bytes < FSettings.MaxGetBytes)) {
    Item& it = l.queue.front();
    const int64_t cost = it.Bytes();
    if (!arr || !(it.from == *lastFrom || SameTextAscii(it.from, *lastFrom))) {
      if (rec->GetObject(it.from)) break;
      arr = rec->CreateArray(it.from);
      lastName = it.from;
      lastFrom = &lastName;
    }
    const int i = arr->Count();
    switch (it.kind) {
      case Item::User:
        arr->SetBoolean(i, it.flag);
        break;
      case Item::Group: {
        TRtcRecord* g = arr->CreateRecord(i);
        g->SetBoolean(it.flag ? "on" : "off", true);
        g->SetString("fn", it.group);
        g->SetString("user", it.user);
        break;
      }
      case Item::Data:
        // The answer refers to the buffer every receiver shares; it is copied only as the
        // answer is written.
        bytes += static_cast<int64_t>(it.DataSize());
        arr->SetObject(i, std::make_unique<TRtcSharedStringValue>(std::move(it.data)));
        break;
    }
    l.queuedBytes -= cost;
    FQueuedBytes -= cost;
    --FQueuedItems;
    l.queue.pop_front();
    ++n;
  }
  if (l.full && !Full(l)) {
    l.full = false;
    l.overrunTold.clear();
    if (FCluster) FCluster->Changed(l, l.serial, TPortalCluster::TChange::Full, false);
  }
  return rec;
}

void TPortalGateway::AddMember(TPortalUser& owner, const RtcString& group, TPortalUser& member,
                               After& after) {
  auto& members = owner.groups[group];
  if (std::find(members.begin(), members.end(), &member) != members.end())
    return;  // nothing changes
  members.push_back(&member);
  member.memberOf.emplace(&owner, group);
  Push(member, {Item::Group, true, owner.name, group, owner.name, {}}, after);
  Push(owner, {Item::Group, true, owner.name, group, member.name, {}}, after);
}

void TPortalGateway::RemoveMember(TPortalUser& owner, const RtcString& group, TPortalUser& member,
                                  After& after, bool tellRemote) {
  if (tellRemote && !owner.node.empty()) {
    // The owner's node keeps its groups: it takes the member out and sends the records.
    if (member.memberOf.count({&owner, group})) FCluster->Leave(owner, group, member);
    return;
  }
  auto g = owner.groups.find(group);
  if (g == owner.groups.end()) return;
  auto m = std::find(g->second.begin(), g->second.end(), &member);
  if (m == g->second.end()) return;  // not a member: nothing changes
  g->second.erase(m);
  if (g->second.empty()) owner.groups.erase(g);
  member.memberOf.erase({&owner, group});
  if (tellRemote || member.node.empty())
    Push(member, {Item::Group, false, owner.name, group, owner.name, {}}, after);
  if (tellRemote || owner.node.empty())
    Push(owner, {Item::Group, false, owner.name, group, member.name, {}}, after);
}

// Nobody is put into a group unasked (else one sender could make every user receive all
// it sends to its group): owner may add member when member sent it data since it last
// left one of its groups (a viewer's "desk", a member's "chat"), is in one of its groups
// already (the host moves a viewer from "idesk" to "desk"), or took owner into one of its
// own (two who talk already).
bool TPortalGateway::MayAdd(const TPortalUser& owner, const TPortalUser& member) const {
  if (owner.askedBy.count(const_cast<TPortalUser*>(&member))) return true;
  const auto in = [](const TPortalUser& who, const TPortalUser& of) {
    auto it = who.memberOf.lower_bound({const_cast<TPortalUser*>(&of), RtcString()});
    return it != who.memberOf.end() && it->first == &of;
  };
  return in(member, owner) || in(owner, member);
}

// from sent data to to: to may put it into its groups from now on.
void TPortalGateway::Asked(TPortalUser& from, TPortalUser& to) {
  to.askedBy.insert(&from);
  from.asked.insert(&to);
}

// member left a group of owner: what it asked for ends with it (it asks again to come
// back), so a host cannot put back a viewer that closed its desktop.
void TPortalGateway::Withdraw(TPortalUser& owner, TPortalUser& member) {
  owner.askedBy.erase(&member);
  member.asked.erase(&owner);
}

void TPortalGateway::Detach(TPortalUser& u, After& after) {
  for (TPortalUser* o : u.askedBy) o->asked.erase(&u);
  for (TPortalUser* o : u.asked) o->askedBy.erase(&u);
  u.askedBy.clear();
  u.asked.clear();
  while (!u.groups.empty()) {
    auto g = u.groups.begin();
    const RtcString group = g->first;
    TPortalUser* m = g->second.front();
    RemoveMember(u, group, *m, after, false);
  }
  while (!u.memberOf.empty()) {
    const auto entry = *u.memberOf.begin();
    RemoveMember(*entry.first, entry.second, u, after, false);
    u.memberOf.erase(entry);  // also when the owner's side no longer lists it
  }
}

// Logs l out: it leaves every group (with the group records), then its visibility ends
// with False to the users registered for notifications.
void TPortalGateway::Remove(LoggedIn& l, const char* why, After& after) {
  // Users of other nodes hear of it from their own node, once this one says l went.
  Detach(l, after);
  if (l.host) {
    for (const RtcString& c : FDirectory->Controls())
      if (c != l.key) Push(*FDirectory->Find(c), {Item::User, false, l.name, {}, {}, {}}, after);
  }
  FWoken.erase(&l);
  if (l.waiter) AnswerHeld(l, nullptr, Clock::now(), after);
  after.logs.push_back("logout \"" + l.name + "\" (" + why + ")");
  FQueuedItems -= static_cast<int64_t>(l.queue.size());
  FQueuedBytes -= l.queuedBytes;
  --FLocalUsers;
  if (FCluster) FCluster->Changed(l, l.serial, TPortalCluster::TChange::Out, false);
  FDirectory->Erase(l);  // frees l, its queue and its parameters
}

// Answers and logs what a step left, after the lock.
void TPortalGateway::Finish(After& after) {
  for (auto& w : after.answers) w.done(std::move(w.answer));
  if (OnLog)
    for (const auto& line : after.logs) OnLog(line);
}

// --- the functions

RtcString TPortalGateway::LoginName(const TRtcFunctionInfo& call) {
  const RtcString name = Trimmed(call.GetString("user"));
  if (name.empty()) throw Exception("User name missing.");
  if (const RtcString problem = UserNameProblem(name); !problem.empty()) throw Exception(problem);
  return name;
}

std::unique_ptr<TRtcValueObject> TPortalGateway::Login(const TRtcFunctionInfo& call,
                                                       TRtcServerSession& session, bool relogin) {
  const RtcString name = LoginName(call);
  // Accounts prove the name (slow by design: outside the lock).
  if (CheckPassword) {
    const RtcString pwd = call.GetType("pwd") == vt_Null ? RtcString() : call.GetString("pwd");
    auto outcome = std::make_shared<std::promise<RtcString>>();
    std::future<RtcString> why = outcome->get_future();
    CheckPassword(name, pwd, session.PeerAddr(), [outcome](const RtcString& w) { outcome->set_value(w); });
    if (const RtcString refused = why.get(); !refused.empty()) {
      FRefusals.Count(TRefusal::Password);
      throw Exception(refused);
    }
  }
  return Admit(name, call.GetString("id"), session, relogin);
}

// The password check runs on the accounts' own threads; the log-in goes on, under the
// session's lock again, once it is done. A request thread never waits for a hash.
void TPortalGateway::LoginAsync(const TRtcFunctionInfo& call, TRtcServerSession& session,
                                bool relogin, TRtcServerReply reply) {
  const RtcString name = LoginName(call);
  RtcString id = call.GetString("id");
  if (!CheckPassword) {
    reply.Complete(Admit(name, id, session, relogin));
    return;
  }
  const RtcString pwd = call.GetType("pwd") == vt_Null ? RtcString() : call.GetString("pwd");
  CheckPassword(name, pwd, session.PeerAddr(),
                [this, reply, name, id = std::move(id), relogin](const RtcString& why) {
                  if (!why.empty()) {
                    FRefusals.Count(why == kTooManyLogIns ? TRefusal::LogIns : TRefusal::Password);
                    reply.Complete(std::make_unique<TRtcExceptionValue>(why));
                    return;
                  }
                  reply.Continue([this, name, id, relogin](TRtcServerSession& s) {
                    return Admit(name, id, s, relogin);
                  });
                });
}

std::unique_ptr<TRtcValueObject> TPortalGateway::Admit(const RtcString& name, const RtcString& id,
                                                       TRtcServerSession& session, bool relogin) {
  const RtcString key = UpperCaseAscii(name);
  After after;
  bool full = false;
  // Cluster mode: a new log-in claims its name in the store first (outside the lock: a
  // round trip), which refuses a name live on another node and takes over one that is not.
  uint64_t serial = 0;
  TPortalCluster::TClaim claim;
  if (FCluster && !relogin) {
    bool joins;
    {
      std::lock_guard lk(FLock);
      const LoggedIn* l = Find(name);
      joins = l && !id.empty() && l->id == id;
      serial = ++FSerial;
    }
    if (!joins) claim = FCluster->Claim(key, name, serial);
    if (claim.liveElsewhere) {
      FRefusals.Count(TRefusal::NameTaken);
      throw Exception("User \"" + name + "\" is already logged in.");
    }
  }
  {
    std::lock_guard lk(FLock);
    const Clock::time_point now = Clock::now();
    if (TPortalUser* u = User(name); u && !u->node.empty()) {
      // A log-in of another node: a "ReLogin" continues nothing here; without the store
      // its liveness is unknown, so it keeps its name.
      if (relogin) throw Exception(kLoggedOut);
      if (claim.unreachable) {
        FRefusals.Count(TRefusal::NameTaken);
        throw Exception("User \"" + name + "\" is already logged in.");
      }
      DropRemote(static_cast<Remote&>(*u), after);  // the claim took its name over
    }
    LoggedIn* l = Find(name);
    // Both connections of one client (and its "ReLogin") carry the same identifier.
    if (l && (id.empty() || l->id != id)) {
      // A live log-in keeps its name. One that is not (its client crashed or lost its
      // connection, and a restarted client logs in anew) is logged out and the name
      // taken over; a "ReLogin" speaks for its own log-in only and takes over nothing.
      if (relogin || Live(*l, now)) {
        FRefusals.Count(TRefusal::NameTaken);
        throw Exception("User \"" + name + "\" is already logged in.");
      }
      Remove(*l, "taken over", after);
      WakeWoken(after);
      l = nullptr;
    }
    if (!l && relogin) {
      // The log-in this client continues is gone (logged out, expired, or a restarted
      // gateway): a new one would be invisible and deaf to what the client registered
      // for, so the client learns it is logged out and starts again.
      throw Exception(kLoggedOut);
    }
    if (!l) full = FLocalUsers >= FSettings.MaxUsers;
    if (!l && !full) {
      auto nl = std::make_unique<LoggedIn>();
      nl->name = name;
      nl->key = key;
      nl->id = id;
      nl->serial = serial ? serial : ++FSerial;
      l = nl.get();
      FDirectory->Add(std::move(nl));
      ++FLocalUsers;
      after.logs.push_back("login \"" + name + "\"");
      if (FCluster) FCluster->Changed(*l, l->serial, TPortalCluster::TChange::In, false);
    }
    if (l) {
      l->last = now;
      if (FModule) FModule->Admit(session);
      session.Data().SetString("gw.user", key);
      session.Data().SetLargeInt("gw.serial", static_cast<int64_t>(l->serial));
    }
    WakeWoken(after);
  }
  if (full) {
    FRefusals.Count(TRefusal::Users);
    if (OnLog)
      OnLog("limit: " + std::to_string(FSettings.MaxUsers) + " users logged in; \"" + name +
            "\" refused");
    throw Exception("Too many users logged in.");
  }
  Finish(after);
  return True();
}

std::unique_ptr<TRtcValueObject> TPortalGateway::Logout(TRtcServerSession& session) {
  After after;
  {
    std::lock_guard lk(FLock);
    LoggedIn* l = Bound(session);
    Remove(*l, "log-out", after);
    WakeWoken(after);
  }
  session.Data().SetNull("gw.user");
  Finish(after);
  return True();
}

std::unique_ptr<TRtcValueObject> TPortalGateway::Control(const TRtcFunctionInfo& call,
                                                         TRtcServerSession& session) {
  After after;
  {
    std::lock_guard lk(FLock);
    LoggedIn* l = Bound(session);
    if (OnParam(call)) {
      l->control = true;
      FDirectory->SetControl(*l, true);
      if (FCluster) FCluster->Changed(*l, l->serial, TPortalCluster::TChange::Flags, l->full);
      // A viewer that comes after the host still sees it arrive.
      for (const RtcString& h : FDirectory->Hosts())
        if (h != l->key) Push(*l, {Item::User, true, FDirectory->Find(h)->name, {}, {}, {}}, after);
    } else {
      l->control = false;
      FDirectory->SetControl(*l, false);
      if (FCluster) FCluster->Changed(*l, l->serial, TPortalCluster::TChange::Flags, l->full);
    }
    WakeWoken(after);
  }
  Finish(after);
  return True();
}

std::unique_ptr<TRtcValueObject> TPortalGateway::Host(const TRtcFunctionInfo& call,
                                                      TRtcServerSession& session) {
  After after;
  {
    std::lock_guard lk(FLock);
    LoggedIn* l = Bound(session);
    const bool on = OnParam(call);
    if (on != l->host) {
      l->host = on;
      FDirectory->SetHost(*l, on);
      if (FCluster) FCluster->Changed(*l, l->serial, TPortalCluster::TChange::Flags, l->full);
      for (const RtcString& c : FDirectory->Controls())
        if (c != l->key) Push(*FDirectory->Find(c), {Item::User, on, l->name, {}, {}, {}}, after);
    }
    WakeWoken(after);
  }
  Finish(after);
  return True();
}

namespace {

// The bytes of a row's "d" when it is a string (the compressed code text clients send).
size_t RowDataSize(const TRtcDataSet& p) {
  if (p.GetType("d") != vt_String) return 0;
  const TRtcValueObject* d = p.GetObject("d");
  if (const auto* s = dynamic_cast<const TRtcStringValue*>(d)) return s->Value().size();
  return static_cast<const TRtcSimpleValue*>(d)->GetString().size();
}

std::string Count(int64_t n) {
  return std::to_string(n);
}

}  // namespace

// Raises the refusal of a "Put" past the limits of one, before any of its rows applies.
// Receivers are counted as the groups stand plus every member an "s" row before may add,
// so the count is never below what the rows would do.
void TPortalGateway::CheckPut(const LoggedIn& l, TRtcDataSet& p) const {
  const int rows = p.RowCount();
  if (rows > FSettings.MaxPutRows)
    throw Exception("\"Put\" refused: " + Count(rows) + " rows, at most " + Count(FSettings.MaxPutRows) +
                    " in one \"Put\".");
  int64_t items = 0, bytes = 0;
  std::map<RtcString, int64_t> added;  // "s" rows so far, by group
  const auto members = [&](const RtcString& group) {
    auto g = l.groups.find(group);
    return static_cast<int64_t>(g == l.groups.end() ? 0 : g->second.size());
  };
  for (int row = 0; row < rows; ++row) {
    p.SetRow(row);
    const auto text = [&](const char* f) { return p.GetType(f) == vt_Null ? RtcString() : p.GetString(f); };
    const auto size = static_cast<int64_t>(RowDataSize(p));
    if (size > FSettings.MaxItemBytes)
      throw Exception("\"Put\" refused: data of " + Count(size) + " bytes in one row, at most " +
                      Count(FSettings.MaxItemBytes) + ".");
    int64_t receivers = 0;
    if (p.GetType("to") != vt_Null) {
      receivers = 1;
    } else if (p.GetType("fn") != vt_Null) {
      const RtcString group = text("fn");
      receivers = members(group) + added[group];
    } else if (p.GetType("s") != vt_Null) {
      ++added[text("s")];
      items += 2;  // the group records to both
    } else if (p.GetType("u") != vt_Null || p.GetType("t") != vt_Null) {
      items += 2;
    } else if (p.GetType("uf") != vt_Null) {
      items += 2 * members(text("uf"));
    }
    items += receivers;
    bytes += size * receivers;
    if (items > FSettings.MaxPutItems)
      throw Exception("\"Put\" refused: it would queue more than " + Count(FSettings.MaxPutItems) +
                      " items for its receivers (rows times receivers) in one \"Put\".");
    if (bytes > FSettings.MaxPutRelayBytes)
      throw Exception("\"Put\" refused: it would relay more than " + Count(FSettings.MaxPutRelayBytes) +
                      " bytes to its receivers (data times receivers) in one \"Put\".");
  }
}

void TPortalGateway::Put(TRtcFunctionInfo& call, TRtcServerSession& session, TPortalGetDone done) {
  After after;
  try {
    std::lock_guard lk(FLock);
    LoggedIn* l = Bound(session);
    TRtcDataSet* p = call.GetType("p") == vt_DataSet ? call.GetDataSet("p") : nullptr;
    if (p) {
      try {
        CheckPut(*l, *p);
      } catch (const Exception&) {
        FRefusals.Count(TRefusal::PutLimit);
        throw;
      }
    }
    // Receivers found full in this "Put": they get nothing more of it.
    std::set<TPortalUser*> overrun;
    // Users of other nodes while the store is down: the sender is told.
    std::vector<RtcString> unreachable;
    // "s" rows for users who did not ask: they change nothing (one log line).
    int unasked = 0;
    RtcString unaskedLine;
    const auto room = [&](TPortalUser& to) {
      if (overrun.count(&to)) return false;
      if (!to.node.empty() && !FCluster->Reachable()) {
        FRefusals.Count(TRefusal::ClusterUnreachable);
        if (std::find(unreachable.begin(), unreachable.end(), to.name) == unreachable.end())
          unreachable.push_back(to.name);
        return false;
      }
      if (!FRouter.Full(to)) return true;
      overrun.insert(&to);
      FRefusals.Count(TRefusal::QueueFull);
      if (&to != l) Overrun(*l, to, after);
      return false;
    };
    const auto send = [&](TPortalUser& to, const TPortalData& d) {
      ++FRelayedItems;
      FRelayedBytes += d->size();
      Push(to, {Item::Data, false, l->name, {}, {}, d}, after);
    };
    // Rows apply one by one, in order.
    for (int row = 0; p && row < p->RowCount(); ++row) {
      p->SetRow(row);
      auto text = [&](const char* f) {
        return p->GetType(f) == vt_Null ? RtcString() : p->GetString(f);
      };
      // The row's data is taken over into one buffer that all its receivers share.
      auto data = [&](TPortalData& out) {
        if (p->GetType("d") != vt_String) return false;  // only compressed code texts travel
        std::unique_ptr<TRtcValueObject> d = p->TakeObject("d");
        if (auto* s = dynamic_cast<TRtcStringValue*>(d.get()))
          out = std::make_shared<const RtcString>(s->Take());
        else
          out = std::make_shared<const RtcString>(static_cast<TRtcSimpleValue&>(*d).GetString());
        return true;
      };
      if (p->GetType("to") != vt_Null) {
        TPortalData d;
        TPortalUser* to = User(text("to"));
        if (to && data(d) && room(*to)) {
          send(*to, d);
          // A receiver of another node learns it from the item there.
          if (to->node.empty() && to != l) Asked(*l, *to);
        }
      } else if (p->GetType("fn") != vt_Null) {
        TPortalData d;
        auto g = l->groups.find(text("fn"));
        if (g != l->groups.end() && data(d)) {
          // Those with room; a full one leaves the group (which changes it).
          std::vector<TPortalUser*> receivers;
          for (TPortalUser* m : std::vector<TPortalUser*>(g->second))
            if (m != l && room(*m)) receivers.push_back(m);
          for (TPortalUser* m : receivers) send(*m, d);
        }
      } else if (p->GetType("s") != vt_Null) {
        // Joining sends a group record to both: both need room.
        TPortalUser* m = User(text("user"));
        if (!m || m == l) continue;
        if (!MayAdd(*l, *m)) {
          if (!unasked++) unaskedLine = "\"" + m->name + "\" into group \"" + text("s") + "\"";
          continue;
        }
        if (room(*l) && room(*m)) AddMember(*l, text("s"), *m, after);
      } else if (p->GetType("u") != vt_Null) {
        // Leaving is bounded by the joins before it: it always goes through.
        TPortalUser* m = User(text("user"));
        if (m) RemoveMember(*l, text("u"), *m, after);
      } else if (p->GetType("uf") != vt_Null) {
        const RtcString group = text("uf");
        for (auto g = l->groups.find(group); g != l->groups.end(); g = l->groups.find(group))
          RemoveMember(*l, group, *g->second.front(), after);
      } else if (p->GetType("t") != vt_Null) {
        TPortalUser* owner = User(text("user"));
        if (owner && owner != l) {
          RemoveMember(*owner, text("t"), *l, after);
          Withdraw(*owner, *l);
        }
      }
    }
    if (unasked) {
      FRefusals.Count(TRefusal::Unasked);
      const Clock::time_point now = Clock::now();
      if (now - l->unaskedLogged >= std::chrono::minutes(1)) {
        RtcString line = "refused: \"" + l->name + "\" may not put " + unaskedLine + ": it did not ask";
        if (unasked > 1) line += " (" + Count(unasked - 1) + " more rows like it in that \"Put\")";
        if (l->unaskedQuiet) line += " (" + Count(l->unaskedQuiet) + " more \"Put\"s refused so since the last line)";
        after.logs.push_back(std::move(line));
        l->unaskedLogged = now;
        l->unaskedQuiet = 0;
      } else {
        ++l->unaskedQuiet;
      }
    }
    if (unreachable.empty()) {
      after.answers.push_back({std::move(done), True()});
    } else {
      RtcString who;
      for (const RtcString& n : unreachable) who += (who.empty() ? "\"" : ", \"") + n + "\"";
      after.answers.push_back(
          {std::move(done), std::make_unique<TRtcExceptionValue>(
                                "Not delivered to " + who +
                                " on another gateway node: the cluster store cannot be reached.")});
    }
    WakeWoken(after);
  } catch (const std::exception& e) {
    after.answers.push_back({std::move(done), std::make_unique<TRtcExceptionValue>(e.what())});
  }
  Finish(after);
}

uint64_t TPortalGateway::Get(TRtcServerSession& session, TPortalGetDone done) {
  After after;
  uint64_t hold = 0;
  try {
    std::lock_guard lk(FLock);
    LoggedIn* l = Bound(session);
    if (!l->queue.empty() || FShutdown) {
      std::unique_ptr<TRtcRecord> items = TakeItems(*l);  // before done is taken: it may raise
      after.answers.push_back({std::move(done), std::move(items)});
      if (FCluster) FCluster->Flush();  // a queue no longer full is news to other nodes
    } else {
      const Clock::time_point now = Clock::now();
      // One held "Get" per log-in: an older one (a connection given up) ends now.
      if (l->waiter) AnswerHeld(*l, nullptr, now, after);
      l->waiter = std::move(done);
      l->waitSince = now;
      hold = l->hold = ++FHoldSerial;
      FHeld.emplace(hold, l);
    }
  } catch (const std::exception& e) {
    after.answers.push_back({std::move(done), std::make_unique<TRtcExceptionValue>(e.what())});
  }
  Finish(after);
  return hold;
}

void TPortalGateway::DropHeld(uint64_t hold) {
  After after;
  {
    std::lock_guard lk(FLock);
    auto it = FHeld.find(hold);
    if (it == FHeld.end()) return;  // answered meanwhile
    AnswerHeld(*it->second, nullptr, Clock::now(), after);
  }
  Finish(after);
}

std::unique_ptr<TRtcValueObject> TPortalGateway::UserGet(TRtcServerSession& session) {
  std::lock_guard lk(FLock);
  LoggedIn* l = Bound(session);
  if (!l->params) return std::make_unique<TRtcRecord>();
  return l->params->CopyOf();
}

std::unique_ptr<TRtcValueObject> TPortalGateway::UserChange(const TRtcFunctionInfo& call,
                                                            TRtcServerSession& session, char how) {
  std::lock_guard lk(FLock);
  LoggedIn* l = Bound(session);
  std::unique_ptr<TRtcRecord> params =
      l->params ? std::unique_ptr<TRtcRecord>(static_cast<TRtcRecord*>(l->params->CopyOf().release()))
                : std::make_unique<TRtcRecord>();
  for (int i = 0; i < call.FieldCount(); ++i) {
    const RtcString name = call.NameAt(i);
    const TRtcValueObject* v = call.ObjectAt(i);
    const auto* entries = dynamic_cast<const TRtcRecord*>(v);
    if (how == 's' || !entries) {
      if (how == 'd')
        params->SetNull(name);
      else
        params->SetObject(name, v ? v->CopyOf() : nullptr);
      continue;
    }
    // "User.Add" / "User.Del" with a record: its fields join or leave the stored record.
    TRtcRecord* target = params->GetType(name) == vt_Record ? params->GetRecord(name) : nullptr;
    if (how == 'a' && !target) target = params->CreateRecord(name);
    for (int j = 0; target && j < entries->FieldCount(); ++j) {
      if (how == 'a')
        target->SetObject(entries->NameAt(j),
                          entries->ObjectAt(j) ? entries->ObjectAt(j)->CopyOf() : nullptr);
      else
        target->SetNull(entries->NameAt(j));
    }
  }
  params = Compact(*params);
  if (static_cast<int64_t>(params->ToCode().size()) > FSettings.MaxParamBytes)
    throw Exception("User parameters too large.");
  l->params = std::move(params);
  return True();
}

void TPortalGateway::Tick(Clock::time_point now) {
  After after;
  {
    std::lock_guard lk(FLock);
    std::vector<LoggedIn*> idle, stuck;
    FDirectory->ForEach([&](TPortalUser& u) {
      LoggedIn* l = Local(&u);
      if (!l) return;
      // Past twice a limit (the group records the gateway sends itself) it goes at once.
      const bool over = static_cast<int64_t>(l->queue.size()) >= 2 * int64_t{FSettings.MaxQueuedItems} ||
                        l->queuedBytes >= 2 * FSettings.MaxQueuedBytes;
      if (l->full && (over || now - l->fullSince >= FSettings.StuckLimit)) {
        stuck.push_back(l);
      } else if (l->waiter) {  // a held "Get" shows the client is there
        if (now - l->waitSince >= FSettings.GetHold) AnswerHeld(*l, nullptr, now, after);
      } else if (now - l->last >= FSettings.LoginIdle) {
        idle.push_back(l);
      }
    });
    for (LoggedIn* l : stuck) {
      FRefusals.Count(TRefusal::Stuck);
      after.logs.push_back("limit: user \"" + l->name + "\" fetched nothing of its full queue (" +
                           std::to_string(l->queue.size()) + " items, " + std::to_string(l->queuedBytes) +
                           " bytes) for " + SecondsText(FSettings.StuckLimit) +
                           " s: logged out, its queue freed");
      Remove(*l, "stuck", after);
    }
    for (LoggedIn* l : idle) Remove(*l, "no request", after);
    WakeWoken(after);
  }
  Finish(after);
}

void TPortalGateway::Shutdown() {
  After after;
  {
    std::lock_guard lk(FLock);
    FShutdown = true;
    FDirectory->ForEach([&](TPortalUser& u) {
      if (LoggedIn* l = Local(&u); l && l->waiter) AnswerHeld(*l, nullptr, Clock::now(), after);
    });
  }
  for (auto& w : after.answers) w.done(std::move(w.answer));
}

int TPortalGateway::UserCount() {
  std::lock_guard lk(FLock);
  return FLocalUsers;
}

int TPortalGateway::HeldCount() {
  std::lock_guard lk(FLock);
  return static_cast<int>(FHeld.size());
}

TGatewayStats TPortalGateway::Stats() {
  TGatewayStats s;
  {
    std::lock_guard lk(FLock);
    s.Users = FLocalUsers;
    s.HeldGets = static_cast<int64_t>(FHeld.size());
    s.QueuedItems = FQueuedItems;
    s.QueuedBytes = FQueuedBytes;
    s.RelayedItems = FRelayedItems;
    s.RelayedBytes = FRelayedBytes;
  }
  for (size_t i = 0; i < kRefusalCount; ++i) s.Refusals[i] = FRefusals.Of(static_cast<TRefusal>(i));
  return s;
}

// --- cluster mode

void TPortalGateway::SetCluster(TPortalCluster* cluster) {
  std::lock_guard lk(FLock);
  FCluster = cluster;
}

// r's visibility as its node says: a host coming or going is told to the users of this
// node registered for notifications (its own node tells its own).
void TPortalGateway::RemoteFlags(Remote& r, bool control, bool host, After&) {
  if (control != r.control) {
    r.control = control;
    FDirectory->SetControl(r, control);
  }
  if (host != r.host) {
    r.host = host;
    FDirectory->SetHost(r, host);
    for (const RtcString& c : FDirectory->Controls())
      if (c != r.key)
        if (LoggedIn* l = Local(FDirectory->Find(c))) Deliver(*l, {Item::User, host, r.name, {}, {}, {}});
  }
}

// A log-in of another node went (logged out, taken over, or its node died): the users of
// this node leave its groups and it leaves theirs, with the group records, and it is no
// longer visible to them.
void TPortalGateway::DropRemote(Remote& r, After& after) {
  Detach(r, after);
  RemoteFlags(r, false, false, after);
  FDirectory->Erase(r);
}

void TPortalGateway::RemoteIn(const TPortalClusterOp& in, bool reconciling, After& after) {
  // A user of another node goes by a name a log-in here could have, under its key.
  if (in.node.empty() || !UserNameProblem(in.other).empty() || in.key != UpperCaseAscii(in.other)) return;
  TPortalUser* u = FDirectory->Find(in.key);
  if (u && u->node.empty()) {
    // Another node took the name of a log-in here that was not live; the store's listing
    // may be older than that log-in, so only the news of the claim itself counts.
    if (reconciling) return;
    Remove(*Local(u), "taken over", after);
    u = nullptr;
  }
  if (u) {
    auto& r = static_cast<Remote&>(*u);
    if (r.node == in.node && r.serial == in.serial) {
      // A listing older than the news at hand changes nothing.
      if (reconciling && Clock::now() - r.touched < std::chrono::seconds(3)) return;
      if (!reconciling) r.touched = Clock::now();
      r.full = in.full;
      RemoteFlags(r, in.control, in.host, after);
      return;
    }
    if (reconciling && Clock::now() - r.touched < std::chrono::seconds(3)) return;
    DropRemote(r, after);
  }
  auto r = std::make_unique<Remote>();
  r->name = in.other;
  r->key = in.key;
  r->node = in.node;
  r->serial = in.serial;
  r->full = in.full;
  Remote& added = static_cast<Remote&>(FDirectory->Add(std::move(r)));
  RemoteFlags(added, in.control, in.host, after);
}

// An item from another node for a user here.
void TPortalGateway::ReceiveItem(const TPortalClusterOp& op, After&) {
  LoggedIn* l = Local(FDirectory->Find(op.key));
  if (!l || l->serial != op.serial) return;  // logged out meanwhile: dropped, as on one node
  const Item& item = op.item;
  // Every item comes under a user's name (a field of the receiver's "Get" answer): an item
  // that does not is no node's.
  if (!UserNameProblem(item.from).empty() || item.kind == Item::User) return;
  TPortalUser* from = FDirectory->Find(UpperCaseAscii(item.from));
  auto* sender = from && !from->node.empty() ? static_cast<Remote*>(from) : nullptr;
  if (item.kind == Item::Data && Full(*l)) {
    // The sender's node had not heard yet that l is full: the sender learns it as on one
    // node (l leaves its groups), once per filling.
    FRefusals.Count(TRefusal::QueueFull);
    if (sender && l->overrunTold.insert(sender->key).second) FCluster->Overrun(*sender, *l);
    return;
  }
  if (item.kind == Item::Group && sender && item.user == item.from) {
    // l joined or left a group of a user of another node, whose node keeps that group:
    // this node keeps its half, so that l's going, or the owner's, ends it here too.
    auto& members = sender->groups[item.group];
    auto at = std::find(members.begin(), members.end(), l);
    if (item.flag) {
      if (at == members.end()) members.push_back(l);
      l->memberOf.emplace(sender, item.group);
    } else {
      if (at != members.end()) members.erase(at);
      if (members.empty()) sender->groups.erase(item.group);
      l->memberOf.erase({sender, item.group});
    }
  }
  // Data from a user of another node is its asking, as a "to" row is on one node (an item
  // does not say which row it came in; group data comes only from an owner whose group l
  // is in, whom l may take into its own anyway).
  if (item.kind == Item::Data && sender) Asked(*sender, *l);
  Deliver(*l, item);
}

// The entry of the log-in op speaks of (its key, node and serial), if it is another node's.
TPortalGateway::Remote* TPortalGateway::RemoteOf(const TPortalClusterOp& op) {
  TPortalUser* u = FDirectory->Find(op.key);
  if (!u || u->node.empty() || u->node != op.node) return nullptr;
  auto* r = static_cast<Remote*>(u);
  return r->serial == op.serial ? r : nullptr;
}

void TPortalGateway::ClusterReceive(const std::vector<TPortalClusterOp>& ops) {
  After after;
  {
    std::lock_guard lk(FLock);
    if (!FCluster) return;
    for (const TPortalClusterOp& op : ops) {
      switch (op.kind) {
        case TPortalClusterOp::Item:
          ReceiveItem(op, after);
          break;
        case TPortalClusterOp::Leave: {
          // A member of another node leaves a group of a user here.
          LoggedIn* owner = Local(FDirectory->Find(op.key));
          TPortalUser* member = FDirectory->Find(op.other);
          if (owner && member && !member->node.empty()) {
            RemoveMember(*owner, op.item.group, *member, after);
            Withdraw(*owner, *member);  // as a "t" row on one node
          }
          break;
        }
        case TPortalClusterOp::Overrun: {
          // What a user here sent found a receiver of another node full.
          LoggedIn* sender = Local(FDirectory->Find(op.key));
          TPortalUser* receiver = FDirectory->Find(op.other);
          if (sender && receiver && !receiver->node.empty()) {
            FRefusals.Count(TRefusal::QueueFull);
            Overrun(*sender, *receiver, after);
          }
          break;
        }
        case TPortalClusterOp::UserIn:
          RemoteIn(op, false, after);
          break;
        case TPortalClusterOp::UserOut:
          if (Remote* r = RemoteOf(op)) DropRemote(*r, after);
          break;
        case TPortalClusterOp::Full:
          if (Remote* r = RemoteOf(op)) r->full = op.full;
          break;
      }
    }
    WakeWoken(after);
  }
  Finish(after);
}

void TPortalGateway::ClusterReconcile(const std::vector<TPortalClusterEntry>& entries,
                                      const RtcString& self, bool mayDrop) {
  After after;
  {
    std::lock_guard lk(FLock);
    if (!FCluster) return;
    std::set<RtcString> listed;
    for (const TPortalClusterEntry& e : entries) {
      if (e.node == self) continue;
      listed.insert(e.key);
      TPortalClusterOp in;
      in.kind = TPortalClusterOp::UserIn;
      in.key = e.key;
      in.other = e.name;
      in.node = e.node;
      in.serial = e.serial;
      in.control = e.control;
      in.host = e.host;
      in.full = e.full;
      RemoteIn(in, true, after);
    }
    std::vector<Remote*> gone;
    const Clock::time_point now = Clock::now();
    FDirectory->ForEach([&](TPortalUser& u) {
      if (mayDrop && !u.node.empty() && !listed.count(u.key) && now - static_cast<Remote&>(u).touched >= std::chrono::seconds(3))
        gone.push_back(static_cast<Remote*>(&u));
    });
    for (Remote* r : gone) {
      after.logs.push_back("cluster: \"" + r->name + "\" of node " + r->node + " is gone");
      DropRemote(*r, after);
    }
    WakeWoken(after);
  }
  Finish(after);
}

std::vector<TPortalClusterEntry> TPortalGateway::ClusterSnapshot(int64_t renewMs) {
  std::vector<TPortalClusterEntry> out;
  std::lock_guard lk(FLock);
  const Clock::time_point now = Clock::now();
  out.reserve(static_cast<size_t>(FLocalUsers));
  FDirectory->ForEach([&](TPortalUser& u) {
    LoggedIn* l = Local(&u);
    if (!l) return;
    TPortalClusterEntry e;
    e.key = l->key;
    e.name = l->name;
    e.serial = l->serial;
    // A held "Get" keeps it live at least until the next renewal says otherwise.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(l->last + FSettings.LoginLive - now);
    e.liveMs = std::max<int64_t>(l->waiter ? 2 * renewMs : 0, left.count());
    e.control = l->control;
    e.host = l->host;
    e.full = l->full;
    for (const auto& [group, members] : l->groups)
      for (const TPortalUser* m : members) e.groups += group + "\t" + m->name + "\n";
    out.push_back(std::move(e));
  });
  return out;
}

void TPortalGateway::ClusterLost(const RtcString& key, uint64_t serial) {
  After after;
  {
    std::lock_guard lk(FLock);
    LoggedIn* l = Local(FDirectory->Find(key));
    if (!l || l->serial != serial) return;
    Remove(*l, "taken over", after);
    WakeWoken(after);
  }
  Finish(after);
}

void TPortalGateway::ClusterGap(const RtcString& node) {
  After after;
  {
    std::lock_guard lk(FLock);
    if (!FCluster) return;
    std::vector<std::tuple<TPortalUser*, RtcString, TPortalUser*>> leave;
    FDirectory->ForEach([&](TPortalUser& u) {
      if (u.node.empty() || (!node.empty() && u.node != node)) return;
      for (const auto& [group, members] : u.groups)
        for (TPortalUser* m : members)
          if (m->node.empty()) leave.emplace_back(&u, group, m);
    });
    for (auto& [owner, group, member] : leave) {
      after.logs.push_back("cluster: user \"" + member->name + "\" leaves group \"" + group + "\" of \"" +
                           owner->name + "\": messages of node " + owner->node + " were lost");
      RemoveMember(*owner, group, *member, after, true);
    }
    WakeWoken(after);
  }
  Finish(after);
}

void TPortalGateway::ClusterUndelivered(const std::vector<std::pair<RtcString, RtcString>>& pairs) {
  After after;
  {
    std::lock_guard lk(FLock);
    if (!FCluster) return;
    std::set<std::pair<TPortalUser*, TPortalUser*>> done;
    for (const auto& [from, to] : pairs) {
      LoggedIn* sender = Local(FDirectory->Find(UpperCaseAscii(from)));
      TPortalUser* receiver = FDirectory->Find(to);
      if (!sender || !receiver || receiver->node.empty() || !done.emplace(sender, receiver).second) continue;
      after.logs.push_back("cluster: what \"" + sender->name + "\" sent to \"" + receiver->name + "\" on node " +
                           receiver->node + " was not delivered (that node did not listen)");
      Overrun(*sender, *receiver, after);
    }
    WakeWoken(after);
  }
  Finish(after);
}

}  // namespace zorvex

// rtcPortalGateway: the portal gateway's own state and functions, without sockets. Users
// log in under a name, register for notifications ("Control") and as visible ("Host"),
// keep groups of other users, and receive what other users send them through a held
// "Get"; the functions answer the calls of the server module's function table. Who is
// logged in where is asked of a TPortalDirectory, and items go out through a
// TPortalRouter (rtcPortalDirectory.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "rtcGatewayMetrics.h"
#include "rtcInfo.h"
#include "rtcPortalDirectory.h"
#include "rtcSrvModule.h"
#include "rtcTypes.h"

namespace zorvex {

struct TPortalGatewaySettings {
  // How long a "Get" is held when nothing waits for the user (under the client's 30 s).
  std::chrono::milliseconds GetHold{20000};
  // A log-in without any request for this long is logged out.
  std::chrono::milliseconds LoginIdle{60000};
  // A log-in is live while it has a "Get" held or made a request (or had a "Get"
  // answered) within this time; a "Login" under the name of one that is not live takes
  // the name over. Longer than a client's wait before it reconnects (2 s).
  std::chrono::milliseconds LoginLive{5000};
  int MaxUsers = 10000;           // log-ins at once; more are refused
  // A receiver's queue is full past either limit. Every row counts, data and group
  // changes alike: what a sender sends to a full receiver is dropped and the receiver
  // leaves that sender's groups (with the group records), so no sender ever waits for
  // it and memory stays bounded.
  int MaxQueuedItems = 100000;             // items waiting for one user
  int64_t MaxQueuedBytes = int64_t{16} << 20;  // their bytes
  // A receiver whose queue stays full this long is logged out (its queue freed).
  std::chrono::milliseconds StuckLimit{10000};
  int MaxItemsPerGet = 5000;      // items in one "Get" answer; the rest wait for the next
  int64_t MaxGetBytes = 4 << 20;  // data bytes in one "Get" answer (at least one item goes)
  int64_t MaxParamBytes = 65536;  // code size of one user's stored parameters (freed at log-out)
  // One "Put" is bounded in what it may make the gateway do, so that no sender holds it
  // for seconds or makes it hold gigabytes: the rows in it, the items it queues (every
  // receiver of every row, group records included), the data bytes it relays (each row's
  // data times its receivers) and the data of one row (a frame never comes near it; only
  // a body that inflated to far more than it carried does). Past any of them the whole
  // "Put" is refused, before any row applies, with a text that says which.
  int MaxPutRows = 10000;
  int64_t MaxPutItems = 100000;
  int64_t MaxPutRelayBytes = int64_t{256} << 20;
  int64_t MaxItemBytes = int64_t{16} << 20;  // the program: max_body_size unless given
};

// The text of a "Login" refused because too many password checks wait (accounts).
inline constexpr const char* kTooManyLogIns = "Too many log-ins at once; try again shortly.";

// Why name cannot be a user name ("" when it can): empty, too long, not UTF-8, or holding
// a character that is not printable (control, format, no-break and line-break characters
// and spaces other than the plain one), so that no name can pass for another. name is
// trimmed already.
RtcString UserNameProblem(std::string_view name);

// Receives the answer of a "Get": now, or when something arrives, or at the hold's end.
using TPortalGetDone = std::function<void(std::unique_ptr<TRtcValueObject>)>;

// The portal's functions over the directory of users (who is logged in, where, their
// groups and visibility) and the router (delivery), under one lock; the queues and held
// "Get"s of the users logged in here are its own, and it is the router to them.
//
// Threads: every public function may be called from any thread; the state is guarded by
// one lock, never held while a "Get" answer is handed over (TPortalGetDone runs without
// it) or while the log callback runs. A session (TRtcServerSession) is touched only by
// the thread that the server module lets handle that session's request.
class TPortalGateway : private TPortalRouter {
 public:
  using Clock = std::chrono::steady_clock;

  // directory: where users are listed (none: in memory, this gateway alone).
  explicit TPortalGateway(TPortalGatewaySettings settings = {},
                          std::unique_ptr<TPortalDirectory> directory = nullptr);
  ~TPortalGateway() override;
  TPortalGateway(const TPortalGateway&) = delete;
  TPortalGateway& operator=(const TPortalGateway&) = delete;

  // Puts every function into the module's table ("Get" as a deferred function).
  void Register(TRtcServerModule& module);

  // The functions; each raises Exception with the text the client receives. Login waits
  // for CheckPassword; the module's "Login" does not (it goes on when the check is done).
  std::unique_ptr<TRtcValueObject> Login(const TRtcFunctionInfo& call, TRtcServerSession& session,
                                         bool relogin);
  std::unique_ptr<TRtcValueObject> Logout(TRtcServerSession& session);
  std::unique_ptr<TRtcValueObject> Control(const TRtcFunctionInfo& call,
                                           TRtcServerSession& session);
  std::unique_ptr<TRtcValueObject> Host(const TRtcFunctionInfo& call, TRtcServerSession& session);
  // Applies the rows in order and answers through done, at once (never held for a slow
  // receiver). Raises nothing: a refusal is answered as an exception value. The rows'
  // data is taken out of call (the relay copies nothing for the first receiver).
  void Put(TRtcFunctionInfo& call, TRtcServerSession& session, TPortalGetDone done);
  // Answers now, or holds the "Get"; returns the hold's number (0: answered now) for
  // DropHeld.
  uint64_t Get(TRtcServerSession& session, TPortalGetDone done);
  // The connection of held "Get" number hold has closed: the hold ends at once (answered
  // with an empty record that goes nowhere), so the log-in stops counting as live once
  // LoginLive has passed.
  void DropHeld(uint64_t hold);
  std::unique_ptr<TRtcValueObject> UserGet(TRtcServerSession& session);
  std::unique_ptr<TRtcValueObject> UserChange(const TRtcFunctionInfo& call,
                                              TRtcServerSession& session, char how);

  // Answers held "Get"s whose hold has ended and logs out idle log-ins; call it often
  // (the program does every 250 ms). now is a parameter so tests can move time.
  void Tick(Clock::time_point now = Clock::now());
  // Answers every held "Get" with an empty record; later ones are answered at once.
  void Shutdown();

  int UserCount();
  int HeldCount();
  // Counts for GET /metrics (Sessions left 0: the module knows them). Takes the lock
  // briefly; nothing in it names a user.
  TGatewayStats Stats();
  // Refusals by reason: the gateway counts its own; the program adds the listener's and
  // the module's limits.
  TRefusalCounters& Refusals() noexcept { return FRefusals; }

  // --- cluster mode (rtcRedisCluster.h). cluster: the link to the other nodes, set before
  // the first call and cleared (nullptr) only once nothing else calls in; not owned.
  void SetCluster(TPortalCluster* cluster);
  // The cluster's thread hands over what other nodes sent, in the order they sent it.
  void ClusterReceive(const std::vector<TPortalClusterOp>& ops);
  // Every log-in the store lists (this node's own are skipped). With mayDrop, entries of
  // other nodes not heard of for a while and no longer listed are gone (their node died or
  // lost them); not while the store may still be filling again after a restart.
  void ClusterReconcile(const std::vector<TPortalClusterEntry>& entries, const RtcString& self,
                        bool mayDrop);
  // This node's log-ins, for the store (renewed every second); renewMs: until the next.
  std::vector<TPortalClusterEntry> ClusterSnapshot(int64_t renewMs);
  // The store gave the name of this node's log-in serial to another node.
  void ClusterLost(const RtcString& key, uint64_t serial);
  // Messages of node (every other node for "") were lost: the users here that are members
  // of its users' groups leave them (the owner's node sends both the records), so that a
  // viewer asks again for what it missed instead of going on with a wrong picture.
  void ClusterGap(const RtcString& node);
  // Items users here sent (sender's name, receiver's key) never reached the receiver's
  // node: each receiver leaves its sender's groups, as for a full queue.
  void ClusterUndelivered(const std::vector<std::pair<RtcString, RtcString>>& pairs);

  // Log lines (log-ins, log-outs, limits hit). Set before use; runs without the lock.
  std::function<void(const RtcString&)> OnLog;
  // With accounts: checks a "Login"'s name and "pwd" from the session's address and calls
  // done once with "" to let it in, else with the text the client gets: at once, or later
  // from another thread (the hash is slow: no request thread waits for it). Set before
  // Register; runs without the lock.
  using TPasswordDone = std::function<void(const RtcString& why)>;
  std::function<void(const RtcString& name, const RtcString& password, const RtcString& peer,
                     TPasswordDone done)>
      CheckPassword;

 private:
  using Item = TPortalItem;
  struct LoggedIn;
  struct Remote;
  struct Waiter {
    TPortalGetDone done;
    std::unique_ptr<TRtcValueObject> answer;
  };
  // What a locked step leaves to do after the lock: answers and log lines.
  struct After {
    std::vector<Waiter> answers;
    std::vector<RtcString> logs;
  };

  // A "Login"'s name, trimmed and checked (raises the refusal).
  static RtcString LoginName(const TRtcFunctionInfo& call);
  // The log-in once its password (if any) is proven.
  std::unique_ptr<TRtcValueObject> Admit(const RtcString& name, const RtcString& id,
                                         TRtcServerSession& session, bool relogin);
  void LoginAsync(const TRtcFunctionInfo& call, TRtcServerSession& session, bool relogin,
                  TRtcServerReply reply);
  LoggedIn* Bound(TRtcServerSession& session);  // the session's log-in, else "LOGGED OUT"
  bool Live(const LoggedIn& l, Clock::time_point now) const;
  // Answers l's held "Get" with answer (none: an empty record); l counts as active now.
  void AnswerHeld(LoggedIn& l, std::unique_ptr<TRtcRecord> answer, Clock::time_point now,
                  After& after);
  TPortalUser* User(std::string_view name);  // the directory's user of a name in a call
  LoggedIn* Find(std::string_view name);     // a log-in of this gateway
  LoggedIn* Local(TPortalUser* user);      // user's log-in here, nullptr when elsewhere
  // Every item goes to the router, and from there (TPortalRouter) to a queue here.
  void Push(TPortalUser& to, Item item, After& after);
  void Deliver(TPortalUser& to, Item item) override;
  bool Full(const TPortalUser& to) const override;
  bool Full(const LoggedIn& l) const noexcept;
  // from sent to the full queue of to: to leaves from's groups (with the group records to
  // both) and is told nothing more by from in this "Put".
  void Overrun(TPortalUser& from, TPortalUser& to, After& after);
  void Wake(LoggedIn& l, After& after);
  // Ends a step that delivered: wakes every log-in in FWoken and empties it, and moves the
  // log lines of the deliveries to after.
  void WakeWoken(After& after);
  std::unique_ptr<TRtcRecord> TakeItems(LoggedIn& l);
  void Remove(LoggedIn& l, const char* why, After& after);
  void CheckPut(const LoggedIn& l, TRtcDataSet& p) const;
  bool MayAdd(const TPortalUser& owner, const TPortalUser& member) const;
  static void Asked(TPortalUser& from, TPortalUser& to);
  static void Withdraw(TPortalUser& owner, TPortalUser& member);
  void AddMember(TPortalUser& owner, const RtcString& group, TPortalUser& member, After& after);
  // tellRemote: the party on another node gets its group record too (else its own node
  // tells it, as when a user of another node goes).
  void RemoveMember(TPortalUser& owner, const RtcString& group, TPortalUser& member, After& after,
                    bool tellRemote = true);
  // Takes user out of every group, telling the users of this node.
  void Detach(TPortalUser& user, After& after);
  // --- cluster mode: users of other nodes as this node sees them
  void RemoteIn(const TPortalClusterOp& in, bool reconciling, After& after);
  void RemoteFlags(Remote& r, bool control, bool host, After& after);
  void DropRemote(Remote& r, After& after);
  void ReceiveItem(const TPortalClusterOp& op, After& after);
  Remote* RemoteOf(const TPortalClusterOp& op);
  void Finish(After& after);

  const TPortalGatewaySettings FSettings;
  std::mutex FLock;
  const std::unique_ptr<TPortalDirectory> FDirectory;
  TPortalRouter& FRouter = *this;
  TPortalCluster* FCluster = nullptr;
  TRtcServerModule* FModule = nullptr;  // the one of Register: a log-in admits its session
  int FLocalUsers = 0;  // log-ins of this node (the directory lists other nodes' too)
  std::set<LoggedIn*> FWoken;  // log-ins that received items during one step
  std::vector<RtcString> FDeliveryLogs;  // log lines of Deliver during one step
  std::unordered_map<uint64_t, LoggedIn*> FHeld;  // held "Get"s by number
  uint64_t FSerial = 0;
  uint64_t FHoldSerial = 0;
  bool FShutdown = false;
  // For Stats: every user's queue together, and what "Put"s relayed since the start.
  int64_t FQueuedItems = 0, FQueuedBytes = 0;
  uint64_t FRelayedItems = 0, FRelayedBytes = 0;
  TRefusalCounters FRefusals;
};

}  // namespace zorvex

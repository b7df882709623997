// rtcPortalDirectory: the seam between the portal's functions (TPortalGateway) and where
// users live. The directory knows who is logged in, on which node, their visibility and
// their groups; the router delivers an item to a user wherever that user is. A single
// gateway keeps all of it in memory (TPortalMemoryDirectory, and TPortalGateway routes to
// its own queues); several nodes would keep the directory in a shared store and route to
// the receiver's node behind the same two interfaces.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "rtcTypes.h"

namespace zorvex {

// Relayed data: one buffer, never changed once made, shared by the queues (and "Get"
// answers) of every receiver of the row it came in.
using TPortalData = std::shared_ptr<const RtcString>;

// One thing queued for a user: a user in or out, a group record, or relayed data.
struct TPortalItem {
  enum Kind : uint8_t { User, Group, Data } kind = Data;
  bool flag = false;  // User: logged in; Group: "on" (else "off")
  RtcString from;     // the user the item comes under
  RtcString group, user;
  TPortalData data;   // Data: the compressed code text (none: empty)
  size_t DataSize() const noexcept { return data ? data->size() : 0; }
  // What the item costs in its receiver's queue: its texts and a share of bookkeeping.
  // Shared data counts in full for every receiver (it is what each still has to fetch),
  // though the gateway holds it once.
  int64_t Bytes() const noexcept {
    return static_cast<int64_t>(64 + from.size() + group.size() + user.size() + DataSize());
  }
};

// A log-in as the directory knows it.
struct TPortalUser {
  virtual ~TPortalUser() = default;
  RtcString name;  // as given at log-in
  RtcString key;   // upper-cased: names compare without regard to ASCII case
  RtcString node;  // the node it is logged in on; "" for this one
  bool control = false, host = false;
  std::map<RtcString, std::vector<TPortalUser*>> groups;  // own groups, members in order of joining
  std::set<std::pair<TPortalUser*, RtcString>> memberOf;  // (owner, group)
  // Who may put whom into a group: askedBy holds the users that sent this one data ("to"
  // rows) since they last left one of its groups; asked is the other side of the same
  // relation, so either user's going clears it.
  std::set<TPortalUser*> askedBy, asked;
};

// Who is logged in. Threads: called under the lock of its gateway only.
class TPortalDirectory {
 public:
  virtual ~TPortalDirectory() = default;
  // The log-in under key (upper-cased), nullptr when there is none.
  virtual TPortalUser* Find(const RtcString& key) = 0;
  // Takes user in (its key not yet present); the directory owns it until Erase.
  virtual TPortalUser& Add(std::unique_ptr<TPortalUser> user) = 0;
  // Takes the user out and frees it; it has left its groups and its visibility before.
  virtual void Erase(TPortalUser& user) = 0;
  virtual size_t Count() const = 0;
  virtual void ForEach(const std::function<void(TPortalUser&)>& each) = 0;
  // Visibility: registered for notifications ("Control") and visible ("Host"), by key.
  virtual void SetControl(TPortalUser& user, bool on) = 0;
  virtual void SetHost(TPortalUser& user, bool on) = 0;
  virtual const std::set<RtcString>& Controls() const = 0;
  virtual const std::set<RtcString>& Hosts() const = 0;
};

// Delivers items. Threads: called under the lock of its gateway only.
class TPortalRouter {
 public:
  virtual ~TPortalRouter() = default;
  // Queues item for to, on whichever node to is logged in.
  virtual void Deliver(TPortalUser& to, TPortalItem item) = 0;
  // to's queue has reached a limit: a sender drops what it would send to it.
  virtual bool Full(const TPortalUser& to) const = 0;
};

// What a node needs of the other nodes of its cluster (rtcRedisCluster.h): the log-ins of
// this node published, and items, group departures and overruns sent to other nodes. Every
// other node's log-in is a TPortalUser of the directory whose node names that node; the
// cluster keeps those entries up to date through the gateway's Cluster* functions.
// Threads: Claim and Reachable from any thread without the gateway's lock; the rest under it.
class TPortalCluster {
 public:
  enum class TChange : uint8_t { In, Out, Flags, Full };
  struct TClaim {
    bool liveElsewhere = false;  // live on another node: refused
    bool unreachable = false;    // the cluster's store did not answer: this node decides alone
  };
  virtual ~TPortalCluster() = default;
  // Claims the name under key for a new log-in here (serial), taking over a log-in of
  // another node that is not live. Blocks for one round trip to the store.
  virtual TClaim Claim(const RtcString& key, const RtcString& name, uint64_t serial) = 0;
  virtual bool Reachable() const = 0;
  // A log-in of this node came, went, or changed its visibility or its queue's fullness.
  virtual void Changed(const TPortalUser& user, uint64_t serial, TChange change, bool full) = 0;
  // Items for users of other nodes, in order per receiver.
  virtual void Send(const TPortalUser& to, uint64_t serial, const TPortalItem& item) = 0;
  // The link to other nodes holds too much not yet sent: their users count as full.
  virtual bool Backlogged() const = 0;
  // member (of this node) leaves the group of owner (of another node).
  virtual void Leave(const TPortalUser& owner, const RtcString& group, const TPortalUser& member) = 0;
  // What sender (of another node) sent found receiver (of this node) full.
  virtual void Overrun(const TPortalUser& sender, const TPortalUser& receiver) = 0;
  // Ends a locked step: what it sent goes out, in the order of the steps.
  virtual void Flush() = 0;
};

// What nodes tell each other (rtcClusterWire.h): an item for a user, a member leaving a
// group, an overrun, and log-ins coming, changing and going.
struct TPortalClusterOp {
  enum Kind : uint8_t { Item = 'I', Leave = 'L', Overrun = 'O', UserIn = 'i', UserOut = 'o', Full = 'f' };
  Kind kind = Item;
  RtcString key;    // Item: the receiver; Leave: the owner; Overrun: the sender; User*, Full: the user
  RtcString other;  // Leave: the member; Overrun: the receiver; UserIn: the name as given
  RtcString node;   // User*, Full: the user's node
  uint64_t serial = 0;  // Item: the receiver's log-in; User*, Full: the user's log-in
  bool control = false, host = false, full = false;
  TPortalItem item;  // Item: the item; Leave: item.group
};

// A log-in as a node lists it in the cluster's store.
struct TPortalClusterEntry {
  RtcString key, name, node;
  uint64_t serial = 0;
  int64_t liveMs = 0;  // live for this long yet (see TPortalGatewaySettings::LoginLive)
  bool control = false, host = false, full = false;
  RtcString groups;    // own groups: "group\tmember\n" lines, for anyone reading the store
};

// The directory of a single gateway: every user logged in here, in memory.
class TPortalMemoryDirectory final : public TPortalDirectory {
 public:
  TPortalUser* Find(const RtcString& key) override {
    auto it = FUsers.find(key);
    return it == FUsers.end() ? nullptr : it->second.get();
  }
  TPortalUser& Add(std::unique_ptr<TPortalUser> user) override {
    TPortalUser& u = *user;
    FUsers.emplace(u.key, std::move(user));
    return u;
  }
  void Erase(TPortalUser& user) override {
    FControls.erase(user.key);
    FHosts.erase(user.key);
    FUsers.erase(FUsers.find(user.key));  // by position: user.key goes with user
  }
  size_t Count() const override { return FUsers.size(); }
  void ForEach(const std::function<void(TPortalUser&)>& each) override {
    for (auto& [key, u] : FUsers) each(*u);
  }
  void SetControl(TPortalUser& user, bool on) override { Mark(FControls, user, on); }
  void SetHost(TPortalUser& user, bool on) override { Mark(FHosts, user, on); }
  const std::set<RtcString>& Controls() const override { return FControls; }
  const std::set<RtcString>& Hosts() const override { return FHosts; }

 private:
  static void Mark(std::set<RtcString>& set, const TPortalUser& user, bool on) {
    if (on)
      set.insert(user.key);
    else
      set.erase(user.key);
  }
  std::unordered_map<RtcString, std::unique_ptr<TPortalUser>> FUsers;  // by key
  std::set<RtcString> FControls, FHosts;                               // keys
};

}  // namespace zorvex

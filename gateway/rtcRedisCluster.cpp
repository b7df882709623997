#include "rtcRedisCluster.h"

// Asio 1.74's headers use std::exchange without including <utility>.
// clang-format off
#include <utility>
// clang-format on

#include <sys/ioctl.h>

#include <hiredis/async.h>
#include <hiredis/hiredis.h>

#include <boost/asio.hpp>
#include <chrono>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "rtcClusterWire.h"
#include "rtcPortalGateway.h"
#include "rtcRedisReplies.h"

namespace zorvex {

namespace net = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kDirChannel = "zx:dir";
// Pseudo channel of the out queue: the store's entry of a log-in that went is removed.
constexpr const char* kGone = "";

std::string InChannel(const std::string& node) {
  return "zx:in:" + node;
}

// The store's time in milliseconds, inside a script: every node compares against one clock.
constexpr const char* kNow =
    "local t = redis.call('TIME')\n"
    "local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)\n";

// KEYS[1] "zx:u:KEY"; ARGV node, serial, name, liveMs, ttl. {"live", node} when the name is
// live on another node (live time not past, node alive), else the entry becomes this node's.
const std::string kClaimScript = std::string(kNow) + R"(
local node, ttl = ARGV[1], tonumber(ARGV[5])
redis.call('SET', 'zx:alive:' .. node, '1', 'PX', ttl)
redis.call('SADD', 'zx:nodes', node)
local owner = redis.call('HGET', KEYS[1], 'node')
if owner and owner ~= node then
  local live = tonumber(redis.call('HGET', KEYS[1], 'live') or '0') or 0
  if live > now and redis.call('EXISTS', 'zx:alive:' .. owner) == 1 then return {'live', owner} end
  redis.call('SREM', 'zx:idx:' .. owner, KEYS[1])
end
redis.call('DEL', KEYS[1])
redis.call('HSET', KEYS[1], 'name', ARGV[3], 'node', node, 'serial', ARGV[2], 'live', now + tonumber(ARGV[4]), 'control', '0', 'host', '0')
redis.call('PEXPIRE', KEYS[1], ttl)
redis.call('SADD', 'zx:idx:' .. node, KEYS[1])
redis.call('PEXPIRE', 'zx:idx:' .. node, ttl)
return {'ok', owner or ''}
)";

// ARGV node, ttl, then per log-in: key, name, serial, liveMs, control, host, full, groups. Writes
// (again, after Redis restarted) every entry still this node's; returns key, serial of
// those another node holds now.
const std::string kRenewScript = std::string(kNow) + R"(
local node, ttl = ARGV[1], tonumber(ARGV[2])
redis.call('SET', 'zx:alive:' .. node, '1', 'PX', ttl)
redis.call('SADD', 'zx:nodes', node)
local idx = 'zx:idx:' .. node
redis.call('DEL', idx)
local lost = {}
for i = 3, #ARGV, 8 do
  local k = 'zx:u:' .. ARGV[i]
  local owner = redis.call('HGET', k, 'node')
  if owner and owner ~= node then
    lost[#lost + 1] = ARGV[i]
    lost[#lost + 1] = ARGV[i + 2]
  else
    redis.call('HSET', k, 'name', ARGV[i + 1], 'node', node, 'serial', ARGV[i + 2], 'live', now + tonumber(ARGV[i + 3]), 'control', ARGV[i + 4], 'host', ARGV[i + 5], 'full', ARGV[i + 6])
    redis.call('PEXPIRE', k, ttl)
    redis.call('SADD', idx, k)
    local g = 'zx:g:' .. ARGV[i]
    if ARGV[i + 7] == '' then redis.call('DEL', g) else redis.call('SET', g, ARGV[i + 7], 'PX', ttl) end
  end
end
redis.call('PEXPIRE', idx, ttl)
return lost
)";

// Every log-in of a live node: key, name, node, serial, control, host, full. Nodes no longer
// alive leave the list of nodes.
const std::string kLoadScript = R"(
local out = {}
for _, node in ipairs(redis.call('SMEMBERS', 'zx:nodes')) do
  if redis.call('EXISTS', 'zx:alive:' .. node) == 0 then
    redis.call('SREM', 'zx:nodes', node)
    redis.call('DEL', 'zx:idx:' .. node)
  else
    for _, k in ipairs(redis.call('SMEMBERS', 'zx:idx:' .. node)) do
      local v = redis.call('HMGET', k, 'node', 'name', 'serial', 'control', 'host', 'full')
      if v[1] == node and v[2] and v[3] then
        out[#out + 1] = string.sub(k, 6)
        out[#out + 1] = v[2]
        out[#out + 1] = node
        out[#out + 1] = v[3]
        out[#out + 1] = v[4] or '0'
        out[#out + 1] = v[5] or '0'
        out[#out + 1] = v[6] or '0'
      end
    end
  end
end
return out
)";

// KEYS[1] "zx:u:KEY"; ARGV node, serial, key: the entry goes if it is still that log-in's.
const std::string kGoneScript = R"(
if redis.call('HGET', KEYS[1], 'node') == ARGV[1] and redis.call('HGET', KEYS[1], 'serial') == ARGV[2] then
  redis.call('DEL', KEYS[1], 'zx:g:' .. ARGV[3])
  redis.call('SREM', 'zx:idx:' .. ARGV[1], KEYS[1])
end
return 1
)";


// hiredis's events on an Asio loop: the socket is watched for reading and writing while
// hiredis asks for it. Held by a shared pointer so a pending wait outlives the context.
struct Watch : std::enable_shared_from_this<Watch> {
  Watch(net::io_context& io, redisAsyncContext* c) : ctx(c), sd(io, c->c.fd) {}
  redisAsyncContext* ctx;
  net::posix::stream_descriptor sd;
  bool reading = false, writing = false, waitRead = false, waitWrite = false, dead = false;

  void Arm(bool read) {
    bool& on = read ? reading : writing;
    bool& waiting = read ? waitRead : waitWrite;
    if (dead || !on || waiting) return;
    waiting = true;
    sd.async_wait(read ? net::posix::stream_descriptor::wait_read : net::posix::stream_descriptor::wait_write,
                  [self = shared_from_this(), read](const boost::system::error_code& ec) {
                    (read ? self->waitRead : self->waitWrite) = false;
                    if (ec || self->dead) return;
                    if (read ? self->reading : self->writing) {
                      if (read)
                        self->Drain();
                      else
                        redisAsyncHandleWrite(self->ctx);
                    }
                    self->Arm(read);  // nothing once hiredis freed the context (dead)
                  });
  }
  // hiredis reads at most 16 KiB a call: what waits on the socket is read at once, so a
  // subscriber keeps up with large messages instead of letting Redis's buffer for it grow
  // past its limit (which costs the subscription).
  void Drain() {
    for (int i = 0; i < 4096 && !dead && reading; ++i) {
      redisAsyncHandleRead(ctx);
      int waiting = 0;
      if (dead || ::ioctl(sd.native_handle(), FIONREAD, &waiting) != 0 || waiting <= 0) break;
    }
  }
  static Watch& Of(void* p) { return **static_cast<std::shared_ptr<Watch>*>(p); }
  static void AddRead(void* p) { Of(p).reading = true, Of(p).Arm(true); }
  static void DelRead(void* p) { Of(p).reading = false; }
  static void AddWrite(void* p) { Of(p).writing = true, Of(p).Arm(false); }
  static void DelWrite(void* p) { Of(p).writing = false; }
  static void Cleanup(void* p) {
    auto* holder = static_cast<std::shared_ptr<Watch>*>(p);
    (*holder)->dead = true;
    (*holder)->sd.release();  // hiredis closes the socket itself; pending waits end
    delete holder;
  }
  static void Attach(net::io_context& io, redisAsyncContext* c) {
    c->ev.data = new std::shared_ptr<Watch>(std::make_shared<Watch>(io, c));
    c->ev.addRead = AddRead;
    c->ev.delRead = DelRead;
    c->ev.addWrite = AddWrite;
    c->ev.delWrite = DelWrite;
    c->ev.cleanup = Cleanup;
  }
};

using ReplyFn = std::function<void(redisReply*)>;

void OnReply(redisAsyncContext*, void* reply, void* priv) {
  std::unique_ptr<ReplyFn> fn(static_cast<ReplyFn*>(priv));
  (*fn)(static_cast<redisReply*>(reply));
}

}  // namespace

struct TRedisCluster::Impl {
  // One connection to Redis: commands, or the subscriptions.
  struct Conn {
    Impl* impl = nullptr;
    bool subscriber = false;
    redisAsyncContext* ctx = nullptr;  // while connecting or connected
    bool ready = false;                // connected (and subscribed)
  };

  Impl(TRedisClusterSettings s, TPortalGateway& g, std::function<void(const std::string&)> l)
      : set(std::move(s)), gw(g), log(std::move(l)) {
    cmd.impl = sub.impl = this;
    sub.subscriber = true;
    net::post(io, [this] { Tick(); });
    thread = std::thread([this] { io.run(); });
  }
  ~Impl() {
    net::post(io, [this] {
      stopping = true;
      tick.cancel();
      for (Conn* c : {&cmd, &sub})
        if (c->ctx) redisAsyncFree(c->ctx);  // pending callbacks get no reply
      work.reset();
    });
    thread.join();
  }

  void Log(const std::string& line) {
    if (log) log(line);
  }

  // --- the loop's side

  void Connect(Conn& c) {
    redisAsyncContext* ctx = redisAsyncConnect(set.Host.c_str(), set.Port);
    if (!ctx) return;
    if (ctx->err) {
      redisAsyncFree(ctx);
      return;
    }
    ctx->data = &c;
    Watch::Attach(io, ctx);
    redisAsyncSetConnectCallback(ctx, [](const redisAsyncContext* ac, int status) {
      auto& conn = *static_cast<Conn*>(ac->data);
      if (status != REDIS_OK) {
        conn.ctx = nullptr;  // hiredis frees it
        return;
      }
      conn.impl->Connected(conn);
    });
    redisAsyncSetDisconnectCallback(ctx, [](const redisAsyncContext* ac, int) {
      auto& conn = *static_cast<Conn*>(ac->data);
      conn.ctx = nullptr;
      conn.ready = false;
      conn.impl->Down();
    });
    c.ctx = ctx;
  }

  void Connected(Conn& c) {
    upSince = Clock::now();
    if (!set.Password.empty()) {
      // First on the connection, so everything after it runs authenticated.
      const char* argv[] = {"AUTH", set.Password.c_str()};
      const size_t lens[] = {4, set.Password.size()};
      auto* check = new ReplyFn([this, &c](redisReply* r) {
        if (r && r->type == REDIS_REPLY_ERROR && !warnedAuth) {
          warnedAuth = true;
          Log("cluster: Redis refused the password (cluster_password): " + std::string(r->str, r->len));
        }
        if (r && r->type != REDIS_REPLY_ERROR && !c.subscriber) Ready(c);
      });
      redisAsyncCommandArgv(c.ctx, OnReply, check, 2, argv, lens);
      if (!c.subscriber) return;
    }
    if (!c.subscriber) {
      Ready(c);
      return;
    }
    const std::string in = InChannel(set.Node);
    const char* argv[] = {"SUBSCRIBE", kDirChannel, in.c_str()};
    const size_t lens[] = {9, std::strlen(kDirChannel), in.size()};
    redisAsyncCommandArgv(c.ctx, &Impl::OnMessage, this, 3, argv, lens);
  }

  void Ready(Conn& c) {
    c.ready = true;
    Renew();
    Reconcile();
  }

  void Down() {
    if (stopping) return;
    if (up.exchange(false)) Log("cluster: Redis at " + set.Host + ":" + std::to_string(set.Port) +
                                " cannot be reached; users of other nodes are out of reach until it returns");
  }

  void Command(Conn& c, const std::vector<std::string>& args, ReplyFn fn) {
    if (!c.ctx || !c.ready) {
      fn(nullptr);
      return;
    }
    std::vector<const char*> argv;
    std::vector<size_t> lens;
    for (const auto& a : args) {
      argv.push_back(a.data());
      lens.push_back(a.size());
    }
    auto* priv = new ReplyFn(std::move(fn));
    if (redisAsyncCommandArgv(c.ctx, OnReply, priv, static_cast<int>(args.size()), argv.data(), lens.data()) !=
        REDIS_OK) {
      std::unique_ptr<ReplyFn> f(priv);
      (*f)(nullptr);
    }
  }

  static void OnMessage(redisAsyncContext*, void* reply, void* priv) {
    static_cast<Impl*>(priv)->Message(static_cast<redisReply*>(reply));
  }

  void Message(redisReply* r) {
    const TRedisPush push = ReadRedisPush(r);
    if (push.kind == TRedisPush::Subscribed) {
      sub.ready = true;
      upSince = Clock::now();
      if (subscribedBefore) {
        // Whatever other nodes published meanwhile is lost; the members of their users'
        // groups here are told to ask again.
        Log("cluster: the subscription to Redis was lost and is back; what other nodes sent meanwhile is lost");
        gw.ClusterGap({});
      }
      subscribedBefore = true;
      Renew();
      Reconcile();
      return;
    }
    if (push.kind != TRedisPush::Message) return;
    const std::string& channel = push.channel;
    TClusterFrame f;
    if (!seal.Open(channel, push.payload, f)) {
      ++rejected;
      if (!warnedBad) Log("cluster: a message on " + channel + " that no node of this cluster sealed was ignored " +
                          "(another cluster_password, or not a node's)");
      warnedBad = true;
      return;
    }
    if (f.node == set.Node) return;  // its own news on the directory channel
    ++received;
    Stream& s = streams[f.node + "|" + channel];
    if (f.instance != s.instance) {
      if (f.instance < s.instance) {
        ++rejected;
        return;  // an older start of that node: replayed
      }
      // The node started again (or is new here): its numbers begin anew.
      s = Stream{};
      s.instance = f.instance;
    } else if (f.seq <= s.last) {
      ++rejected;
      return;  // seen already: replayed
    } else if (f.seq != s.last + 1) {
      const uint64_t lost = f.seq - s.last - 1;
      gaps += lost;
      Log("cluster: " + std::to_string(lost) + " messages of node " + f.node +
          " were lost (a connection to Redis broke)");
      s.pending.clear();
      s.skipping = f.continues;
      gw.ClusterGap(f.node);
    }
    s.last = f.seq;
    if (f.continues && (s.skipping || s.pending.empty())) {
      // The start of this body was lost (counted above, or before this node listened).
      s.skipping = f.more;
      return;
    }
    s.skipping = false;
    if (static_cast<int64_t>(s.pending.size() + f.body.size()) > set.MaxOperationBytes) {
      Log("cluster: an operation of node " + f.node + " larger than " + std::to_string(set.MaxOperationBytes) +
          " bytes was dropped");
      s.pending.clear();
      s.skipping = f.more;
      gw.ClusterGap(f.node);
      return;
    }
    if (s.pending.empty())
      s.pending = std::move(f.body);
    else
      s.pending += f.body;
    if (f.more) return;
    std::vector<TPortalClusterOp> ops;
    const bool whole = DecodeClusterOps(s.pending, ops);
    s.pending.clear();
    s.pending.shrink_to_fit();
    if (!whole) {
      if (!warnedBad) Log("cluster: a message of node " + f.node + " that could not be read was ignored");
      warnedBad = true;
      return;
    }
    gw.ClusterReceive(ops);
  }

  void Tick() {
    if (stopping) return;
    for (Conn* c : {&cmd, &sub})
      if (!c->ctx) Connect(*c);
    if (cmd.ready && sub.ready) {
      if (!up.exchange(true)) {
        upSince = Clock::now();
        Log("cluster: node " + set.Node + " joined through Redis at " + set.Host + ":" + std::to_string(set.Port));
      }
      Renew();
      Reconcile();
      const auto sent = Clock::now();
      Command(cmd, {"PING"}, [this, sent](redisReply* r) {
        if (r) rttNs = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - sent).count();
      });
    }
    tick.expires_after(std::chrono::milliseconds(up ? set.RenewMs : 250));
    tick.async_wait([this](const boost::system::error_code& ec) {
      if (!ec) Tick();
    });
  }

  void Renew() {
    std::vector<std::string> args{"EVAL", kRenewScript, "0", set.Node, std::to_string(set.TtlMs)};
    for (TPortalClusterEntry& e : gw.ClusterSnapshot(set.RenewMs)) {
      args.push_back(std::move(e.key));
      args.push_back(std::move(e.name));
      args.push_back(std::to_string(e.serial));
      args.push_back(std::to_string(e.liveMs));
      args.push_back(e.control ? "1" : "0");
      args.push_back(e.host ? "1" : "0");
      args.push_back(e.full ? "1" : "0");
      args.push_back(std::move(e.groups));
    }
    Command(cmd, args, [this](redisReply* r) {
      for (const auto& [key, serial] : ReadLostNames(r)) {
        Log("cluster: the name of \"" + key + "\" was taken on another node");
        gw.ClusterLost(key, serial);
      }
    });
  }

  void Reconcile() {
    Command(cmd, {"EVAL", kLoadScript, "0"}, [this](redisReply* r) {
      if (!r || r->type != REDIS_REPLY_ARRAY) return;
      std::vector<TPortalClusterEntry> all = ReadClusterListing(r);
      // After a (re)connection every live node renews within its renewal time: until then
      // an entry missing from the store may only be missing yet.
      const bool settled = Clock::now() - upSince >= std::chrono::milliseconds(set.TtlMs + set.RenewMs);
      gw.ClusterReconcile(all, set.Node, settled);
    });
  }

  // Publishes what the gateway's steps handed over, in their order; a body larger than
  // one message goes in parts. A message no node was subscribed to hear is lost: what it
  // carried for users of that node is not delivered, and their senders learn it as they
  // learn of a full queue.
  void Drain() {
    std::vector<Batch> batch;
    {
      std::lock_guard lk(outLock);
      batch.swap(out);
      posted = false;
    }
    for (Batch& b : batch) {
      const auto size = static_cast<int64_t>(b.body.size());
      if (b.channel == kGone) {
        // body: node \n serial \n key
        const std::string& body = b.body;
        const size_t a = body.find('\n'), c = body.find('\n', a + 1);
        const std::string key = body.substr(c + 1);
        Command(cmd, {"EVAL", kGoneScript, "1", "zx:u:" + key, set.Node, body.substr(a + 1, c - a - 1), key},
                [this, size](redisReply*) { backlog -= size; });
        continue;
      }
      const size_t part = static_cast<size_t>(std::max<int64_t>(1, set.MaxMessageBytes));
      auto lost = std::make_shared<bool>(false);
      auto pairs = std::make_shared<std::vector<std::pair<std::string, std::string>>>(std::move(b.pairs));
      for (size_t at = 0; at < b.body.size() || at == 0; at += part) {
        TClusterFrame f;
        f.node = set.Node;
        f.instance = instance;
        f.seq = ++seq[b.channel];
        f.continues = at > 0;
        f.more = at + part < b.body.size();
        f.body = b.body.substr(at, part);
        const bool last = !f.more;
        const bool direct = b.channel != kDirChannel;
        Command(cmd, {"PUBLISH", b.channel, seal.Seal(b.channel, f)},
                [this, size, last, direct, lost, pairs](redisReply* r) {
                  if (r) ++sent;
                  if (direct && (!r || (r->type == REDIS_REPLY_INTEGER && r->integer == 0))) *lost = true;
                  if (!last) return;
                  backlog -= size;
                  if (*lost && !pairs->empty()) {
                    undelivered += pairs->size();
                    gw.ClusterUndelivered(*pairs);
                  }
                });
        if (b.body.empty()) break;
      }
    }
  }

  // --- the gateway's side (under its lock)

  // The step's body for channel: consecutive operations for one channel share one, up to
  // the size of one message, so that only an operation larger than a message is parted.
  std::string& StepBody(const std::string& channel) {
    if (step.empty() || step.back().channel != channel ||
        static_cast<int64_t>(step.back().body.size()) >= set.MaxMessageBytes) {
      step.push_back({channel, {}, {}});
      lastData.reset();  // a body's first item carries its data
    }
    return step.back().body;
  }

  void Add(const std::string& channel, const TPortalClusterOp& op) {
    EncodeClusterOp(StepBody(channel), op);
    lastData.reset();
  }

  // A row for several users of one node: its data goes once, the others refer to it.
  void AddItem(const std::string& channel, const RtcString& key, uint64_t serial, const TPortalItem& item) {
    std::string& body = StepBody(channel);
    EncodeClusterItem(body, key, serial, item, item.data && item.data == lastData);
    lastData = item.data;
    if (item.kind == TPortalItem::Data) step.back().pairs.emplace_back(item.from, key);
  }

  void Flush() {
    if (step.empty()) return;
    int64_t size = 0;
    for (const auto& s : step) size += static_cast<int64_t>(s.body.size());
    backlog += size;
    bool post;
    {
      std::lock_guard lk(outLock);
      for (auto& s : step) {
        if (!out.empty() && out.back().channel == s.channel && !s.channel.empty() &&
            static_cast<int64_t>(out.back().body.size() + s.body.size()) <= set.MaxMessageBytes) {
          out.back().body += s.body;
          out.back().pairs.insert(out.back().pairs.end(), s.pairs.begin(), s.pairs.end());
        } else {
          out.push_back(std::move(s));
        }
      }
      post = !posted;
      posted = true;
    }
    step.clear();
    lastData.reset();
    if (post) net::post(io, [this] { Drain(); });
  }

  // What one node sent on one channel, as this node follows it.
  struct Stream {
    uint64_t instance = 0;
    uint64_t last = 0;      // the last number seen
    std::string pending;    // the parts of a body so far
    bool skipping = false;  // the rest of a body whose start was lost
  };
  // A body for one channel and, for the items it carries to users of another node, who
  // sent them to whom (sender's name, receiver's key).
  struct Batch {
    std::string channel;
    std::string body;
    std::vector<std::pair<std::string, std::string>> pairs;
  };

  const TRedisClusterSettings set;
  TPortalGateway& gw;
  const std::function<void(const std::string&)> log;
  net::io_context io;
  net::executor_work_guard<net::io_context::executor_type> work{io.get_executor()};
  net::steady_timer tick{io};
  Conn cmd, sub;
  bool stopping = false;
  bool warnedBad = false, warnedAuth = false;
  bool subscribedBefore = false;  // the loop's
  const TClusterSeal seal{set.Password};
  // This start of the node: the time it started, in microseconds, so that a later start
  // has a larger one and messages of an earlier start cannot be replayed as new.
  const uint64_t instance = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  Clock::time_point upSince;  // the loop's: when both connections were last ready
  std::map<std::string, uint64_t> seq;      // the loop's: last number sent per channel
  std::map<std::string, Stream> streams;  // the loop's: per node and channel
  std::vector<Batch> step;                // the gateway's lock
  TPortalData lastData;  // the gateway's lock: the data of the last operation of step
  std::mutex outLock;
  std::vector<Batch> out;  // outLock
  bool posted = false;                                    // outLock
  std::atomic<bool> up{false};
  std::atomic<int64_t> backlog{0}, rttNs{0};
  std::atomic<uint64_t> sent{0}, received{0}, gaps{0}, rejected{0}, undelivered{0};
  std::thread thread;  // last: starts once everything above is built
};

TRedisCluster::TRedisCluster(TRedisClusterSettings settings, TPortalGateway& gateway,
                             std::function<void(const std::string&)> log)
    : FImpl(std::make_unique<Impl>(std::move(settings), gateway, std::move(log))) {}

TRedisCluster::~TRedisCluster() = default;

TClusterStats TRedisCluster::Stats() const {
  TClusterStats s;
  s.up = FImpl->up;
  s.roundTripSeconds = static_cast<double>(FImpl->rttNs.load()) / 1e9;
  s.sent = FImpl->sent;
  s.received = FImpl->received;
  s.gaps = FImpl->gaps;
  s.rejected = FImpl->rejected;
  s.undelivered = FImpl->undelivered;
  return s;
}

TPortalCluster::TClaim TRedisCluster::Claim(const RtcString& key, const RtcString& name, uint64_t serial) {
  TClaim unreachable;
  unreachable.unreachable = true;
  if (!FImpl->up) return unreachable;
  auto done = std::make_shared<std::promise<TClaim>>();
  auto answer = done->get_future();
  Impl& impl = *FImpl;
  net::post(impl.io, [&impl, done, key, name, serial, unreachable] {
    impl.Command(impl.cmd,
                 {"EVAL", kClaimScript, "1", "zx:u:" + key, impl.set.Node, std::to_string(serial), name,
                  std::to_string(impl.set.LoginLiveMs), std::to_string(impl.set.TtlMs)},
                 [done, unreachable](redisReply* r) {
                   TClaim c;
                   done->set_value(ReadClaim(r, c) ? c : unreachable);
                 });
  });
  if (answer.wait_for(std::chrono::seconds(2)) != std::future_status::ready) return unreachable;
  return answer.get();
}

bool TRedisCluster::Reachable() const {
  return FImpl->up;
}

void TRedisCluster::Changed(const TPortalUser& user, uint64_t serial, TChange change, bool full) {
  FImpl->Add(kDirChannel, ClusterChangeOp(user, FImpl->set.Node, serial, change, full));
  if (change == TChange::Out)
    FImpl->step.push_back({kGone, FImpl->set.Node + "\n" + std::to_string(serial) + "\n" + user.key, {}});
}

void TRedisCluster::Send(const TPortalUser& to, uint64_t serial, const TPortalItem& item) {
  FImpl->AddItem(InChannel(to.node), to.key, serial, item);
}

bool TRedisCluster::Backlogged() const {
  return FImpl->backlog > FImpl->set.MaxBacklogBytes;
}

void TRedisCluster::Leave(const TPortalUser& owner, const RtcString& group, const TPortalUser& member) {
  FImpl->Add(InChannel(owner.node), ClusterLeaveOp(owner, group, member));
}

void TRedisCluster::Overrun(const TPortalUser& sender, const TPortalUser& receiver) {
  FImpl->Add(InChannel(sender.node), ClusterOverrunOp(sender, receiver));
}

void TRedisCluster::Flush() {
  FImpl->Flush();
}

}  // namespace zorvex

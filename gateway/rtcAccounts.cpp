/*
 * Holds the gateway's name-to-Argon2id-hash table and checks log-in passwords against it, either
 * inline (Check) or queued onto a lazily started pool of worker threads plus one thread that
 * releases held-back wrong answers (CheckAsync). Load parses the whole file before swapping the
 * table in under FLock. Each check, known name or not, runs a full verify, then Record raises the
 * decaying per-address and per-name counts and picks the hold-back. Slow hashing always runs
 * outside FLock but under a process-wide semaphore. SetPassword rewrites the file through a
 * temporary file and a rename.
 */
#include "rtcAccounts.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <semaphore>
#include <sstream>
#include <vector>

#include "rtcPortalGateway.h"

namespace zorvex {

namespace {

// 16 << 20 bytes, that is 16 MiB; ReadLines checks it only after the whole file is in memory.
constexpr size_t kMaxFileSize = 16 << 20;
// Once a failure table reaches this many entries, Trim prunes it.
constexpr size_t kMaxWaits = 100000;  // names, and addresses, with wrong passwords counted

// Shared by Load and Hash. Thread-safe static initialisation runs sodium_init once, but a failure
// result is rechecked, so every later call throws again.
void InitSodium() {
  static const int ok = sodium_init();
  if (ok < 0) throw Exception("libsodium could not start.");
}

// Each verification takes 64 MiB for a moment: two at once at most.
std::counting_semaphore<2> gHashing(2);

#ifdef ZORVEX_FUZZ_HOOKS
// Read by Hash only; set once by UseCheapHashes.
bool gCheapHashes = false;
#endif

struct Line {
  RtcString text;  // as in the file
  RtcString key;   // the upper-cased name, empty for comments and blank lines
  RtcString hash;
};

// Blank and "#" lines keep an empty key but their text, so SetPassword writes them back unchanged.
// A file that is missing gives no lines only when missingIsEmpty is set and errno is ENOENT.
std::vector<Line> ReadLines(const std::string& path, bool missingIsEmpty) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (missingIsEmpty && errno == ENOENT) return {};
    throw Exception(path + ": cannot be read (" + std::strerror(errno) + ")");
  }
  std::stringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  if (text.size() > kMaxFileSize) throw Exception(path + ": larger than 16 MiB");
  std::vector<Line> lines;
  std::istringstream rows(text);
  int number = 0;
  for (std::string row; std::getline(rows, row);) {
    ++number;
    // getline strips only the "\n", so a CRLF file would leave "\r" on each hash.
    if (!row.empty() && row.back() == '\r') row.pop_back();
    Line l{row, {}, {}};
    const RtcString t = Trimmed(row);
    if (!t.empty() && t[0] != '#') {
      // The last blank is the split, so a name may hold spaces: "Ann Lee $argon2id$x" gives name
      // "Ann Lee" and hash "$argon2id$x".
      const size_t space = t.find_last_of(" \t");
      const RtcString name = space == RtcString::npos ? RtcString() : Trimmed(t.substr(0, space));
      l.hash = space == RtcString::npos ? RtcString() : t.substr(space + 1);
      if (name.empty() || l.hash.rfind("$argon2id$", 0) != 0)
        throw Exception(path + ":" + std::to_string(number) + ": \"NAME $argon2id$...\" expected");
      if (const RtcString why = UserNameProblem(name); !why.empty())
        throw Exception(path + ":" + std::to_string(number) + ": " + why);
      l.key = UpperCaseAscii(name);
    }
    lines.push_back(std::move(l));
  }
  return lines;
}

}  // namespace

TGatewayAccounts::TGatewayAccounts(TLoginCheckLimits limits) : FLimits(limits) {}

TGatewayAccounts::~TGatewayAccounts() {
  Stop();
}

// Duplicate names are allowed: a later line overwrites the earlier one in hashes.
void TGatewayAccounts::Load(const std::string& path) {
  InitSodium();
  std::map<RtcString, RtcString> hashes;
  for (Line& l : ReadLines(path, false))
    if (!l.key.empty()) hashes[l.key] = std::move(l.hash);
  RtcString dummy;
  {
    std::lock_guard lk(FLock);
    dummy = FDummy;
  }
  // The dummy hash is made on the first Load only and kept on reloads. Hashing takes time, so it
  // runs outside the lock.
  if (dummy.empty()) {
    unsigned char random[16];
    randombytes_buf(random, sizeof random);
    dummy = Hash(std::string_view(reinterpret_cast<const char*>(random), sizeof random));
  }
  // The swap happens only here, after ReadLines has thrown for any bad line, so a failed Load
  // leaves the old table in place.
  std::lock_guard lk(FLock);
  FHashes = std::move(hashes);
  FDummy = std::move(dummy);
}

size_t TGatewayAccounts::Count() {
  std::lock_guard lk(FLock);
  return FHashes.size();
}

bool TGatewayAccounts::Verify(const RtcString& hash, std::string_view password) {
  // Every caller, across instances, shares the two semaphore slots, so a third verify waits here.
  gHashing.acquire();
  const bool ok =
      crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
  gHashing.release();
  return ok;
}

// Each minute since the last failure takes one off the count. Example: count 3, last failure 90 s
// ago, gives 1.5. A clock reading before last counts as zero minutes.
double TGatewayAccounts::Decayed(const Fails& f, Clock::time_point now) {
  const double minutes = std::chrono::duration<double>(now - f.last).count() / 60.0;
  return std::max(0.0, f.count - std::max(0.0, minutes));
}

void TGatewayAccounts::Trim(std::unordered_map<std::string, Fails>& table, Clock::time_point now) {
  // When full, entries that have decayed to zero are dropped. If still full, all entries are
  // forgotten, which bounds memory at the cost of the counts.
  if (table.size() < kMaxWaits) return;
  for (auto it = table.begin(); it != table.end();)
    it = Decayed(it->second, now) <= 0 ? table.erase(it) : std::next(it);
  if (table.size() >= kMaxWaits) table.clear();
}

TGatewayAccounts::Clock::duration TGatewayAccounts::Record(const RtcString& key, const RtcString& peer,
                                                           bool ok, Clock::time_point now) {
  if (ok) return {};
  // Nothing after a first wrong password (a typing slip), then 1 s, doubling up to 20 s:
  // below the 30 s after which clients give up on a call.
  const auto delay = [](double before) {
    // Example: a second wrong password right after the first gives before = 1, ceil 1 - 1 = 0
    // doublings, so 1 s. before = 3 gives 4 s. before = 6 would give 32 s, capped to 20 s.
    if (before < 0.5) return Clock::duration{};
    const int doublings = std::clamp(static_cast<int>(std::ceil(before)) - 1, 0, 10);
    return std::min<Clock::duration>(std::chrono::seconds(20), std::chrono::seconds(1 << doublings));
  };
  Trim(FAddresses, now);
  Trim(FNames, now);
  // operator[] creates zeroed entries for new addresses and names. Both counts are read before
  // either is raised, so the delay reflects the guesses made before this one.
  Fails& a = FAddresses[peer];
  Fails& n = FNames[key];
  const double address = Decayed(a, now), name = Decayed(n, now);
  a = {address + 1, now};
  n = {name + 1, now};
  return std::max(delay(address), delay(name));
}

RtcString TGatewayAccounts::Check(std::string_view name, std::string_view password,
                                  const RtcString& peer, Clock::time_point now, Clock::duration* held) {
  const RtcString key = UpperCaseAscii(Trimmed(name));
  RtcString hash;
  bool known = false;
  {
    std::lock_guard lk(FLock);
    // Only the hash string is copied under the lock. The verify below runs unlocked, so a
    // concurrent Load does not wait for it.
    auto h = FHashes.find(key);
    known = h != FHashes.end();
    hash = known ? h->second : FDummy;
  }
  // Verify is called first so that an unknown name still pays the full hashing cost against
  // FDummy.
  const bool ok = Verify(hash, password) && known;
  std::lock_guard lk(FLock);
  const Clock::duration hold = Record(key, peer, ok, now);
  if (held) *held = hold;
  return ok ? RtcString() : RtcString(kWrong);
}

void TGatewayAccounts::CheckAsync(std::string_view name, std::string_view password,
                                  const RtcString& peer, Done done) {
  RtcString refused;
  {
    std::lock_guard lk(FLock);
    // operator[] may create a zero entry; it is erased again on refusal so refused peers leave
    // nothing behind.
    int& busy = FBusy[peer];
    if (FStopped)
      refused = kStopping;
    else if (busy >= std::max(1, FLimits.PerAddress) || FChecking >= std::max(1, FLimits.Queue))
      refused = kBusy;
    if (!refused.empty()) {
      if (busy == 0) FBusy.erase(peer);
    } else {
      Job job;
      job.key = UpperCaseAscii(Trimmed(name));
      job.peer = peer;
      // The password is copied because the string_view need not outlive this call. Work zero-fills
      // the copy after verifying.
      job.password.assign(password);
      auto h = FHashes.find(job.key);
      job.known = h != FHashes.end();
      job.hash = job.known ? h->second : FDummy;
      job.done = std::move(done);
      FQueue.push_back(std::move(job));
      ++busy;
      ++FChecking;
      // The pool starts at the first accepted check: FLimits.Threads workers plus one Holding
      // thread, all stopped only by Stop.
      if (FThreads.empty()) {
        for (int i = 0; i < std::max(1, FLimits.Threads); ++i) FThreads.emplace_back([this] { Work(); });
        FThreads.emplace_back([this] { Holding(); });
      }
      FWake.notify_one();
      return;
    }
  }
  // Runs without the lock, so done may call back into this object.
  done(refused);
}

void TGatewayAccounts::Release(const RtcString& peer) {
  auto b = FBusy.find(peer);
  // Entries at zero are erased so FBusy holds only addresses with checks in flight.
  if (b != FBusy.end() && --b->second <= 0) FBusy.erase(b);
}

void TGatewayAccounts::Work() {
  std::unique_lock lk(FLock);
  for (;;) {
    FWake.wait(lk, [this] { return FStopped || !FQueue.empty(); });
    // Stop has emptied the queue by swapping it out, so an empty queue after waking means
    // shutdown.
    if (FQueue.empty()) return;  // stopped
    Job job = std::move(FQueue.front());
    FQueue.pop_front();
    lk.unlock();
    const bool ok = Verify(job.hash, job.password) && job.known;
    std::fill(job.password.begin(), job.password.end(), '\0');
    lk.lock();
    // FChecking drops when hashing ends, but the per-address slot (FBusy) stays taken while an
    // answer is held.
    --FChecking;
    const Clock::time_point now = Clock::now();
    const Clock::duration hold = Record(job.key, job.peer, ok, now);
    if (!ok && hold > Clock::duration{} && !FStopped) {
      // A parked job keeps its FBusy slot until Holding calls Release. FHeldWake is notified in
      // case this deadline is earlier than the one Holding waits on.
      FHeld.emplace(now + hold, std::move(job));
      FHeldWake.notify_one();
      continue;
    }
    Release(job.peer);
    lk.unlock();
    job.done(ok ? RtcString() : RtcString(kWrong));
    job.done = nullptr;  // what it holds goes without the lock
    lk.lock();
  }
}

void TGatewayAccounts::Holding() {
  std::unique_lock lk(FLock);
  for (;;) {
    if (FHeld.empty()) {
      if (FStopped) return;
      FHeldWake.wait(lk);
      continue;
    }
    // The multimap is ordered by release time, so the first entry is the next due.
    const Clock::time_point first = FHeld.begin()->first;
    // After Stop, held answers go out at once without waiting for their time. The thread returns
    // only once FHeld is empty.
    if (!FStopped && Clock::now() < first) {
      FHeldWake.wait_until(lk, first);
      continue;
    }
    Job job = std::move(FHeld.begin()->second);
    FHeld.erase(FHeld.begin());
    Release(job.peer);
    lk.unlock();
    job.done(kWrong);
    job.done = nullptr;
    lk.lock();
  }
}

void TGatewayAccounts::Stop() {
  std::deque<Job> waiting;
  std::vector<std::thread> threads;
  {
    std::lock_guard lk(FLock);
    // Every later CheckAsync sees FStopped and is refused. A second Stop finds the queue and the
    // thread list empty.
    FStopped = true;
    waiting.swap(FQueue);
    // Queued jobs never reached a worker, so both counters are undone here as Work would have
    // done.
    FChecking -= static_cast<int>(waiting.size());
    for (const Job& j : waiting) Release(j.peer);
    threads.swap(FThreads);
    FWake.notify_all();
    FHeldWake.notify_all();
  }
  // Queued jobs are answered outside the lock; held jobs are answered by the Holding thread before
  // the join below returns.
  for (Job& j : waiting) j.done(kStopping);
  // The checks under way end, and the held answers go, before the threads do.
  for (std::thread& t : threads) t.join();
}

RtcString TGatewayAccounts::Hash(std::string_view password) {
  InitSodium();
  // crypto_pwhash_STRBYTES is room for the encoded hash and its terminating NUL, so out converts
  // directly.
  char out[crypto_pwhash_STRBYTES];
  gHashing.acquire();
  unsigned long long ops = crypto_pwhash_OPSLIMIT_INTERACTIVE;
  size_t memory = crypto_pwhash_MEMLIMIT_INTERACTIVE;
#ifdef ZORVEX_FUZZ_HOOKS
  if (gCheapHashes) {
    ops = crypto_pwhash_OPSLIMIT_MIN;
    memory = crypto_pwhash_MEMLIMIT_MIN;
  }
#endif
  const int r = crypto_pwhash_str(out, password.data(), password.size(), ops, memory);
  gHashing.release();
  if (r != 0) throw Exception("The password hash could not be made (out of memory).");
  return out;
}

#ifdef ZORVEX_FUZZ_HOOKS
void TGatewayAccounts::UseCheapHashes() {
  gCheapHashes = true;
}
#endif

void TGatewayAccounts::SetPassword(const std::string& path, std::string_view name,
                                   std::string_view password) {
  // The name is stored trimmed but with its case kept; only the key is upper-cased.
  const RtcString trimmed = Trimmed(name);
  if (const RtcString why = UserNameProblem(trimmed); !why.empty()) throw Exception(why);
  if (password.empty()) throw Exception("An empty password is refused.");
  // Clients send the password trimmed.
  if (Trimmed(password) != password) throw Exception("A password may not begin or end with a blank.");
  std::vector<Line> lines = ReadLines(path, true);
  const RtcString key = UpperCaseAscii(trimmed);
  const RtcString entry = trimmed + " " + Hash(password);
  // Only the first line with this key is replaced; its key and comment lines stay as they were.
  auto it = std::find_if(lines.begin(), lines.end(), [&](const Line& l) { return l.key == key; });
  if (it != lines.end())
    it->text = entry;
  else
    lines.push_back({entry, key, {}});
  std::string text;
  for (const Line& l : lines) text += l.text + "\n";

  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  const std::string temp = path + ".new";
  // O_NOFOLLOW refuses a symlink planted at the temporary path. O_TRUNC discards a leftover file
  // from an earlier failed write.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw Exception(temp + ": cannot be written (" + std::strerror(errno) + ")");
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (exists) {
    // The old file's permission bits and owner are copied to the new one, so the rename does not
    // change who may read the hashes.
    ok = ok && ::fchmod(fd, st.st_mode & 07777) == 0;
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
      // Not root: the file stays the caller's, with the old mode.
    }
  }
  // fsync comes before the rename, so the name never points at a file whose content is not yet on
  // disk. The other calls still run after an earlier failure.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    ::unlink(temp.c_str());
    throw Exception(path + ": cannot be written (" + why + ")");
  }
}

}  // namespace zorvex

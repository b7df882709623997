// rtcAccounts: the gateway's accounts (user names with Argon2id password hashes made by
// libsodium), read from the file that the setting `accounts` names, and the check of a
// "Login"'s password on a small pool of threads of its own, with the slow-down of guesses.
//
// File: one account a line, "NAME HASH": the name (it may hold plain spaces), one space,
// the hash as libsodium writes it ("$argon2id$..."); "#" starts a comment line. Names
// compare as the gateway's log-ins do (trimmed, ASCII case ignored).
//
// Guesses (docs/gateway.md, "Passwords and floods"): every wrong password raises two
// decaying counts, one of the client address (across names) and one of the name (across
// addresses). The answer to a wrong password is held back by the longer of their delays
// (none after the first, then 1 s, doubling up to 20 s) while the sender's place among
// the checks of its address stays taken, so a guesser's own further guesses wait. Every
// password is checked, and a right one is answered at once however many wrong ones were
// tried, from wherever: a guesser never locks the owner out. Counts fall by one a minute;
// a right password clears neither (logging in to an account of one's own does not wash
// an address clean).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "rtcPortalGateway.h"
#include "rtcTypes.h"

namespace zorvex {

// How many password checks may wait or run; beyond, a log-in is refused at once.
struct TLoginCheckLimits {
  int Threads = 2;      // checks at once (each takes 64 MiB for a moment)
  int Queue = 64;       // checks waiting or running, all addresses together
  int PerAddress = 4;   // checks of one client address waiting, running or held back
};

// Threads: every public function from any thread. One lock guards the tables; hashing runs
// outside it on the pool's threads (CheckAsync) or the caller's (Check). Stop, or the
// destructor, answers every check still waiting; call it while whoever done calls is alive.
class TGatewayAccounts {
 public:
  using Clock = std::chrono::steady_clock;
  // Receives the outcome of a check: "" to let the log-in in, else the text for the client.
  using Done = std::function<void(const RtcString& why)>;

  // The text a "Login" gets for an unknown name or a wrong password (the same for both).
  static constexpr const char* kWrong = "Wrong user name or password.";
  // The text when the checks are full (in all, or of the client's address).
  static constexpr const char* kBusy = kTooManyLogIns;
  static constexpr const char* kStopping = "The gateway is stopping.";

  explicit TGatewayAccounts(TLoginCheckLimits limits = {});
  ~TGatewayAccounts();
  TGatewayAccounts(const TGatewayAccounts&) = delete;
  TGatewayAccounts& operator=(const TGatewayAccounts&) = delete;

  // Reads the file; raises Exception «FILE: reason» or «FILE:LINE: reason». The table is
  // replaced only when the whole file reads.
  void Load(const std::string& path);
  size_t Count();

  // Checks name's password from address peer on the pool; done runs once: at once (in
  // this thread) for a log-in refused unchecked (kBusy, kStopping), else on a pool thread
  // once the hash is checked (a wrong password's answer maybe held back, see above).
  // Never blocks on a hash.
  void CheckAsync(std::string_view name, std::string_view password, const RtcString& peer,
                  Done done);
  // The check in the calling thread, without the pool: "" or kWrong. held: how long the
  // answer to a wrong password would be held back (the counts are raised as by CheckAsync).
  RtcString Check(std::string_view name, std::string_view password, const RtcString& peer,
                  Clock::time_point now = Clock::now(), Clock::duration* held = nullptr);
  // Answers every waiting and held-back check (kStopping, or the held answer) and ends
  // the pool; later checks get kStopping.
  void Stop();

  // A new hash of password (Argon2id with libsodium's interactive limits). Raises
  // Exception when libsodium fails (out of memory).
  static RtcString Hash(std::string_view password);
  // Adds name with password to the file at path, or changes its hash; the file is written
  // anew beside itself and renamed over (keeping its mode; a new file is 0600). Raises
  // Exception for a name the gateway would refuse or a file that cannot be read or written.
  static void SetPassword(const std::string& path, std::string_view name, std::string_view password);

#ifdef ZORVEX_FUZZ_HOOKS
  // Fuzz builds only: hashes made from now on take libsodium's least work and memory, so
  // that a target runs thousands of inputs a second. Never in the program.
  static void UseCheapHashes();
#endif

 private:
  // A decaying count of wrong passwords: falls by one a minute.
  struct Fails {
    double count = 0;
    Clock::time_point last;
  };
  struct Job {
    RtcString key, peer, hash, password;
    bool known = false;
    Done done;
  };
  // Under FLock: records the outcome; returns how long a wrong answer is held back.
  Clock::duration Record(const RtcString& key, const RtcString& peer, bool ok, Clock::time_point now);
  static double Decayed(const Fails& f, Clock::time_point now);
  void Trim(std::unordered_map<std::string, Fails>& table, Clock::time_point now);
  void Release(const RtcString& peer);  // under FLock: a check of peer is over
  bool Verify(const RtcString& hash, std::string_view password);
  void Work();     // a pool thread
  void Holding();  // the thread that lets held answers go

  const TLoginCheckLimits FLimits;
  std::mutex FLock;
  std::map<RtcString, RtcString> FHashes;  // by upper-cased name
  RtcString FDummy;  // verified for unknown names, so that they take as long as known ones
  std::unordered_map<std::string, Fails> FAddresses;  // by client address
  std::unordered_map<std::string, Fails> FNames;      // by upper-cased name
  // The pool (started at the first CheckAsync).
  std::condition_variable FWake, FHeldWake;
  std::deque<Job> FQueue;
  int FChecking = 0;                          // checks waiting or running
  std::unordered_map<std::string, int> FBusy;  // checks waiting, running or held, by address
  std::multimap<Clock::time_point, Job> FHeld;  // wrong answers held back
  std::vector<std::thread> FThreads;
  bool FStopped = false;
};

}  // namespace zorvex

// rtcAccounts: the gateway's accounts (user names with Argon2id password hashes made by
// libsodium), read from the file that the setting `accounts` names, and the check of a
// "Login"'s password, slowed per name and client address after wrong ones.
//
// File: one account a line, "NAME HASH": the name (it may hold plain spaces), one space,
// the hash as libsodium writes it ("$argon2id$..."); "#" starts a comment line. Names
// compare as the gateway's log-ins do (trimmed, ASCII case ignored).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "rtcTypes.h"

namespace zorvex {

// Threads: Check and Load from any thread (one lock guards the tables; hashing runs
// outside it, at most two at once since each takes 64 MiB).
class TGatewayAccounts {
 public:
  using Clock = std::chrono::steady_clock;

  // The text a "Login" gets for an unknown name or a wrong password (the same for both).
  static constexpr const char* kWrong = "Wrong user name or password.";

  // Reads the file; raises Exception «FILE: reason» or «FILE:LINE: reason». The table is
  // replaced only when the whole file reads.
  void Load(const std::string& path);
  size_t Count();

  // "" when name may log in with password from address peer; else the text for the
  // client: kWrong, or «Too many wrong passwords for "NAME"; try again in N s.» while
  // this name and address wait after wrong passwords (1 s after the first, doubling up
  // to 60 s; a right password ends the wait).
  RtcString Check(std::string_view name, std::string_view password, const RtcString& peer,
                  Clock::time_point now = Clock::now());

  // A new hash of password (Argon2id with libsodium's interactive limits). Raises
  // Exception when libsodium fails (out of memory).
  static RtcString Hash(std::string_view password);
  // Adds name with password to the file at path, or changes its hash; the file is written
  // anew beside itself and renamed over (keeping its mode; a new file is 0600). Raises
  // Exception for a name the gateway would refuse or a file that cannot be read or written.
  static void SetPassword(const std::string& path, std::string_view name, std::string_view password);

 private:
  struct Wait {
    int wrong = 0;  // wrong passwords in a row
    Clock::time_point until;
  };
  bool Verify(const RtcString& hash, std::string_view password);

  std::mutex FLock;
  std::map<RtcString, RtcString> FHashes;        // by upper-cased name
  std::unordered_map<std::string, Wait> FWaits;  // by upper-cased name, byte 10, address
  RtcString FDummy;  // verified for unknown names, so that they take as long as known ones
};

}  // namespace zorvex

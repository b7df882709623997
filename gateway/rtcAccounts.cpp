#include "rtcAccounts.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <semaphore>
#include <sstream>
#include <vector>

#include "rtcPortalGateway.h"

namespace zorvex {

namespace {

constexpr size_t kMaxFileSize = 16 << 20;
constexpr size_t kMaxWaits = 100000;  // names and addresses waiting after wrong passwords

void InitSodium() {
  static const int ok = sodium_init();
  if (ok < 0) throw Exception("libsodium could not start.");
}

// Each verification takes 64 MiB for a moment: two at once at most.
std::counting_semaphore<2> gHashing(2);

struct Line {
  RtcString text;  // as in the file
  RtcString key;   // the upper-cased name, empty for comments and blank lines
  RtcString hash;
};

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
    if (!row.empty() && row.back() == '\r') row.pop_back();
    Line l{row, {}, {}};
    const RtcString t = Trimmed(row);
    if (!t.empty() && t[0] != '#') {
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
  if (dummy.empty()) {
    unsigned char random[16];
    randombytes_buf(random, sizeof random);
    dummy = Hash(std::string_view(reinterpret_cast<const char*>(random), sizeof random));
  }
  std::lock_guard lk(FLock);
  FHashes = std::move(hashes);
  FDummy = std::move(dummy);
}

size_t TGatewayAccounts::Count() {
  std::lock_guard lk(FLock);
  return FHashes.size();
}

bool TGatewayAccounts::Verify(const RtcString& hash, std::string_view password) {
  gHashing.acquire();
  const bool ok =
      crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
  gHashing.release();
  return ok;
}

RtcString TGatewayAccounts::Check(std::string_view name, std::string_view password,
                                  const RtcString& peer, Clock::time_point now) {
  const RtcString key = UpperCaseAscii(Trimmed(name));
  const std::string wait = key + '\n' + peer;
  RtcString hash;
  bool known = false;
  {
    std::lock_guard lk(FLock);
    auto w = FWaits.find(wait);
    if (w != FWaits.end() && now < w->second.until) {
      const auto left = std::chrono::ceil<std::chrono::seconds>(w->second.until - now).count();
      return "Too many wrong passwords for \"" + Trimmed(name) + "\"; try again in " +
             std::to_string(left) + " s.";
    }
    auto h = FHashes.find(key);
    known = h != FHashes.end();
    hash = known ? h->second : FDummy;
  }
  const bool ok = Verify(hash, password) && known;
  std::lock_guard lk(FLock);
  if (ok) {
    FWaits.erase(wait);
    return {};
  }
  if (FWaits.size() >= kMaxWaits) {
    for (auto it = FWaits.begin(); it != FWaits.end();)
      it = it->second.until <= now ? FWaits.erase(it) : std::next(it);
    if (FWaits.size() >= kMaxWaits) FWaits.clear();
  }
  Wait& w = FWaits[wait];
  w.wrong = std::min(w.wrong + 1, 7);
  w.until = now + std::min(std::chrono::seconds(60), std::chrono::seconds(1 << (w.wrong - 1)));
  return kWrong;
}

RtcString TGatewayAccounts::Hash(std::string_view password) {
  InitSodium();
  char out[crypto_pwhash_STRBYTES];
  gHashing.acquire();
  const int r = crypto_pwhash_str(out, password.data(), password.size(),
                                  crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                  crypto_pwhash_MEMLIMIT_INTERACTIVE);
  gHashing.release();
  if (r != 0) throw Exception("The password hash could not be made (out of memory).");
  return out;
}

void TGatewayAccounts::SetPassword(const std::string& path, std::string_view name,
                                   std::string_view password) {
  const RtcString trimmed = Trimmed(name);
  if (const RtcString why = UserNameProblem(trimmed); !why.empty()) throw Exception(why);
  if (password.empty()) throw Exception("An empty password is refused.");
  // Clients send the password trimmed.
  if (Trimmed(password) != password) throw Exception("A password may not begin or end with a blank.");
  std::vector<Line> lines = ReadLines(path, true);
  const RtcString key = UpperCaseAscii(trimmed);
  const RtcString entry = trimmed + " " + Hash(password);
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
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw Exception(temp + ": cannot be written (" + std::strerror(errno) + ")");
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (exists) {
    ok = ok && ::fchmod(fd, st.st_mode & 07777) == 0;
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
      // Not root: the file stays the caller's, with the old mode.
    }
  }
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    ::unlink(temp.c_str());
    throw Exception(path + ": cannot be written (" + why + ")");
  }
}

}  // namespace zorvex

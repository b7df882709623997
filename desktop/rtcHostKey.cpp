/*
 * Gives a host a lasting Ed25519 identity and lets a viewer check it. The host side stores only a
 * hex seed in a file: LoadOrCreateHostIdentity reads it through FromText, or makes one with
 * Generate and writes Text() to a temporary file that is renamed into place. Prove signs the text
 * built by SignedText from a viewer's challenge and name. VerifyHostKeyProof rebuilds that same
 * text and checks the signature against the key carried in the proof. TKnownHostsFile keeps each
 * gateway's host keys as text lines and rewrites the whole file on each change.
 */
#include "rtcHostKey.h"

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "rtcLog.h"
#include "rtcTypes.h"

namespace zorvex {

namespace {

// sodium_init returns a negative value only on failure and may be called again, so every entry
// point that needs libsodium calls this first.
void Init() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be used");
}

// The buffer has room for the terminating NUL that sodium_bin2hex writes, which is then dropped:
// 32 bytes give a 65-byte buffer and 64 digits.
std::string Hex(const unsigned char* p, size_t n) {
  std::string out(2 * n + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), p, n);
  out.pop_back();
  return out;
}

// Only exactly 2n digits with no separators pass; checking got == n as well refuses a partial
// parse, so 63 digits for a 32-byte key fail.
bool FromHex(std::string_view hex, unsigned char* out, size_t n) {
  size_t got = 0;
  return hex.size() == 2 * n &&
         sodium_hex2bin(out, n, hex.data(), hex.size(), nullptr, &got, nullptr) == 0 && got == n;
}

// What a host signs: the purpose, the viewer's name and its challenge, so a proof made for
// one viewer's request is good for nothing else.
std::string SignedText(std::string_view challengeHex, std::string_view viewer) {
  // NUL bytes separate the fields so that text cannot move from the viewer's name into the
  // challenge. The name is upper-cased, so names differing only in case sign the same text.
  std::string m = "zorvex host key proof 1";
  m += '\0';
  m += UpperCaseAscii(RtcString(viewer));
  m += '\0';
  m += challengeHex;
  return m;
}

std::string Upper(std::string_view s) { return UpperCaseAscii(RtcString(s)); }

}  // namespace

THostIdentity THostIdentity::Generate() {
  Init();
  THostIdentity id;
  crypto_sign_keypair(id.FPublic.data(), id.FSecret.data());
  return id;
}

std::optional<THostIdentity> THostIdentity::FromText(std::string_view text) {
  Init();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  constexpr std::string_view kPrefix = "ed25519 ";
  if (text.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  unsigned char seed[crypto_sign_SEEDBYTES];
  // Only the seed is stored, and both keys are derived from it again, so a file cannot pair a
  // secret with a public key that does not match.
  if (!FromHex(text.substr(kPrefix.size()), seed, sizeof seed)) return std::nullopt;
  THostIdentity id;
  crypto_sign_seed_keypair(id.FPublic.data(), id.FSecret.data(), seed);
  sodium_memzero(seed, sizeof seed);
  return id;
}

std::string THostIdentity::Text() const {
  unsigned char seed[crypto_sign_SEEDBYTES];
  // The seed is taken back out of the 64-byte secret, giving the same text FromText reads; the
  // stack copy is wiped afterwards.
  crypto_sign_ed25519_sk_to_seed(seed, FSecret.data());
  std::string out = "ed25519 " + Hex(seed, sizeof seed) + "\n";
  sodium_memzero(seed, sizeof seed);
  return out;
}

std::string THostIdentity::PublicHex() const { return Hex(FPublic.data(), FPublic.size()); }

desktop_protocol::THostKeyProof THostIdentity::Prove(std::string_view challengeHex, std::string_view viewer) const {
  const std::string m = SignedText(challengeHex, viewer);
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(m.data()), m.size(), FSecret.data());
  // The public key travels with the signature; VerifyHostKeyProof checks only against that key, so
  // comparing it with the key expected for the host is left to a known-hosts lookup.
  return {PublicHex(), Hex(sig, sizeof sig)};
}

THostIdentity LoadOrCreateHostIdentity(const std::string& path) {
  namespace fs = std::filesystem;
  const auto fail = [&](const std::string& why) {
    return std::runtime_error("host key " + path + ": " + why);
  };
  std::ifstream in(path);
  if (in) {
    std::stringstream text;
    text << in.rdbuf();
    // A file that exists but does not parse is an error and is never replaced, since a new key
    // would be a new identity.
    if (auto id = THostIdentity::FromText(text.str())) return *id;
    throw fail("not a host key (move it away to make a new one; viewers that met this host will ask)");
  }
  // Only a missing file leads to making a key; any other open failure, such as EACCES, is reported
  // with its reason.
  if (errno != ENOENT) throw fail(std::strerror(errno));
  std::error_code ec;
  const fs::path parent = fs::path(path).parent_path();
  if (!parent.empty()) fs::create_directories(parent, ec);
  if (ec) throw fail(ec.message());
  const THostIdentity id = THostIdentity::Generate();
  const std::string temporary = path + ".new";
  // With umask 077 the temporary file is created with owner-only access. The old mask is restored
  // before the write is checked, so a throw leaves it unchanged.
  const mode_t old = ::umask(077);
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << id.Text();
    out.close();
    ::umask(old);
    if (!out) throw fail("cannot be written");
  }
  ::chmod(temporary.c_str(), 0600);
  // rename replaces path in one step, so a reader sees either no key file or the whole key.
  if (std::rename(temporary.c_str(), path.c_str()) != 0) throw fail(std::strerror(errno));
  return id;
}

std::string NewHostKeyChallenge() {
  Init();
  unsigned char c[desktop_protocol::kHostKeyChallengeBytes];
  randombytes_buf(c, sizeof c);
  return Hex(c, sizeof c);
}

bool VerifyHostKeyProof(const desktop_protocol::THostKeyProof& proof, std::string_view challengeHex,
                        std::string_view viewer) {
  Init();
  unsigned char key[crypto_sign_PUBLICKEYBYTES], sig[crypto_sign_BYTES];
  // Malformed hex in either field yields false, not an exception.
  if (!FromHex(proof.Key, key, sizeof key) || !FromHex(proof.Signature, sig, sizeof sig)) return false;
  const std::string m = SignedText(challengeHex, viewer);
  return crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(m.data()), m.size(), key) == 0;
}

std::string HostKeyFingerprint(std::string_view publicHex) {
  Init();
  unsigned char key[crypto_sign_PUBLICKEYBYTES];
  if (!FromHex(publicHex, key, sizeof key)) return {};
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, key, sizeof key);
  // The length includes a NUL, which is dropped: 32 digest bytes give 43 base64 characters.
  std::string b64(sodium_base64_encoded_len(sizeof digest, sodium_base64_VARIANT_ORIGINAL_NO_PADDING), '\0');
  sodium_bin2base64(b64.data(), b64.size(), digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
  b64.pop_back();
  return "SHA256:" + b64;
}

TKnownHostsFile::TKnownHostsFile(std::string path, std::string gateway)
    : FPath(std::move(path)), FGateway(std::move(gateway)) {}

// The file is read again on each call, and a missing file finds nothing. Lines with fewer than
// three words are skipped, and the first match for this gateway wins; the key is returned
// unchecked.
std::optional<std::string> TKnownHostsFile::Find(std::string_view host) {
  std::ifstream in(FPath);
  std::string gateway, name, key;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    if (words >> gateway >> name >> key && gateway == FGateway && Upper(name) == Upper(host)) return key;
  }
  return std::nullopt;
}

void TKnownHostsFile::Save(std::string_view host, std::string_view publicHex) { Write(host, publicHex); }

// An empty key makes Write remove the host's lines without adding one.
void TKnownHostsFile::Forget(std::string_view host) { Write(host, {}); }

void TKnownHostsFile::Write(std::string_view host, std::string_view publicHex) {
  namespace fs = std::filesystem;
  std::vector<std::string> lines;
  {
    std::ifstream in(FPath);
    std::string gateway, name;
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      // Every line for this gateway and host is dropped, duplicates included. Other gateways'
      // lines and lines that do not parse are kept as they are.
      if (words >> gateway >> name && gateway == FGateway && Upper(name) == Upper(host)) continue;
      lines.push_back(line);
    }
  }
  // Names are a user name each (no blanks) and the gateway an address: one line each.
  if (!publicHex.empty()) lines.push_back(FGateway + " " + std::string(host) + " " + std::string(publicHex));
  std::error_code ec;
  const fs::path parent = fs::path(FPath).parent_path();
  // A failure to create the folders is not reported here; the failed write below is logged
  // instead.
  if (!parent.empty()) fs::create_directories(parent, ec);
  const std::string temporary = FPath + ".new";
  const mode_t old = ::umask(077);
  std::ofstream out(temporary, std::ios::trunc);
  for (const std::string& l : lines) out << l << '\n';
  out.close();
  ::umask(old);
  // Failures are logged, not thrown, so a known host that cannot be saved does not stop the
  // caller.
  if (!out || std::rename(temporary.c_str(), FPath.c_str()) != 0)
    WriteLog("desktop: the known hosts file " + FPath + " cannot be written");
}

}  // namespace zorvex

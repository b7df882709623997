// rtcHostKey: who a host is, across its restarts. A host keeps an Ed25519 key pair in a file
// of its own and signs a viewer's fresh challenge with it ("hkey"); a viewer keeps the
// public key of every host it met (known hosts, one file per user) and so tells the host it
// opened from another program that logged in under the same name. Core: no Qt.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "DesktopMessages.h"

namespace zorvex {

// A host's key pair.
class THostIdentity {
 public:
  static THostIdentity Generate();
  // The key pair in the text Text() writes; nullopt for anything else.
  static std::optional<THostIdentity> FromText(std::string_view text);
  // One line: "ed25519 " and the secret seed in hex.
  std::string Text() const;
  // The public key in hex (what viewers keep).
  std::string PublicHex() const;
  // The proof for a viewer's challenge (hex).
  desktop_protocol::THostKeyProof Prove(std::string_view challengeHex, std::string_view viewer) const;

 private:
  std::array<unsigned char, 32> FPublic{};
  std::array<unsigned char, 64> FSecret{};
};

// Reads the host's key pair from path, or makes one and writes it there (the folders made,
// the file readable by its owner only) when there is none. Raises std::runtime_error with
// the path and the reason when the file cannot be read, is damaged, or cannot be written.
THostIdentity LoadOrCreateHostIdentity(const std::string& path);

// A fresh challenge: random bytes in hex.
std::string NewHostKeyChallenge();
// True when proof is the signature of challengeHex for viewer by proof.Key.
bool VerifyHostKeyProof(const desktop_protocol::THostKeyProof& proof, std::string_view challengeHex,
                        std::string_view viewer);
// "SHA256:" and the unpadded base64 of the SHA-256 of the public key, as people compare them.
std::string HostKeyFingerprint(std::string_view publicHex);

// The public keys of the hosts a viewer met, by host name (without regard to letter case).
//
// Threads: any, one call at a time (the desktop module calls it under its lock).
class THostKeyStore {
 public:
  virtual ~THostKeyStore() = default;
  virtual std::optional<std::string> Find(std::string_view host) = 0;
  virtual void Save(std::string_view host, std::string_view publicHex) = 0;
  virtual void Forget(std::string_view host) = 0;
};

// Known hosts in a text file: lines "GATEWAY HOST PUBLICKEYHEX", one gateway's hosts seen
// through gateway. Lines of other gateways are kept as they are. Written whole to a
// temporary file and renamed, readable by its owner only; a file that cannot be written is
// reported on the log.
class TKnownHostsFile final : public THostKeyStore {
 public:
  TKnownHostsFile(std::string path, std::string gateway);
  std::optional<std::string> Find(std::string_view host) override;
  void Save(std::string_view host, std::string_view publicHex) override;
  void Forget(std::string_view host) override;

 private:
  void Write(std::string_view host, std::string_view publicHex);
  std::string FPath, FGateway;
};

}  // namespace zorvex

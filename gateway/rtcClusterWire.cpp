/*
 * Turns portal cluster operations into compact byte strings and back, and seals whole frames with
 * an HMAC-SHA256 tag. Numbers travel as 7-bit variable-length integers and texts as a length
 * followed by bytes. Operations are concatenated into a frame body. TClusterSeal derives a 32-byte
 * key from a shared password, tags each frame together with its channel name, and Open checks the
 * tag before parsing anything. DecodeClusterOps mirrors Encode field for field and refuses any
 * truncated or unknown input.
 */
#include "rtcClusterWire.h"

#include <sodium.h>

#include <stdexcept>

namespace zorvex {

namespace {

constexpr std::string_view kMark = "ZX2";

// Low seven bits first, high bit meaning "more follows". Example: 300 (0x12C) becomes 0xAC then
// 0x02.
void Number(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
}

void Text(std::string& out, std::string_view t) {
  Number(out, t.size());
  out.append(t);
}

// Reads from the front of a message; every read fails once past its end.
struct Reader {
  std::string_view rest;
  bool Number(uint64_t& v) {
    v = 0;
    // Ten bytes at most: a tenth byte whose high bit is set fails, so a stream of continuation
    // bytes cannot loop.
    for (int shift = 0; shift < 64; shift += 7) {
      if (rest.empty()) return false;
      const auto b = static_cast<unsigned char>(rest.front());
      rest.remove_prefix(1);
      v |= static_cast<uint64_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) return true;
    }
    return false;  // more than 64 bits
  }
  bool Text(RtcString& t) {
    uint64_t n = 0;
    // The length is checked against what remains before copying, so a forged length cannot read
    // past the end.
    if (!Number(n) || n > rest.size()) return false;
    t.assign(rest.data(), static_cast<size_t>(n));
    rest.remove_prefix(static_cast<size_t>(n));
    return true;
  }
  bool Byte(uint8_t& b) {
    if (rest.empty()) return false;
    b = static_cast<uint8_t>(rest.front());
    rest.remove_prefix(1);
    return true;
  }
};

// Only these values are cast to TPortalClusterOp::Kind; any other first byte fails the whole
// decode.
bool KnownKind(uint8_t k) {
  switch (k) {
    case TPortalClusterOp::Item:
    case TPortalClusterOp::Leave:
    case TPortalClusterOp::Overrun:
    case TPortalClusterOp::UserIn:
    case TPortalClusterOp::UserOut:
    case TPortalClusterOp::Full:
      return true;
    default:
      return false;
  }
}

}  // namespace

namespace {

// The item byte: its kind, 0x80 its flag, 0x40 "the data of the operation before" (the
// data itself is then left out: a row for several users of one node travels once).
constexpr uint8_t kItemFlag = 0x80, kSameData = 0x40, kItemKind = 0x3F;

// The field order here must match DecodeClusterOps exactly, since nothing on the wire names the
// fields.
void Encode(std::string& out, TPortalClusterOp::Kind kind, std::string_view key, std::string_view other,
            std::string_view node, uint64_t serial, uint8_t flags, const TPortalItem& it, bool sameData) {
  out += static_cast<char>(kind);
  Text(out, key);
  Text(out, other);
  Text(out, node);
  Number(out, serial);
  out += static_cast<char>(flags);
  out += static_cast<char>(it.kind | (it.flag ? kItemFlag : 0) | (sameData ? kSameData : 0));
  Text(out, it.from);
  Text(out, it.group);
  Text(out, it.user);
  // Absent or shared data is written as an empty text, one zero byte.
  Text(out, sameData || !it.data ? std::string_view() : std::string_view(*it.data));
}

}  // namespace

TPortalClusterOp ClusterChangeOp(const TPortalUser& user, const RtcString& node, uint64_t serial,
                                 TPortalCluster::TChange change, bool full) {
  TPortalClusterOp op;
  op.key = user.key;
  op.node = node;
  op.serial = serial;
  op.full = full;
  switch (change) {
    case TPortalCluster::TChange::In:
    // A flags change travels as a UserIn carrying the user's current name, control and host.
    case TPortalCluster::TChange::Flags:
      op.kind = TPortalClusterOp::UserIn;
      op.other = user.name;
      op.control = user.control;
      op.host = user.host;
      break;
    case TPortalCluster::TChange::Out:
      op.kind = TPortalClusterOp::UserOut;
      // full is never sent with UserOut.
      op.full = false;
      break;
    case TPortalCluster::TChange::Full:
      op.kind = TPortalClusterOp::Full;
      break;
  }
  return op;
}

TPortalClusterOp ClusterLeaveOp(const TPortalUser& owner, const RtcString& group, const TPortalUser& member) {
  TPortalClusterOp op;
  op.kind = TPortalClusterOp::Leave;
  // The owner goes in key, the member in other, and the group in item.group; node and serial stay
  // at their defaults.
  op.key = owner.key;
  op.other = member.key;
  op.item.group = group;
  return op;
}

TPortalClusterOp ClusterOverrunOp(const TPortalUser& sender, const TPortalUser& receiver) {
  TPortalClusterOp op;
  op.kind = TPortalClusterOp::Overrun;
  op.key = sender.key;
  op.other = receiver.key;
  return op;
}

void EncodeClusterOp(std::string& out, const TPortalClusterOp& op) {
  Encode(out, op.kind, op.key, op.other, op.node, op.serial,
         static_cast<uint8_t>((op.control ? 1 : 0) | (op.host ? 2 : 0) | (op.full ? 4 : 0)), op.item, false);
}

void EncodeClusterItem(std::string& out, std::string_view key, uint64_t serial, const TPortalItem& item,
                       bool sameData) {
  // Items leave other and node empty and flags zero; only key, serial and the item itself mean
  // anything.
  Encode(out, TPortalClusterOp::Item, key, {}, {}, serial, 0, item, sameData);
}

bool DecodeClusterOps(std::string_view body, std::vector<TPortalClusterOp>& ops) {
  Reader r{body};
  // On failure, ops may hold the operations decoded before the bad one.
  ops.clear();
  while (!r.rest.empty()) {
    TPortalClusterOp op;
    uint8_t kind = 0, flags = 0, item = 0;
    if (!r.Byte(kind) || !KnownKind(kind)) return false;
    op.kind = static_cast<TPortalClusterOp::Kind>(kind);
    if (!r.Text(op.key) || !r.Text(op.other) || !r.Text(op.node) || !r.Number(op.serial) || !r.Byte(flags) ||
        !r.Byte(item))
      return false;
    op.control = flags & 1;
    op.host = flags & 2;
    op.full = flags & 4;
    // Kinds above TPortalItem::Data are refused before the cast.
    if ((item & kItemKind) > TPortalItem::Data) return false;
    op.item.kind = static_cast<TPortalItem::Kind>(item & kItemKind);
    op.item.flag = item & kItemFlag;
    RtcString data;
    if (!r.Text(op.item.from) || !r.Text(op.item.group) || !r.Text(op.item.user) || !r.Text(data))
      return false;
    if (item & kSameData) {
      // Shares the data of the item before; a first operation has none to share.
      if (ops.empty() || !data.empty()) return false;
      // The pointer is shared, not copied, so a row sent for many users is kept in memory once.
      op.item.data = ops.back().item.data;
    } else if (!data.empty() || op.item.kind == TPortalItem::Data) {
      op.item.data = std::make_shared<const RtcString>(std::move(data));
    }
    ops.push_back(std::move(op));
  }
  return true;
}

namespace {

// The tag covers the channel too, so a message cannot be moved to another node's channel.
void Tag(const std::array<unsigned char, 32>& key, std::string_view channel, std::string_view message,
         unsigned char out[crypto_auth_hmacsha256_BYTES]) {
  crypto_auth_hmacsha256_state st;
  crypto_auth_hmacsha256_init(&st, key.data(), key.size());
  std::string head;
  // The channel is length-prefixed, so the boundary between channel and message cannot be shifted
  // to forge a match.
  Text(head, channel);
  crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(head.data()), head.size());
  crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(message.data()), message.size());
  crypto_auth_hmacsha256_final(&st, out);
}

}  // namespace

TClusterSeal::TClusterSeal(std::string_view password) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be used");
  static constexpr unsigned char kContext[] = "zorvex cluster messages v2";
  // The key is a BLAKE2b hash of the password, keyed with the context string; sizeof - 1 leaves
  // out its terminating NUL.
  crypto_generichash(FKey.data(), FKey.size(), reinterpret_cast<const unsigned char*>(password.data()),
                     password.size(), kContext, sizeof kContext - 1);
}

std::string TClusterSeal::Seal(std::string_view channel, const TClusterFrame& frame) const {
  std::string out(kMark);
  Text(out, frame.node);
  Number(out, frame.instance);
  Number(out, frame.seq);
  // Bit 1 is more, bit 2 is continues; Open refuses any value above 3.
  out += static_cast<char>((frame.more ? 1 : 0) | (frame.continues ? 2 : 0));
  Text(out, frame.body);
  unsigned char tag[crypto_auth_hmacsha256_BYTES];
  Tag(FKey, channel, out, tag);
  out.append(reinterpret_cast<const char*>(tag), sizeof tag);
  return out;
}

bool TClusterSeal::Open(std::string_view channel, std::string_view bytes, TClusterFrame& out) const {
  constexpr size_t kTag = crypto_auth_hmacsha256_BYTES;
  // The size and mark are checked first so the message and tag split below cannot underflow.
  if (bytes.size() < kMark.size() + kTag || bytes.substr(0, kMark.size()) != kMark) return false;
  const std::string_view message = bytes.substr(0, bytes.size() - kTag);
  unsigned char tag[kTag];
  Tag(FKey, channel, message, tag);
  // sodium_memcmp compares in constant time. Nothing is parsed until the tag matches.
  if (sodium_memcmp(tag, bytes.data() + message.size(), kTag) != 0) return false;
  Reader r{message.substr(kMark.size())};
  uint8_t flags = 0;
  // Trailing bytes after the body fail too. out may be partly filled when false is returned.
  if (!r.Text(out.node) || !r.Number(out.instance) || !r.Number(out.seq) || !r.Byte(flags) || flags > 3 ||
      !r.Text(out.body) || !r.rest.empty())
    return false;
  out.more = flags & 1;
  out.continues = flags & 2;
  return true;
}

}  // namespace zorvex

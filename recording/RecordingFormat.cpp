/*
 * Turns the parts of a recording into bytes and back: the file header, each record's head, data
 * and CRC-32 tail, and the data of key frames, chat lines and the key-frame index. It also gives
 * the largest data each record kind may claim and a time text for messages. Every number is
 * little-endian, written by Put and read by Get. Decoders throw Exception on damage, and the
 * checksum helpers let a caller compute a record's CRC with its head and data held apart.
 */
#include "RecordingFormat.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdio>

#include "rtcInfo.h"
#include "rtcScrPlayback.h"

namespace zorvex::recording {

namespace {

// Writes the low bytes of v, least significant first, and drops any higher bytes, so Put(out,
// 0x1234, 1) appends only 0x34.
void Put(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(v >> (8 * i));
}

// Precondition: in holds at least at + bytes bytes.
uint64_t Get(std::string_view in, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint64_t{static_cast<uint8_t>(in[at + i])} << (8 * i);
  return v;
}

uint32_t Crc(uint32_t crc, std::string_view bytes) {
  // zlib's CRC-32, computed by libdeflate: the same numbers several times faster (every
  // update the host sends goes through it).
  // libdeflate starts afresh (0) on a null buffer, which an empty view may have.
  if (bytes.empty()) return crc;
  return libdeflate_crc32(crc, bytes.data(), bytes.size());
}

// A short text with a 16-bit length before it.
void PutText(std::string& out, std::string_view text) {
  // Longer text is cut to 0xFFFF bytes so that its length fits the two bytes before it.
  const size_t n = std::min<size_t>(text.size(), 0xFFFF);
  Put(out, n, 2);
  out.append(text.data(), n);
}

// Reads what PutText wrote at pos; false when it does not fit in bytes.
bool GetText(std::string_view bytes, size_t& pos, RtcString& text) {
  // Each test compares what remains with what is needed, so a length that runs past the end fails
  // instead of reading beyond bytes.
  if (bytes.size() - pos < 2) return false;
  const size_t n = Get(bytes, pos, 2);
  pos += 2;
  if (bytes.size() - pos < n) return false;
  text.assign(bytes.substr(pos, n));
  pos += n;
  return true;
}

}  // namespace

bool IsKnownKind(uint8_t kind) noexcept { return kind >= 1 && kind <= 8; }

uint64_t MaxRecordData(uint8_t kind) noexcept {
  // A full update's blocks hold at most about 1.5 times the bytes they write (a word
  // copied alone costs 6 bytes), each in a record of its own with its offset: twice the
  // picture and a margin hold every update an encoder makes of it.
  const auto [width, height] = TRtcScreenDecoder::DefaultMaxScreen();
  // Twice the largest picture at four bytes a pixel, plus 1 MiB. A side below 1 counts as 1. For a
  // limit of 1920 by 1080 this would be 2*1920*1080*4 + 1048576 = 17637376 bytes.
  const uint64_t screen = 2 * uint64_t(std::max(width, 1)) * uint64_t(std::max(height, 1)) * 4 + (1u << 20);
  // A custom shape: a colour picture and a mask twice as tall, as BMP files.
  constexpr uint64_t kCursor = 4 * uint64_t{TRtcScreenPlayback::kMaxCursorSide} * TRtcScreenPlayback::kMaxCursorSide * 4 + 65536;
  switch (static_cast<TRecordKind>(kind)) {
    case TRecordKind::Screen: return std::min<uint64_t>(screen, kMaxRecordData);
    case TRecordKind::Cursor: return kCursor;
    // A key frame is a full screen update plus two cursor updates (the shape and the last cursor),
    // so it gets the screen bound plus two cursor bounds.
    case TRecordKind::KeyFrame: return std::min<uint64_t>(screen + 2 * kCursor, kMaxRecordData);
    case TRecordKind::Chat:
    case TRecordKind::Join:
    case TRecordKind::Leave:
    case TRecordKind::Input: return kMaxTextRecord;
    case TRecordKind::Index: return kMaxRecordData;
  }
  return kMaxRecordData;
}

const char* KindName(TRecordKind kind) noexcept {
  switch (kind) {
    case TRecordKind::KeyFrame: return "keyframe";
    case TRecordKind::Screen: return "screen";
    case TRecordKind::Cursor: return "cursor";
    case TRecordKind::Chat: return "chat";
    case TRecordKind::Join: return "join";
    case TRecordKind::Leave: return "leave";
    case TRecordKind::Input: return "input";
    case TRecordKind::Index: return "index";
  }
  return "unknown";
}

// magic, version (2), header size (4), start (8), host, viewer, CRC-32 (4) of the rest.
std::string EncodeHeader(const THeader& header) {
  std::string body;
  Put(body, static_cast<uint64_t>(header.StartMicros), 8);
  PutText(body, header.Host);
  PutText(body, header.Viewer);
  std::string out(kMagic);
  Put(out, kVersion, 2);
  // The whole header's size: magic, version and this field (6 bytes), then body and CRC. With
  // empty host and viewer the body is 8+2+2 = 12 bytes and the size is 8+6+12+4 = 30, the least
  // DecodeHeader accepts.
  Put(out, kMagic.size() + 6 + body.size() + 4, 4);
  out += body;
  // The CRC covers every byte before it, magic and size included.
  Put(out, Crc(0, out), 4);
  return out;
}

THeader DecodeHeader(std::string_view bytes, size_t& size) {
  if (bytes.size() < kMagic.size() || bytes.substr(0, kMagic.size()) != kMagic)
    throw Exception("not a Zorvex recording (it does not start with the recording's mark)");
  if (bytes.size() < kMagic.size() + 6) throw Exception("the recording's header is cut off");
  // These offsets follow EncodeHeader's layout after the 8-byte magic: version at 8, size at 10,
  // start time at 14, texts from 22.
  const uint64_t version = Get(bytes, 8, 2);
  if (version != kVersion)
    throw Exception("a recording of version " + std::to_string(version) + "; this program reads version " +
                    std::to_string(kVersion));
  const uint64_t total = Get(bytes, 10, 4);
  if (total < kMagic.size() + 6 + 8 + 4 + 4 || total > 1u << 20) throw Exception("the recording's header is damaged");
  if (bytes.size() < total) throw Exception("the recording's header is cut off");
  if (Get(bytes, total - 4, 4) != Crc(0, bytes.substr(0, total - 4)))
    throw Exception("the recording's header is damaged (bad checksum)");
  THeader h;
  h.StartMicros = static_cast<int64_t>(Get(bytes, 14, 8));
  size_t pos = 22;
  // Texts are read only from the bytes before the CRC, so a text whose length reaches into the
  // checksum fails.
  const std::string_view body = bytes.substr(0, total - 4);
  if (!GetText(body, pos, h.Host) || !GetText(body, pos, h.Viewer)) throw Exception("the recording's header is damaged");
  size = total;
  return h;
}

uint32_t RecordChecksum(std::string_view head, std::string_view data) { return Crc(Crc(0, head), data); }

uint32_t ContinueChecksum(uint32_t crc, std::string_view more) { return Crc(crc, more); }

std::string EncodeRecordHead(int64_t time, TRecordKind kind, size_t length) {
  std::string out;
  out.reserve(kRecordHeadSize);
  Put(out, static_cast<uint64_t>(time), 8);
  out += static_cast<char>(kind);
  Put(out, length, 4);
  return out;
}

std::string EncodeRecordTail(std::string_view head, std::string_view data) {
  std::string out;
  Put(out, RecordChecksum(head, data), 4);
  return out;
}

std::string EncodeRecord(int64_t time, TRecordKind kind, std::string_view data) {
  std::string out = EncodeRecordHead(time, kind, data.size());
  out.reserve(kRecordHeadSize + data.size() + kRecordTailSize);
  out.append(data);
  // The head's bytes, now at the start of out, feed the checksum, so the tail matches what
  // RecordChecksum computes when the record is read.
  out += EncodeRecordTail(std::string_view(out).substr(0, kRecordHeadSize), data);
  return out;
}

std::string EncodeKeyFrame(const TKeyFrame& frame) {
  TRtcRecord r;
  r.SetString("screen", frame.Screen);
  // An empty shape or cursor is left out. DecodeKeyFrame reads an absent field as empty, so the
  // frame decodes equal.
  if (!frame.Shape.empty()) r.SetString("shape", frame.Shape);
  if (!frame.Cursor.empty()) r.SetString("cursor", frame.Cursor);
  return r.ToCode();
}

TKeyFrame DecodeKeyFrame(std::string_view data) {
  const std::unique_ptr<TRtcRecord> r = RecordFromCode(data);
  TKeyFrame f;
  const auto text = [&](const char* name) { return r->GetType(name) == vt_String ? r->GetString(name) : RtcString(); };
  f.Screen = text("screen");
  f.Shape = text("shape");
  f.Cursor = text("cursor");
  if (f.Screen.empty()) throw Exception("a key frame without a screen");
  return f;
}

std::string EncodeChat(std::string_view user, std::string_view text) {
  std::string out;
  PutText(out, user);
  // The text has no length of its own: it runs to the end of data.
  out.append(text);
  return out;
}

void DecodeChat(std::string_view data, RtcString& user, RtcString& text) {
  size_t pos = 0;
  if (!GetText(data, pos, user)) throw Exception("a chat line cut off");
  text.assign(data.substr(pos));
}

std::string EncodeIndex(const std::vector<TIndexEntry>& entries) {
  std::string out;
  Put(out, entries.size(), 4);
  for (const TIndexEntry& e : entries) {
    Put(out, static_cast<uint64_t>(e.Time), 8);
    Put(out, static_cast<uint64_t>(e.Offset), 8);
  }
  return out;
}

std::vector<TIndexEntry> DecodeIndex(std::string_view data) {
  if (data.size() < 4) throw Exception("the index is cut off");
  const uint64_t n = Get(data, 0, 4);
  // The data must be exactly 4 bytes plus 16 per entry. Two entries make 36 bytes, and with a
  // count of 2, 35 or 37 bytes are damage.
  if ((data.size() - 4) / 16 != n || (data.size() - 4) % 16 != 0) throw Exception("the index is damaged");
  std::vector<TIndexEntry> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i)
    out.push_back({static_cast<int64_t>(Get(data, 4 + 16 * i, 8)), static_cast<int64_t>(Get(data, 12 + 16 * i, 8))});
  return out;
}

std::string EncodeTrailer(int64_t indexOffset) {
  std::string out;
  Put(out, static_cast<uint64_t>(indexOffset), 8);
  // 8 bytes of offset and the 8-byte mark make kTrailerSize.
  out += kTrailerMagic;
  return out;
}

std::string TimeText(int64_t micros) {
  // Negative times print as 0. For 3723456000 µs the steps give 3723456 ms, 3723 s, 62 min and 1
  // h, which prints as "1:02:03.456". Below an hour the hours are left out.
  if (micros < 0) micros = 0;
  const int64_t ms = micros / 1000;
  const int64_t s = ms / 1000, m = s / 60, h = m / 60;
  char buf[48];
  if (h > 0)
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld.%03lld", static_cast<long long>(h), static_cast<long long>(m % 60),
                  static_cast<long long>(s % 60), static_cast<long long>(ms % 1000));
  else
    std::snprintf(buf, sizeof buf, "%lld:%02lld.%03lld", static_cast<long long>(m), static_cast<long long>(s % 60),
                  static_cast<long long>(ms % 1000));
  return buf;
}

}  // namespace zorvex::recording

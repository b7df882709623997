// RecordingFormat: the bytes of a session recording (docs/recording.md). A header, then
// append-only records (time, kind, length, data, checksum), and at the end, once the
// recording is closed, an index of the key frames and a trailer that finds it.
//
// Threads: pure functions and values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rtcTypes.h"

namespace zorvex::recording {

// The first bytes of every recording, and the last bytes of a closed one.
inline constexpr std::string_view kMagic{"ZVXREC1\n", 8};
inline constexpr std::string_view kTrailerMagic{"ZVXINDEX", 8};
inline constexpr uint16_t kVersion = 1;

// Sizes of the parts around a record's data: time (8), kind (1), length (4) before it,
// the checksum (4) after it; the trailer is the index record's offset (8) and its magic.
inline constexpr size_t kRecordHeadSize = 13;
inline constexpr size_t kRecordTailSize = 4;
inline constexpr size_t kTrailerSize = 16;
// No record is larger: a length beyond it is damage, not a reason to allocate.
inline constexpr uint32_t kMaxRecordData = 1u << 30;
// No chat line, viewer's name or input call is larger (a writer cuts a longer one).
inline constexpr uint32_t kMaxTextRecord = 1u << 20;

enum class TRecordKind : uint8_t {
  KeyFrame = 1,  // the whole screen and the cursor (EncodeKeyFrame)
  Screen = 2,    // a screen update's code text, as the viewer got it
  Cursor = 3,    // a cursor update's code text, as the viewer got it
  Chat = 4,      // a chat line (EncodeChat)
  Join = 5,      // a viewer's name: it opened the desktop
  Leave = 6,     // a viewer's name: it closed the desktop
  Input = 7,     // a viewer's mouse or key call (EncodeChat: viewer, the call's code text)
  Index = 8,     // the key frames (EncodeIndex); the last record of a closed recording
};
// A kind this version knows; records of other kinds are skipped by readers.
bool IsKnownKind(uint8_t kind) noexcept;
// The most data a record of a known kind may hold: text records kMaxTextRecord, screen
// updates and key frames what the largest picture this process takes (the screen
// decoder's default limit) can need as a full update, cursors what their largest shape
// can. A record that claims more is damage: its length is not a reason to allocate.
uint64_t MaxRecordData(uint8_t kind) noexcept;
const char* KindName(TRecordKind kind) noexcept;

struct THeader {
  int64_t StartMicros = 0;  // wall-clock time of time 0, microseconds since 1970 (UTC)
  RtcString Host;           // the host's user name
  RtcString Viewer;         // the viewer whose session this is
  bool operator==(const THeader&) const = default;
};

struct TRecord {
  int64_t Time = 0;  // microseconds since the recording started
  TRecordKind Kind = TRecordKind::Screen;
  std::string Data;
  int64_t Offset = 0;  // where the record starts in the file
  // The length of data not read (a kind this version does not know, which readers skip).
  int64_t Skipped = 0;
};

struct TIndexEntry {
  int64_t Time = 0;
  int64_t Offset = 0;  // of the key frame record
  bool operator==(const TIndexEntry&) const = default;
};

// The state a key frame restores: the whole screen as a full update, the last cursor
// update that set a shape and the last cursor update (each empty when none came).
struct TKeyFrame {
  RtcString Screen, Shape, Cursor;
  bool operator==(const TKeyFrame&) const = default;
};

std::string EncodeHeader(const THeader& header);
// The header at the start of bytes and its size; Exception for one that is not a
// recording's, damaged or cut off (message: what is wrong).
THeader DecodeHeader(std::string_view bytes, size_t& size);

std::string EncodeRecord(int64_t time, TRecordKind kind, std::string_view data);
// A record's parts around its data (what EncodeRecord joins), for writers that send the
// data without copying it.
std::string EncodeRecordHead(int64_t time, TRecordKind kind, size_t length);
std::string EncodeRecordTail(std::string_view head, std::string_view data);
// The checksum a record carries: CRC-32 of its head and data.
uint32_t RecordChecksum(std::string_view head, std::string_view data);
// The checksum so far continued over more bytes (for data read piece by piece).
uint32_t ContinueChecksum(uint32_t crc, std::string_view more);

std::string EncodeKeyFrame(const TKeyFrame& frame);
TKeyFrame DecodeKeyFrame(std::string_view data);  // Exception when damaged

// A chat line or an input call: who, and what.
std::string EncodeChat(std::string_view user, std::string_view text);
void DecodeChat(std::string_view data, RtcString& user, RtcString& text);  // Exception when damaged

std::string EncodeIndex(const std::vector<TIndexEntry>& entries);
std::vector<TIndexEntry> DecodeIndex(std::string_view data);  // Exception when damaged
std::string EncodeTrailer(int64_t indexOffset);

// "1:02:03.456" / "2:03.456": a recording's time for messages.
std::string TimeText(int64_t micros);

}  // namespace zorvex::recording

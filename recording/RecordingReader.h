// RecordingReader: reads a recording, intact or damaged. The key frames come from the
// index at the end; without one (a host that was killed, a recording still being
// written) they are found by reading every record. Reading stops at the first damage (a
// record cut off, a bad checksum, a length no record has, times that go back) and says
// what and where in Damage(); everything before it is read.
//
// Outside input: every length is checked against the bytes present before anything is
// allocated or read.
//
// Threads: one thread at a time.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RecordingFormat.h"

namespace zorvex::recording {

// Where the bytes come from: a file (which may still grow) or memory.
class TByteSource {
 public:
  virtual ~TByteSource() = default;
  virtual int64_t Size() = 0;
  // Reads up to n bytes at offset; the bytes read.
  virtual size_t ReadAt(int64_t offset, char* to, size_t n) = 0;
};
std::unique_ptr<TByteSource> FileSource(const std::string& path);  // Exception when it cannot be opened
std::unique_ptr<TByteSource> MemorySource(std::string bytes);

class TRecordingReader {
 public:
  // Reads the header and the key frames. Exception when the source is not a recording or
  // its header is damaged; name is the file's name for messages.
  TRecordingReader(std::unique_ptr<TByteSource> source, std::string name);
  static std::unique_ptr<TRecordingReader> Open(const std::string& path);

  const THeader& Header() const noexcept { return FHeader; }
  const std::vector<TIndexEntry>& KeyFrames() const noexcept { return FKeyFrames; }
  // Whether the index was there (else it was rebuilt by reading every record).
  bool HadIndex() const noexcept { return FHadIndex; }
  // The time of the last record read (the whole recording's length once opened).
  int64_t EndTime() const noexcept { return FEndTime; }
  int64_t FirstRecord() const noexcept { return FFirstRecord; }
  // Empty while nothing is damaged; else what and where, and up to when it was read.
  const std::string& Damage() const noexcept { return FDamage; }
  // Damage, or the note that the index was missing; empty for an intact, closed recording.
  std::string Notice() const;

  // The record at offset, moving offset past it; none at the end of the records (the
  // index, the trailer, the end of the bytes) or at damage (Damage says what).
  // Records of kinds this version does not know are skipped.
  std::optional<TRecord> Read(int64_t& offset);

  // Reads every record from the first on (for the index rebuilt, and for tools).
  void Scan(const std::function<void(const TRecord&)>& each);

  // A recording still being written: reads what was appended since it was last read
  // (key frames and length), also past an end that was cut off in the middle of a record
  // when more bytes came. True when there is more to read than before. A closed
  // recording (one with its index) never grows.
  bool Follow();
  // Whether more may still come: no index, and no damage other than an end cut off in a
  // record (a recording being written, or one whose writer was killed).
  bool MayGrow() const noexcept { return !FHadIndex && !FClosed && (FDamage.empty() || FCutAtSize >= 0); }

 private:
  enum class TStatus { Ok, Cut, BadLength, BadSum };
  // Reads from offset on (moved past what was read), after a record at time last.
  void ScanFrom(int64_t& offset, int64_t& last, bool rebuild, const std::function<void(const TRecord&)>& each);
  TStatus ReadRaw(int64_t offset, int64_t end, TRecord& r, uint8_t& kind);
  bool ReadIndex();
  // Whether the bytes at offset are a trailer (one whose index is damaged).
  bool IsTrailer(int64_t offset);
  // Whether the bytes from offset to end are the start of a trailer being written.
  bool TrailerBegins(int64_t offset, int64_t end);
  void SetDamage(const std::string& what, int64_t offset);

  std::unique_ptr<TByteSource> FSource;
  std::string FName;
  THeader FHeader;
  int64_t FFirstRecord = 0;
  int64_t FEnd = -1;  // where the records end (the index record), -1: at the end of the bytes
  std::vector<TIndexEntry> FKeyFrames;
  bool FHadIndex = false;
  int64_t FEndTime = 0;
  int64_t FLastRead = 0;  // the time of the record read last
  std::string FDamage;
  int64_t FDamageAt = -1;
  // The damage is the end of the bytes cut in a record, when there were this many (a
  // recording being written may still complete it).
  int64_t FCutAtSize = -1;
  // Where the reading at open stopped, and the time there: Follow goes on from there.
  int64_t FScanned = 0, FScannedTime = 0;
  bool FClosed = false;  // the trailer was read after the records
};

}  // namespace zorvex::recording

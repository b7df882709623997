/*
 * Reads a recording from a byte source, either a file read with pread or a string in memory. The
 * constructor decodes the header, then takes the key frames from the index that ends a closed
 * recording, or, when that index is missing or fails a check, finds them by scanning every record.
 * Read returns records one at a time from an offset it advances, skipping unknown kinds and stray
 * index records, and stops at the first damage, which SetDamage keeps as the earliest offset with
 * a message. A cut at the end is marked apart in FCutAtSize, so Follow can scan on once the file
 * has grown.
 */
#include "RecordingReader.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace zorvex::recording {

namespace {

class TFileSource final : public TByteSource {
 public:
  explicit TFileSource(int fd) : FFd(fd) {}
  ~TFileSource() override { ::close(FFd); }
  int64_t Size() override {
    struct stat st {};
    return ::fstat(FFd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  }
  // pread may return fewer bytes than asked. EINTR is retried, while an error or the end of the
  // file stops the loop, and callers take the short count as a cut.
  size_t ReadAt(int64_t offset, char* to, size_t n) override {
    size_t done = 0;
    while (done < n) {
      const ssize_t r = ::pread(FFd, to + done, n - done, offset + static_cast<int64_t>(done));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      done += static_cast<size_t>(r);
    }
    return done;
  }

 private:
  int FFd;
};

class TMemorySource final : public TByteSource {
 public:
  explicit TMemorySource(std::string bytes) : FBytes(std::move(bytes)) {}
  int64_t Size() override { return static_cast<int64_t>(FBytes.size()); }
  size_t ReadAt(int64_t offset, char* to, size_t n) override {
    // An offset out of range reads nothing, and n is clamped to what remains.
    if (offset < 0 || offset >= Size()) return 0;
    n = std::min(n, FBytes.size() - static_cast<size_t>(offset));
    std::memcpy(to, FBytes.data() + offset, n);
    return n;
  }

 private:
  std::string FBytes;
};

uint64_t Get(const char* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint64_t{static_cast<uint8_t>(p[i])} << (8 * i);
  return v;
}

}  // namespace

std::unique_ptr<TByteSource> FileSource(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Exception("cannot open the recording " + path + ": " + std::strerror(errno));
  struct stat st {};
  // Only a regular file is accepted. The descriptor is closed here because no TFileSource owns it
  // yet.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw Exception("cannot open the recording " + path + ": not a regular file");
  }
  return std::make_unique<TFileSource>(fd);
}

std::unique_ptr<TByteSource> MemorySource(std::string bytes) { return std::make_unique<TMemorySource>(std::move(bytes)); }

std::unique_ptr<TRecordingReader> TRecordingReader::Open(const std::string& path) {
  return std::make_unique<TRecordingReader>(FileSource(path), path);
}

TRecordingReader::TRecordingReader(std::unique_ptr<TByteSource> source, std::string name)
    : FSource(std::move(source)), FName(std::move(name)) {
  // The header is small: its first bytes say how long it is.
  std::string head(1u << 16, '\0');
  // Reads up to 64 KiB from the start. A header that does not fit in what was read is reported by
  // DecodeHeader as cut off.
  head.resize(FSource->ReadAt(0, head.data(), head.size()));
  size_t size = 0;
  try {
    FHeader = DecodeHeader(head, size);
  } catch (const std::exception& e) {
    throw Exception(FName + ": " + e.what());
  }
  FFirstRecord = static_cast<int64_t>(size);
  if (ReadIndex()) return;
  // No index: the key frames are where the records say.
  FScanned = FFirstRecord;
  // One pass builds FKeyFrames and leaves FScanned and FScannedTime where reading stopped, which
  // is where Follow goes on from.
  ScanFrom(FScanned, FScannedTime, true, [](const TRecord&) {});
}

void TRecordingReader::Scan(const std::function<void(const TRecord&)>& each) {
  // With an index the key frames stay as read. Without one, this pass rebuilds them from the first
  // record with time 0 and replaces FScanned.
  const bool rebuild = !FHadIndex;
  if (rebuild) FKeyFrames.clear();
  int64_t offset = FFirstRecord;
  int64_t last = 0;
  ScanFrom(offset, last, rebuild, each);
  if (rebuild) {
    FScanned = offset;
    FScannedTime = last;
  }
}

bool TRecordingReader::Follow() {
  if (FHadIndex) return false;
  if (FCutAtSize >= 0) {
    // Cut off at the end: the writer may have been in the middle of that record.
    if (FSource->Size() <= FCutAtSize) return false;
    FDamage.clear();
    FDamageAt = FCutAtSize = -1;
  } else if (!FDamage.empty()) {
    return false;  // real damage stays where it is
  }
  const int64_t before = FScanned;
  ScanFrom(FScanned, FScannedTime, true, [](const TRecord&) {});
  return FScanned != before;
}

void TRecordingReader::ScanFrom(int64_t& offset, int64_t& last, bool rebuild,
                                const std::function<void(const TRecord&)>& each) {
  for (;;) {
    const int64_t at = offset;
    std::optional<TRecord> r = Read(offset);
    if (!r) break;
    // Read already set FLastRead to this record's time, so it is set back to the last good time
    // for the message. offset returns to this record, so the record is not counted as read.
    if (r->Time < last) {
      FLastRead = last;
      SetDamage("a record whose time goes back", r->Offset);
      offset = at;
      break;
    }
    last = r->Time;
    if (rebuild && r->Kind == TRecordKind::KeyFrame) FKeyFrames.push_back({r->Time, r->Offset});
    each(*r);
  }
}

bool TRecordingReader::IsTrailer(int64_t offset) {
  char trailer[kTrailerSize];
  // The last 8 of the 16 bytes must be the mark. The offset in the first 8 is not checked here.
  return FSource->ReadAt(offset, trailer, kTrailerSize) == kTrailerSize &&
         std::string_view(trailer + 8, 8) == kTrailerMagic;
}

bool TRecordingReader::TrailerBegins(int64_t offset, int64_t end) {
  // A head's worth of bytes, fewer than a trailer: the index's offset, then the start of
  // the trailer's mark.
  const int64_t n = end - offset;
  // Only 13 to 15 remaining bytes can be a trailer cut short: that is enough to be read as a head,
  // but too few for a whole trailer. With 14 bytes left, the 8 offset bytes must be followed by
  // the mark's first 6.
  if (n < static_cast<int64_t>(kRecordHeadSize) || n >= static_cast<int64_t>(kTrailerSize)) return false;
  char bytes[kTrailerSize];
  if (FSource->ReadAt(offset, bytes, static_cast<size_t>(n)) != static_cast<size_t>(n)) return false;
  return std::string_view(bytes + 8, static_cast<size_t>(n) - 8) == kTrailerMagic.substr(0, static_cast<size_t>(n) - 8);
}

TRecordingReader::TStatus TRecordingReader::ReadRaw(int64_t offset, int64_t end, TRecord& r, uint8_t& kind) {
  char head[kRecordHeadSize];
  if (end - offset < static_cast<int64_t>(kRecordHeadSize) || FSource->ReadAt(offset, head, kRecordHeadSize) < kRecordHeadSize)
    return TStatus::Cut;
  const uint64_t length = Get(head + 9, 4);
  kind = static_cast<uint8_t>(head[8]);
  // A record holds at most what its kind can need; a sparse file may hold a record of a
  // gigabyte in a few kilobytes, so the bytes being there say nothing.
  if (length > kMaxRecordData || (IsKnownKind(kind) && length > MaxRecordData(kind))) return TStatus::BadLength;
  // Head, data and checksum together: a 20-byte chat record needs 13 + 20 + 4 = 37 bytes before
  // end.
  const int64_t total = static_cast<int64_t>(kRecordHeadSize + length + kRecordTailSize);
  if (end - offset < total) return TStatus::Cut;
  if (!IsKnownKind(kind)) {
    // A later version's kind: skipped, so its data is checked piece by piece, not kept.
    uint32_t crc = ContinueChecksum(0, std::string_view(head, kRecordHeadSize));
    std::string piece;
    for (uint64_t done = 0; done < length;) {
      piece.resize(static_cast<size_t>(std::min<uint64_t>(length - done, 1u << 20)));
      if (FSource->ReadAt(offset + static_cast<int64_t>(kRecordHeadSize + done), piece.data(), piece.size()) !=
          piece.size())
        return TStatus::Cut;
      crc = ContinueChecksum(crc, piece);
      done += piece.size();
    }
    char tail[kRecordTailSize];
    if (FSource->ReadAt(offset + static_cast<int64_t>(kRecordHeadSize + length), tail, kRecordTailSize) !=
        kRecordTailSize)
      return TStatus::Cut;
    if (static_cast<uint32_t>(Get(tail, 4)) != crc) return TStatus::BadSum;
    r.Time = static_cast<int64_t>(Get(head, 8));
    if (r.Time < 0) return TStatus::BadSum;
    r.Offset = offset;
    r.Data.clear();
    r.Skipped = static_cast<int64_t>(length);
    return TStatus::Ok;
  }
  // Data and tail come in one read. The tail is then cut off, leaving Data exactly length bytes.
  r.Data.resize(length + kRecordTailSize);
  if (FSource->ReadAt(offset + static_cast<int64_t>(kRecordHeadSize), r.Data.data(), r.Data.size()) != r.Data.size())
    return TStatus::Cut;
  const uint32_t sum = static_cast<uint32_t>(Get(r.Data.data() + length, 4));
  r.Data.resize(length);
  if (sum != RecordChecksum(std::string_view(head, kRecordHeadSize), r.Data)) return TStatus::BadSum;
  r.Time = static_cast<int64_t>(Get(head, 8));
  if (r.Time < 0) return TStatus::BadSum;
  r.Offset = offset;
  return TStatus::Ok;
}

bool TRecordingReader::ReadIndex() {
  const int64_t size = FSource->Size();
  const int64_t trailerAt = size - static_cast<int64_t>(kTrailerSize);
  if (trailerAt < FFirstRecord) return false;
  char trailer[kTrailerSize];
  if (FSource->ReadAt(trailerAt, trailer, kTrailerSize) != kTrailerSize) return false;
  if (std::string_view(trailer + 8, 8) != kTrailerMagic) return false;
  const int64_t at = static_cast<int64_t>(Get(trailer, 8));
  if (at < FFirstRecord || at >= trailerAt) return false;
  TRecord r;
  uint8_t kind = 0;
  // The index must be an intact Index record that ends exactly at the trailer. With two entries
  // its data is 36 bytes and the record spans 13 + 36 + 4 = 53 bytes. Any failed check falls back
  // to scanning.
  if (ReadRaw(at, trailerAt, r, kind) != TStatus::Ok || kind != static_cast<uint8_t>(TRecordKind::Index) ||
      at + static_cast<int64_t>(kRecordHeadSize + r.Data.size() + kRecordTailSize) != trailerAt)
    return false;
  std::vector<TIndexEntry> entries;
  try {
    entries = DecodeIndex(r.Data);
  } catch (const std::exception&) {
    return false;
  }
  // Entries must lie in the records before the index, with rising offsets, times that never go
  // back, and no time after the index record's own.
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].Offset < FFirstRecord || entries[i].Offset >= at || entries[i].Time > r.Time ||
        (i > 0 && (entries[i].Offset <= entries[i - 1].Offset || entries[i].Time < entries[i - 1].Time)))
      return false;
  FKeyFrames = std::move(entries);
  // Read stops at FEnd, so the index record is never returned as a record.
  FEnd = at;
  FEndTime = r.Time;
  FHadIndex = true;
  return true;
}

void TRecordingReader::SetDamage(const std::string& what, int64_t offset) {
  // Only the earliest damage is kept. FCutAtSize is cleared so that only the caller that just set
  // this damage marks it as a cut.
  if (FDamageAt >= 0 && FDamageAt <= offset) return;
  FDamageAt = offset;
  FCutAtSize = -1;
  FDamage = FName + ": " + what + " at byte " + std::to_string(offset) + "; read up to " + TimeText(FLastRead);
}

std::string TRecordingReader::Notice() const {
  if (!FDamage.empty()) return FDamage;
  if (!FHadIndex)
    return FName + ": no index at the end (the recording was not closed); the key frames were found by reading it";
  return {};
}

std::optional<TRecord> TRecordingReader::Read(int64_t& offset) {
  for (;;) {
    if (FDamageAt >= 0 && offset >= FDamageAt) return std::nullopt;
    // A closed recording's records end where the index starts; an open one's at the end.
    const int64_t end = FEnd >= 0 ? FEnd : FSource->Size();
    if (offset >= end) return std::nullopt;
    // Exactly a trailer's bytes are left, and they hold the mark: the recording was closed. This
    // is reached when ReadIndex did not accept the index and the index record was skipped.
    if (end - offset == static_cast<int64_t>(kTrailerSize) && IsTrailer(offset)) {
      FClosed = true;
      return std::nullopt;
    }
    TRecord r;
    uint8_t kind = 0;
    switch (ReadRaw(offset, end, r, kind)) {
      case TStatus::Ok: break;
      case TStatus::Cut:
        SetDamage("the recording ends in the middle of a record", offset);
        if (FDamageAt == offset) FCutAtSize = end;
        return std::nullopt;
      case TStatus::BadLength:
        if (TrailerBegins(offset, end)) {
          // The writer is closing the recording: the rest of its trailer is on its way.
          SetDamage("the recording ends in the middle of a record", offset);
          if (FDamageAt == offset) FCutAtSize = end;
          return std::nullopt;
        }
        SetDamage("a record of an impossible length (damaged)", offset);
        return std::nullopt;
      case TStatus::BadSum: SetDamage("a record with a bad checksum", offset); return std::nullopt;
    }
    // Skipped is nonzero only for an unknown kind, whose data was not kept, so either way the
    // offset moves past the whole record.
    offset += static_cast<int64_t>(kRecordHeadSize + r.Data.size() + static_cast<size_t>(r.Skipped) + kRecordTailSize);
    FLastRead = r.Time;
    if (r.Time > FEndTime) FEndTime = r.Time;
    // A later version's kinds are skipped; so is an index before the end, which belongs
    // to nothing (the records went on after it).
    if (!IsKnownKind(kind) || kind == static_cast<uint8_t>(TRecordKind::Index)) continue;
    r.Kind = static_cast<TRecordKind>(kind);
    return r;
  }
}

}  // namespace zorvex::recording

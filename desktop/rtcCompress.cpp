#include "rtcCompress.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <cstring>

#include "rtcZip.h"

namespace zorvex {

namespace {

[[noreturn]] void Fail() { throw Exception(kDecompressError); }

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// The first word in [from, to) that differs between a and b (to when none does): 32 bytes
// a step while they agree, since most of a damaged line is often unchanged.
inline size_t FirstChangedWord(const uint8_t* a, const uint8_t* b, size_t from, size_t to) {
  size_t i = from;
  for (; i + 8 <= to; i += 8) {
    const uint8_t* p = a + 4 * i;
    const uint8_t* q = b + 4 * i;
    if (((Load64(p) ^ Load64(q)) | (Load64(p + 8) ^ Load64(q + 8)) | (Load64(p + 16) ^ Load64(q + 16)) |
         (Load64(p + 24) ^ Load64(q + 24))) != 0)
      break;
  }
  while (i < to && Load32(a + 4 * i) == Load32(b + 4 * i)) ++i;
  return i;
}

// One past the last word in [from, to) that differs between a and b (from when none does).
inline size_t LastChangedWordEnd(const uint8_t* a, const uint8_t* b, size_t from, size_t to) {
  size_t i = to;
  for (; i >= from + 8; i -= 8) {
    const uint8_t* p = a + 4 * (i - 8);
    const uint8_t* q = b + 4 * (i - 8);
    if (((Load64(p) ^ Load64(q)) | (Load64(p + 8) ^ Load64(q + 8)) | (Load64(p + 16) ^ Load64(q + 16)) |
         (Load64(p + 24) ^ Load64(q + 24))) != 0)
      break;
  }
  while (i > from && Load32(a + 4 * (i - 1)) == Load32(b + 4 * (i - 1))) --i;
  return i;
}

// Fills count words at dest with word (its bytes in memory order): whole 64-byte stores
// of a pattern held apart from the destination, so no store waits for one before it.
inline void FillWords(uint8_t* dest, uint32_t word, size_t count) {
  const size_t bytes = count * 4;
  const uint64_t pair = uint64_t{word} << 32 | word;
  size_t i = 0;
  if (bytes >= 64) {
    alignas(64) uint8_t pattern[64];
    for (size_t k = 0; k < 64; k += 8) std::memcpy(pattern + k, &pair, 8);
    for (; i + 64 <= bytes; i += 64) std::memcpy(dest + i, pattern, 64);
  }
  for (; i + 8 <= bytes; i += 8) std::memcpy(dest + i, &pair, 8);
  if (i < bytes) std::memcpy(dest + i, &word, 4);
}

// Copies bytes (a multiple of 4) from src to dest: runs up to 128 bytes with fixed-size
// moves inline (a library call costs more than the move for these), longer ones by memcpy.
inline void CopyWords(uint8_t* dest, const uint8_t* src, size_t bytes) {
  if (bytes > 128) {
    std::memcpy(dest, src, bytes);
    return;
  }
  size_t i = 0;
  for (; i + 16 <= bytes; i += 16) std::memcpy(dest + i, src + i, 16);
  if (i + 8 <= bytes) {
    std::memcpy(dest + i, src + i, 8);
    i += 8;
  }
  if (i < bytes) std::memcpy(dest + i, src + i, 4);
}

// Reads one block: every operand and every write is checked before it happens.
class TBlockReader {
 public:
  TBlockReader(std::string_view block, uint8_t* base, uint64_t room, TDib& image)
      : FP(reinterpret_cast<const uint8_t*>(block.data())), FEnd(FP + block.size()), FBase(base), FLeft(room),
        FImage(image) {}
  ~TBlockReader() { Flush(); }

  size_t Run() {
    while (FP < FEnd) {
      const uint8_t op = *FP++;
      if (op >= 1 && op <= bopSkipMax) {
        Skip(uint64_t{op});
        continue;
      }
      switch (op) {
        case bopCopyBytes: {
          const uint64_t n = Count<1>();
          Need(n);
          Take(n);
          std::memcpy(FBase + FW, FP, n);
          Wrote(n);
          FP += n;
          break;
        }
        case bopSkip16: Skip(Count<2>()); break;
        case bopSkip32: Skip(Count<4>()); break;
        case bopFill8x8: Fill<1, 1>(); break;
        case bopFill8x16: Fill<1, 2>(); break;
        case bopFill8x32: Fill<1, 4>(); break;
        case bopFill16x8: Fill<2, 1>(); break;
        case bopFill16x16: Fill<2, 2>(); break;
        case bopFill16x32: Fill<2, 4>(); break;
        case bopFill32x8: Fill<4, 1>(); break;
        case bopFill32x16: Fill<4, 2>(); break;
        case bopFill32x32: Fill<4, 4>(); break;
        case bopCopyWords8: Copy<1>(); break;
        case bopCopyWords16: Copy<2>(); break;
        default: Copy<4>(); break;
      }
    }
    return FW;
  }

 private:
  void Need(uint64_t n) const {
    if (static_cast<uint64_t>(FEnd - FP) < n) Fail();
  }
  void Take(uint64_t bytes) {
    if (bytes > FLeft) Fail();
    FLeft -= bytes;
  }
  template <int Size>
  uint64_t Count() {
    Need(Size);
    uint64_t n = FP[0];
    if constexpr (Size >= 2) n |= uint64_t{FP[1]} << 8;
    if constexpr (Size == 4) n |= uint64_t{FP[2]} << 16 | uint64_t{FP[3]} << 24;
    FP += Size;
    return n;
  }
  void Skip(uint64_t words) {
    Take(words * 4);
    FW += words * 4;
  }
  template <int CountSize, int ValueSize>
  void Fill() {
    const uint64_t n = Count<CountSize>();
    Need(ValueSize);
    uint8_t v[4];
    if constexpr (ValueSize == 1) v[0] = v[1] = v[2] = v[3] = FP[0];
    if constexpr (ValueSize == 2) v[0] = v[2] = FP[0], v[1] = v[3] = FP[1];
    if constexpr (ValueSize == 4) std::memcpy(v, FP, 4);
    FP += ValueSize;
    const uint64_t bytes = n * 4;
    Take(bytes);
    if (bytes == 0) return;
    if constexpr (ValueSize == 1) {
      std::memset(FBase + FW, v[0], bytes);
    } else {
      uint32_t word;
      std::memcpy(&word, v, 4);
      FillWords(FBase + FW, word, n);
    }
    Wrote(bytes);
  }
  template <int CountSize>
  void Copy() {
    const uint64_t bytes = Count<CountSize>() * 4;
    Need(bytes);
    Take(bytes);
    if (bytes == 0) return;
    CopyWords(FBase + FW, FP, bytes);
    FP += bytes;
    Wrote(bytes);
  }
  // Collects written ranges into spans, so the record of changed lines is updated once
  // per run of adjacent writes; recorded also when the block fails.
  void Wrote(uint64_t n) {
    if (FW != FSpanEnd) {
      Flush();
      FSpanStart = FW;
    }
    FW += n;
    FSpanEnd = FW;
  }
  void Flush() {
    // Spans count from the block's offset; the record counts from the buffer's start.
    const size_t offset = static_cast<size_t>(FBase - FImage.Bits());
    if (FSpanEnd > FSpanStart) FImage.MarkChanged(offset + FSpanStart, FSpanEnd - FSpanStart);
    FSpanStart = FSpanEnd = 0;
  }

  const uint8_t* FP;
  const uint8_t* const FEnd;
  uint8_t* const FBase;
  uint64_t FLeft;
  TDib& FImage;
  size_t FW = 0;
  size_t FSpanStart = 0, FSpanEnd = 0;
};

}  // namespace

int64_t DWordDecompress(std::string_view block, TDib& image, int64_t offset) {
  if (block.empty()) return 0;
  // A negative offset would write before the buffer; past the end there is no room.
  if (offset < 0 || offset > static_cast<int64_t>(image.Size())) Fail();
  TBlockReader reader(block, image.Bits() + offset, image.Size() - static_cast<uint64_t>(offset), image);
  return static_cast<int64_t>(reader.Run());
}

// ---------------------------------------------------------------------------------------
// Encoding

namespace {

class TBlockWriter {
 public:
  explicit TBlockWriter(std::string& out) : FOut(out) {}

  // Skips are held until the next operation, so skips in a row become one; a skip at the
  // end is written by Finish, or left out by Drop (it would do nothing).
  void Skip(size_t words) { FSkip += words; }
  void Finish() { WriteSkip(); }
  void Drop() { FSkip = 0; }

  void Fill(size_t words, const uint8_t* v) {
    WriteSkip();
    FillWords(words, v);
  }
  void CopyWords(const uint8_t* data, size_t words) {
    WriteSkip();
    CopyWordRuns(data, words);
  }
  void CopyBytes(const uint8_t* data, size_t n) {
    WriteSkip();
    Byte(bopCopyBytes);
    Byte(static_cast<uint8_t>(n));
    FOut.append(reinterpret_cast<const char*>(data), n);
  }

 private:
  void WriteSkip() {
    size_t words = FSkip;
    FSkip = 0;
    while (words > 0) {
      if (words <= bopSkipMax) {
        Byte(static_cast<uint8_t>(words));
        return;
      }
      const size_t n = std::min<size_t>(words, 0xFFFFFFFFu);
      if (n <= 0xFFFF) {
        Byte(bopSkip16);
        Number(n, 2);
      } else {
        Byte(bopSkip32);
        Number(n, 4);
      }
      words -= n;
    }
  }

  void FillWords(size_t words, const uint8_t* v) {
    const int valueSize = (v[0] == v[1] && v[0] == v[2] && v[0] == v[3]) ? 1 : (v[0] == v[2] && v[1] == v[3]) ? 2 : 4;
    const int column = valueSize == 1 ? 0 : valueSize == 2 ? 1 : 2;
    while (words > 0) {
      const size_t n = std::min<size_t>(words, 0xFFFFFFFFu);
      const int countSize = n <= 0xFF ? 1 : n <= 0xFFFF ? 2 : 4;
      const int row = countSize == 1 ? 0 : countSize == 2 ? 1 : 2;
      Byte(static_cast<uint8_t>(bopFill8x8 + row * 3 + column));
      Number(n, countSize);
      FOut.append(reinterpret_cast<const char*>(v), static_cast<size_t>(valueSize));
      words -= n;
    }
  }

  void CopyWordRuns(const uint8_t* data, size_t words) {
    while (words > 0) {
      const size_t n = std::min<size_t>(words, 0xFFFFFFFFu);
      const int countSize = n <= 0xFF ? 1 : n <= 0xFFFF ? 2 : 4;
      Byte(countSize == 1 ? bopCopyWords8 : countSize == 2 ? bopCopyWords16 : bopCopyWords32);
      Number(n, countSize);
      FOut.append(reinterpret_cast<const char*>(data), n * 4);
      data += n * 4;
      words -= n;
    }
  }

  void Byte(uint8_t b) { FOut += static_cast<char>(b); }
  void Number(size_t n, int size) {
    for (int i = 0; i < size; ++i) Byte(static_cast<uint8_t>(n >> (8 * i)));
  }
  std::string& FOut;
  size_t FSkip = 0;
};

}  // namespace

namespace {

// Encodes words words from current against previous (none: every word) into writer:
// words equal in both are skipped, runs of one value filled, the rest copied.
void EncodeWords(TBlockWriter& writer, const uint8_t* current, const uint8_t* previous, size_t words) {
  // Short runs cost the decoder one operation each: fills and skips are used from these
  // lengths on, shorter runs travel inside copies (which zlib still compresses well).
  constexpr size_t kMinFill = 8, kMinSkip = 4;
  auto word = [&](size_t i) { return Load32(current + 4 * i); };
  auto same = [&](size_t i) { return previous && Load32(previous + 4 * i) == word(i); };
  // Whether at least n words from i on are unchanged, or equal to word i.
  auto unchangedRun = [&](size_t i, size_t n) {
    if (i + n > words) n = words - i;
    for (size_t k = 0; k < n; ++k)
      if (!same(i + k)) return false;
    return true;
  };
  auto equalRun = [&](size_t i, size_t n) {
    if (i + n > words) return false;
    for (size_t k = 1; k < n; ++k)
      if (word(i + k) != word(i)) return false;
    return true;
  };

  size_t i = 0;
  while (i < words) {
    size_t j = i + 1;
    if (same(i) && (i == 0 || unchangedRun(i, kMinSkip))) {
      j = FirstChangedWord(current, previous, j, words);
      writer.Skip(j - i);
    } else if (equalRun(i, kMinFill)) {
      while (j < words && word(j) == word(i)) ++j;
      writer.Fill(j - i, current + 4 * i);
    } else {
      // Copy until a long enough unchanged or equal run begins.
      while (j < words && !(same(j) && unchangedRun(j, kMinSkip)) && !equalRun(j, kMinFill)) ++j;
      writer.CopyWords(current + 4 * i, j - i);
    }
    i = j;
  }
}

}  // namespace

// A block for the segments of segmentBytes at current, lines of them strideBytes apart
// (both multiples of 4), against previous; the bytes between them are left.
static std::string SegmentCompress(const uint8_t* current, const uint8_t* previous, size_t segmentBytes,
                                   size_t strideBytes, size_t lines) {
  std::string out;
  out.reserve(segmentBytes * lines / 8 + 16);
  TBlockWriter writer(out);
  for (size_t l = 0; l < lines; ++l) {
    // The bytes between two segments are left.
    if (l > 0) writer.Skip((strideBytes - segmentBytes) / 4);
    EncodeWords(writer, current + l * strideBytes, previous + l * strideBytes, segmentBytes / 4);
  }
  writer.Drop();
  return out;
}

std::string DWordCompress(const uint8_t* current, const uint8_t* previous, size_t length) {
  std::string out;
  out.reserve(length / 8 + 16);
  TBlockWriter writer(out);
  const size_t words = length / 4;
  EncodeWords(writer, current, previous, words);
  writer.Finish();
  const size_t tail = length % 4;
  if (tail && !(previous && std::memcmp(current + 4 * words, previous + 4 * words, tail) == 0))
    writer.CopyBytes(current + 4 * words, tail);
  return out;
}

// ---------------------------------------------------------------------------------------
// TRtcScreenEncoder

int TRtcScreenEncoder::BytesSelector(int bitsPerPixel) noexcept {
  switch (bitsPerPixel) {
    case 4: return 0;
    case 8: return 1;
    case 16: return 2;
    case 24: return 3;
    default: return 4;
  }
}

namespace {

// The blocks of one frame are encoded on every processor: a pool of one thread per
// processor but one, with the calling thread as the last worker. Started on first use.
class TBlockPool {
 public:
  static TBlockPool& Instance() {
    static TBlockPool pool;
    return pool;
  }
  ~TBlockPool() {
    {
      std::lock_guard lk(FLock);
      FStop = true;
    }
    FWake.notify_all();
    for (std::thread& t : FThreads) t.join();
  }
  // Runs job(0) ... job(count - 1), on at most workers threads (this one among them), and
  // returns when all are done. One frame at a time: callers take turns.
  void Run(size_t count, size_t workers, const std::function<void(size_t)>& job) {
    if (count <= 1 || workers <= 1) {
      for (size_t i = 0; i < count; ++i) job(i);
      return;
    }
    std::lock_guard turn(FTurn);
    {
      std::lock_guard lk(FLock);
      while (FThreads.size() + 1 < workers) FThreads.emplace_back([this] { Work(); });
      FJob = &job;
      FCount = count;
      FNext = 0;
      FDone = 0;
      FHelpers = std::min(workers, count) - 1;
      ++FRound;
    }
    FWake.notify_all();
    Drain(job);
    std::unique_lock lk(FLock);
    FFinished.wait(lk, [&] { return FDone == FCount && FBusy == 0; });
    // Helpers that wake only now stay out: the round is over.
    FJob = nullptr;
    FHelpers = 0;
    if (FError) std::rethrow_exception(std::exchange(FError, nullptr));
  }

 private:
  void Work() {
    uint64_t seen = 0;
    std::unique_lock lk(FLock);
    for (;;) {
      FWake.wait(lk, [&] { return FStop || (FRound != seen && FHelpers > 0); });
      if (FStop) return;
      seen = FRound;
      --FHelpers;
      ++FBusy;
      const std::function<void(size_t)>* job = FJob;
      lk.unlock();
      Drain(*job);
      lk.lock();
      --FBusy;
      FFinished.notify_all();
    }
  }
  void Drain(const std::function<void(size_t)>& job) {
    for (size_t i; (i = FNext.fetch_add(1)) < FCount;) {
      std::exception_ptr error;
      try {
        job(i);
      } catch (...) {
        error = std::current_exception();
      }
      std::lock_guard lk(FLock);
      if (error && !FError) FError = error;
      if (++FDone == FCount) FFinished.notify_all();
    }
  }

  std::mutex FTurn;
  std::mutex FLock;
  std::condition_variable FWake, FFinished;
  std::vector<std::thread> FThreads;
  const std::function<void(size_t)>* FJob = nullptr;
  std::atomic<size_t> FNext{0};
  size_t FCount = 0, FDone = 0, FHelpers = 0, FBusy = 0;
  uint64_t FRound = 0;
  bool FStop = false;
  std::exception_ptr FError;  // the first a job raised, for the caller
};

}  // namespace

size_t TRtcScreenEncoder::Workers() const {
  if (Threads > 0) return static_cast<size_t>(Threads);
  return std::max(1u, std::thread::hardware_concurrency());
}

void TRtcScreenEncoder::EncodeRange(TBlockJob& job, const TDib& frame) {
  job.Block.clear();
  job.Zipped = false;
  const uint8_t* cur = frame.Bits() + job.Begin;
  const uint8_t* prev = job.Compare ? FPrevious.data() + job.Begin : nullptr;
  if (job.Lines > 0) {
    // Columns of lines: from the first line whose part changed to the last.
    const size_t stride = static_cast<size_t>(frame.Stride());
    size_t first = job.Lines, last = 0;
    for (size_t l = 0; l < job.Lines; ++l)
      if (std::memcmp(cur + l * stride, prev + l * stride, job.SegmentBytes) != 0) {
        if (first == job.Lines) first = l;
        last = l;
      }
    if (first == job.Lines) return;
    job.At = job.Begin + first * stride;
    job.Block = SegmentCompress(cur + first * stride, prev + first * stride, job.SegmentBytes, stride, last - first + 1);
    ZipBlock(job);
    for (size_t l = first; l <= last; ++l)
      std::memcpy(FPrevious.data() + job.Begin + l * stride, cur + l * stride, job.SegmentBytes);
    return;
  }
  size_t length = job.End - job.Begin;
  // A block starts at its first changed word and ends after its last, so it neither
  // begins nor ends with a skip; an unchanged range sends nothing.
  size_t skip = 0;
  if (job.Compare) {
    const size_t words = length / 4;
    const size_t first = FirstChangedWord(cur, prev, 0, words);
    if (first == words && std::memcmp(cur + 4 * words, prev + 4 * words, length % 4) == 0) return;
    skip = 4 * first;
    // The bytes after the last whole word, when there are any, are the block's end.
    if (length % 4 == 0) length = 4 * std::max(first + 1, LastChangedWordEnd(cur, prev, first, words));
  }
  job.At = job.Begin + skip;
  job.Block = DWordCompress(cur + skip, prev ? prev + skip : nullptr, length - skip);
  ZipBlock(job);
  // Only what was sent becomes the frame the next changes are compared with (outside
  // [skip, length) the two are equal already).
  if (job.Compare) std::memcpy(FPrevious.data() + job.Begin + skip, cur + skip, length - skip);
}

void TRtcScreenEncoder::ZipBlock(TBlockJob& job) const {
  // Compressed only when that makes the block smaller (a photo's noise may not shrink).
  if (!Zip || job.Block.empty()) return;
  RtcString z = ZCompress(job.Block, ZipLevel);
  if (z.size() < job.Block.size()) {
    job.Block = std::move(z);
    job.Zipped = true;
  }
}

void TRtcScreenEncoder::AddJob(size_t begin, size_t end, bool compare, size_t lines, size_t segmentBytes) {
  TBlockJob& job = FJobs.emplace_back();
  job.Begin = begin;
  job.End = end;
  job.Compare = compare;
  job.Lines = lines;
  job.SegmentBytes = segmentBytes;
}

void TRtcScreenEncoder::EncodeRanges(TRtcArray& scr, const TDib& frame) {
  // Ranges never overlap, so each job writes its own part of FPrevious. A small change
  // stays on this thread: waking helpers would cost more than they save.
  size_t bytes = 0;
  for (const TBlockJob& job : FJobs) bytes += job.Lines > 0 ? job.Lines * job.SegmentBytes : job.End - job.Begin;
  const size_t workers = bytes >= ParallelFrom ? Workers() : 1;
  TBlockPool::Instance().Run(FJobs.size(), workers, [&](size_t i) { EncodeRange(FJobs[i], frame); });
  for (TBlockJob& job : FJobs) {
    if (job.Block.empty()) continue;
    TRtcRecord* r = scr.CreateRecord(scr.Count());
    r->SetInteger("at", static_cast<int32_t>(job.At));
    r->SetString(job.Zipped ? "zip" : "img", std::move(job.Block));
    job.Block.clear();
  }
  FJobs.clear();
}

std::unique_ptr<TRtcRecord> TRtcScreenEncoder::FullUpdate(const TDib& frame) {
  auto rec = std::make_unique<TRtcRecord>();
  TRtcRecord* res = rec->CreateRecord("res");
  res->SetInteger("Width", frame.Width());
  res->SetInteger("Height", frame.Height());
  res->SetInteger("Bits", frame.BitsPerPixel());
  res->SetInteger("Bytes", BytesSelector(frame.BitsPerPixel()));
  if (!frame.Palette().empty()) {
    std::string pal;
    const size_t n = frame.Palette().size();
    pal += '\0';
    pal += '\3';  // version 0x300
    pal += static_cast<char>(n & 0xFF);
    pal += static_cast<char>(n >> 8);
    for (uint32_t c : frame.Palette()) {
      pal += static_cast<char>(c >> 16);
      pal += static_cast<char>(c >> 8);
      pal += static_cast<char>(c);
      pal += '\0';
    }
    rec->SetString("pal", pal);
  }
  TRtcArray* scr = rec->CreateArray("scr");
  const size_t blockBytes = static_cast<size_t>(frame.Stride()) * static_cast<size_t>(std::max(1, LinesPerBlock));
  FJobs.clear();
  for (size_t at = 0; at < frame.Size(); at += blockBytes) AddJob(at, std::min(frame.Size(), at + blockBytes), false);
  EncodeRanges(*scr, frame);
  FWidth = frame.Width();
  FHeight = frame.Height();
  FBitsPerPixel = frame.BitsPerPixel();
  FPalette = frame.Palette();
  FPrevious.assign(frame.Bits(), frame.Bits() + frame.Size());
  return rec;
}

std::unique_ptr<TRtcRecord> TRtcScreenEncoder::ChangeUpdate(const TDib& frame, const std::vector<TDibRowBand>* rows,
                                                            const TDibColumns* columns) {
  if (frame.Width() != FWidth || frame.Height() != FHeight || frame.BitsPerPixel() != FBitsPerPixel ||
      frame.Palette() != FPalette)
    return FullUpdate(frame);
  // Buffer lines of the damaged bands, sorted and merged: bands may overlap (damage
  // gathered over several captures), ranges encoded side by side must not.
  FLines.clear();
  if (!rows) FLines.push_back({0, frame.Height()});
  else
    for (const TDibRowBand& band : *rows) {
      const int top = std::clamp(band.Top, 0, frame.Height());
      const int bottom = std::clamp(band.Bottom, top, frame.Height());
      // Screen lines [top, bottom) are buffer lines [Height - bottom, Height - top).
      if (bottom > top) FLines.push_back({frame.Height() - bottom, frame.Height() - top});
    }
  std::sort(FLines.begin(), FLines.end(), [](const TDibRowBand& a, const TDibRowBand& b) { return a.Top < b.Top; });
  size_t merged = 0;
  for (const TDibRowBand& b : FLines) {
    if (merged > 0 && b.Top <= FLines[merged - 1].Bottom) FLines[merged - 1].Bottom = std::max(FLines[merged - 1].Bottom, b.Bottom);
    else FLines[merged++] = b;
  }
  FLines.resize(merged);
  auto rec = std::make_unique<TRtcRecord>();
  TRtcArray* scr = rec->CreateArray("scr");
  const size_t stride = static_cast<size_t>(frame.Stride());
  const int step = std::max(1, LinesPerBlock);
  FJobs.clear();
  // Only these bytes of each line when the changed columns are known: whole words.
  size_t from = 0, to = stride;
  if (columns && columns->Right > columns->Left) {
    const size_t bits = static_cast<size_t>(frame.BitsPerPixel());
    const size_t left = static_cast<size_t>(std::clamp(columns->Left, 0, frame.Width()));
    const size_t right = static_cast<size_t>(std::clamp(columns->Right, 0, frame.Width()));
    from = left * bits / 8 / 4 * 4;
    to = std::min(stride, (right * bits + 31) / 32 * 4);
  }
  const bool segments = from > 0 || to < stride;
  for (const TDibRowBand& band : FLines)
    for (int line = band.Top; line < band.Bottom; line += step) {
      const int lines = std::min(step, band.Bottom - line);
      const size_t begin = static_cast<size_t>(line) * stride;
      if (segments && to > from)
        AddJob(begin + from, begin + static_cast<size_t>(lines - 1) * stride + to, true, static_cast<size_t>(lines),
               to - from);
      else if (!segments)
        AddJob(begin, begin + static_cast<size_t>(lines) * stride, true);
    }
  EncodeRanges(*scr, frame);
  if (scr->Count() == 0) return nullptr;
  return rec;
}

}  // namespace zorvex

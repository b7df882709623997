#include "rtcCompress.h"

#include <algorithm>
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

// Fills count words at dest with the 4 bytes at value.
inline void FillWords(uint8_t* dest, const uint8_t value[4], size_t count) {
  const size_t bytes = count * 4;
  if (bytes == 0) return;
  if (value[0] == value[1] && value[0] == value[2] && value[0] == value[3]) {
    std::memset(dest, value[0], bytes);
    return;
  }
  size_t done = std::min<size_t>(bytes, 64);
  for (size_t i = 0; i < done; i += 4) std::memcpy(dest + i, value, 4);
  // Doubling copies of what is already filled; the source stays small enough for the cache.
  while (done < bytes) {
    const size_t n = std::min({done, bytes - done, size_t{4096}});
    std::memcpy(dest + done, dest, n);
    done += n;
  }
}

// Collects the written byte ranges into spans, so the image's record of changed lines
// is updated once per run of adjacent writes; recorded also when decoding fails.
class TChangeSpans {
 public:
  explicit TChangeSpans(TDib& image) : FImage(image) {}
  ~TChangeSpans() { Flush(); }
  void Wrote(size_t at, size_t length) {
    if (at != FEnd) {
      Flush();
      FStart = at;
    }
    FEnd = at + length;
  }

 private:
  void Flush() {
    if (FEnd > FStart) FImage.MarkChanged(FStart, FEnd - FStart);
    FStart = FEnd = 0;
  }
  TDib& FImage;
  size_t FStart = 0, FEnd = 0;
};

}  // namespace

int64_t DWordDecompress(std::string_view block, TDib& image, int64_t offset) {
  if (block.empty()) return 0;
  if (offset < 0) Fail();  // would write before the buffer
  const int64_t room = static_cast<int64_t>(image.Size()) - offset;
  // Room left, counted down as operations write or skip; every check is against it.
  if (room < 0) Fail();
  uint64_t left = static_cast<uint64_t>(room);
  uint8_t* const base = image.Bits() + std::min<int64_t>(offset, static_cast<int64_t>(image.Size()));
  size_t w = 0;  // bytes written or skipped
  TChangeSpans changes(image);

  const auto* p = reinterpret_cast<const uint8_t*>(block.data());
  const uint8_t* const end = p + block.size();
  auto need = [&](size_t n) {
    if (static_cast<size_t>(end - p) < n) Fail();
  };
  auto count = [&](int size) -> uint64_t {
    need(static_cast<size_t>(size));
    uint64_t n = p[0];
    if (size >= 2) n |= uint64_t{p[1]} << 8;
    if (size == 4) n |= uint64_t{p[2]} << 16 | uint64_t{p[3]} << 24;
    p += size;
    return n;
  };
  auto take = [&](uint64_t bytes) {
    if (bytes > left) Fail();
    left -= bytes;
  };

  while (p < end) {
    const uint8_t op = *p++;
    if (op >= 1 && op <= bopSkipMax) {
      take(uint64_t{op} * 4);
      w += size_t{op} * 4;
      continue;
    }
    switch (op) {
      case bopCopyBytes: {
        const uint64_t n = count(1);
        need(n);
        take(n);
        std::memcpy(base + w, p, n);
        changes.Wrote(w, n);
        p += n;
        w += n;
        break;
      }
      case bopSkip16:
      case bopSkip32: {
        const uint64_t bytes = count(op == bopSkip16 ? 2 : 4) * 4;
        take(bytes);
        w += bytes;
        break;
      }
      case bopCopyWords8:
      case bopCopyWords16:
      case bopCopyWords32: {
        const uint64_t bytes = count(op == bopCopyWords8 ? 1 : op == bopCopyWords16 ? 2 : 4) * 4;
        need(bytes);
        take(bytes);
        std::memcpy(base + w, p, bytes);
        changes.Wrote(w, bytes);
        p += bytes;
        w += bytes;
        break;
      }
      default: {  // fills 244..252: count size by row, value size by column
        const int index = op - bopFill8x8;
        const int countSize = index < 3 ? 1 : index < 6 ? 2 : 4;
        const int valueSize = 1 << (index % 3);
        const uint64_t n = count(countSize);
        need(static_cast<size_t>(valueSize));
        uint8_t value[4];
        for (int i = 0; i < 4; ++i) value[i] = p[i % valueSize];
        p += valueSize;
        take(n * 4);
        FillWords(base + w, value, n);
        if (n) changes.Wrote(w, n * 4);
        w += n * 4;
        break;
      }
    }
  }
  return static_cast<int64_t>(w);
}

// ---------------------------------------------------------------------------------------
// Encoding

namespace {

class TBlockWriter {
 public:
  explicit TBlockWriter(std::string& out) : FOut(out) {}

  void Skip(size_t words) {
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

  void Fill(size_t words, const uint8_t* v) {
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

  void CopyWords(const uint8_t* data, size_t words) {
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

  void CopyBytes(const uint8_t* data, size_t n) {
    Byte(bopCopyBytes);
    Byte(static_cast<uint8_t>(n));
    FOut.append(reinterpret_cast<const char*>(data), n);
  }

 private:
  void Byte(uint8_t b) { FOut += static_cast<char>(b); }
  void Number(size_t n, int size) {
    for (int i = 0; i < size; ++i) Byte(static_cast<uint8_t>(n >> (8 * i)));
  }
  std::string& FOut;
};

}  // namespace

std::string DWordCompress(const uint8_t* current, const uint8_t* previous, size_t length) {
  std::string out;
  out.reserve(length / 8 + 16);
  TBlockWriter writer(out);
  const size_t words = length / 4;
  auto word = [&](size_t i) { return Load32(current + 4 * i); };
  auto same = [&](size_t i) { return previous && Load32(previous + 4 * i) == word(i); };

  size_t i = 0;
  while (i < words) {
    size_t j = i + 1;
    if (same(i)) {
      while (j < words && same(j)) ++j;
      writer.Skip(j - i);
    } else {
      const uint32_t v = word(i);
      while (j < words && word(j) == v) ++j;
      if (j - i >= 2) {
        writer.Fill(j - i, current + 4 * i);
      } else {
        // Copy until two unchanged words or three equal words begin.
        j = i + 1;
        while (j < words) {
          if (same(j) && (j + 1 >= words || same(j + 1))) break;
          if (j + 2 < words && word(j) == word(j + 1) && word(j) == word(j + 2)) break;
          ++j;
        }
        writer.CopyWords(current + 4 * i, j - i);
      }
    }
    i = j;
  }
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

void TRtcScreenEncoder::AddBlock(TRtcArray& scr, int64_t at, const std::string& block) const {
  if (block.empty()) return;
  TRtcRecord* r = scr.CreateRecord(scr.Count());
  r->SetInteger("at", static_cast<int32_t>(at));
  if (Zip) r->SetString("zip", ZCompress(block, ZipLevel));
  else r->SetString("img", block);
}

void TRtcScreenEncoder::AddRange(TRtcArray& scr, const TDib& frame, size_t begin, size_t end, bool compare) {
  const uint8_t* cur = frame.Bits() + begin;
  const uint8_t* prev = compare ? FPrevious.data() + begin : nullptr;
  if (compare && std::memcmp(cur, prev, end - begin) == 0) return;
  // A block starts at its first changed word, so it does not begin with a skip.
  size_t skip = 0;
  if (compare)
    while (skip + 4 <= end - begin && Load32(cur + skip) == Load32(prev + skip)) skip += 4;
  AddBlock(scr, static_cast<int64_t>(begin + skip), DWordCompress(cur + skip, prev ? prev + skip : nullptr, end - begin - skip));
  // Only what was sent becomes the frame the next changes are compared with.
  if (compare) std::memcpy(FPrevious.data() + begin, cur, end - begin);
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
  for (size_t at = 0; at < frame.Size(); at += blockBytes) AddRange(*scr, frame, at, std::min(frame.Size(), at + blockBytes), false);
  FWidth = frame.Width();
  FHeight = frame.Height();
  FBitsPerPixel = frame.BitsPerPixel();
  FPalette = frame.Palette();
  FPrevious.assign(frame.Bits(), frame.Bits() + frame.Size());
  return rec;
}

std::unique_ptr<TRtcRecord> TRtcScreenEncoder::ChangeUpdate(const TDib& frame, const std::vector<TDibRowBand>* rows) {
  if (frame.Width() != FWidth || frame.Height() != FHeight || frame.BitsPerPixel() != FBitsPerPixel ||
      frame.Palette() != FPalette)
    return FullUpdate(frame);
  const std::vector<TDibRowBand> all{{0, frame.Height()}};
  auto rec = std::make_unique<TRtcRecord>();
  TRtcArray* scr = rec->CreateArray("scr");
  const size_t stride = static_cast<size_t>(frame.Stride());
  const int step = std::max(1, LinesPerBlock);
  for (const TDibRowBand& band : rows ? *rows : all) {
    const int top = std::clamp(band.Top, 0, frame.Height());
    const int bottom = std::clamp(band.Bottom, top, frame.Height());
    // Screen lines [top, bottom) are buffer lines [Height - bottom, Height - top).
    for (int line = frame.Height() - bottom; line < frame.Height() - top; line += step) {
      const int lines = std::min(step, frame.Height() - top - line);
      const size_t begin = static_cast<size_t>(line) * stride;
      AddRange(*scr, frame, begin, begin + static_cast<size_t>(lines) * stride, true);
    }
  }
  if (scr->Count() == 0) return nullptr;
  return rec;
}

}  // namespace zorvex

// The screens the desktop benchmarks share: a 1920 x 1080 32-bit desktop as a full update,
// and the update after a window of a tenth of the screen opened over it, with where its
// blocks write; and memcpy of the same bytes as the measure to compare with.
#pragma once

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rtcCompress.h"
#include "rtcInfo.h"

namespace zorvex::bench {

inline constexpr int kWidth = 1920, kHeight = 1080;

// Lines of text at x0..x0+w, y0..y0+h: 16-pixel lines with 10 rows of glyph strokes
// (runs of 1 to 3 dark pixels between light ones) and 6 rows of space.
template <class Set>
inline void Text(int x0, int y0, int w, int h, uint32_t ink, uint32_t paper, Set set) {
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) {
      const int row = (y - y0) % 16, cell = (x - x0) / 7, at = (x - x0) % 7;
      const bool stroke =
          row < 10 && (cell % 9 != 8) && (at == (cell * 5 + row) % 6 || (row % 9 == 0 && at < 5));
      set(x, y, stroke ? ink : paper);
    }
}

// A desktop: a flat background, two windows with flat title bars, a document with text
// and a photo.
inline std::unique_ptr<TDib> Desktop(bool photo = true) {
  auto d = std::make_unique<TDib>(kWidth, kHeight, 32);
  auto set = [&](int x, int y, uint32_t c) {
    if (x < kWidth && y < kHeight) reinterpret_cast<uint32_t*>(d->ScanLine(y))[x] = c;
  };
  auto rect = [&](int x0, int y0, int w, int h, auto pixel) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) set(x, y, pixel(x, y));
  };
  rect(0, 0, kWidth, kHeight, [](int, int) { return 0x003A6EA5u; });
  rect(100, 80, 900, 700, [](int, int) { return 0x00FFFFFFu; });
  rect(100, 80, 900, 30, [](int, int) { return 0x000050A0u; });
  Text(120, 130, 760, 600, 0x00202020u, 0x00FFFFFFu, set);
  if (photo) {
    rect(1100, 200, 700, 500, [](int x, int y) {
      return static_cast<uint32_t>(((x * 3 + y * 5) & 0xFF) << 16 | ((x * y) & 0xFF) << 8 |
                                   ((x ^ y) & 0xFF));
    });
  }
  return d;
}

struct TCase {
  std::unique_ptr<TRtcRecord> img, zip;            // the blocks, without "res"
  std::vector<std::string> zipBlocks;              // the zlib streams alone
  std::vector<std::pair<int64_t, int64_t>> spans;  // where the blocks write: offset, length
  int64_t written = 0;                             // bytes of picture the blocks write
};

// The byte ranges of the buffer a block at offset writes (fills and copies, not skips),
// adjacent ranges merged.
inline void AddSpans(const std::string& b, int64_t offset,
                     std::vector<std::pair<int64_t, int64_t>>& spans) {
  int64_t at = offset;
  auto wrote = [&](int64_t n) {
    if (n == 0) return;
    if (!spans.empty() && spans.back().first + spans.back().second == at)
      spans.back().second += n;
    else
      spans.push_back({at, n});
  };
  for (size_t i = 0; i < b.size();) {
    const uint8_t op = static_cast<uint8_t>(b[i]);
    auto n = [&](int size) {
      uint64_t v = 0;
      for (int k = 0; k < size; ++k) v |= uint64_t{static_cast<uint8_t>(b[i + 1 + k])} << (8 * k);
      return static_cast<int64_t>(v);
    };
    int64_t bytes = 0;
    bool skip = false;
    size_t next;
    if (op == 0) {
      bytes = n(1);
      next = i + 2 + static_cast<size_t>(bytes);
    } else if (op <= 241) {
      bytes = 4 * op, skip = true, next = i + 1;
    } else if (op <= 243) {
      bytes = 4 * n(op == 242 ? 2 : 4), skip = true, next = i + (op == 242 ? 3 : 5);
    } else if (op <= 252) {
      const int idx = op - 244, cs = idx < 3 ? 1 : idx < 6 ? 2 : 4;
      bytes = 4 * n(cs);
      next = i + 1 + static_cast<size_t>(cs) + (size_t{1} << (idx % 3));
    } else {
      const int cs = op == 253 ? 1 : op == 254 ? 2 : 4;
      bytes = 4 * n(cs);
      next = i + 1 + static_cast<size_t>(cs) + static_cast<size_t>(bytes);
    }
    if (!skip) wrote(bytes);
    at += bytes;
    i = next;
  }
}

// full: the whole desktop; else the desktop after a window of 600 x 350 pixels (a tenth
// of the screen) opened over it: title bar, text and a picture.
inline TCase MakeCase(bool full) {
  TCase c;
  auto before = Desktop();
  auto after = Desktop();
  if (!full) {
    auto set = [&](int x, int y, uint32_t v) {
      reinterpret_cast<uint32_t*>(after->ScanLine(y))[x] = v;
    };
    for (int y = 300; y < 650; ++y)
      for (int x = 600; x < 1200; ++x) set(x, y, y < 325 ? 0x000050A0u : 0x00F0F0F0u);
    Text(620, 340, 360, 290, 0x00000000u, 0x00F0F0F0u, set);
    for (int y = 360; y < 488; ++y)
      for (int x = 1010; x < 1138; ++x)
        set(x, y, static_cast<uint32_t>((x * 7 + y * 3) & 0xFFFFFF));
  }
  for (bool zip : {false, true}) {
    TRtcScreenEncoder enc;
    enc.Zip = zip;
    enc.ZipLevel = 1;
    std::unique_ptr<TRtcRecord> r =
        full ? enc.FullUpdate(*after) : (enc.FullUpdate(*before), enc.ChangeUpdate(*after));
    r->SetNull("res");
    TRtcArray* scr = r->GetArray("scr");
    for (int i = 0; i < scr->Count(); ++i) {
      const TRtcRecord* e = scr->GetRecord(i);
      // A block zlib would not shrink stays "img" even in a zip update.
      if (zip && e->GetType("zip") == vt_String)
        c.zipBlocks.push_back(e->GetString("zip"));
      else
        AddSpans(e->GetString("img"), e->GetInteger("at"), c.spans);
    }
    (zip ? c.zip : c.img) = std::move(r);
  }
  for (const auto& span : c.spans) c.written += span.second;
  return c;
}

inline const TCase& Full() {
  static const TCase c = MakeCase(true);
  return c;
}
inline const TCase& Tenth() {
  static const TCase c = MakeCase(false);
  return c;
}

// memcpy of the same bytes: each range the blocks write, copied to the same place of a
// buffer as large as the picture.
inline void Memcpy(benchmark::State& state, const TCase& c) {
  const size_t size = static_cast<size_t>(kWidth) * kHeight * 4;
  std::vector<uint8_t> from(size, 1), to(size);
  for (auto _ : state) {
    for (const auto& [at, n] : c.spans)
      std::memcpy(to.data() + at, from.data() + at, static_cast<size_t>(n));
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * c.written);
}

}  // namespace zorvex::bench

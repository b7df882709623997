// Decoding screen updates into the bitmap: a full 1920 x 1080 32-bit screen and an update
// of about a tenth of it (fills, copies, skips), as plain blocks and as "zip" blocks.
// Throughput counts the bytes of picture written. The ratios at the end compare decoding
// with memcpy of the same bytes, and inflating plus decoding with zlib's inflate alone of
// the same blocks. Encoding (the host's side) is measured too.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "RatioReporter.h"
#include "ScreenCases.h"
#include "rtcCompress.h"
#include "rtcScrPlayback.h"
#include "rtcZip.h"

namespace zorvex {
namespace {

using namespace bench;

void Decode(benchmark::State& state, const TCase& c, bool zip) {
  TRtcScreenDecoder decoder;
  TRtcRecord res;
  TRtcRecord* r = res.CreateRecord("res");
  r->SetInteger("Width", kWidth);
  r->SetInteger("Height", kHeight);
  r->SetInteger("Bytes", 4);
  decoder.DecodeRecord(res);
  for (auto _ : state) {
    decoder.DecodeRecord(zip ? *c.zip : *c.img);
    decoder.Image()->ClearChanges();
  }
  state.SetBytesProcessed(state.iterations() * c.written);
}

void Inflate(benchmark::State& state, const TCase& c) {
  for (auto _ : state)
    for (const std::string& z : c.zipBlocks) benchmark::DoNotOptimize(ZDecompress(z, int64_t{1} << 26));
  state.SetBytesProcessed(state.iterations() * c.written);
}

void BM_Decode_Full_Img(benchmark::State& s) { Decode(s, Full(), false); }
void BM_Decode_Full_Zip(benchmark::State& s) { Decode(s, Full(), true); }
void BM_Memcpy_Full(benchmark::State& s) { Memcpy(s, Full()); }
void BM_Inflate_Full(benchmark::State& s) { Inflate(s, Full()); }
void BM_Decode_Tenth_Img(benchmark::State& s) { Decode(s, Tenth(), false); }
void BM_Decode_Tenth_Zip(benchmark::State& s) { Decode(s, Tenth(), true); }
void BM_Memcpy_Tenth(benchmark::State& s) { Memcpy(s, Tenth()); }
void BM_Inflate_Tenth(benchmark::State& s) { Inflate(s, Tenth()); }
BENCHMARK(BM_Decode_Full_Img)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy_Full)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Decode_Full_Zip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Inflate_Full)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Decode_Tenth_Img)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy_Tenth)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Decode_Tenth_Zip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Inflate_Tenth)->Unit(benchmark::kMicrosecond);

// The host's side: encoding against the previous frame.
void BM_Encode_Tenth(benchmark::State& state) {
  auto before = Desktop(), after = Desktop();
  for (int y = 300; y < 700; ++y) std::memset(after->ScanLine(y) + 4 * 600, 0x42, 4 * 520);
  TRtcScreenEncoder enc;
  enc.Zip = false;
  for (auto _ : state) {
    state.PauseTiming();
    enc.FullUpdate(*before);
    state.ResumeTiming();
    benchmark::DoNotOptimize(enc.ChangeUpdate(*after));
  }
  state.SetBytesProcessed(state.iterations() * int64_t{after->Stride()} * kHeight);
}
BENCHMARK(BM_Encode_Tenth)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zorvex

int main(int argc, char** argv) {
  zorvex::RatioReporter reporter;
  if (!zorvex::RunBenchmarks(argc, argv, reporter)) return 1;
  std::printf("speed ratios, decoding / the standard for the same bytes\n");
  reporter.PrintSpeedRatio("full screen, decode / memcpy", "BM_Decode_Full_Img", "BM_Memcpy_Full", 0.5);
  reporter.PrintSpeedRatio("tenth, decode / memcpy", "BM_Decode_Tenth_Img", "BM_Memcpy_Tenth", 0.5);
  reporter.PrintSpeedRatio("full screen, inflate + decode / inflate", "BM_Decode_Full_Zip", "BM_Inflate_Full", 0.8);
  reporter.PrintSpeedRatio("tenth, inflate + decode / inflate", "BM_Decode_Tenth_Zip", "BM_Inflate_Tenth", 0.8);
  return 0;
}

// Recordings at 1920 x 1080, 32 bits, 60 pictures a second with a tenth of the screen
// changing: what recording costs next to the encoding the host does anyway (processor
// time of the recorder per picture against the encoder's; key frames made from the frame
// as the host makes them, every 5 s, of the changed blocks only, against encoding them
// whole), the file's size, and how long seeking to a moment
// takes (from the last key frame, at most 5 s of updates before it).
// Writes the recording to the file named by its first argument (default: a temporary
// file, removed), so that zorvex-tool export can be timed on it.
//
//   bench_recording [FILE] [SECONDS]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "KeyFrameEncoder.h"
#include "RecordingPlayer.h"
#include "SessionRecorder.h"
#include "rtcCompress.h"

using namespace zorvex;
using namespace zorvex::recording;

namespace {

// The whole process: the encoders hand blocks to threads of a pool.
double CpuSeconds() {
  rusage u {};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

constexpr int kW = 1920, kH = 1080;

// A desktop-like background: flat colour with rows of "text" (short dark runs).
void Background(TDib& d) {
  std::mt19937 rnd(1);
  for (int y = 0; y < kH; ++y) {
    auto* line = reinterpret_cast<uint32_t*>(d.Bits() + size_t(y) * size_t(d.Stride()));
    for (int x = 0; x < kW; ++x) line[x] = 0x00D8E0E8;
    if (y % 18 < 10)
      for (int x = 40; x < kW - 40; x += 7)
        if (rnd() % 3) line[x] = line[x + 1] = line[x + 2] = 0x00202020;
  }
}

// A box of a tenth of the screen of 32 x 32 tiles whose colours change every picture,
// sliding across.
std::vector<TDibRowBand> Box(TDib& d, int n) {
  const int bw = 608, bh = 342;
  const int x0 = (n * 4) % (kW - bw), y0 = (kH - bh) / 2;
  for (int y = 0; y < bh; ++y) {
    auto* line = reinterpret_cast<uint32_t*>(d.Bits() + size_t(kH - 1 - (y0 + y)) * size_t(d.Stride()));
    for (int x = 0; x < bw; ++x) {
      const uint32_t tile = uint32_t((x / 32) * 7 + (y / 32) * 13 + n * 5);
      line[x0 + x] = (tile * 2654435761u) & 0x00FFFFFF;
    }
    // The strip the box left behind is background again.
    for (int x = std::max(0, x0 - 4); x < x0; ++x) line[x] = 0x00D8E0E8;
  }
  return {{y0, y0 + bh}};
}

}  // namespace

int main(int argc, char** argv) {
  const bool keep = argc > 1;
  const std::string path = keep ? argv[1] : (std::filesystem::temp_directory_path() / "bench_recording.zvr").string();
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
  std::filesystem::remove(path);
  const int pictures = seconds * 60;

  TDib frame(kW, kH, 32);
  Background(frame);
  TRtcScreenEncoder encoder;
  TKeyFrameEncoder keyFrames;  // as the host's recorder makes them
  double encodeCpu = 0, recordCpu = 0, keyCpu = 0, wholeKeyCpu = 0;
  int keys = 0;
  {
    TKeyFramePolicy policy;
    policy.Rebuild = false;
    TSessionRecorder recorder(TRecordingWriter::Create(path, {0, "ZORVEX", "BENCH"}), policy);
    int64_t lastKey = -policy.IntervalMicros;
    for (int n = 0; n < pictures; ++n) {
      const std::vector<TDibRowBand> rows = Box(frame, n);
      double t0 = CpuSeconds();
      auto update = n == 0 ? encoder.FullUpdate(frame) : encoder.ChangeUpdate(frame, &rows);
      const std::string text = update ? update->ToCode() : std::string();
      double t1 = CpuSeconds();
      const int64_t time = int64_t(n) * 1'000'000 / 60;
      if (!text.empty()) recorder.Screen(time, text);
      bool key = false;
      if (time - lastKey >= policy.IntervalMicros) {
        const double k0 = CpuSeconds();
        recorder.KeyFrame(time, keyFrames.Encode(frame));
        keyCpu += CpuSeconds() - k0;
        lastKey = time;
        key = true;
      }
      if (n % 6 == 0) recorder.Flush();  // the host's recorder writes every 100 ms
      double t2 = CpuSeconds();
      if (n > 0) {
        encodeCpu += t1 - t0;
        recordCpu += t2 - t1;
      }
      if (key) {
        // For comparison: the same key frame encoded whole.
        const double w0 = CpuSeconds();
        TRtcScreenEncoder whole;
        (void)whole.FullUpdate(frame)->ToCode();
        wholeKeyCpu += CpuSeconds() - w0;
        ++keys;
      }
    }
    recorder.Close();
  }
  const auto size = std::filesystem::file_size(path);
  std::printf("recording: %d s, %d pictures of %dx%d, %.1f MB (%.2f MB a minute)\n", seconds, pictures, kW, kH,
              double(size) / 1e6, double(size) / 1e6 * 60 / seconds);
  std::printf("processor time per picture: encoding %.3f ms, recording %.3f ms (%.1f%% of encoding)\n",
              encodeCpu * 1000 / (pictures - 1), recordCpu * 1000 / (pictures - 1), 100 * recordCpu / encodeCpu);
  std::printf("processor time per key frame (%d): %.1f ms, %.1f ms when encoded whole\n", keys, keyCpu * 1000 / keys,
              wholeKeyCpu * 1000 / keys);

  auto reader = TRecordingReader::Open(path);
  TRecordingPlayer player(*reader);
  std::vector<double> times;
  std::mt19937 rnd(3);
  // Random moments, and the worst: just before each of the later key frames.
  std::vector<int64_t> moments;
  for (int i = 0; i < 40; ++i) moments.push_back(int64_t(rnd() % uint32_t(reader->EndTime())));
  for (size_t k = 1; k < reader->KeyFrames().size(); k += std::max<size_t>(1, reader->KeyFrames().size() / 10))
    moments.push_back(reader->KeyFrames()[k].Time - 1);
  for (int64_t t : moments) {
    const auto a = std::chrono::steady_clock::now();
    player.Seek(t);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
  }
  std::sort(times.begin(), times.end());
  std::printf("seek (%zu moments, %zu key frames): median %.1f ms, 95th percentile %.1f ms, max %.1f ms\n", times.size(),
              reader->KeyFrames().size(), times[times.size() / 2], times[times.size() * 95 / 100], times.back());
  if (!keep) std::filesystem::remove(path);
  return 0;
}

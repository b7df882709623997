// zorvex-tool export: a recording as an ordinary video (MP4 with H.264, WebM with VP9)
// through FFmpeg's libraries: the picture at every frame's moment, at a fixed frame rate.
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "RecordingPlayer.h"
#include "ToolCommand.h"
#include "ToolRecording.h"

namespace zorvex::tool {

using namespace recording;

namespace {

// How long a picture that does not change stays in the video at most (--max-idle).
constexpr int64_t kDefaultMaxIdle = 10'000'000;

std::string AvError(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

void Check(int code, const std::string& what) {
  if (code < 0) throw ToolError("export: " + what + ": " + AvError(code));
}

struct TFormatContext {
  AVFormatContext* p = nullptr;
  ~TFormatContext() {
    if (!p) return;
    if (p->pb) avio_closep(&p->pb);
    avformat_free_context(p);
  }
};
struct TCodecContext {
  AVCodecContext* p = nullptr;
  ~TCodecContext() { avcodec_free_context(&p); }
};
struct TFrame {
  AVFrame* p = av_frame_alloc();
  ~TFrame() { av_frame_free(&p); }
};
struct TPacket {
  AVPacket* p = av_packet_alloc();
  ~TPacket() { av_packet_free(&p); }
};
struct TScaler {
  SwsContext* p = nullptr;
  ~TScaler() { sws_freeContext(p); }
};

bool EndsWith(const std::string& s, std::string_view end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The first of the encoders this FFmpeg has.
const AVCodec* FindEncoder(std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (const AVCodec* c = avcodec_find_encoder_by_name(n)) return c;
  return nullptr;
}

// A progress bar on a terminal, redrawn at most ten times a second.
class TProgress {
 public:
  explicit TProgress(int64_t total) : FTotal(total), FShow(::isatty(STDERR_FILENO) == 1) {}
  void Show(int64_t done, bool last = false) {
    if (!FShow) return;
    const auto now = std::chrono::steady_clock::now();
    if (!last && now - FLast < std::chrono::milliseconds(100)) return;
    FLast = now;
    const int width = 40;
    const double part = FTotal > 0 ? std::min(1.0, double(done) / double(FTotal)) : 1.0;
    const int full = static_cast<int>(part * width);
    std::string bar(static_cast<size_t>(full), '#');
    bar.resize(width, ' ');
    std::fprintf(stderr, "\r[%s] %3d%%  %s / %s", bar.c_str(), static_cast<int>(part * 100), TimeText(done).c_str(),
                 TimeText(FTotal).c_str());
    if (last) std::fputc('\n', stderr);
    std::fflush(stderr);
  }

 private:
  int64_t FTotal;
  bool FShow;
  std::chrono::steady_clock::time_point FLast;
};

}  // namespace

int Export(const Args& args) {
  const std::vector<std::string> words = PlainArguments(args, "export", 2);
  const std::string& file = words[0];
  const std::string& out = words[1];
  const bool webm = EndsWith(out, ".webm");
  if (!webm && !EndsWith(out, ".mp4")) throw ToolError("export: the video's name must end in .mp4 or .webm");
  const std::string fpsText = OptionValue(args, "--fps", "25");
  int fps = 0;
  try {
    size_t used = 0;
    fps = std::stoi(fpsText, &used);
    if (used != fpsText.size()) fps = 0;
  } catch (const std::exception&) {
  }
  if (fps < 1 || fps > 120) throw ToolError("export: --fps: a whole number from 1 to 120 expected");

  // FFmpeg's own notes (an encoder's statistics) are not for the user; its errors come
  // back as codes and are reported here.
  av_log_set_level(AV_LOG_ERROR);
  auto reader = TRecordingReader::Open(file);
  const int64_t from = SecondsOption(args, "--from", 0);
  const int64_t to = SecondsOption(args, "--to", reader->EndTime());
  if (to < from) throw ToolError("export: --to is before --from");
  // A picture that stays the same longer than this is shown this long: a record's time is
  // only what the file says, and a file of a few kilobytes may claim years between two
  // records, which would otherwise be that many years of frames.
  const int64_t maxIdle = SecondsOption(args, "--max-idle", kDefaultMaxIdle);
  if (maxIdle < 1000000 / fps) throw ToolError("export: --max-idle: at least one frame's time expected");
  // The video's size is the first picture's (even sides, as 4:2:0 needs); a later
  // picture of another size is scaled to it.
  int width = 0, height = 0;
  {
    TRecordingPlayer probe(*reader);
    probe.Seek(from);
    while (!probe.Image() && probe.Step()) {
    }
    if (!probe.Image()) throw ToolError("export: the recording has no picture");
    width = std::max(2, probe.Image()->Width() & ~1);
    height = std::max(2, probe.Image()->Height() & ~1);
  }
  TRecordingPlayer player(*reader);
  player.Seek(from);

  const AVCodec* codec = webm ? FindEncoder({"libvpx-vp9", "libvpx"}) : FindEncoder({"libx264", "mpeg4"});
  if (!codec) throw ToolError(std::string("export: this FFmpeg has no ") + (webm ? "VP9 or VP8" : "H.264 or MPEG-4") +
                              " encoder");
  TFormatContext fmt;
  Check(avformat_alloc_output_context2(&fmt.p, nullptr, webm ? "webm" : "mp4", out.c_str()), "cannot make " + out);
  AVStream* stream = avformat_new_stream(fmt.p, nullptr);
  if (!stream) throw ToolError("export: out of memory");
  TCodecContext enc;
  enc.p = avcodec_alloc_context3(codec);
  enc.p->width = width;
  enc.p->height = height;
  enc.p->pix_fmt = AV_PIX_FMT_YUV420P;
  enc.p->time_base = AVRational{1, fps};
  enc.p->framerate = AVRational{fps, 1};
  enc.p->gop_size = fps * 2;
  enc.p->thread_count = 0;  // as many as the processors
  if (fmt.p->oformat->flags & AVFMT_GLOBALHEADER) enc.p->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // Screens change little from frame to frame: fast settings keep export faster than
  // the recording played.
  if (std::string_view(codec->name) == "libx264") {
    av_opt_set(enc.p->priv_data, "preset", "veryfast", 0);
    av_opt_set(enc.p->priv_data, "crf", "23", 0);
  } else if (std::string_view(codec->name).rfind("libvpx", 0) == 0) {
    av_opt_set(enc.p->priv_data, "deadline", "realtime", 0);
    av_opt_set(enc.p->priv_data, "cpu-used", "8", 0);
    av_opt_set(enc.p->priv_data, "row-mt", "1", 0);
    av_opt_set(enc.p->priv_data, "crf", "32", 0);
    enc.p->bit_rate = 0;
  } else {
    enc.p->bit_rate = int64_t{width} * height * 2;
  }
  Check(avcodec_open2(enc.p, codec, nullptr), "cannot open the " + std::string(codec->name) + " encoder");
  Check(avcodec_parameters_from_context(stream->codecpar, enc.p), "encoder parameters");
  stream->time_base = enc.p->time_base;
  // FFmpeg would make the file readable by all; made first, it keeps the owner's mode.
  ::close(CreatePrivateFile(out));
  Check(avio_open(&fmt.p->pb, out.c_str(), AVIO_FLAG_WRITE), "cannot write " + out);
  Check(avformat_write_header(fmt.p, nullptr), "cannot write " + out);

  TFrame frame;
  frame.p->format = AV_PIX_FMT_YUV420P;
  frame.p->width = width;
  frame.p->height = height;
  Check(av_frame_get_buffer(frame.p, 0), "out of memory");
  // Black until the recording has a picture.
  for (int plane = 0; plane < 3; ++plane)
    std::memset(frame.p->data[plane], plane == 0 ? 16 : 128,
                static_cast<size_t>(frame.p->linesize[plane]) * static_cast<size_t>(plane == 0 ? height : height / 2));
  TPacket packet;
  const auto drain = [&] {
    for (;;) {
      const int r = avcodec_receive_packet(enc.p, packet.p);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
      Check(r, "encoding");
      // Every frame lasts one frame's time; without it the container's edit list ends
      // at the last frame's start and players drop that frame.
      packet.p->duration = 1;
      av_packet_rescale_ts(packet.p, enc.p->time_base, stream->time_base);
      packet.p->stream_index = stream->index;
      Check(av_interleaved_write_frame(fmt.p, packet.p), "cannot write " + out);
    }
  };

  TScaler scaler;
  std::string rgb;  // pictures other than 32 bits, widened
  uint64_t imageSeen = 0;
  bool changed = true;
  int64_t frames = 0;
  TProgress progress(to - from);
  // The video's time runs behind the recording's by what idle stretches were cut short.
  int64_t skipped = 0, shortened = 0;
  // The last record applied and the last change of the picture (the recording's times).
  int64_t lastRecord = -1, lastChange = from, stretchFrom = -1;
  for (int64_t n = 0;; ++n) {
    int64_t t = from + skipped + n * 1000000 / fps;
    const std::optional<int64_t> next = player.NextTime();
    // The recording ends with its last record, whatever its index says.
    if (t > to || (!next && t > std::max(from, lastRecord))) break;
    if (next && *next > t && t - lastChange >= maxIdle) {
      // Nothing changes until the next record: the video goes on from there.
      skipped += *next - t;
      if (lastChange != stretchFrom) shortened++;  // one stretch may be shortened in steps
      stretchFrom = lastChange;
      t = *next;
      if (t > to) break;
    }
    player.PlayTo(t, [&](const TRecord& r) {
      lastRecord = r.Time;
      if (r.Kind == TRecordKind::Screen || r.Kind == TRecordKind::KeyFrame) {
        changed = true;
        lastChange = r.Time;
      }
    });
    const TDib* image = player.Image();
    if (image && (changed || player.Playback().Decoder().ImageNumber() != imageSeen)) {
      // The next frame is written into while the encoder may still hold the last.
      Check(av_frame_make_writable(frame.p), "out of memory");
      const bool direct = image->BitsPerPixel() == 32;
      scaler.p = sws_getCachedContext(scaler.p, image->Width(), image->Height(),
                                      direct ? AV_PIX_FMT_BGRA : AV_PIX_FMT_RGB24, width, height, AV_PIX_FMT_YUV420P,
                                      SWS_BILINEAR, nullptr, nullptr, nullptr);
      if (!scaler.p) throw ToolError("export: cannot convert the picture");
      const uint8_t* src;
      int stride;
      if (direct) {
        // Bottom-up lines: start at the top line and step backwards.
        src = image->Bits() + static_cast<size_t>(image->Height() - 1) * static_cast<size_t>(image->Stride());
        stride = -static_cast<int>(image->Stride());
      } else {
        rgb = image->ToRgb24();
        src = reinterpret_cast<const uint8_t*>(rgb.data());
        stride = image->Width() * 3;
      }
      sws_scale(scaler.p, &src, &stride, 0, image->Height(), frame.p->data, frame.p->linesize);
      changed = false;
      imageSeen = player.Playback().Decoder().ImageNumber();
    }
    frame.p->pts = n;
    Check(avcodec_send_frame(enc.p, frame.p), "encoding");
    drain();
    ++frames;
    progress.Show(t - from);
  }
  Check(avcodec_send_frame(enc.p, nullptr), "encoding");
  drain();
  Check(av_write_trailer(fmt.p), "cannot write " + out);
  progress.Show(to - from, true);
  if (!reader->Notice().empty()) std::fprintf(stderr, "%s\n", reader->Notice().c_str());
  if (shortened > 0)
    std::fprintf(stderr, "stretches without a change shortened to %s (--max-idle): %lld, leaving out %s of the recording\n",
                 TimeText(maxIdle).c_str(), static_cast<long long>(shortened), TimeText(skipped).c_str());
  std::printf("exported %lld frames of %dx%d at %d frames a second (%s) to %s\n", static_cast<long long>(frames), width,
              height, fps, codec->name, out.c_str());
  return 0;
}

}  // namespace zorvex::tool

#include "WaylandCapture.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "WaylandFrames.h"
#include "WaylandPortal.h"
#include "rtcConv.h"
#include "rtcTypes.h"

namespace zorvex {

namespace {

// Every so many pictures all lines are compared, whatever the damage says.
constexpr uint64_t kWholeEvery = 30;
// Damaged rectangles the stream may report per picture.
constexpr int kDamageRegions = 16;

constexpr size_t CursorMetaSize(int w, int h) {
  return sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + size_t(w) * size_t(h) * 4;
}

// One line of 5-6-5 from one of 0x00RRGGBB.
void To565(const uint8_t* src, uint8_t* dst, size_t pixels) {
  for (size_t x = 0; x < pixels; ++x) {
    const uint8_t* p = src + 4 * x;  // B, G, R, x
    const uint16_t v = static_cast<uint16_t>((p[2] >> 3) << 11 | (p[1] >> 2) << 5 | (p[0] >> 3));
    dst[2 * x] = static_cast<uint8_t>(v);
    dst[2 * x + 1] = static_cast<uint8_t>(v >> 8);
  }
}

}  // namespace

std::chrono::seconds TStreamRestartPause::Next(Clock::time_point startedAt, Clock::time_point endedAt) {
  if (FLast.count() == 0 || endedAt - startedAt >= kSteady) FLast = kFirst;
  else FLast = std::min(FLast * 2, kLongest);
  return FLast;
}

std::string DefaultRestoreTokenFile() {
  const RtcString state = UserStateFolder();
  return state.empty() ? std::string() : std::string(state) + "/wayland-restore-token";
}

struct TWaylandCapture::TImpl {
  TWaylandCaptureOptions options;
  std::unique_ptr<TPortalSession> portal;
  bool combined = false;  // the sessions take input too
  TPortalStream given;

  pw_thread_loop* loop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  pw_stream* stream = nullptr;
  spa_hook streamListener{};
  spa_hook coreListener{};
  pw_registry* registry = nullptr;
  spa_hook registryListener{};

  // Below: under lock, written by PipeWire's thread.
  mutable std::mutex lock;
  std::condition_variable changed;
  int width = 0, height = 0;
  bool rgbOrder = false;  // RGBx/RGBA: red first in memory (else blue first, as TDib)
  std::vector<uint8_t> picture;  // width x height, 4 bytes a pixel, B G R x, top line first
  std::vector<uint8_t> dirty;    // per line: changed since the last Grab
  TChangedColumns columns;       // of the dirty lines: the columns that changed
  bool resized = true;
  bool news = false, woken = false;
  uint64_t pictures = 0;
  std::string ended;  // why the stream stopped; empty while it runs
  bool closing = false;  // the capture is being destroyed: the restarter ends
  bool loggedBadBuffer = false;
  bool loggedDamage = false;
  THostCursor cursor{0, 0, false, 0};
  std::shared_ptr<const TCursorShape> shape;
  // Opens a new portal session whenever the stream ends; joined before PipeWire goes.
  std::thread restarter;

  void Log(const std::string& text) {
    if (options.OnLog) options.OnLog(text);
  }

  ~TImpl() {
    {
      std::lock_guard lk(lock);
      closing = true;
      changed.notify_all();
    }
    if (restarter.joinable()) restarter.join();
    if (loop) {
      Disconnect();
      pw_thread_loop_stop(loop);
    }
    if (context) pw_context_destroy(context);
    if (loop) pw_thread_loop_destroy(loop);
    if (given.PipeWireFd >= 0) ::close(given.PipeWireFd);
  }

  bool Closing() {
    std::lock_guard lk(lock);
    return closing;
  }

  void Ended(const std::string& why) {
    std::lock_guard lk(lock);
    if (!ended.empty()) return;
    ended = why;
    changed.notify_all();
  }

  static void OnStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error) {
    if (state != PW_STREAM_STATE_ERROR && state != PW_STREAM_STATE_UNCONNECTED) return;
    static_cast<TImpl*>(data)->Ended(error ? error : "the compositor ended it");
  }

  // The screen's node went (its portal back end ended): the stream waits for nothing.
  static void OnGlobalRemoved(void* data, uint32_t id) {
    auto* self = static_cast<TImpl*>(data);
    uint32_t node;
    {
      std::lock_guard lk(self->lock);
      node = self->given.Node;
    }
    if (id == node) self->Ended("the screen's PipeWire node went away");
  }

  // The connection to PipeWire broke (PipeWire restarted): the stream goes with it.
  static void OnCoreError(void* data, uint32_t id, int, int res, const char* message) {
    if (id != PW_ID_CORE) return;
    static_cast<TImpl*>(data)->Ended(std::string("PipeWire: ") + (message ? message : "") + " (" +
                                     std::to_string(res) + ")");
  }

  static void OnParamChanged(void* data, uint32_t id, const spa_pod* param) {
    auto* self = static_cast<TImpl*>(data);
    if (!param || id != SPA_PARAM_Format) return;
    uint32_t mediaType = 0, mediaSubtype = 0;
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video ||
        mediaSubtype != SPA_MEDIA_SUBTYPE_raw)
      return;
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(param, &info) < 0) return;
    {
      std::lock_guard lk(self->lock);
      self->rgbOrder = info.format == SPA_VIDEO_FORMAT_RGBx || info.format == SPA_VIDEO_FORMAT_RGBA;
      // Size changes come as a new format: the next Grab sends a whole picture. The same
      // size again (a new stream after a restart) keeps the last picture until the first
      // of the new stream, compared whole, replaces it.
      if (self->width != static_cast<int>(info.size.width) || self->height != static_cast<int>(info.size.height)) {
        self->width = static_cast<int>(info.size.width);
        self->height = static_cast<int>(info.size.height);
        self->picture.assign(size_t(self->width) * size_t(self->height) * 4, 0);
        self->dirty.assign(size_t(self->height), 1);
        self->columns.Add(0, self->width - 1);
        self->resized = true;
        self->news = true;  // viewers learn the new size even before its first picture
        self->changed.notify_all();
      }
    }
    uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod* params[4];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
    params[1] = static_cast<const spa_pod*>(
        spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
                                   SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
    params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoDamage),
        SPA_PARAM_META_size,
        SPA_POD_CHOICE_RANGE_Int(int(sizeof(spa_meta_region)) * kDamageRegions, int(sizeof(spa_meta_region)),
                                 int(sizeof(spa_meta_region)) * kDamageRegions)));
    params[3] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
        SPA_PARAM_META_size,
        SPA_POD_CHOICE_RANGE_Int(int(CursorMetaSize(64, 64)), int(CursorMetaSize(1, 1)),
                                 int(CursorMetaSize(kMaxWaylandCursor, kMaxWaylandCursor)))));
    pw_stream_update_params(self->stream, params, 4);
  }

  static void OnProcess(void* data) {
    auto* self = static_cast<TImpl*>(data);
    // The newest picture only: older ones waiting are given back unread.
    pw_buffer* newest = nullptr;
    for (pw_buffer* b; (b = pw_stream_dequeue_buffer(self->stream)) != nullptr;) {
      if (newest) pw_stream_queue_buffer(self->stream, newest);
      newest = b;
    }
    if (!newest) return;
    self->Take(*newest->buffer);
    pw_stream_queue_buffer(self->stream, newest);
  }

  void TakeCursor(spa_buffer& buf) {
    spa_meta* meta = spa_buffer_find_meta(&buf, SPA_META_Cursor);
    if (!meta) return;
    std::optional<TCursorMeta> c = ReadCursorMeta(meta->data, meta->size);
    if (!c) return;
    std::lock_guard lk(lock);
    if (c->Visible != cursor.Visible || c->X != cursor.X || c->Y != cursor.Y) news = true;
    cursor.X = c->X;
    cursor.Y = c->Y;
    cursor.Visible = c->Visible && shape != nullptr;
    if (c->Argb.empty()) return;
    try {
      shape = std::make_shared<const TCursorShape>(CursorShapeFromArgb(c->Width, c->Height, c->Argb.data(), c->HotX, c->HotY));
      ++cursor.ShapeSerial;
      cursor.Visible = c->Visible;
      news = true;
    } catch (const std::exception&) {
    }
  }

  void Take(spa_buffer& buf) {
    TakeCursor(buf);
    if (buf.n_datas < 1) return;
    const spa_data& d = buf.datas[0];
    if (!d.data || !d.chunk || d.chunk->size == 0) return;  // the cursor alone moved
    if (d.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) return;
    if (const auto* h = static_cast<const spa_meta_header*>(spa_buffer_find_meta_data(&buf, SPA_META_Header, sizeof(spa_meta_header))))
      if (h->flags & SPA_META_HEADER_FLAG_CORRUPTED) return;
    // Lines of the picture the stream says were damaged; all of them when it says nothing.
    std::vector<std::pair<int, int>> bands;
    if (spa_meta* m = spa_buffer_find_meta(&buf, SPA_META_VideoDamage)) {
      spa_meta_region* r;
      spa_meta_for_each(r, m) {
        if (!spa_meta_region_is_valid(r)) break;
        bands.emplace_back(r->region.position.y, r->region.position.y + static_cast<int>(r->region.size.height));
      }
    }
    std::lock_guard lk(lock);
    if (!bands.empty() && !loggedDamage) {
      loggedDamage = true;
      Log("the screen cast reports what changed in each picture");
    }
    // The damage is trusted, and checked by a whole comparison twice a second: a picture
    // the compositor dropped (it had no free buffer) takes its damage with it.
    if (bands.empty() || resized || pictures % kWholeEvery == 0) bands.assign(1, {0, height});
    TStreamPicture p;
    p.Data = static_cast<const uint8_t*>(d.data);
    p.MaxSize = d.maxsize;
    p.Offset = d.chunk->offset;
    p.Stride = d.chunk->stride > 0 ? size_t(d.chunk->stride) : 0;
    p.RedFirst = rgbOrder;
    bool any = false;
    if (!TakeChangedLines(p, width, height, bands, picture, dirty, any, &columns)) {
      if (!loggedBadBuffer) Log("the screen cast sent a picture smaller than its format says; skipped");
      loggedBadBuffer = true;
      return;
    }
    ++pictures;
    if (any || resized) {
      news = true;
      changed.notify_all();
    }
  }

  // PipeWire's thread and context, kept across streams.
  void StartPipeWire() {
    loop = pw_thread_loop_new("zorvex-capture", nullptr);
    if (!loop) throw Exception("PipeWire: cannot start its thread");
    context = pw_context_new(pw_thread_loop_get_loop(loop), nullptr, 0);
    if (!context) throw Exception("PipeWire: cannot make a context");
    if (pw_thread_loop_start(loop) < 0) throw Exception("PipeWire: cannot start its thread");
  }

  // Ends the stream and its connection (an ended one; not from PipeWire's thread).
  void Disconnect() {
    pw_thread_loop_lock(loop);
    if (stream) {
      spa_hook_remove(&streamListener);
      pw_stream_destroy(stream);
      stream = nullptr;
    }
    if (registry) {
      spa_hook_remove(&registryListener);
      pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
      registry = nullptr;
    }
    if (core) {
      spa_hook_remove(&coreListener);
      pw_core_disconnect(core);
      core = nullptr;
    }
    pw_thread_loop_unlock(loop);
  }

  // Connects to the stream the portal gave (given).
  void Connect() {
    static const pw_stream_events kEvents = [] {
      pw_stream_events e{};
      e.version = PW_VERSION_STREAM_EVENTS;
      e.state_changed = &TImpl::OnStateChanged;
      e.param_changed = &TImpl::OnParamChanged;
      e.process = &TImpl::OnProcess;
      return e;
    }();
    static const pw_core_events kCoreEvents = [] {
      pw_core_events e{};
      e.version = PW_VERSION_CORE_EVENTS;
      e.error = &TImpl::OnCoreError;
      return e;
    }();
    pw_thread_loop_lock(loop);
    int fd;
    {
      std::lock_guard lk(lock);
      fd = std::exchange(given.PipeWireFd, -1);
    }
    core = pw_context_connect_fd(context, fd, nullptr, 0);  // takes the descriptor
    if (!core) {
      pw_thread_loop_unlock(loop);
      throw Exception("PipeWire: the portal's connection was refused");
    }
    pw_core_add_listener(core, &coreListener, &kCoreEvents, this);
    static const pw_registry_events kRegistryEvents = [] {
      pw_registry_events e{};
      e.version = PW_VERSION_REGISTRY_EVENTS;
      e.global_remove = &TImpl::OnGlobalRemoved;
      return e;
    }();
    registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
    if (registry) pw_registry_add_listener(registry, &registryListener, &kRegistryEvents, this);
    stream = pw_stream_new(core, "zorvex-host",
                           pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                             PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    if (!stream) {
      pw_thread_loop_unlock(loop);
      throw Exception("PipeWire: cannot make a stream");
    }
    pw_stream_add_listener(stream, &streamListener, &kEvents, this);
    uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    spa_rectangle size{uint32_t(std::max(1, given.Width)), uint32_t(std::max(1, given.Height))};
    spa_rectangle minSize{1, 1}, maxSize{16384, 16384};
    spa_fraction rate{0, 1}, minRate{0, 1}, maxRate{1000, 1};
    const spa_pod* params[1];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                               SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &minSize, &maxSize), SPA_FORMAT_VIDEO_framerate,
        SPA_POD_CHOICE_RANGE_Fraction(&rate, &minRate, &maxRate)));
    const int r = pw_stream_connect(stream, PW_DIRECTION_INPUT, given.Node,
                                    static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
                                    params, 1);
    pw_thread_loop_unlock(loop);
    if (r < 0) throw Exception("PipeWire: cannot connect to the screen's stream (node " + std::to_string(given.Node) + ")");
  }

  // Waits for pause, or less when the capture is being destroyed; false then.
  bool Pause(std::chrono::seconds pause) {
    std::unique_lock lk(lock);
    return !changed.wait_for(lk, pause, [&] { return closing; });
  }

  // The restarter's thread: whenever the stream ends, a new portal session (with the
  // restore token, so nobody is asked where the desktop keeps the permission) and a new
  // stream. Viewers keep the last picture meanwhile; the first picture of the new stream
  // is compared whole with it.
  void RestartWhenEnded() {
    TStreamRestartPause pauses;
    auto startedAt = std::chrono::steady_clock::now();
    for (;;) {
      std::string why;
      {
        std::unique_lock lk(lock);
        changed.wait(lk, [&] { return closing || !ended.empty(); });
        if (closing) return;
        why = ended;
      }
      const auto pause = pauses.Next(startedAt, std::chrono::steady_clock::now());
      Log("the screen cast stopped (" + why + "); the viewers keep the last picture; a new one in " +
          std::to_string(pause.count()) + " s");
      Disconnect();
      // Its session goes with the stream (input is dropped until the next one runs).
      portal->Close();
      if (!Pause(pause)) return;
      startedAt = std::chrono::steady_clock::now();
      try {
        TPortalStream fresh = portal->Start();
        {
          std::lock_guard lk(lock);
          if (given.PipeWireFd >= 0) ::close(given.PipeWireFd);
          given = fresh;
          ended.clear();
          pictures = 0;  // the first picture is compared whole
        }
        Connect();
        Log("the screen cast runs again (PipeWire node " + std::to_string(fresh.Node) + ")");
      } catch (const std::exception& e) {
        if (Closing() || (options.ShouldStop && options.ShouldStop())) return;
        Ended(e.what());
      }
    }
  }
};

TWaylandCapture::TWaylandCapture(const TWaylandCaptureOptions& options) : F(std::make_unique<TImpl>()) {
  F->options = options;
  TPortalOptions po;
  po.RestoreTokenFile = options.RestoreTokenFile.empty() ? DefaultRestoreTokenFile() : options.RestoreTokenFile;
  po.AnswerTimeout = options.AnswerTimeout;
  po.WantInput = options.WantInput;
  po.OnLog = options.OnLog;
  // The host stopping, or this capture going (its restarter may be waiting for the portal).
  po.ShouldStop = [impl = F.get()] {
    return impl->Closing() || (impl->options.ShouldStop && impl->options.ShouldStop());
  };
  F->portal = std::make_unique<TPortalSession>(std::move(po));
  F->given = F->portal->Start();
  F->combined = F->given.RemoteDesktop;
  pw_init(nullptr, nullptr);
  F->StartPipeWire();
  F->Connect();
  // The format, so that the host knows the size before it tells viewers. Not the first
  // picture: wlroots compositors send one only once something on the screen changes
  // (until then viewers see black).
  std::unique_lock lk(F->lock);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (F->width == 0 && F->ended.empty())
    if (F->changed.wait_until(lk, until) == std::cv_status::timeout) break;
  if (!F->ended.empty()) throw Exception("The screen cast stopped before it began: " + F->ended);
  if (F->width == 0) throw Exception("The screen cast agreed on no picture format within 20 seconds.");
  lk.unlock();
  F->restarter = std::thread([impl = F.get()] { impl->RestartWhenEnded(); });
}

TWaylandCapture::~TWaylandCapture() = default;

std::unique_ptr<TWaylandCapture> MakeWaylandCapture(const TWaylandCaptureOptions& options) {
  return std::make_unique<TWaylandCapture>(options);
}

std::string TWaylandCapture::DisplayName() const {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  std::lock_guard lk(F->lock);
  return std::string("Wayland ") + (wayland ? wayland : "") + " (PipeWire node " + std::to_string(F->given.Node) + ")";
}
int TWaylandCapture::Width() const {
  std::lock_guard lk(F->lock);
  return F->width;
}
int TWaylandCapture::Height() const {
  std::lock_guard lk(F->lock);
  return F->height;
}
std::string TWaylandCapture::Transport() const {
  std::lock_guard lk(F->lock);
  return std::string("PipeWire, shared memory") + (F->given.CursorAsMetadata ? ", cursor as metadata" : "");
}

std::shared_ptr<TPortalInputLink> TWaylandCapture::PortalInput() const {
  return F->combined ? F->portal->Input() : nullptr;
}

void TWaylandCapture::Wake() {
  std::lock_guard lk(F->lock);
  F->woken = true;
  F->changed.notify_all();
}

bool TWaylandCapture::WaitForChange(std::chrono::milliseconds timeout) {
  std::unique_lock lk(F->lock);
  F->changed.wait_for(lk, timeout, [&] { return F->news || F->woken; });
  F->woken = false;
  const bool news = F->news;
  F->news = false;
  return news;
}

std::vector<TDibRowBand> TWaylandCapture::Grab(std::unique_ptr<TDib>& frame, int bitsPerPixel) {
  std::lock_guard lk(F->lock);
  const int bits = bitsPerPixel == 16 ? 16 : 32;
  const int w = F->width, h = F->height;
  if (w <= 0 || h <= 0) throw Exception("the screen cast has no picture yet");
  if (!frame || frame->Width() != w || frame->Height() != h || frame->BitsPerPixel() != bits || F->resized) {
    frame = std::make_unique<TDib>(w, h, bits);
    std::fill(F->dirty.begin(), F->dirty.end(), 1);
    F->columns.Add(0, w - 1);
    F->resized = false;
  }
  std::vector<TDibRowBand> bands;
  // Outside these columns every line of the frame already equals the picture: only they
  // are copied, and recorded in the frame so that the encoder compares only them.
  const TChangedColumns columns = F->columns;
  F->columns = {};
  if (columns.Empty()) return bands;
  const size_t left = size_t(std::clamp(columns.First, 0, w - 1));
  const size_t count = size_t(std::clamp(columns.Last, 0, w - 1)) + 1 - left;
  const size_t rowBytes = size_t(w) * 4, outBytes = size_t(bits / 8);
  for (int y = 0; y < h; ++y) {
    if (!F->dirty[size_t(y)]) continue;
    F->dirty[size_t(y)] = 0;
    const uint8_t* src = F->picture.data() + size_t(y) * rowBytes + left * 4;
    uint8_t* dst = frame->ScanLine(y) + left * outBytes;
    frame->MarkChanged(size_t(dst - frame->Bits()), count * outBytes);
    if (bits == 32) std::memcpy(dst, src, count * 4);
    else To565(src, dst, count);
    if (!bands.empty() && bands.back().Bottom == y) bands.back().Bottom = y + 1;
    else bands.push_back({y, y + 1});
  }
  return bands;
}

THostCursor TWaylandCapture::Cursor() {
  std::lock_guard lk(F->lock);
  return F->cursor;
}

std::optional<TCursorShape> TWaylandCapture::CursorPicture() {
  std::shared_ptr<const TCursorShape> shape;
  {
    std::lock_guard lk(F->lock);
    shape = F->shape;
  }
  if (!shape) return std::nullopt;
  TCursorShape copy;
  copy.HotX = shape->HotX;
  copy.HotY = shape->HotY;
  const auto clone = [](const TDib& d) {
    auto c = std::make_unique<TDib>(d.Width(), d.Height(), d.BitsPerPixel());
    std::memcpy(c->Bits(), d.Bits(), d.Size());
    return c;
  };
  copy.Image = clone(*shape->Image);
  copy.Mask = clone(*shape->Mask);
  return copy;
}

}  // namespace zorvex

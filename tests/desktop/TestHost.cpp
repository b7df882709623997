/*
 * Runs a test host over the portal client. Portal callbacks, which arrive on connection threads,
 * only queue viewers in FPending or drop them from FViewers under FLock. A worker thread wakes on
 * each request or after intervalMs and runs Tick outside the lock. Tick advances a repeatable
 * picture while anyone watches, sends the changes or a once-a-second cursor keep-alive to group
 * "desk", and serves each queued viewer its full first screen. The destructor calls Stop, which
 * joins that worker before the client goes inactive.
 */
#include "TestHost.h"

#include <chrono>
#include <cstring>

#include "DibBmp.h"
#include "rtcpDesktopControl.h"

namespace zorvex::testing {

std::unique_ptr<TDib> TestPicture(int width, int height, int bitsPerPixel, int n) {
  auto d = std::make_unique<TDib>(width, height, bitsPerPixel);
  // Bits are rounded up to whole bytes, so the flat band steps once per pixel: at 32 bpp the value
  // changes every 4 bytes.
  const int bytes = (bitsPerPixel + 7) / 8;
  for (int y = 0; y < height; ++y) {
    uint8_t* line = d->ScanLine(y);
    const int stripe = (y / 16) % 4;
    // The loop runs over Stride, padding included, so every byte of the picture is fixed by the
    // arguments.
    for (int x = 0; x < d->Stride(); ++x) {
      uint8_t v;
      if (stripe == 0) v = static_cast<uint8_t>(0x40 + 0x10 * ((x / bytes) % 3));  // flat colours repeat: fills
      else if (stripe == 1) v = static_cast<uint8_t>(x * 7 + y);                  // a gradient: copies
      else if (stripe == 2) v = 0xFF;
      else v = static_cast<uint8_t>((x * 31) ^ (y * 17));
      line[x] = v;
    }
  }
  // A square moving by 8 pixels a frame: the only change between frames.
  const int size = std::min({24, width, height});
  // Positions wrap within the range where the whole square fits: at 320 x 200 with size 24, frame
  // 40 gives left 320 % 297 = 23 and top 200 % 177 = 23.
  const int left = (n * 8) % std::max(1, width - size + 1), top = (n * 5) % std::max(1, height - size + 1);
  for (int y = top; y < top + size; ++y) {
    uint8_t* line = d->ScanLine(y);
    // Pixel columns become byte offsets: at 32 bpp, left 23 covers bytes 92 up to 188.
    const int from = left * bitsPerPixel / 8, to = (left + size) * bitsPerPixel / 8;
    // The fill cycles through 0x11 to 0xFF, so two consecutive frames never paint the square
    // alike.
    std::memset(line + from, static_cast<uint8_t>(0x11 * (n % 15 + 1)), static_cast<size_t>(to - from));
  }
  return d;
}

std::unique_ptr<TDib> TestCursorMask() {
  // Twice as tall as wide: the AND rows come first, then the XOR rows.
  auto m = std::make_unique<TDib>(kTestCursorSide, 2 * kTestCursorSide, 32);
  const int half = kTestCursorSide / 2;
  for (int y = 0; y < 2 * kTestCursorSide; ++y) {
    auto* line = reinterpret_cast<uint32_t*>(m->ScanLine(y));
    for (int x = 0; x < kTestCursorSide; ++x) {
      const bool andPart = y < kTestCursorSide;
      const int row = andPart ? y : y - kTestCursorSide;
      // AND: keep the screen on the right; XOR: invert in the upper half.
      line[x] = (andPart ? x >= half : row < half) ? 0x00FFFFFFu : 0u;
    }
  }
  return m;
}

TTestHost::TTestHost(TMainThreadSync& sync, TTestHostOptions options) : FOptions(std::move(options)), FClient(&sync) {
  FEncoder.Zip = FOptions.zip;
  FClient.SetAutoSyncEvents(true);
  FClient.SetMultiThreaded(true);
  FClient.SetGateAddr(FOptions.gatewayHost);
  FClient.SetGatePort(FOptions.gatewayPort);
  // Only a non-empty key turns on encryption and forces it; otherwise the client keeps its
  // defaults.
  if (!FOptions.secureKey.empty()) {
    FClient.SetDataEncrypt(16);
    FClient.SetDataSecureKey(FOptions.secureKey);
    FClient.SetDataForceEncrypt(true);
  }
  FClient.SetUserVisible(true);
  FClient.SetLoginUserName(FOptions.user);
  SetClient(&FClient);
  // FEncoder gets frame 0 here, before Tick ever asks it for a ChangeUpdate.
  FPicture = TestPicture(FOptions.width, FOptions.height, FOptions.bitsPerPixel, 0);
  FEncoder.FullUpdate(*FPicture);
}

TTestHost::~TTestHost() {
  // The worker is joined first so no Tick is sending through the client while it disconnects.
  Stop();
  FClient.DisconnectAndWait();
  SetClient(nullptr);
}

void TTestHost::Start() {
  FClient.SetActive(true);
  FThread = std::thread([this] { Run(); });
}

void TTestHost::Stop() {
  {
    std::lock_guard lk(FLock);
    // The flag is set under the lock so Run's wait predicate cannot miss it.
    FStop = true;
  }
  FWake.notify_all();
  if (FThread.joinable()) FThread.join();
  // Checking Active lets Stop run a second time, from the destructor after an explicit Stop.
  if (FClient.Active()) FClient.SetActive(false);
}

int TTestHost::Frame() {
  std::lock_guard lk(FLock);
  return FFrame;
}

void TTestHost::PortalStart(TRtcDataClient* Sender, TRtcValue& Data) {
  TRtcPModule::PortalStart(Sender, Data);
  if (OnLoggedIn) OnLoggedIn();
  if (FOptions.pushTo.empty()) return;
  {
    // Logged in: the unasked desktops go out with the next tick.
    std::lock_guard lk(FLock);
    // The pushTo users are queued exactly as if they had sent "desk" themselves.
    for (const std::string& user : FOptions.pushTo) FPending.push_back(user);
  }
  FWake.notify_all();
}

void TTestHost::PortalData(TRtcDataClient*, const RtcString& User, TRtcFunctionInfo& Value) {
  // Only a "desk" with no fields is a request; asking again queues the user again for another
  // first screen.
  if (Value.FunctionName != "desk" || Value.FieldCount() != 0) return;
  {
    std::lock_guard lk(FLock);
    FPending.push_back(User);
  }
  FWake.notify_all();
}

void TTestHost::PortalUserLeftMyGroup(TRtcDataClient*, const RtcString& Group, const RtcString& User) {
  if (Group != "desk") return;
  {
    std::lock_guard lk(FLock);
    FViewers.erase(User);
  }
  // The viewer is reported gone outside the lock, as OnViewer may take time.
  if (OnViewer) OnViewer(User, false);
}

void TTestHost::PortalUserLoggedOut(TRtcDataClient*, const RtcString& User) {
  std::lock_guard lk(FLock);
  // A logout drops the viewer silently, without OnViewer.
  FViewers.erase(User);
}

std::unique_ptr<TRtcRecord> TTestHost::CursorPlace() const {
  auto cur = std::make_unique<TRtcRecord>();
  // The cursor follows the frame number: cursorX 0 at frame 3 gives X 24, wrapping at the width.
  cur->SetInteger("X", (FOptions.cursorX + FFrame * 8) % FOptions.width);
  cur->SetInteger("Y", (FOptions.cursorY + FFrame * 5) % FOptions.height);
  cur->SetString("U", FOptions.user);
  cur->SetBoolean("v", true);
  return cur;
}

std::unique_ptr<TRtcFunctionInfo> TTestHost::KeepAlive() const {
  auto fn = std::make_unique<TRtcFunctionInfo>("desk");
  fn->SetString("cur", CursorPlace()->ToCode());  // where it was, the shape unchanged
  return fn;
}

std::unique_ptr<TRtcFunctionInfo> TTestHost::Desk(const char* field, const TRtcRecord& screen, bool withShape) const {
  auto fn = std::make_unique<TRtcFunctionInfo>("desk");
  fn->SetString(field, screen.ToCode());
  const std::unique_ptr<TRtcRecord> place = CursorPlace();
  TRtcRecord& cur = *place;
  if (withShape) {
    // A custom shape with the new viewer, standard arrows after it.
    cur.SetInteger("HX", kTestCursorHotX);
    cur.SetInteger("HY", kTestCursorHotY);
    // The empty stream goes out as the colour image "I", then is filled with the mask bitmap for
    // "M".
    TMemoryStream s;  // monochrome: no colour image
    cur.SetByteStream("I", &s);
    s.Assign(BmpFromDib(*TestCursorMask()));
    cur.SetByteStream("M", &s);
  } else {
    cur.SetInteger("C", 2);
  }
  fn->SetString("cur", cur.ToCode());
  return fn;
}

void TTestHost::Tick() {
  std::vector<RtcString> pending;
  std::unique_ptr<TRtcRecord> change;
  bool watched;
  {
    std::lock_guard lk(FLock);
    // The picture moves on only while someone watches, and stops after the last frame.
    if (!FViewers.empty() && (FOptions.frames == 0 || FFrame + 1 < FOptions.frames)) {
      FPicture = TestPicture(FOptions.width, FOptions.height, FOptions.bitsPerPixel, ++FFrame);
      change = FEncoder.ChangeUpdate(*FPicture);
    }
    // The swap takes every queued viewer and leaves FPending empty for the callbacks.
    pending.swap(FPending);
    watched = !FViewers.empty();
  }
  // As the real host does, watchers of a still picture get the cursor once a second: they
  // tell a quiet host from one that is gone.
  const auto now = std::chrono::steady_clock::now();
  // A default FSentAt is far in the past, so the first quiet tick with a watcher sends at once.
  const bool quiet = !change && watched && now - FSentAt >= std::chrono::seconds(1);
  if (!change && pending.empty() && !quiet) return;
  // Serving only new viewers leaves FSentAt alone, since their screens go to single users, not to
  // the group.
  if (change || quiet) FSentAt = now;
  FClient.BeginBatch();
  try {
    if (change) FClient.SendToGroup(nullptr, "desk", Desk("next", *change, false));
    if (quiet) FClient.SendToGroup(nullptr, "desk", KeepAlive());
    for (const RtcString& viewer : pending) {
      // Everything for a new viewer travels in order: "idesk", its first screen, "desk".
      TRtcScreenEncoder full;
      full.Zip = FOptions.zip;
      FClient.AddUserToGroup(nullptr, viewer, "idesk");
      FClient.SendToUser(nullptr, viewer, Desk("init", *full.FullUpdate(*FPicture), true));
      if (!FOptions.pushClipboard.empty()) {
        auto cbrd = std::make_unique<TRtcFunctionInfo>("cbrd");
        // The text goes out as a single text block ending in a NUL character.
        cbrd->SetString("s", desktop_protocol::ClipboardCodeFromBlocks({{cfText, "", FOptions.pushClipboard + std::string(1, '\0')}}));
        FClient.SendToUser(nullptr, viewer, std::move(cbrd));
      }
      FClient.AddUserToGroup(nullptr, viewer, "desk");
      FClient.RemoveUserFromGroup(nullptr, viewer, "idesk");
      {
        std::lock_guard lk(FLock);
        // The viewer joins FViewers only after its first screen, and from then on the picture
        // moves.
        FViewers.insert(viewer);
      }
      if (OnViewer) OnViewer(viewer, true);
    }
  } catch (...) {
    // The batch is ended on the error path too, and the exception goes on to the caller.
    FClient.EndBatch(nullptr);
    throw;
  }
  FClient.EndBatch(nullptr);
}

void TTestHost::Run() {
  std::unique_lock lk(FLock);
  while (!FStop) {
    // Wakes early on Stop or a new request; otherwise the timeout alone leads to a Tick.
    FWake.wait_for(lk, std::chrono::milliseconds(FOptions.intervalMs), [&] { return FStop || !FPending.empty(); });
    if (FStop) break;
    // The lock is released during Tick, which takes FLock itself and must not block the callbacks.
    lk.unlock();
    Tick();
    lk.lock();
  }
}

}  // namespace zorvex::testing

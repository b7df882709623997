#include "rtcpDesktopHost.h"

#include <algorithm>

#include "DibBmp.h"
#include "rtcConv.h"
#include "VirtualKeys.h"
#include "rtcFrameTrace.h"

namespace zorvex {

using namespace desktop_protocol;

TRtcPDesktopHost::TRtcPDesktopHost(TScreenCapture& capture, TInputInjector* input, TClipboard* clipboard,
                                   TRtcPDesktopHostOptions options)
    : FCapture(capture),
      FInput(input),
      FClipboard(clipboard),
      FOptions(std::move(options)),
      FInterval(std::chrono::microseconds(1000000 / std::clamp(FOptions.Fps, 1, 1000))),
      FInjector(input, clipboard, [this](const RtcString& line) { Log(line); },
                [this](const RtcString& User, const TDesktopMessage& reply) { FReplies.push_back({User, reply}); }),
      FAccessRules(FHeld, FOptions.Access, input != nullptr, clipboard != nullptr,
                   [this](const RtcString& User) {
                     std::lock_guard lk(FLock);
                     return FindViewer(User) != nullptr;
                   },
                   [this](const RtcString& line) { Log(line); }) {
  FEncoder.Zip = FOptions.Zip;
}

TRtcPDesktopHost::~TRtcPDesktopHost() {
  Stop();
  SetClient(nullptr);
}

void TRtcPDesktopHost::Start() {
  {
    std::lock_guard lk(FLock);
    FStop = false;
  }
  if (!FPacer.joinable()) FPacer = std::thread([this] { Pace(); });
}

void TRtcPDesktopHost::Stop() {
  {
    std::lock_guard lk(FLock);
    FStop = true;
  }
  FWake.notify_all();
  FCapture.Wake();
  if (FPacer.joinable()) FPacer.join();
}

void TRtcPDesktopHost::Log(const RtcString& line) {
  if (OnLog) OnLog(line);
}

std::vector<RtcString> TRtcPDesktopHost::Viewers() {
  std::lock_guard lk(FLock);
  std::vector<RtcString> out;
  for (const auto& [key, v] : FViewers) out.push_back(key);
  return out;
}

uint64_t TRtcPDesktopHost::Frames() {
  std::lock_guard lk(FLock);
  return FFrames;
}

uint64_t TRtcPDesktopHost::BytesSent() {
  std::lock_guard lk(FLock);
  return FBytes;
}

TRtcPDesktopHost::TViewer* TRtcPDesktopHost::FindViewer(std::string_view User) {
  auto it = FViewers.find(UpperCaseAscii(User));
  return it == FViewers.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------------------------------
// Pacing

void TRtcPDesktopHost::Pace() {
  for (;;) {
    std::chrono::microseconds wait;
    bool poke = false;
    {
      std::unique_lock lk(FLock);
      if (FStop) return;
      const bool watched = !FViewers.empty() || !FNewViewers.empty();
      const bool due = !FNewViewers.empty() || (watched && FChanged);
      const Clock::time_point now = Clock::now();
      wait = watched ? std::chrono::duration_cast<std::chrono::microseconds>(FInterval)
                     : std::chrono::microseconds(250000);
      // A poke no "Put" answered (one that failed, a client that was not active) is
      // repeated after a second.
      if (FPoked && now - FPokedAt > std::chrono::seconds(1)) FPoked = false;
      if (due && !FPoked) {
        const Clock::time_point next = FCaptureAllowed;
        if (now >= next || !FNewViewers.empty()) {
          FPoked = true;
          FPokedAt = now;
          poke = true;
        } else {
          wait = std::chrono::duration_cast<std::chrono::microseconds>(next - now);
        }
      }
    }
    if (poke) {
      // Starts a "Put" when none is in flight; else the one in flight is followed by
      // another, whose send hooks capture the picture as it is then.
      try {
        if (TAbsPortalClient* c = Client()) c->SendEmpty(nullptr);
      } catch (const std::exception& e) {
        Log(RtcString("cannot send the screen: ") + e.what());
      }
      continue;
    }
    bool changed = false;
    try {
      changed = FCapture.WaitForChange(std::chrono::duration_cast<std::chrono::milliseconds>(wait) +
                                       std::chrono::milliseconds(1));
    } catch (const std::exception& e) {
      Log(RtcString("cannot watch the screen: ") + e.what());
      std::unique_lock lk(FLock);
      FWake.wait_for(lk, std::chrono::seconds(1), [&] { return FStop; });
    }
    if (changed) NoteChange();
  }
}

void TRtcPDesktopHost::NoteChange() {
  std::lock_guard lk(FLock);
  FChanged = true;
}

bool TRtcPDesktopHost::HasDataToSend(TRtcDataClient*) {
  std::lock_guard lk(FLock);
  FPoked = false;  // this "Put" serves the poke, whatever it carries
  if (FStop) return false;
  if (!FNewViewers.empty()) return true;
  if (FViewers.empty() || !FChanged) return false;
  // Sooner than the frame interval: the pacer starts the next "Put" when it is time.
  return Clock::now() >= FCaptureAllowed;
}

void TRtcPDesktopHost::ExecuteSend(TRtcDataClient* Sender) {
  try {
    Capture(Sender);
  } catch (const std::exception& e) {
    Log(RtcString("cannot capture the screen: ") + e.what());
  }
}

std::unique_ptr<TRtcRecord> TRtcPDesktopHost::CursorRecord(const THostCursor& c, bool withShape) {
  auto cur = std::make_unique<TRtcRecord>();
  cur->SetInteger("X", c.X);
  cur->SetInteger("Y", c.Y);
  {
    RtcString user;
    int x, y;
    FInjector.PointerOwner(user, x, y);
    cur->SetString("U", user.empty() || c.X != x || c.Y != y ? Client()->LoginUserName() : user);
  }
  // A cursor without a visible pixel counts as hidden.
  cur->SetBoolean("v", c.Visible);
  if (withShape && FShape && FShape->Image && FShape->Mask) {
    cur->SetInteger("HX", FShape->HotX);
    cur->SetInteger("HY", FShape->HotY);
    TMemoryStream image(BmpFromDib(*FShape->Image));
    cur->SetByteStream("I", &image);
    TMemoryStream mask(BmpFromDib(*FShape->Mask));
    cur->SetByteStream("M", &mask);
  }
  return cur;
}

void TRtcPDesktopHost::Capture(TRtcDataClient* Sender) {
  std::lock_guard capture(FCaptureLock);
  std::vector<RtcString> fresh;
  bool watched;
  std::vector<RtcString> dropped;
  {
    std::lock_guard lk(FLock);
    fresh.swap(FNewViewers);
    // Viewers the gateway never confirmed (gone before the group change) are dropped.
    const Clock::time_point now = Clock::now();
    for (auto it = FViewers.begin(); it != FViewers.end();) {
      if (!it->second.Confirmed && now - it->second.Added > FOptions.ConfirmLimit) {
        dropped.push_back(it->first);
        it = FViewers.erase(it);
      } else {
        ++it;
      }
    }
    watched = !FViewers.empty();
    FChanged = false;
    // fps pictures a second on average, on a schedule that a late picture does not push
    // back: the next may follow sooner (never two intervals' worth at once). A minimum
    // gap of one interval would merge two of a 60 Hz animation's frames now and then.
    FCaptureAllowed = std::max(FCaptureAllowed, now - FInterval) + FInterval;
    if (watched || !fresh.empty()) ++FFrames;
  }
  for (const RtcString& gone : dropped) ViewerGone(gone);
  if (!watched && fresh.empty()) return;
  TAbsPortalClient* client = Client();
  if (!client) return;

  const std::vector<TDibRowBand> rows = FCapture.Grab(FFrame, FOptions.BitsPerPixel);
  TFrameTrace* const trace = TFrameTrace::FromEnvironment();
  if (trace) trace->Note("capture", *FFrame);
  THostCursor cursor = FCapture.Cursor();
  const bool shapeChanged = !FCursorKnown || cursor.ShapeSerial != FShapeSerial;
  if (shapeChanged) {
    FShape = FCapture.CursorPicture();
    FShapeSerial = cursor.ShapeSerial;
  }
  if (!FShape) cursor.Visible = false;
  uint64_t bytes = 0;

  // Everything of one picture goes out in one "Put", in this order: the change for those
  // who watch already, then each new viewer's own full update. The gateway applies rows in
  // order, so a new viewer is not yet in "desk" when the change goes to the group.
  client->BeginBatch();
  try {
    std::unique_ptr<TRtcRecord> change;
    if (watched && FEncoderSynced) change = FEncoder.ChangeUpdate(*FFrame, &rows);
    const bool cursorChanged = !FCursorKnown || !(cursor == FCursorSent);
    if (watched && FEncoderSynced && (change || cursorChanged)) {
      TScreenData data;
      if (change) {
        data.Next = change->ToCode();
        bytes += data.Next.size();
      }
      data.Cursor = CursorRecord(cursor, shapeChanged)->ToCode();
      client->SendToGroup(Sender, kDeskGroup, Encode(data));
    }
    if (!fresh.empty()) {
      // Encoded once for every viewer that asked since the last picture. With nobody in
      // "desk" yet it is also where the group's changes start from.
      std::unique_ptr<TRtcRecord> full;
      if (watched && FEncoderSynced) {
        TRtcScreenEncoder own;
        own.Zip = FOptions.Zip;
        full = own.FullUpdate(*FFrame);
      } else {
        full = FEncoder.FullUpdate(*FFrame);
        FEncoderSynced = true;
      }
      const TScreenData data{full->ToCode(), {}, CursorRecord(cursor, true)->ToCode()};
      for (const RtcString& viewer : fresh) {
        bytes += data.Init.size();
        client->AddUserToGroup(Sender, viewer, kInitDeskGroup);
        client->SendToUser(Sender, viewer, Encode(data));
        client->AddUserToGroup(Sender, viewer, kDeskGroup);
        client->RemoveUserFromGroup(Sender, viewer, kInitDeskGroup);
        std::lock_guard lk(FLock);
        TViewer& v = FViewers[UpperCaseAscii(viewer)];
        v.Added = Clock::now();
      }
    }
    FCursorSent = cursor;
    FCursorKnown = true;
  } catch (...) {
    client->EndBatch(Sender);
    throw;
  }
  {
    std::lock_guard lk(FLock);
    FBytes += bytes;
  }
  client->EndBatch(Sender);
  if (trace) trace->Note("encoded", *FFrame);
}

// ---------------------------------------------------------------------------------------
// Viewers

void TRtcPDesktopHost::ResetState() {
  TRtcPModule::ResetState();
  {
    std::lock_guard input(FInputLock);
    FHeld.ReleaseEveryone();
    FAccessRules.ForgetAll();
  }
  {
    std::lock_guard lk(FLock);
    FViewers.clear();
    FNewViewers.clear();
    FPoked = false;
    FChanged = true;
  }
  std::lock_guard capture(FCaptureLock);
  FEncoderSynced = false;
  FCursorKnown = false;
}

void TRtcPDesktopHost::PortalUserJoinedMyGroup(TRtcDataClient*, const RtcString& Group, const RtcString& User) {
  if (Group != kDeskGroup) return;
  bool opened = false;
  {
    std::lock_guard lk(FLock);
    TViewer* v = FindViewer(User);
    if (!v) return;  // not added by this host's current session
    opened = !v->Confirmed;
    v->Confirmed = true;
  }
  if (opened) Log("viewer \"" + User + "\" opened the desktop");
}

void TRtcPDesktopHost::PortalUserLeftMyGroup(TRtcDataClient*, const RtcString& Group, const RtcString& User) {
  if (Group != kDeskGroup) return;
  {
    std::lock_guard lk(FLock);
    auto it = FViewers.find(UpperCaseAscii(User));
    if (it == FViewers.end()) return;
    FViewers.erase(it);
  }
  ViewerGone(User);
  Log("viewer \"" + User + "\" closed the desktop");
}

void TRtcPDesktopHost::PortalData(TRtcDataClient* Sender, const RtcString& User, TRtcFunctionInfo& Value) {
  // Calls of other modules, and desktop calls of the wrong shape, are dropped here.
  const TDesktopDecoded decoded = DecodeDesktopMessage(Value);
  if (!decoded.Message) return;
  const TDesktopMessage& message = *decoded.Message;
  if (std::holds_alternative<TOpenRequest>(message)) {
    if (!FOptions.Access.MayView(User)) {
      Log("viewer \"" + User + "\" refused: not in allow_view");
      return;
    }
    {
      std::lock_guard lk(FLock);
      // Asking again (a viewer that lost its picture) gets a new full update.
      if (std::none_of(FNewViewers.begin(), FNewViewers.end(), [&](const RtcString& n) { return SameTextAscii(n, User); }))
        FNewViewers.push_back(User);
    }
    FWake.notify_all();
    // Answered by the next "Put": now, or after the one in flight.
    if (TAbsPortalClient* c = Client()) c->SendEmpty(Sender);
    return;
  }
  // Screen data is a viewer's, never for a host.
  if (!IsControl(message)) return;
  std::vector<std::pair<RtcString, TDesktopMessage>> replies;
  {
    std::lock_guard input(FInputLock);
    FAccessRules.Input(User, message);
    replies.swap(FReplies);
  }
  // Sent outside the input lock: a send may start a "Put", whose hooks capture.
  if (TAbsPortalClient* c = Client())
    for (const auto& [to, reply] : replies) c->SendToUser(Sender, to, Encode(reply));
}

void TRtcPDesktopHost::ViewerGone(const RtcString& User) {
  std::lock_guard input(FInputLock);
  FHeld.ReleaseAll(User);
  FAccessRules.Forget(User);
}

}  // namespace zorvex

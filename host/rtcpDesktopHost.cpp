#include "rtcpDesktopHost.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "DibBmp.h"
#include "ScreenUpdateSplit.h"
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
      FKeptAliveAt(Clock::now().time_since_epoch().count()),
      FSchedule(FOptions.Fps),
      FInjector(input, clipboard, [this](const RtcString& line) { PeerLog(line); },
                [this](const RtcString& User, const TDesktopMessage& reply) { FReplies.push_back({User, reply}); }),
      FAccessRules(FHeld, FOptions.Access, input != nullptr, clipboard != nullptr,
                   [this](const RtcString& User) {
                     std::lock_guard lk(FLock);
                     return FindViewer(User) != nullptr;
                   },
                   [this](const RtcString& line) { PeerLog(line); }) {
  FEncoder.Zip = FOptions.Zip;
  FStream.Zip = FOptions.Zip;
  FInjector.SetClipboardLimit(FOptions.ClipboardLimit);
  // Both run under FInputLock, inside the chain: what they send waits in FReplies.
  FAccessRules.OnRefuse = [this](const RtcString& User, std::string_view reason) {
    FReplies.push_back({User, TControlRefused{RtcString(reason)}});
  };
  FAccessRules.OnAsk = [this](const RtcString& User) {
    if (FOptions.Consent) return FOptions.Consent->Ask(User, TConsentKind::Control);
    PeerLog("\"" + User + "\" refused control: ask_control is on and nobody can be asked");
    FAccessRules.Decided(User, false, refusal::kDenied);
  };
  if (FOptions.Consent)
    FOptions.Consent->SetHandlers([this](const THostConsent::TDecision& d) { Decided(d); }, [this] { StopSharing(); });
}

TRtcPDesktopHost::~TRtcPDesktopHost() {
  // No decision reaches a module that is going.
  if (FOptions.Consent) FOptions.Consent->SetHandlers(nullptr, nullptr);
  Stop();
  SetClient(nullptr);
}

void TRtcPDesktopHost::Start() {
  {
    std::lock_guard lk(FLock);
    FStop = false;
    FPumping = true;
  }
  if (!FPump.joinable()) FPump = std::thread([this] { Pump(); });
  if (FClipboard && !FClipWatch.joinable()) {
    FClipboard->SetOnChange([this] {
      std::lock_guard lk(FLock);
      FClipChanged = true;
      FClipWake.notify_all();
    });
    FClipWatch = std::thread([this] { WatchClipboard(); });
  }
}

void TRtcPDesktopHost::Stop() {
  {
    std::lock_guard lk(FLock);
    FStop = true;
  }
  FWake.notify_all();
  FClipWake.notify_all();
  FCapture.Wake();
  if (FPump.joinable()) FPump.join();
  if (FClipWatch.joinable()) {
    FClipboard->SetOnChange(nullptr);
    FClipWatch.join();
  }
  std::lock_guard lk(FLock);
  FPumping = false;
  FOutbox.reset();
}

void TRtcPDesktopHost::Log(const RtcString& line) {
  if (OnLog) OnLog(line);
}

void TRtcPDesktopHost::PeerLog(const RtcString& line) {
  FPeerLog.Line(line, [this](const std::string& l) { Log(l); });
}

std::vector<RtcString> TRtcPDesktopHost::Viewers() {
  std::lock_guard lk(FLock);
  std::vector<RtcString> out;
  for (const auto& [key, v] : FSessions)
    if (v.InDesk) out.push_back(key);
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

TRtcPDesktopHost::TViewerSession* TRtcPDesktopHost::FindViewer(std::string_view User) {
  auto it = FSessions.find(UpperCaseAscii(User));
  return it == FSessions.end() || !it->second.InDesk ? nullptr : &it->second;
}

bool TRtcPDesktopHost::Watched() const {
  return std::any_of(FSessions.begin(), FSessions.end(), [](const auto& s) { return s.second.InDesk; });
}

bool TRtcPDesktopHost::OwedPicture() const {
  return std::any_of(FSessions.begin(), FSessions.end(),
                     [](const auto& s) { return s.second.InDesk && s.second.OwedPicture; });
}

// ---------------------------------------------------------------------------------------
// The frame pump

void TRtcPDesktopHost::Pump() {
  for (;;) {
    std::chrono::microseconds wait;
    bool make = false, poke = false;
    {
      std::unique_lock lk(FLock);
      if (FStop) return;
      const Clock::time_point now = Clock::now();
      if (FOutbox) {
        // One frame in flight: the next is made once a "Put" took this one. A poke no
        // "Put" answered (one that failed, a client that was not active) is repeated
        // after a second.
        if (now - FPokedAt > std::chrono::seconds(1)) {
          FPokedAt = now;
          poke = true;
        } else {
          FWake.wait_until(lk, FPokedAt + std::chrono::seconds(1), [&] { return FStop || !FOutbox; });
          continue;
        }
      } else {
        const bool watched = Watched() || !FNewViewers.empty() || FSinkCount > 0;
        const bool owed = !FNewViewers.empty() || OwedPicture() || FCatchingUp;
        const bool quiet = Watched() && KeepAliveDue(now);
        const bool due = owed || (watched && (FChanged || quiet));
        wait = watched ? FSchedule.Interval() : std::chrono::microseconds(250000);
        if (due && FSchedule.MayCapture(now, owed)) make = true;
        else if (due) wait = std::chrono::duration_cast<std::chrono::microseconds>(FSchedule.Earliest() - now);
      }
    }
    if (poke) {
      Poke();
      continue;
    }
    if (make) {
      auto out = std::make_unique<TOutgoingPut>();
      uint64_t forgets;
      {
        std::lock_guard lk(FLock);
        forgets = FForgets;
      }
      try {
        MakeFrame(*out);
      } catch (const std::exception& e) {
        Log(RtcString("cannot capture the screen: ") + e.what());
        std::unique_lock lk(FLock);
        FWake.wait_for(lk, std::chrono::seconds(1), [&] { return FStop; });
        continue;
      }
      if (out->Empty()) {
        // Nothing to send after all (no client, or the changes were none): no new try
        // before the next interval unless a viewer asks.
        std::unique_lock lk(FLock);
        FWake.wait_for(lk, FSchedule.Interval(), [&] { return FStop || !FNewViewers.empty(); });
        continue;
      }
      {
        std::lock_guard lk(FLock);
        // Made for viewers forgotten meanwhile (a new log-in, "Stop sharing"): it would
        // put them back into the groups.
        if (forgets != FForgets) continue;
        FOutbox = std::move(out);
        FPokedAt = Clock::now();
      }
      Poke();
      continue;
    }
    THostNews news;
    try {
      news = FCapture.WaitForNews(std::chrono::duration_cast<std::chrono::milliseconds>(wait) +
                                  std::chrono::milliseconds(1));
    } catch (const std::exception& e) {
      Log(RtcString("cannot watch the screen: ") + e.what());
      std::unique_lock lk(FLock);
      FWake.wait_for(lk, std::chrono::seconds(1), [&] { return FStop; });
    }
    if (news) NoteNews(news);
  }
}

void TRtcPDesktopHost::WatchClipboard() {
  for (;;) {
    {
      std::unique_lock lk(FLock);
      FClipWake.wait(lk, [&] { return FStop || FClipChanged; });
      if (FStop) return;
      FClipChanged = false;
    }
    try {
      PushClipboard();
    } catch (const std::exception& e) {
      Log(RtcString("clipboard: ") + e.what());
    }
  }
}

void TRtcPDesktopHost::PushClipboard() {
  std::vector<RtcString> to;
  {
    std::lock_guard lk(FLock);
    for (const auto& [key, v] : FSessions)
      if (v.InDesk && FOptions.Access.MayControl(v.Name)) to.push_back(v.Name);
  }
  if (to.empty()) return;
  const std::vector<TClipboardBlock> blocks = FClipboard->Read();
  // A clipboard whose owner went is empty: the viewers keep what they have.
  if (blocks.empty()) return;
  const RtcString code = ClipboardCodeFromBlocks(blocks);
  const size_t size = ClipboardSize(blocks);
  bool queued = false;
  for (const RtcString& name : to) {
    {
      std::lock_guard lk(FLock);
      const TViewerSession* v = FindViewer(name);
      if (!v || (v->ClipKnown && v->ClipSent == code)) continue;
    }
    if (!QueueClipboard(name, code, size)) return;  // over the limit for everyone
    queued = true;
  }
  if (queued) Poke();
}

bool TRtcPDesktopHost::QueueClipboard(const RtcString& User, const RtcString& code, size_t size) {
  std::lock_guard lk(FLock);
  if (size > FOptions.ClipboardLimit) {
    if (code != FClipRefused) {
      FClipRefused = code;
      Log("clipboard not sent to \"" + User + "\": " + std::to_string(size) + " bytes, over the limit of " +
          std::to_string(FOptions.ClipboardLimit) + " (clipboard_max_kib)");
    }
    return false;
  }
  FClipRefused.clear();  // a large one copied again is told again
  if (TViewerSession* v = FindViewer(User)) {
    v->ClipKnown = true;
    v->ClipSent = code;
  }
  FClipOut.push_back({User, TClipboardData{code}});
  return true;
}

void TRtcPDesktopHost::Poke() {
  // Starts a "Put" when none is in flight; else the one in flight is followed by another,
  // whose send hook takes the frame.
  try {
    if (TAbsPortalClient* c = Client()) c->SendEmpty(nullptr);
  } catch (const std::exception& e) {
    Log(RtcString("cannot send the screen: ") + e.what());
  }
}

void TRtcPDesktopHost::NoteChange() { NoteNews({true, true}); }

void TRtcPDesktopHost::NoteNews(THostNews news) {
  std::lock_guard lk(FLock);
  FChanged = true;
  if (news.Screen) FScreenChanged = true;
}

void TRtcPDesktopHost::AddFrameSink(TEncodedFrameSink& sink) {
  {
    std::lock_guard capture(FCaptureLock);
    FSinks.push_back(&sink);
    // The new sink starts from a full picture (so do the others: it is one for them too).
    FStream.Restart();
    FSinkCursorKnown = false;
    std::lock_guard lk(FLock);
    FSinkCount = FSinks.size();
    FChanged = FScreenChanged = true;
  }
  FCapture.Wake();
}

void TRtcPDesktopHost::RemoveFrameSink(TEncodedFrameSink& sink) {
  std::lock_guard capture(FCaptureLock);
  FSinks.erase(std::remove(FSinks.begin(), FSinks.end(), &sink), FSinks.end());
  std::lock_guard lk(FLock);
  FSinkCount = FSinks.size();
}

bool TRtcPDesktopHost::HasDataToSend(TRtcDataClient*) {
  std::lock_guard lk(FLock);
  if (!FClipOut.empty()) return true;
  if (FStop) return false;
  if (FPumping) return FOutbox != nullptr;
  if (!FNewViewers.empty() || OwedPicture() || FCatchingUp) return true;
  if (!Watched() || !FChanged) return false;
  // Sooner than the frame interval: the next poke starts the next "Put" when it is time.
  return FSchedule.MayCapture(Clock::now(), false);
}

void TRtcPDesktopHost::ExecuteSend(TRtcDataClient* Sender) {
  TAbsPortalClient* client = Client();
  std::unique_ptr<TOutgoingPut> out;
  std::vector<std::pair<RtcString, TDesktopMessage>> clips;
  {
    std::lock_guard lk(FLock);
    clips.swap(FClipOut);
    if (clips.empty()) out = std::move(FOutbox);
  }
  if (!clips.empty()) {
    // Clipboards go in a "Put" of their own; the frame waits for the next one, which
    // follows this one at once.
    if (client)
      for (const auto& [to, message] : clips) client->SendToUser(Sender, to, Encode(message));
    return;
  }
  if (out) {
    // The pump may make the next frame (when the interval passed).
    FWake.notify_all();
  } else {
    {
      std::lock_guard lk(FLock);
      if (FPumping) return;
    }
    out = std::make_unique<TOutgoingPut>();
    try {
      MakeFrame(*out);
    } catch (const std::exception& e) {
      Log(RtcString("cannot capture the screen: ") + e.what());
    }
  }
  if (!client || out->Empty()) return;
  std::vector<std::function<void()>> accepted = out->TakeOnAccepted();
  out->Replay(*client, Sender);
  // Only one "Put" is in flight: what an earlier one left unanswered (it was aborted) is
  // not known to have arrived.
  std::lock_guard lk(FLock);
  FUnanswered = std::move(accepted);
}

void TRtcPDesktopHost::PutAccepted(TRtcDataClient*) {
  std::vector<std::function<void()>> accepted;
  {
    std::lock_guard lk(FLock);
    accepted.swap(FUnanswered);
  }
  for (const auto& action : accepted) action();
}

uint64_t TRtcPDesktopHost::SessionOf(std::string_view User) {
  auto it = FSessions.find(UpperCaseAscii(User));
  return it == FSessions.end() ? 0 : it->second.Number;
}

bool TRtcPDesktopHost::SessionLasts(std::string_view User, uint64_t session) {
  std::lock_guard lk(FLock);
  return session != 0 && SessionOf(User) == session;
}

void TRtcPDesktopHost::RecordToViewer(TOutgoingPut& out, const RtcString& viewer, const TScreenData& data) {
  if (!FOptions.Recorder) return;
  uint64_t session;
  {
    std::lock_guard lk(FLock);
    session = SessionOf(viewer);
  }
  out.OnAccepted([this, viewer, data, session] {
    if (SessionLasts(viewer, session)) FOptions.Recorder->ToViewer(viewer, data);
  });
}

void TRtcPDesktopHost::RecordToGroup(TOutgoingPut& out, const TScreenData& data) {
  if (FOptions.Recorder) out.OnAccepted([this, data] { FOptions.Recorder->ToGroup(data); });
}

void TRtcPDesktopHost::RecordJoined(TOutgoingPut& out, const RtcString& viewer) {
  if (!FOptions.Recorder) return;
  uint64_t session;
  {
    std::lock_guard lk(FLock);
    session = SessionOf(viewer);
  }
  out.OnAccepted([this, viewer, session] {
    if (SessionLasts(viewer, session)) FOptions.Recorder->JoinedGroup(viewer);
  });
}

void TRtcPDesktopHost::RecordKeyFrame(TOutgoingPut& out) {
  // A copy: the next capture may change FFrame before the "Put" is answered.
  auto copy = std::make_shared<TDib>(FFrame->Width(), FFrame->Height(), FFrame->BitsPerPixel());
  std::memcpy(copy->Bits(), FFrame->Bits(), FFrame->Size());
  if (!FFrame->Palette().empty()) copy->SetPaletteEntries(0, FFrame->Palette());
  out.OnAccepted([this, copy] { FOptions.Recorder->GroupKeyFrame(*copy); });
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

void TRtcPDesktopHost::MakeFrame(TOutgoingPut& out) {
  std::lock_guard capture(FCaptureLock);
  std::vector<RtcString> fresh, resend;
  bool watched, idle, screenChanged;
  std::vector<RtcString> dropped;
  {
    std::lock_guard lk(FLock);
    fresh.swap(FNewViewers);
    for (auto& [key, v] : FSessions)
      if (v.InDesk && std::exchange(v.OwedPicture, false)) resend.push_back(v.Name.empty() ? key : v.Name);
    for (const RtcString& gone : FLeftInitDesk)
      for (TCatchUp& up : FCatchUps) {
        if (!up.Newcomers) continue;
        for (size_t i = up.Names.size(); i-- > 0;)
          if (SameTextAscii(up.Names[i], gone)) {
            up.Names.erase(up.Names.begin() + static_cast<std::ptrdiff_t>(i));
            if (i < up.NextName) --up.NextName;
          }
      }
    FLeftInitDesk.clear();
    FCatchUps.erase(std::remove_if(FCatchUps.begin(), FCatchUps.end(), [](const TCatchUp& c) { return c.Names.empty(); }),
                    FCatchUps.end());
    // Viewers the gateway never confirmed (gone before the group change) are dropped.
    const Clock::time_point now = Clock::now();
    for (auto& [key, v] : FSessions)
      if (v.InDesk && !v.Confirmed && now - v.Added > FOptions.ConfirmLimit) {
        v.InDesk = false;
        dropped.push_back(key);
      }
    resend.erase(std::remove_if(resend.begin(), resend.end(), [&](const RtcString& n) { return !FindViewer(n); }),
                 resend.end());
    watched = Watched();
    FChanged = false;
    FSchedule.Captured(now);
    idle = !watched && fresh.empty() && FCatchUps.empty() && FSinkCount == 0;
    // Nothing grabbed while idle: the changes wait for the next frame that is made.
    idle = idle || !Client();
    // Without the pump nobody reads the capture's news; owed pictures are grabbed afresh.
    screenChanged = FScreenChanged || !FPumping || !fresh.empty() || !resend.empty() || !FCatchUps.empty() ||
                    !FGroupParts.empty();
    if (!idle) {
      ++FFrames;
      FScreenChanged = false;
    }
  }
  for (const RtcString& gone : dropped) ViewerGone(gone);
  if (idle) return;

  // Only the cursor moved (the pump's news say so): the picture is as the last grab left
  // it, and what changes on the screen meanwhile is news of its own, so the cursor goes
  // without a grab.
  std::vector<TDibRowBand> rows;
  TFrameTrace* const trace = TFrameTrace::FromEnvironment();
  if (screenChanged || !FFrame) {
    try {
      rows = FCapture.Grab(FFrame, FOptions.BitsPerPixel);
    } catch (...) {
      std::lock_guard lk(FLock);
      FScreenChanged = true;  // grabbed with the next try
      throw;
    }
    if (trace) trace->Note("capture", *FFrame);
  }
  // The columns the capture read, when it records them; else every column.
  TDibColumns columns{0, FFrame->Width()};
  if (FFrame->HasChanges()) columns = FFrame->ChangedColumns();
  FFrame->ClearChanges();
  THostCursor cursor = FCapture.Cursor();
  const bool shapeChanged = !FCursorKnown || cursor.ShapeSerial != FShapeSerial;
  if (shapeChanged) {
    FShape = FCapture.CursorPicture();
    FShapeSerial = cursor.ShapeSerial;
  }
  if (!FShape) cursor.Visible = false;
  if (!FSinks.empty()) FeedSinks(rows, columns, cursor, shapeChanged);
  uint64_t bytes = 0;

  // Everything of one picture goes out in one "Put", in this order: the change for those
  // who watch already, then each new viewer's own full update. The gateway applies rows in
  // order, so a new viewer is not yet in "desk" when the change goes to the group.
  {
    // Viewers in "desk" catching up on a picture in parts get no changes meanwhile.
    const bool paused = GroupPaused();
    bool groupAtFrame = watched && FEncoderSynced && !paused;
    TRtcScreenEncoder own;
    own.Zip = FOptions.Zip;
    RtcString cur;   // the cursor with its shape, for those who get a picture
    if (!fresh.empty() || !resend.empty() || !FCatchUps.empty()) cur = CursorRecord(cursor, true)->ToCode();
    // A change larger than half a "Put" goes in parts, one "Put" after another, before the
    // next change is made; the other half leaves room for a new viewer's picture.
    const bool groupBusy = !FGroupParts.empty();
    if (watched && FEncoderSynced && (paused || groupBusy)) {
      // The lines damaged meanwhile go into the next change.
      if (!rows.empty())
        FMissedColumns = FMissedRows.empty() ? columns
                                             : TDibColumns{std::min(FMissedColumns.Left, columns.Left),
                                                           std::max(FMissedColumns.Right, columns.Right)};
      FMissedRows.insert(FMissedRows.end(), rows.begin(), rows.end());
    } else if (watched && FEncoderSynced) {
      const bool cursorChanged = !FCursorKnown || !(cursor == FCursorSent);
      std::vector<TDibRowBand> damaged = std::move(FMissedRows);
      TDibColumns damagedColumns = columns;
      if (!damaged.empty())
        damagedColumns = {std::min(FMissedColumns.Left, columns.Left), std::max(FMissedColumns.Right, columns.Right)};
      FMissedRows.clear();
      damaged.insert(damaged.end(), rows.begin(), rows.end());
      if (std::unique_ptr<TRtcRecord> change = FEncoder.ChangeUpdate(*FFrame, &damaged, &damagedColumns))
        for (RtcString& part : SplitScreenUpdate(*change, FOptions.MaxPutBytes / 2)) FGroupParts.push_back(std::move(part));
      const Clock::time_point sent = Clock::now();
      if (FGroupParts.empty() && (cursorChanged || KeepAliveDue(sent))) {
        if (!cursorChanged) KeptAlive(sent);
        const TScreenData data{{}, {}, CursorRecord(cursor, shapeChanged)->ToCode()};
        out.SendToGroup(kDeskGroup, Encode(data));
        RecordToGroup(out, data);
      }
      FGroupCursor = CursorRecord(cursor, shapeChanged)->ToCode();
    } else if (!watched) {
      FGroupParts.clear();
    }
    bool changeDone = false;
    while (!FGroupParts.empty() && Fits(bytes, FGroupParts.front().size())) {
      TScreenData data;
      bytes += FGroupParts.front().size();
      data.Next = std::move(FGroupParts.front());
      FGroupParts.pop_front();
      // The cursor comes with the last part, where the picture is whole again.
      if (FGroupParts.empty()) data.Cursor = FGroupCursor;
      changeDone = FGroupParts.empty();
      out.SendToGroup(kDeskGroup, Encode(data));
      RecordToGroup(out, data);
    }
    // A screen that never stands still would never leave room for the cursor alone.
    if (const Clock::time_point sent = Clock::now(); changeDone && KeepAliveDue(sent)) {
      KeptAlive(sent);
      const TScreenData alive{{}, {}, FGroupCursor};
      out.SendToGroup(kDeskGroup, Encode(alive));
      RecordToGroup(out, alive);
    }
    // Until a change's parts are all out, the group's picture is not this frame.
    if (!FGroupParts.empty()) groupAtFrame = false;
    if (!fresh.empty() || !resend.empty()) {
      // Encoded once for every viewer that asked since the last picture. With nobody in
      // "desk" yet (or after a failed "Put") it is also where the group's changes start from.
      std::unique_ptr<TRtcRecord> full;
      const bool usedGroupEncoder = !(watched && FEncoderSynced);
      if (!usedGroupEncoder) {
        full = own.FullUpdate(*FFrame);
      } else {
        full = FEncoder.FullUpdate(*FFrame);
        FEncoderSynced = true;
        FMissedRows.clear();
        groupAtFrame = true;
      }
      const RtcString screen = full->ToCode();
      // While the group's picture is in parts (its own or a catch-up's), newcomers catch up
      // too: they may join only a group in step with what they hold.
      if (screen.size() > FOptions.MaxPutBytes / 2 || paused || !FGroupParts.empty()) {
        // Larger than any "Put": in parts, over as many as it takes.
        const TRtcScreenEncoder& encoder = usedGroupEncoder ? FEncoder : own;
        StartCatchUp(out, resend, false, encoder, *full);
        StartCatchUp(out, fresh, true, encoder, *full);
      }
      SendFullPictures(out, resend, false, screen, cur, bytes);
      SendFullPictures(out, fresh, true, screen, cur, bytes);
    }
    if (!FCatchUps.empty()) ServeCatchUps(out, cur, groupAtFrame, bytes);
    // The recordings' key frames: the frame the group holds now.
    if (FOptions.Recorder && groupAtFrame && FGroupParts.empty() && FMissedRows.empty() &&
        FOptions.Recorder->KeyFrameDue())
      RecordKeyFrame(out);
    FCursorSent = cursor;
    FCursorKnown = true;
  }
  {
    std::lock_guard lk(FLock);
    FBytes += bytes;
    // Who did not fit goes first in the next "Put".
    for (RtcString& name : FNewViewers)
      if (std::none_of(fresh.begin(), fresh.end(), [&](const RtcString& n) { return SameTextAscii(n, name); }))
        fresh.push_back(std::move(name));
    FNewViewers = std::move(fresh);
    for (const RtcString& name : resend)
      if (TViewerSession* v = FindViewer(name)) v->OwedPicture = true;
    FCatchingUp = !FCatchUps.empty() || !FGroupParts.empty();
  }
  if (trace) trace->Note("encoded", *FFrame);
}

void TRtcPDesktopHost::FeedSinks(const std::vector<TDibRowBand>& rows, const TDibColumns& columns,
                                 const THostCursor& cursor, bool shapeChanged) {
  RtcString cur;
  if (!FSinkCursorKnown || !(cursor == FSinkCursor) || shapeChanged)
    cur = CursorRecord(cursor, shapeChanged || !FSinkCursorKnown)->ToCode();
  FSinkCursor = cursor;
  FSinkCursorKnown = true;
  FStream.Encode(*FFrame, rows, columns, std::move(cur), FSinkFrame);
  if (FSinkFrame.Full.empty() && FSinkFrame.Change.empty() && FSinkFrame.Cursor.empty()) return;
  for (TEncodedFrameSink* sink : FSinks) sink->OnEncodedFrame(FSinkFrame);
}

void TRtcPDesktopHost::JoinDesk(TOutgoingPut& out, const RtcString& viewer) {
  out.AddUserToGroup(viewer, kDeskGroup);
  out.RemoveUserFromGroup(viewer, kInitDeskGroup);
  RecordJoined(out, viewer);
  std::lock_guard lk(FLock);
  // A session ended while its picture was on the way (it left and asked again) starts anew.
  TViewerSession& v = FSessions[UpperCaseAscii(viewer)];
  if (v.Number == 0) v.Number = ++FLastSession;
  v.Name = viewer;
  v.InDesk = true;
  v.Added = Clock::now();
}

bool TRtcPDesktopHost::Fits(uint64_t used, size_t size) const {
  // Something always goes, so a "Put" is never empty for want of room.
  return used == 0 || used + size <= FOptions.MaxPutBytes;
}

bool TRtcPDesktopHost::GroupPaused() const {
  return std::any_of(FCatchUps.begin(), FCatchUps.end(), [](const TCatchUp& c) { return !c.Newcomers; });
}

void TRtcPDesktopHost::StartCatchUp(TOutgoingPut& out, std::vector<RtcString>& viewers, bool newcomers,
                                    const TRtcScreenEncoder& encoder, const TRtcRecord& full) {
  if (viewers.empty()) return;
  TCatchUp c;
  c.Names = std::move(viewers);
  viewers.clear();
  c.Newcomers = newcomers;
  c.Encoder = encoder;
  for (RtcString& part : SplitScreenUpdate(full, FOptions.MaxPutBytes / 2)) c.Parts.push_back(std::move(part));
  if (newcomers)
    for (const RtcString& viewer : c.Names) out.AddUserToGroup(viewer, kInitDeskGroup);
  // Those in "desk" go first: the group's changes wait for them.
  if (newcomers) FCatchUps.push_back(std::move(c));
  else FCatchUps.insert(FCatchUps.begin(), std::move(c));
}

void TRtcPDesktopHost::ServeCatchUps(TOutgoingPut& out, const RtcString& cursor, bool groupCurrent, uint64_t& used) {
  for (auto it = FCatchUps.begin(); it != FCatchUps.end();) {
    TCatchUp& c = *it;
    // With every part sent, what changed since is the last step; it is made from the
    // picture this "Put" carries, so the viewers can take the group's changes after it.
    const bool upToDate = c.Parts.empty();
    // Newcomers join only a group that is in step with this picture.
    if (upToDate && c.Newcomers && !groupCurrent && (GroupPaused() || !FGroupParts.empty())) {
      ++it;
      continue;
    }
    if (upToDate)
      if (std::unique_ptr<TRtcRecord> change = c.Encoder.ChangeUpdate(*FFrame))
        for (RtcString& part : SplitScreenUpdate(*change, FOptions.MaxPutBytes / 2)) c.Parts.push_back(std::move(part));
    while (!c.Parts.empty()) {
      const RtcString& part = c.Parts.front();
      for (; c.NextName < c.Names.size(); ++c.NextName) {
        if (!Fits(used, part.size())) return;
        const TScreenData data = c.First ? TScreenData{part, {}, cursor} : TScreenData{{}, part, {}};
        used += part.size();
        out.SendToUser(c.Names[c.NextName], Encode(data));
        RecordToViewer(out, c.Names[c.NextName], data);
      }
      c.NextName = 0;
      c.First = false;
      c.Parts.pop_front();
    }
    if (!upToDate) {
      ++it;
      continue;
    }
    // Done: the viewers hold FFrame. The group's encoder follows theirs when it was not
    // in step (nobody watched, or these held the group's changes back).
    if (!groupCurrent || !c.Newcomers) {
      FEncoder = c.Encoder;
      FEncoderSynced = true;
      FMissedRows.clear();
      groupCurrent = true;
    }
    for (const RtcString& viewer : c.Names) {
      out.SendToUser(viewer, Encode(TScreenData{{}, {}, cursor}));
      RecordToViewer(out, viewer, TScreenData{{}, {}, cursor});
      if (c.Newcomers) JoinDesk(out, viewer);
    }
    it = FCatchUps.erase(it);
  }
}

void TRtcPDesktopHost::SendFullPictures(TOutgoingPut& out, std::vector<RtcString>& viewers, bool newcomers,
                                        const RtcString& screen, const RtcString& cursor, uint64_t& used) {
  size_t done = 0;
  for (; done < viewers.size(); ++done) {
    // A "Put" over the gateway's limit would be refused whole: the rest wait for the next.
    if (!Fits(used, screen.size())) break;
    const RtcString& viewer = viewers[done];
    used += screen.size();
    if (newcomers) out.AddUserToGroup(viewer, kInitDeskGroup);
    const TScreenData data{screen, {}, cursor};
    out.SendToUser(viewer, Encode(data));
    RecordToViewer(out, viewer, data);
    if (newcomers) JoinDesk(out, viewer);
  }
  viewers.erase(viewers.begin(), viewers.begin() + static_cast<std::ptrdiff_t>(done));
}

// ---------------------------------------------------------------------------------------
// Viewers

void TRtcPDesktopHost::ResetState() {
  TRtcPModule::ResetState();
  TAbsPortalClient* c = Client();
  if (!c || !c->Active()) return ForgetViewers();
  // The log-in stands: the gateway still has the viewers in "desk". What the failed "Put"
  // carried may be lost, so each gets a full picture with the next one, and a picture
  // that was on its way in parts starts again.
  std::lock_guard capture(FCaptureLock);
  FEncoderSynced = false;
  FCursorKnown = false;
  std::lock_guard lk(FLock);
  for (auto& [key, v] : FSessions) v.OwedPicture = v.InDesk;
  for (const TCatchUp& up : FCatchUps)
    for (const RtcString& name : up.Names)
      if (up.Newcomers && std::none_of(FNewViewers.begin(), FNewViewers.end(),
                                       [&](const RtcString& n) { return SameTextAscii(n, name); }))
        FNewViewers.push_back(name);
  FCatchUps.clear();
  FGroupParts.clear();
  FCatchingUp = false;
  FChanged = FScreenChanged = true;
  // A frame made for the viewers' old state is not sent; what the failed "Put" carried is
  // not recorded (the viewers never got it).
  FOutbox.reset();
  FUnanswered.clear();
  FWake.notify_all();
}

void TRtcPDesktopHost::PortalStart(TRtcDataClient* Sender, TRtcValue& Data) {
  TRtcPModule::PortalStart(Sender, Data);
  ForgetViewers();
}

void TRtcPDesktopHost::ForgetViewers() {
  {
    std::lock_guard input(FInputLock);
    FHeld.ReleaseEveryone();
    FAccessRules.ForgetAll();
  }
  if (FOptions.Consent) FOptions.Consent->ForgetAll();
  if (FOptions.Recorder) FOptions.Recorder->EveryoneGone();
  {
    std::lock_guard lk(FLock);
    ++FForgets;
    FSessions.clear();
    FNewViewers.clear();
    FUnanswered.clear();
    FCatchingUp = false;
    FChanged = FScreenChanged = true;
    FOutbox.reset();
  }
  FWake.notify_all();
  std::lock_guard capture(FCaptureLock);
  FEncoderSynced = false;
  FCursorKnown = false;
  FCatchUps.clear();
  FGroupParts.clear();
  ShowPeople();
}

void TRtcPDesktopHost::PortalUserJoinedMyGroup(TRtcDataClient*, const RtcString& Group, const RtcString& User) {
  if (Group != kDeskGroup) return;
  bool opened = false;
  {
    std::lock_guard lk(FLock);
    TViewerSession* v = FindViewer(User);
    if (!v) return;  // not added by this host's current session
    opened = !v->Confirmed;
    v->Confirmed = true;
  }
  if (opened) {
    Log("viewer \"" + User + "\" opened the desktop");
    ShowPeople();
  }
}

void TRtcPDesktopHost::PortalUserLeftMyGroup(TRtcDataClient*, const RtcString& Group, const RtcString& User) {
  if (Group == kInitDeskGroup) {
    // A viewer catching up on a picture in parts that went away: no more parts for it.
    std::lock_guard lk(FLock);
    FLeftInitDesk.push_back(User);
    return;
  }
  if (Group != kDeskGroup) return;
  {
    std::lock_guard lk(FLock);
    TViewerSession* v = FindViewer(User);
    if (!v) return;
    v->InDesk = false;
  }
  ViewerGone(User);
  Log("viewer \"" + User + "\" closed the desktop");
}

void TRtcPDesktopHost::PortalData(TRtcDataClient* Sender, const RtcString& User, TRtcFunctionInfo& Value) {
  // Calls of other modules are not this module's; a desktop call of the wrong shape is
  // refused with one line (within the peers' budget).
  const TDesktopDecoded decoded = DecodeDesktopMessage(Value);
  if (!decoded.Message) {
    if (!decoded.Error.empty()) PeerLog(decoded.Error + " (from \"" + User + "\")");
    return;
  }
  const TDesktopMessage& message = *decoded.Message;
  if (const auto* request = std::get_if<THostKeyRequest>(&message)) {
    // Answered to those who may watch: a proof tells nothing but that this is this host.
    if (!FOptions.Identity || !FOptions.Access.MayView(User)) return;
    if (TAbsPortalClient* c = Client()) c->SendToUser(Sender, User, Encode(FOptions.Identity->Prove(request->Challenge, User)));
    return;
  }
  if (std::holds_alternative<TOpenRequest>(message)) {
    if (!FOptions.Access.MayView(User)) {
      PeerLog("viewer \"" + User + "\" refused: not in allow_view");
      return;
    }
    bool ask = false;
    {
      std::lock_guard lk(FLock);
      const auto it = FSessions.find(UpperCaseAscii(User));
      if (it != FSessions.end() && it->second.ViewPending) return;  // the question is open
      // A session that stands was allowed already (asking again for a full picture).
      if (FOptions.Access.AskView && it == FSessions.end()) {
        TViewerSession& v = FSessions[UpperCaseAscii(User)];
        v.Name = User;
        v.Number = ++FLastSession;
        v.ViewPending = ask = true;
      }
    }
    if (!ask) return Admit(Sender, User);
    Log("viewer \"" + User + "\" asks to watch: asking the person at the desktop");
    if (FOptions.Consent) return FOptions.Consent->Ask(User, TConsentKind::View);
    Decided({User, TConsentKind::View, TConsentAnswer::NoPrompt});
    return;
  }
  if (std::holds_alternative<TControlRequest>(message)) {
    std::vector<std::pair<RtcString, TDesktopMessage>> replies;
    {
      std::lock_guard input(FInputLock);
      FAccessRules.Request(User);
      replies.swap(FReplies);
    }
    return SendReplies(Sender, replies);
  }
  // Screen data is a viewer's, never for a host.
  if (!IsControl(message)) return;
  std::vector<std::pair<RtcString, TDesktopMessage>> replies;
  bool controlling, passed;
  {
    std::lock_guard input(FInputLock);
    FAccessRules.Input(User, message);
    replies.swap(FReplies);
    controlling = FAccessRules.TakeChanged();
    passed = FAccessRules.LastPassed();
  }
  // Only what a viewer was let do is recorded (not what waited for the person at the
  // desktop), and only when the settings ask for it.
  if (FOptions.Recorder && passed) FOptions.Recorder->Input(User, message);
  SendReplies(Sender, replies);
  if (controlling) ShowPeople();
}

void TRtcPDesktopHost::SendReplies(TRtcDataClient* Sender,
                                   std::vector<std::pair<RtcString, TDesktopMessage>>& replies) {
  // Sent outside the input lock: a send may start a "Put", whose hooks capture. The
  // clipboard asked for goes in a "Put" of its own, within the limit.
  bool clips = false;
  for (auto& [to, reply] : replies) {
    if (const auto* clip = std::get_if<TClipboardData>(&reply)) {
      size_t size = 0;
      try {
        size = ClipboardSize(ClipboardBlocksFromCode(clip->Text));
      } catch (const std::exception&) {
      }
      clips = QueueClipboard(to, clip->Text, size) || clips;
    } else if (TAbsPortalClient* c = Client()) {
      c->SendToUser(Sender, to, Encode(reply));
    }
  }
  if (clips) Poke();
}

void TRtcPDesktopHost::Admit(TRtcDataClient* Sender, const RtcString& User) {
  {
    std::lock_guard lk(FLock);
    // Asking again (a viewer that lost its picture) gets a new full update.
    if (std::none_of(FNewViewers.begin(), FNewViewers.end(), [&](const RtcString& n) { return SameTextAscii(n, User); }))
      FNewViewers.push_back(User);
    TViewerSession& v = FSessions[UpperCaseAscii(User)];
    if (v.Number == 0) {
      v.Name = User;
      v.Number = ++FLastSession;
    }
    v.ViewPending = false;
  }
  // Answered by the next frame: the pump's, made at once, or without it the next "Put"
  // (now, or after the one in flight).
  bool pumping;
  {
    std::lock_guard lk(FLock);
    pumping = FPumping;
  }
  FWake.notify_all();
  if (pumping) FCapture.Wake();
  else if (TAbsPortalClient* c = Client()) c->SendEmpty(Sender);
}

void TRtcPDesktopHost::Decided(const THostConsent::TDecision& d) {
  const bool allowed = d.Answer == TConsentAnswer::Allowed;
  if (d.Kind == TConsentKind::View) {
    {
      std::lock_guard lk(FLock);
      const auto it = FSessions.find(UpperCaseAscii(d.Viewer));
      if (it == FSessions.end() || !it->second.ViewPending) return;  // gone meanwhile
      if (!allowed) FSessions.erase(it);
    }
    if (allowed) return Admit(nullptr, d.Viewer);
    // As for a viewer allow_view does not name: nothing is shown to it.
    PeerLog("viewer \"" + d.Viewer + "\" refused: the person at the desktop did not allow it (" +
            ConsentAnswerText(d.Answer) + ")");
    return;
  }
  std::vector<std::pair<RtcString, TDesktopMessage>> replies;
  {
    std::lock_guard input(FInputLock);
    FAccessRules.Decided(d.Viewer, allowed, d.Answer == TConsentAnswer::TimedOut ? refusal::kTimedOut : refusal::kDenied);
    replies.swap(FReplies);
  }
  SendReplies(nullptr, replies);
}

void TRtcPDesktopHost::StopSharing() {
  Log("the person at the desktop stopped sharing: every viewer's session ends");
  ForgetViewers();
  if (TAbsPortalClient* c = Client()) {
    try {
      c->BeginBatch();
      struct TEnd {
        TAbsPortalClient* c;
        ~TEnd() { c->EndBatch(nullptr); }
      } end{c};
      c->RemoveAllFromGroup(nullptr, kDeskGroup);
      c->RemoveAllFromGroup(nullptr, kInitDeskGroup);
    } catch (const std::exception& e) {
      Log(RtcString("cannot end the viewers' sessions: ") + e.what());
    }
  }
}

void TRtcPDesktopHost::ShowPeople() {
  if (!FOptions.Consent || !FOptions.Indicator) return;
  std::set<RtcString> controlling;
  {
    std::lock_guard input(FInputLock);
    controlling = FAccessRules.Controlling();
  }
  std::vector<TSharingPerson> people;
  {
    std::lock_guard lk(FLock);
    for (const auto& [key, v] : FSessions)
      if (v.InDesk) people.push_back({v.Name.empty() ? key : v.Name, controlling.count(key) > 0});
  }
  FOptions.Consent->Show(std::move(people));
}

void TRtcPDesktopHost::ViewerGone(const RtcString& User) {
  {
    std::lock_guard lk(FLock);
    FSessions.erase(UpperCaseAscii(User));
  }
  if (FOptions.Recorder) FOptions.Recorder->ViewerGone(User);
  if (FOptions.Consent) FOptions.Consent->Forget(User);
  {
    std::lock_guard input(FInputLock);
    FHeld.ReleaseAll(User);
    FAccessRules.Forget(User);
  }
  ShowPeople();
}

}  // namespace zorvex

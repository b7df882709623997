// rtcpDesktopHost: the host's side of the desktop messages. A portal module that answers
// a viewer's "desk" (group "idesk", the viewer's own full update with the cursor, group
// "desk" instead of "idesk"), then sends what changes on the screen to the group "desk",
// and applies the viewers' mouse, keyboard and clipboard messages when they may control.
//
// The frame pump: a thread of the module watches the screen and, when something changed
// and the schedule allows (TCaptureSchedule: at most Fps a second), captures the picture
// and the cursor, encodes them and records the "Put" that carries them (TOutgoingPut):
// the group's change, new viewers' full pictures, group changes. The client's send hook
// only takes that finished frame and queues it. One frame is in flight at a time: the
// next is made once a "Put" took the last one and the interval passed, and the client
// sends a "Put" only when the one before was answered; changes made meanwhile are
// gathered by the capture (its damage record) and travel in the next frame. A slow
// gateway or viewer therefore lowers the frame rate instead of piling up frames. Frame
// sinks (a recorder) get every frame encoded on its own (TEncodedFrame, FramePump.h).
// Without the pump running (Start not called, as in tests) the send hook makes the frame
// itself.
//
// Threads: constructed, started and stopped in the main thread, with the client not
// active. The slots run in the connection threads; the send hooks in the thread that
// starts a "Put" (the pump or the put connection's); the pump in its own. The module's
// state is guarded by its lock; the capture, the encoders and the sinks by a lock of their
// own, held while one frame is made; the viewers' control messages pass the input chain of
// HostInput under the input lock. The capture, input, clipboard and sinks are not owned
// and outlive the module's use of them (Stop, RemoveFrameSink).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "Clipboard.h"
#include "DesktopMessages.h"
#include "FramePump.h"
#include "HostCapture.h"
#include "HostConsent.h"
#include "HostInput.h"
#include "HostRecorder.h"
#include "rtcHostKey.h"
#include "HostSettings.h"
#include "rtcCompress.h"
#include "rtcLogLimit.h"
#include "rtcPortalMod.h"

namespace zorvex {

struct TRtcPDesktopHostOptions {
  int BitsPerPixel = 32;  // 32, or 16 (5-6-5)
  int Fps = 60;           // pictures a second at most
  bool Zip = true;        // blocks compressed with zlib when that is smaller
  THostAccess Access;
  // Viewers added to "desk" whom the gateway has not confirmed after this long are
  // forgotten (they logged out before the group change arrived).
  std::chrono::milliseconds ConfirmLimit{30000};
  // The screen texts one "Put" carries at most: below the gateway's request limit (16 MiB
  // by default), with room for the rest of the request. New viewers past it get their
  // full pictures in the next "Put"s; a picture or change larger than half of it travels
  // in parts of at most half, over several.
  size_t MaxPutBytes = 12u << 20;
  // Viewers in "desk" get the cursor alone and unchanged at least this often, also while
  // the screen changes: a viewer that has seen it knows this host keeps a session alive,
  // so its silence means it is gone or stalled.
  std::chrono::milliseconds KeepAlive{1000};
  // Told what each viewer gets (record = FOLDER); none: nothing is recorded. Not owned;
  // outlives the module.
  recording::THostRecorder* Recorder = nullptr;
  // The largest clipboard (desktop_protocol::ClipboardSize) taken from a viewer or sent to
  // one; larger ones are refused with a log line (clipboard_max_kib).
  size_t ClipboardLimit = size_t{4096} * 1024;
  // Asks the person at the desktop where Access says so (AskView, AskControl) and shows
  // who watches (Indicator); not owned, outlives the module. Without it a question that
  // the rules ask for is answered no.
  THostConsent* Consent = nullptr;
  bool Indicator = false;
  // The host's key pair, with which it proves to viewers that it is the host they met
  // before; none: it proves nothing (viewers that met it then do not trust it).
  std::optional<THostIdentity> Identity;
};

class TRtcPDesktopHost final : public TRtcPModule {
 public:
  // input and clipboard may be none: control is then refused like a viewer without the
  // right to it.
  TRtcPDesktopHost(TScreenCapture& capture, TInputInjector* input, TClipboard* clipboard,
                   TRtcPDesktopHostOptions options);
  ~TRtcPDesktopHost() override;

  // Starts and stops the frame pump (main thread; Stop before the client goes).
  void Start();
  void Stop();

  // The screen or the cursor may have changed (the pump's news); any thread.
  void NoteChange();

  // Consumers of every frame besides the viewers (a recorder): each gets the frames made
  // from now on, starting with a full update, in the pump's thread. Any thread; after
  // RemoveFrameSink returns the sink is called no more.
  void AddFrameSink(TEncodedFrameSink& sink);
  void RemoveFrameSink(TEncodedFrameSink& sink);

  // Ends every viewer's session ("Stop sharing" at the desktop): they are taken out of
  // the groups and forgotten. Any thread.
  void StopSharing();

  // One line per viewer that opens or closes, and per refusal; any thread.
  std::function<void(const RtcString&)> OnLog;

  // --- state, for tests and diagnostics
  std::vector<RtcString> Viewers();
  // Pictures captured, and bytes of the update texts sent (full and change updates).
  uint64_t Frames();
  uint64_t BytesSent();

  // --- slots
  // With the log-in standing (an error on one connection) the viewers stay, each owed a
  // full picture; otherwise, and at every new log-in (PortalStart), they are forgotten.
  void ResetState() override;
  void PortalStart(TRtcDataClient* Sender, TRtcValue& Data) override;
  bool HasDataToSend(TRtcDataClient* Sender) override;
  void ExecuteSend(TRtcDataClient* Sender) override;
  void PutAccepted(TRtcDataClient* Sender) override;
  void PortalUserJoinedMyGroup(TRtcDataClient* Sender, const RtcString& Group, const RtcString& User) override;
  void PortalUserLeftMyGroup(TRtcDataClient* Sender, const RtcString& Group, const RtcString& User) override;
  void PortalData(TRtcDataClient* Sender, const RtcString& User, TRtcFunctionInfo& Value) override;

 private:
  using Clock = std::chrono::steady_clock;
  // One viewer's session, from its first "desk" to its leaving (or a new log-in).
  struct TViewerSession {
    RtcString Name;            // as the gateway gave it
    uint64_t Number = 0;       // no later session of the same name has it
    bool InDesk = false;       // added to "desk"
    bool Confirmed = false;    // the gateway reported it in "desk"
    // In "desk" but owed a full picture: a "Put" failed while the log-in stood, so what
    // it was sent may be lost; the group's changes go on from the next full picture.
    bool OwedPicture = false;
    Clock::time_point Added;   // to "desk"
    // The clipboard last sent to it (code text), so a change is sent once.
    bool ClipKnown = false;
    RtcString ClipSent;
    // Asked to watch and waiting for the person at the desktop (ask_view).
    bool ViewPending = false;
  };

  // The frame pump's thread.
  void Pump();
  // The clipboard's thread: the display's clipboard, when another program changed it, to
  // the viewers that may control (each change once, none over the limit).
  void WatchClipboard();
  void PushClipboard();
  // Queues a clipboard for User in a "Put" of its own (with a screen's data beside it the
  // request could pass the gateway's limit); false, logged, when over the limit.
  bool QueueClipboard(const RtcString& User, const RtcString& code, size_t size);
  // What the capture saw change (the pump's).
  void NoteNews(THostNews news);
  // Asks the client for a "Put" (one in flight is followed by another).
  void Poke();
  // Captures a picture and records in out the "Put" that carries what it brings.
  void MakeFrame(TOutgoingPut& out);
  // Hands the picture in FFrame to the sinks (under FCaptureLock).
  void FeedSinks(const std::vector<TDibRowBand>& rows, const TDibColumns& columns, const THostCursor& cursor,
                 bool shapeChanged);
  std::unique_ptr<TRtcRecord> CursorRecord(const THostCursor& c, bool withShape);
  void Log(const RtcString& line);
  // A line a peer's message caused: within a budget, the rest counted.
  void PeerLog(const RtcString& line);
  // Sends the full picture in FFrame to the viewers in fresh (group changes first for
  // newcomers) while the "Put" has room; returns the bytes queued and leaves in fresh
  // those that must wait for the next "Put".
  void SendFullPictures(TOutgoingPut& out, std::vector<RtcString>& fresh, bool newcomers, const RtcString& screen,
                        const RtcString& cursor, uint64_t& used);
  // Sends the catching-up viewers what the "Put" has room for; those whose picture is
  // complete and up to FFrame move into "desk" (or, in it already, let the group's changes
  // go on). groupCurrent: the group's encoder holds FFrame.
  void ServeCatchUps(TOutgoingPut& out, const RtcString& cursor, bool groupCurrent, uint64_t& used);
  // Whether size more bytes may join a "Put" that carries used bytes of screen texts.
  bool Fits(uint64_t used, size_t size) const;
  // The viewers of one full picture too large for a "Put", to catch up in step.
  void StartCatchUp(TOutgoingPut& out, std::vector<RtcString>& viewers, bool newcomers, const TRtcScreenEncoder& encoder,
                    const TRtcRecord& full);
  // A catch-up of viewers in "desk" holds the group's changes back until it is done.
  bool GroupPaused() const;
  void JoinDesk(TOutgoingPut& out, const RtcString& viewer);
  // The recorder hears what a "Put" carried once the gateway accepted it, so a viewer's
  // recording holds only what the viewer was sent; what is meant for one viewer is
  // dropped when its session ended meanwhile.
  void RecordToViewer(TOutgoingPut& out, const RtcString& viewer, const desktop_protocol::TScreenData& data);
  void RecordToGroup(TOutgoingPut& out, const desktop_protocol::TScreenData& data);
  void RecordJoined(TOutgoingPut& out, const RtcString& viewer);
  void RecordKeyFrame(TOutgoingPut& out);  // FFrame, the picture the group holds
  uint64_t SessionOf(std::string_view User);                // under FLock; 0: none
  bool SessionLasts(std::string_view User, uint64_t session);  // takes FLock
  // Lets go of every key and button User holds (it left) and forgets its refusals.
  void ViewerGone(const RtcString& User);
  // Forgets every viewer (a new log-in, a log-out).
  void ForgetViewers();
  // A viewer that may watch is served from the next frame on.
  void Admit(TRtcDataClient* Sender, const RtcString& User);
  // The person at the desktop answered (the consent's thread).
  void Decided(const THostConsent::TDecision& d);
  // Sends what the input chain left in FReplies (taken under FInputLock by the caller).
  void SendReplies(TRtcDataClient* Sender, std::vector<std::pair<RtcString, desktop_protocol::TDesktopMessage>>& replies);
  // The indicator's list, from who is in "desk" and who controls.
  void ShowPeople();
  TViewerSession* FindViewer(std::string_view User);  // in "desk"; under FLock
  bool Watched() const;     // someone is in "desk"; under FLock
  bool OwedPicture() const;  // someone in "desk" is owed a full picture; under FLock

  TScreenCapture& FCapture;
  TInputInjector* const FInput;
  TClipboard* const FClipboard;
  const TRtcPDesktopHostOptions FOptions;

  // --- under FLock
  std::mutex FLock;
  std::condition_variable FWake;
  // The viewers' sessions by upper-cased name: those that asked, those in "desk".
  std::map<RtcString, TViewerSession> FSessions;
  uint64_t FLastSession = 0;
  // Counts ForgetViewers: a frame made for viewers forgotten meanwhile is not sent.
  uint64_t FForgets = 0;
  std::vector<RtcString> FNewViewers;     // asked, not served yet (names as the gateway gave them)
  std::vector<RtcString> FLeftInitDesk;  // left "idesk" since the last picture
  // What to do when the "Put" in flight is accepted (TOutgoingPut::OnAccepted).
  std::vector<std::function<void()>> FUnanswered;
  bool FCatchingUp = false;               // FCatchUps is not empty
  bool FChanged = true;                   // the screen or cursor may have changed
  bool FScreenChanged = true;             // the screen may have (else the cursor alone)
  // When "desk" last got the cursor alone and unchanged (the clock's count; the pump reads
  // it under FLock, the frame's maker writes it without).
  std::atomic<Clock::rep> FKeptAliveAt{0};
  bool KeepAliveDue(Clock::time_point now) const noexcept {
    return now - Clock::time_point(Clock::duration(FKeptAliveAt.load())) >= FOptions.KeepAlive;
  }
  void KeptAlive(Clock::time_point now) noexcept { FKeptAliveAt = now.time_since_epoch().count(); }
  bool FStop = false;
  bool FPumping = false;                  // the pump's thread runs (else the send hook makes frames)
  TCaptureSchedule FSchedule;
  Clock::time_point FPokedAt;
  // The frame made and not yet taken by a "Put" (the pump's).
  std::unique_ptr<TOutgoingPut> FOutbox;
  size_t FSinkCount = 0;  // FSinks.size()
  uint64_t FFrames = 0, FBytes = 0;

  // --- under FCaptureLock: one picture at a time
  std::mutex FCaptureLock;
  std::unique_ptr<TDib> FFrame;
  TRtcScreenEncoder FEncoder;
  bool FEncoderSynced = false;  // FEncoder holds what the group "desk" was last sent
  THostCursor FCursorSent;
  bool FCursorKnown = false;
  std::optional<TCursorShape> FShape;
  uint64_t FShapeSerial = 0;
  // New viewers whose full picture is larger than one "Put": it travels in parts over
  // several, then what changed meanwhile, from an encoder of their own; they stay in
  // "idesk" until they hold the current picture.
  struct TCatchUp {
    std::vector<RtcString> Names;
    bool Newcomers = true;      // in "idesk", to join "desk" when done; else in "desk" already
    TRtcScreenEncoder Encoder;  // holds what the viewers will hold once Parts are sent
    std::deque<RtcString> Parts;
    size_t NextName = 0;        // the front part went to Names before this one
    bool First = true;          // the front part is the viewers' first screen ("init")
  };
  std::vector<TCatchUp> FCatchUps;
  // The rest of a change too large for one "Put", for the group, and the cursor that
  // goes with its last part.
  std::deque<RtcString> FGroupParts;
  RtcString FGroupCursor;
  std::vector<TDibRowBand> FMissedRows;  // damaged while the group's change waited
  TDibColumns FMissedColumns;            // the columns of those
  // The frame sinks, their stream and the cursor they were last sent.
  std::vector<TEncodedFrameSink*> FSinks;
  TFrameStream FStream;
  TEncodedFrame FSinkFrame;
  THostCursor FSinkCursor;
  bool FSinkCursorKnown = false;

  // --- the input chain, under FInputLock (taken inside FCaptureLock and before FLock;
  // nothing is sent while it is held)
  std::mutex FInputLock;
  std::vector<std::pair<RtcString, desktop_protocol::TDesktopMessage>> FReplies;  // to send after the chain
  THostInjector FInjector;
  THeldInputFilter FHeld{FInjector};
  THostAccessFilter FAccessRules;

  std::thread FPump;
  TRtcLogLimiter FPeerLog;

  // --- the clipboard to viewers (under FLock)
  std::vector<std::pair<RtcString, desktop_protocol::TDesktopMessage>> FClipOut;
  bool FClipChanged = false;
  std::condition_variable FClipWake;
  RtcString FClipRefused;  // the clipboard last refused as too large: logged once
  std::thread FClipWatch;
};

}  // namespace zorvex

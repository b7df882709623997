#include "rtcpDesktopControl.h"

#include <algorithm>

#include "rtcLog.h"

namespace zorvex {

namespace {

// Text of a simple field; "" for a missing or complex one.
RtcString TextField(const TRtcRecord& r, std::string_view name) {
  const TRtcValueObject* o = r.GetObject(name);
  if (!o || !IsSimpleValue(o) || r.GetType(name) == vt_Null) return {};
  return r.GetString(name);
}

std::unique_ptr<TRtcFunctionInfo> Fn(const char* name) { return std::make_unique<TRtcFunctionInfo>(name); }

int ButtonNumber(TMouseButton b) { return b == mbLeft ? 1 : b == mbRight ? 2 : 3; }

bool IsWinKey(uint16_t key) { return key == 91 || key == 92; }

}  // namespace

TRtcPDesktopControl::TRtcPDesktopControl()
    : FClipboard(std::make_unique<TMemoryClipboard>()), FLayout(std::make_unique<TFixedKeyboardLayout>()) {}

TRtcPDesktopControl::~TRtcPDesktopControl() {
  SetClient(nullptr);  // no more notifications
  std::lock_guard lk(FRegistryLock);
  for (TUIEntry& e : FRegistry)
    if (e.UI) e.UI->FModule = nullptr;
  FRegistry.clear();
}

void TRtcPDesktopControl::SetClipboard(std::unique_ptr<TClipboard> clipboard) {
  std::lock_guard lk(ModuleLock());
  FClipboard = clipboard ? std::move(clipboard) : std::make_unique<TMemoryClipboard>();
}

void TRtcPDesktopControl::SetKeyboardLayout(std::unique_ptr<TKeyboardLayout> layout) {
  std::lock_guard lk(ModuleLock());
  FLayout = layout ? std::move(layout) : std::make_unique<TFixedKeyboardLayout>();
}

// ---------------------------------------------------------------------------------------
// Sending

void TRtcPDesktopControl::Send(TRtcDataClient* Sender, std::string_view UserName, std::unique_ptr<TRtcFunctionInfo> fn) {
  if (TAbsPortalClient* c = Client()) c->SendToUser(Sender, UserName, std::move(fn));
}

void TRtcPDesktopControl::OpenDesktop(std::string_view UserName, TRtcDataClient* Sender) {
  {
    std::lock_guard lk(ModuleLock());
    FClipMemory.SetString(UserName, "");
    FClipboard->Write({});
    FAsked.SetBoolean(UserName, true);
  }
  Send(Sender, UserName, Fn("desk"));
}

void TRtcPDesktopControl::CloseDesktop(std::string_view UserName, TRtcDataClient* Sender) {
  SetAsked(UserName, false);
  TAbsPortalClient* c = Client();
  if (!c) return;
  c->BeginBatch();
  try {
    c->LeaveUsersGroup(Sender, UserName, "desk");
    c->LeaveUsersGroup(Sender, UserName, "idesk");
  } catch (...) {
    c->EndBatch(Sender);
    throw;
  }
  c->EndBatch(Sender);
}

void TRtcPDesktopControl::ChangeUISetting(int Code) {
  ForEachUI([Code](TRtcAbsPDesktopControlUI& ui) { ui.DoSetting(Code); });
}

void TRtcPDesktopControl::RequestClipboard(std::string_view UserName, TRtcDataClient* Sender) {
  Send(Sender, UserName, Fn("gcbrd"));
}

void TRtcPDesktopControl::SendClipboard(std::string_view UserName, TRtcDataClient* Sender) {
  std::unique_ptr<TRtcFunctionInfo> fn;
  {
    std::lock_guard lk(ModuleLock());
    auto exchanged = [&](const RtcString& text) {
      return FClipMemory.GetType(UserName) != vt_Null && FClipMemory.GetString(UserName) == text;
    };
    RtcString text = GetClipboardCode();
    if (exchanged(text)) return;
    // Written back and read again, the text takes the form the platform gives it.
    PutClipboardCode(text);
    text = GetClipboardCode();
    if (exchanged(text)) return;
    FClipMemory.SetString(UserName, text);
    fn = Fn("cbrd");
    if (!text.empty()) fn->SetString("s", text);
  }
  Send(Sender, UserName, std::move(fn));
}

RtcString ClipboardCodeFromBlocks(const std::vector<TClipboardBlock>& blocks) {
  TRtcDataSet ds;
  for (const TClipboardBlock& b : blocks) {
    if (b.Data.empty()) continue;
    ds.Append();
    if (!b.Name.empty()) ds.SetString("form", b.Name);
    else ds.SetInteger("fmt", static_cast<int32_t>(b.Format));
    ds.SetString("data", b.Data);
  }
  // An empty clipboard is the empty text, as in the clipboard memory.
  return ds.RowCount() == 0 ? RtcString() : ds.ToCode();
}

std::vector<TClipboardBlock> ClipboardBlocksFromCode(std::string_view Text) {
  std::vector<TClipboardBlock> blocks;
  if (Text.empty()) return blocks;
  std::unique_ptr<TRtcDataSet> ds = DataSetFromCode(Text);
  for (int row = 0; row < ds->RowCount(); ++row) {
    ds->SetRow(row);
    TClipboardBlock b;
    b.Name = ds->GetType("form") == vt_Null ? RtcString() : ds->GetString("form");
    if (b.Name.empty()) {
      if (ds->GetType("fmt") == vt_Null) continue;  // no format to put it under
      b.Format = static_cast<uint32_t>(ds->GetInteger("fmt"));
      if (b.Format == 0) continue;
    }
    b.Data = ds->GetType("data") == vt_Null ? RtcString() : ds->GetString("data");
    blocks.push_back(std::move(b));
  }
  return blocks;
}

RtcString TRtcPDesktopControl::GetClipboardCode() { return ClipboardCodeFromBlocks(FClipboard->Read()); }

void TRtcPDesktopControl::PutClipboardCode(std::string_view Text) {
  std::vector<TClipboardBlock> blocks;
  try {
    blocks = ClipboardBlocksFromCode(Text);
  } catch (...) {
    FClipboard->Write({});
    throw;
  }
  FClipboard->Write(blocks);
}

void TRtcPDesktopControl::SendMouseDown(std::string_view UserName, int X, int Y, TMouseButton Button,
                                        TRtcDataClient* Sender) {
  auto fn = Fn("mouse");
  fn->SetInteger("d", ButtonNumber(Button));
  fn->SetInteger("x", X);
  fn->SetInteger("y", Y);
  Send(Sender, UserName, std::move(fn));
}

void TRtcPDesktopControl::SendMouseUp(std::string_view UserName, int X, int Y, TMouseButton Button,
                                      TRtcDataClient* Sender) {
  auto fn = Fn("mouse");
  fn->SetInteger("u", ButtonNumber(Button));
  fn->SetInteger("x", X);
  fn->SetInteger("y", Y);
  Send(Sender, UserName, std::move(fn));
}

void TRtcPDesktopControl::SendMouseMove(std::string_view UserName, int X, int Y, TRtcDataClient* Sender) {
  auto fn = Fn("mouse");
  fn->SetInteger("x", X);
  fn->SetInteger("y", Y);
  Send(Sender, UserName, std::move(fn));
}

void TRtcPDesktopControl::SendMouseWheel(std::string_view UserName, int WheelDelta, TRtcDataClient* Sender) {
  auto fn = Fn("mouse");
  fn->SetInteger("w", WheelDelta);
  Send(Sender, UserName, std::move(fn));
}

void TRtcPDesktopControl::SendSpecialKey(std::string_view UserName, std::string_view Name, TRtcDataClient* Sender) {
  auto fn = Fn("key");
  fn->SetString("s", Name);
  Send(Sender, UserName, std::move(fn));
}

int TRtcPDesktopControl::CharForKey(uint16_t Key, TShiftState Shift) {
  if (Key < 48) return -1;
  std::lock_guard lk(ModuleLock());
  const bool caps = FLayout->CapsLockOn();
  const bool shift = Shift & ssShift, ctrl = Shift & ssCtrl, alt = Shift & ssAlt;
  const bool letterLike = (Key >= 65 && Key <= 90) || Key == 186 || Key == 192 || Key == 222;
  for (int ch = 32; ch <= 255; ++ch) {
    const int scan = FLayout->KeyForChar(static_cast<uint8_t>(ch));
    if (scan == -1 || (scan & 0xFF) != Key) continue;
    const bool wantShift = scan & kKeyShift, wantCtrl = scan & kKeyCtrl, wantAlt = scan & kKeyAlt;
    const bool shiftOk = letterLike ? ((shift != caps) == wantShift) : (shift == wantShift);
    if (shiftOk && ctrl == wantCtrl && alt == wantAlt) return ch;
  }
  return -1;
}

void TRtcPDesktopControl::SendKeyDown(std::string_view UserName, bool MapKeys, uint16_t Key, TShiftState Shift,
                                      TRtcDataClient* Sender) {
  const bool shift = Shift & ssShift, ctrl = Shift & ssCtrl, alt = Shift & ssAlt;
  if (Key == 20 || Key == 144) return;
  if (alt && Key == 9) return;
  if (ctrl && alt && (Key == 45 || Key == 46)) return SendSpecialKey(UserName, "CAD", Sender);
  if (ctrl && alt && Key == 67) return SendSpecialKey(UserName, "COPY", Sender);
  if (alt && IsWinKey(Key))
    return SendSpecialKey(UserName, shift && ctrl ? "SCAT" : shift ? "SAT" : ctrl ? "CAT" : "AT", Sender);
  if (ctrl && IsWinKey(Key)) return SendSpecialKey(UserName, shift ? "SDESK" : "HDESK", Sender);
  auto fn = Fn("key");
  {
    std::lock_guard lk(ModuleLock());
    if (IsWinKey(Key)) {
      if (shift) {
        (Key == 91 ? FLeftWinHeld : FRightWinHeld) = true;
        (Key == 91 ? FLeftWinUsed : FRightWinUsed) = false;
      }
      return;
    }
    if (FLeftWinHeld && Key >= 65 && Key <= 90) {
      FLeftWinUsed = true;
      fn->SetInteger("lw", Key);
    } else if (FRightWinHeld && Key >= 65 && Key <= 90) {
      FRightWinUsed = true;
      fn->SetInteger("rw", Key);
    }
  }
  if (fn->FieldCount() == 0) {
    const int ch = MapKeys ? CharForKey(Key, Shift) : -1;
    if (ch >= 0) {
      fn->SetString("p", std::string(1, static_cast<char>(ch)));
      fn->SetInteger("k", Key);
    } else {
      fn->SetInteger("d", Key);
    }
  }
  Send(Sender, UserName, std::move(fn));
}

void TRtcPDesktopControl::SendKeyUp(std::string_view UserName, bool MapKeys, uint16_t Key, TShiftState Shift,
                                    TRtcDataClient* Sender) {
  const bool ctrl = Shift & ssCtrl, alt = Shift & ssAlt;
  if (Key == 20 || Key == 144) return;
  {
    std::unique_lock lk(ModuleLock());
    if ((FLeftWinHeld || FRightWinHeld) && Key >= 65 && Key <= 92) {
      const char* name = nullptr;
      if (FLeftWinHeld && Key == 91) {
        FLeftWinHeld = false;
        if (!FLeftWinUsed) name = "WIN";
      } else if (FRightWinHeld && Key == 92) {
        FRightWinHeld = false;
        if (!FRightWinUsed) name = "RWIN";
      }
      lk.unlock();
      if (name) SendSpecialKey(UserName, name, Sender);
      return;
    }
  }
  if (IsWinKey(Key)) return;
  if (ctrl && alt && (Key == 45 || Key == 46)) return;
  if (alt && Key == 9) return;
  if (MapKeys && CharForKey(Key, Shift) >= 0) return;
  auto fn = Fn("key");
  fn->SetInteger("u", Key);
  Send(Sender, UserName, std::move(fn));
}

// ---------------------------------------------------------------------------------------
// State

bool TRtcPDesktopControl::IsDesktopOpen(std::string_view UserName) {
  std::lock_guard lk(ModuleLock());
  return FOpen.GetType(UserName) == vt_Boolean && FOpen.GetBoolean(UserName);
}

bool TRtcPDesktopControl::ClipboardMemory(std::string_view UserName, RtcString& Text) {
  std::lock_guard lk(ModuleLock());
  if (FClipMemory.GetType(UserName) == vt_Null) return false;
  Text = FClipMemory.GetString(UserName);
  return true;
}

void TRtcPDesktopControl::SetOpen(std::string_view User, bool open) {
  std::lock_guard lk(ModuleLock());
  FOpen.SetBoolean(User, open);
}

bool TRtcPDesktopControl::IsDesktopAsked(std::string_view UserName) {
  std::lock_guard lk(ModuleLock());
  return FAsked.GetType(UserName) == vt_Boolean && FAsked.GetBoolean(UserName);
}

void TRtcPDesktopControl::SetAsked(std::string_view User, bool asked) {
  std::lock_guard lk(ModuleLock());
  FAsked.SetBoolean(User, asked);
}

void TRtcPDesktopControl::Refuse(const RtcString& line) {
  FRefusals.Line("desktop: " + line, [](const std::string& l) { WriteLog(l); });
}

void TRtcPDesktopControl::ResetState() {
  TRtcPModule::ResetState();
  std::lock_guard lk(ModuleLock());
  FClipMemory.Clear();
  FOpen.Clear();
}

// ---------------------------------------------------------------------------------------
// Notifications

void TRtcPDesktopControl::UserEvent(TRtcDataClient* Sender, const TRtcPDesktopEvent& ev, const RtcString& User) {
  if (!ev) return;
  TRtcValue v;
  v.SetString(User);
  CallEvent(Sender, &v, [this, &ev](TRtcDataClient*, TRtcPModule&, TRtcValue* val) { ev(*this, val->GetString()); });
}

void TRtcPDesktopControl::PortalLogOut(TRtcDataClient* Sender) {
  {
    std::lock_guard lk(ModuleLock());
    FAsked.Clear();
  }
  ForEachUI([Sender](TRtcAbsPDesktopControlUI& ui) { ui.DoLogOut(Sender); });
}

void TRtcPDesktopControl::PortalError(TRtcDataClient* Sender, TRtcValue&) {
  ForEachUI([Sender](TRtcAbsPDesktopControlUI& ui) { ui.DoError(Sender); });
}

void TRtcPDesktopControl::PortalFatalError(TRtcDataClient* Sender, TRtcValue&) {
  ForEachUI([Sender](TRtcAbsPDesktopControlUI& ui) { ui.DoError(Sender); });
}

void TRtcPDesktopControl::OpenSession(TRtcDataClient* Sender, const RtcString& User) {
  UserEvent(Sender, On_DesktopOpen, User);
  const auto open = [Sender](TRtcAbsPDesktopControlUI& ui) { ui.DoOpen(Sender); };
  if (WithUI(User, open)) return;
  if (!OnNewUI) return;
  UserEvent(Sender, OnNewUI, User);
  WithUI(User, open);
}

void TRtcPDesktopControl::CloseSession(TRtcDataClient* Sender, const RtcString& User) {
  UserEvent(Sender, On_DesktopClose, User);
  WithUI(User, [Sender](TRtcAbsPDesktopControlUI& ui) { ui.DoClose(Sender); });
}

void TRtcPDesktopControl::LeftSession(TRtcDataClient* Sender, const RtcString& User) {
  SetOpen(User, false);
  SetAsked(User, false);  // a new session takes a new request
  CloseSession(Sender, User);
  if (OnUserLeft) {
    TRtcValue v;
    v.SetString(User);
    CallEvent(Sender, &v, [this](TRtcDataClient*, TRtcPModule&, TRtcValue* val) { OnUserLeft(*this, val->GetString()); });
  }
}

void TRtcPDesktopControl::PortalJoinedUsersGroup(TRtcDataClient* Sender, const RtcString& Group, const RtcString& User) {
  if (Group == "idesk") {
    if (IsSubscribed(User)) return;
    // Any user may put anyone into its groups: only a host this client asked opens a
    // session, so no one can push a window (and, with it, a clipboard) onto this user.
    if (!IsDesktopAsked(User)) return Refuse("\"" + User + "\" opened a desktop that was not asked for; ignored");
    SetOpen(User, true);
    if (OnUserJoined) {
      TRtcValue v;
      v.SetString(User);
      CallEvent(Sender, &v,
                [this](TRtcDataClient*, TRtcPModule&, TRtcValue* val) { OnUserJoined(*this, val->GetString()); });
    }
    OpenSession(Sender, User);
  } else if (Group == "desk") {
    SetSubscribed(User, true);
  }
}

void TRtcPDesktopControl::PortalLeftUsersGroup(TRtcDataClient* Sender, const RtcString& Group, const RtcString& User) {
  if (Group == "idesk") {
    if (IsSubscribed(User)) return;
    LeftSession(Sender, User);
  } else if (Group == "desk") {
    if (!SetSubscribed(User, false)) return;
    LeftSession(Sender, User);
  }
}

void TRtcPDesktopControl::PortalData(TRtcDataClient* Sender, const RtcString& User, TRtcFunctionInfo& Value) {
  if (Value.FunctionName == "desk" && Value.FieldCount() > 0) {
    if (!IsDesktopOpen(User)) return Refuse("screen data from \"" + User + "\" dropped: no desktop session with it");
    RtcString screen, cursor = TextField(Value, "cur");
    if (RtcString init = TextField(Value, "init"); !init.empty()) screen = std::move(init);
    else if (RtcString next = TextField(Value, "next"); !next.empty()) screen = std::move(next);
    else if (cursor.empty()) return;
    if (On_DesktopData) {
      TRtcValue v;
      TRtcRecord* r = v.CreateRecord();
      r->SetString("user", User);
      r->SetString("scr", screen);
      r->SetString("crs", cursor);
      CallEvent(Sender, &v, [this](TRtcDataClient*, TRtcPModule&, TRtcValue* val) {
        const TRtcRecord* rec = val->GetRecord();
        On_DesktopData(*this, rec->GetString("user"), rec->GetString("scr"), rec->GetString("crs"));
      });
    }
    WithUI(User, [&](TRtcAbsPDesktopControlUI& ui) { ui.DoData(Sender, screen, cursor); });
  } else if (Value.FunctionName == "cbrd") {
    if (!IsDesktopOpen(User)) return Refuse("clipboard from \"" + User + "\" dropped: no desktop session with it");
    // The clipboard belongs to the main thread: the exchange runs there.
    TRtcValue v;
    TRtcRecord* r = v.CreateRecord();
    r->SetString("user", User);
    r->SetString("s", TextField(Value, "s"));
    CallEvent(Sender, &v, [this](TRtcDataClient*, TRtcPModule&, TRtcValue* val) {
      const TRtcRecord* rec = val->GetRecord();
      const RtcString text = rec->GetString("s");
      std::lock_guard lk(ModuleLock());
      FClipMemory.SetString(rec->GetString("user"), text);
      PutClipboardCode(text);
    });
  }
}

// ---------------------------------------------------------------------------------------
// Registry

TRtcPDesktopControl::TUIEntry* TRtcPDesktopControl::EntryLocked(std::string_view UserName) {
  for (TUIEntry& e : FRegistry)
    if (SameTextAscii(e.Name, UserName)) return &e;
  return nullptr;
}

void TRtcPDesktopControl::AddUI(TRtcAbsPDesktopControlUI* UI) {
  if (!UI) return;
  TRtcAbsPDesktopControlUI* older = nullptr;
  {
    std::lock_guard lk(FRegistryLock);
    if (TUIEntry* e = EntryLocked(UI->UserName()); e && e->UI && e->UI != UI) older = e->UI;
  }
  // Unlinking waits for notifications running on the older link: not under the lock.
  if (older) older->SetModule(nullptr);
  std::lock_guard lk(FRegistryLock);
  TUIEntry* e = EntryLocked(UI->UserName());
  if (!e) {
    FRegistry.push_back({RtcString(UI->UserName()), nullptr, false});
    e = &FRegistry.back();
  }
  e->UI = UI;
  e->Registered = true;
}

void TRtcPDesktopControl::RemoveUI(TRtcAbsPDesktopControlUI* UI) {
  std::unique_lock lk(FRegistryLock);
  for (TUIEntry& e : FRegistry)
    if (e.UI == UI) {
      e.UI = nullptr;
      e.Registered = false;
    }
  // Notifications running on the link in other threads finish first; a notification of
  // this very thread (the link unlinks itself inside one) is not waited for.
  const auto busy = [&] {
    return std::any_of(FCalls.begin(), FCalls.end(), [&](const TCall& c) {
      return c.UI == UI && c.Thread != std::this_thread::get_id();
    });
  };
  if (!busy()) return;
  if (FSync && FSync->IsMainThread()) {
    lk.unlock();
    while (!FSync->WaitWhileServing(
        [&] {
          std::lock_guard g(FRegistryLock);
          return !busy();
        },
        std::chrono::seconds(1))) {
    }
    return;
  }
  FCallsDone.wait(lk, [&] { return !busy(); });
}

TRtcAbsPDesktopControlUI* TRtcPDesktopControl::FindUI(std::string_view UserName) {
  std::lock_guard lk(FRegistryLock);
  const TUIEntry* e = EntryLocked(UserName);
  return e && e->Registered ? e->UI : nullptr;
}

bool TRtcPDesktopControl::WithUI(std::string_view UserName, const std::function<void(TRtcAbsPDesktopControlUI&)>& fn) {
  TRtcAbsPDesktopControlUI* ui = nullptr;
  {
    std::lock_guard lk(FRegistryLock);
    const TUIEntry* e = EntryLocked(UserName);
    if (!e || !e->Registered || !e->UI) return false;
    ui = e->UI;
    FCalls.push_back({ui, std::this_thread::get_id()});
  }
  struct TDone {
    TRtcPDesktopControl& m;
    TRtcAbsPDesktopControlUI* ui;
    ~TDone() {
      {
        std::lock_guard lk(m.FRegistryLock);
        auto it = std::find_if(m.FCalls.begin(), m.FCalls.end(), [&](const TCall& c) {
          return c.UI == ui && c.Thread == std::this_thread::get_id();
        });
        if (it != m.FCalls.end()) m.FCalls.erase(it);
      }
      m.FCallsDone.notify_all();
      if (m.FSync) m.FSync->Wake();
    }
  } done{*this, ui};
  fn(*ui);
  return true;
}

void TRtcPDesktopControl::ForEachUI(const std::function<void(TRtcAbsPDesktopControlUI&)>& fn) {
  size_t count;
  {
    std::lock_guard lk(FRegistryLock);
    count = FRegistry.size();
  }
  for (size_t i = 0; i < count; ++i) {
    RtcString name;
    {
      std::lock_guard lk(FRegistryLock);
      if (i >= FRegistry.size()) break;
      name = FRegistry[i].Name;
    }
    WithUI(name, fn);
  }
}

// ---------------------------------------------------------------------------------------
// TRtcAbsPDesktopControlUI

TRtcAbsPDesktopControlUI::~TRtcAbsPDesktopControlUI() { SetModule(nullptr); }

void TRtcAbsPDesktopControlUI::SetModule(TRtcPDesktopControl* module) {
  if (module == FModule) return;
  if (module && FUserName.empty()) throw Exception("Set \"UserName\" before linking to RtcPDesktopControl");
  if (TRtcPDesktopControl* old = FModule.exchange(nullptr)) old->RemoveUI(this);
  FModule = module;
  if (module) module->AddUI(this);
}

void TRtcAbsPDesktopControlUI::SetUserName(std::string_view name) {
  if (name == FUserName) return;
  if (name.empty() && FModule) throw Exception("Can not clear \"UserName\" while linked to RtcPDesktopControl");
  TRtcPDesktopControl* module = FModule.exchange(nullptr);
  if (module) module->RemoveUI(this);
  FUserName.assign(name);
  if (module) {
    FModule = module;
    module->AddUI(this);
  }
}

void TRtcAbsPDesktopControlUI::Open(TRtcDataClient* Sender) {
  if (Linked()) Module()->OpenDesktop(FUserName, Sender);
}
void TRtcAbsPDesktopControlUI::Close(TRtcDataClient* Sender) {
  if (Linked()) Module()->CloseDesktop(FUserName, Sender);
}
void TRtcAbsPDesktopControlUI::MouseDown(int X, int Y, TShiftState, TMouseButton Button, TRtcDataClient* Sender) {
  if (Linked()) Module()->SendMouseDown(FUserName, X, Y, Button, Sender);
}
void TRtcAbsPDesktopControlUI::MouseUp(int X, int Y, TShiftState, TMouseButton Button, TRtcDataClient* Sender) {
  if (Linked()) Module()->SendMouseUp(FUserName, X, Y, Button, Sender);
}
void TRtcAbsPDesktopControlUI::MouseMove(int X, int Y, TShiftState, TRtcDataClient* Sender) {
  if (Linked()) Module()->SendMouseMove(FUserName, X, Y, Sender);
}
void TRtcAbsPDesktopControlUI::MouseWheel(int WheelDelta, TShiftState, TRtcDataClient* Sender) {
  if (Linked()) Module()->SendMouseWheel(FUserName, WheelDelta, Sender);
}
void TRtcAbsPDesktopControlUI::KeyDown(uint16_t Key, TShiftState Shift, TRtcDataClient* Sender) {
  if (Linked()) Module()->SendKeyDown(FUserName, FMapKeys, Key, Shift, Sender);
}
void TRtcAbsPDesktopControlUI::KeyUp(uint16_t Key, TShiftState Shift, TRtcDataClient* Sender) {
  if (Linked()) Module()->SendKeyUp(FUserName, FMapKeys, Key, Shift, Sender);
}
void TRtcAbsPDesktopControlUI::SendClipboard(TRtcDataClient* Sender) {
  if (Linked()) Module()->SendClipboard(FUserName, Sender);
}
void TRtcAbsPDesktopControlUI::RequestClipboard(TRtcDataClient* Sender) {
  if (Linked()) Module()->RequestClipboard(FUserName, Sender);
}

}  // namespace zorvex

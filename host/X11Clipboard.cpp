#include "X11Clipboard.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "ClipboardText.h"
#include "X11Display.h"
#include "rtcConv.h"

// Last: the X headers' macros (None, Status, ...) would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace zorvex {

struct TX11Clipboard::TImpl {
  // One reading at a time (the host's clipboard thread and a viewer's question may ask at
  // once): the answer comes in the one property, and lock is let go while it is awaited.
  std::mutex reading;
  std::mutex lock;  // the display connection and what follows
  std::condition_variable answered;
  Display* dpy = nullptr;
  Window win = 0;
  Atom clipboard = 0, utf8 = 0, targets = 0, text = 0, plain = 0, incr = 0, property = 0;
  int wakeFd = -1;
  bool stop = false;
  bool owner = false;
  std::string offered;  // UTF-8, while owner
  // The answer to our own request: the property's bytes, or nothing. incr: the owner
  // sends it in parts, each a new value of the property, the empty one last.
  bool waiting = false, gotAnswer = false, incrParts = false;
  std::string answer;
  std::chrono::steady_clock::time_point lastPart;
  int fixesEvent = -1;  // XFIXES' first event number; -1 without it
  std::function<void()> onChange;
  std::thread events;

  ~TImpl() {
    {
      std::lock_guard lk(lock);
      stop = true;
    }
    if (wakeFd >= 0) {
      const uint64_t one = 1;
      [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
    }
    if (events.joinable()) events.join();
    if (dpy) XCloseDisplay(dpy);
    if (wakeFd >= 0) ::close(wakeFd);
  }

  void Serve(const XSelectionRequestEvent& r) {
    XSelectionEvent n{};
    n.type = SelectionNotify;
    n.requestor = r.requestor;
    n.selection = r.selection;
    n.target = r.target;
    n.time = r.time;
    n.property = None;
    const Atom prop = r.property != None ? r.property : r.target;  // obsolete clients
    if (owner && r.selection == clipboard) {
      if (r.target == targets) {
        const Atom list[] = {targets, utf8, XA_STRING, text, plain};
        XChangeProperty(dpy, r.requestor, prop, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list), 5);
        n.property = prop;
      } else if (r.target == utf8 || r.target == text || r.target == plain) {
        XChangeProperty(dpy, r.requestor, prop, utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered.data()), static_cast<int>(offered.size()));
        n.property = prop;
      } else if (r.target == XA_STRING) {
        std::string latin1;
        for (char16_t c : Utf8ToWide(offered)) latin1 += c < 0x100 ? static_cast<char>(c) : '?';
        XChangeProperty(dpy, r.requestor, prop, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(latin1.data()), static_cast<int>(latin1.size()));
        n.property = prop;
      }
    }
    XSendEvent(dpy, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&n));
    XFlush(dpy);
  }

  // Under lock: reads and deletes our property; false when it is not 8-bit text (or INCR)
  // or larger than kMaxText.
  bool TakeProperty(Atom& type, std::string& out) {
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, win, property, 0, static_cast<long>(kMaxText / 4), True, AnyPropertyType, &type,
                           &format, &items, &after, &data) != Success)
      return false;
    bool ok = false;
    if (type == incr) {
      ok = true;
    } else if (data && format == 8 && after == 0) {
      out.assign(reinterpret_cast<char*>(data), items);
      ok = true;
    } else if (!data || items == 0) {
      ok = after == 0;  // an empty value
    }
    if (data) XFree(data);
    return ok;
  }

  // Under lock.
  void ReadEvents() {
    while (XPending(dpy) > 0) {
      XEvent e;
      XNextEvent(dpy, &e);
      if (e.type == SelectionRequest) {
        Serve(e.xselectionrequest);
      } else if (e.type == SelectionClear && e.xselectionclear.selection == clipboard) {
        owner = false;
        offered.clear();
      } else if (e.type == SelectionNotify && waiting && !incrParts) {
        answer.clear();
        bool done = true;
        if (e.xselection.property != None) {
          Atom type = None;
          std::string part;
          // Read and deleted: for INCR the deletion asks the owner for the first part.
          if (TakeProperty(type, part) && type == incr) {
            incrParts = true;
            lastPart = std::chrono::steady_clock::now();
            done = false;
          } else {
            answer = std::move(part);
          }
        }
        if (done) {
          gotAnswer = true;
          answered.notify_all();
        }
      } else if (e.type == PropertyNotify && waiting && incrParts && e.xproperty.window == win &&
                 e.xproperty.atom == property && e.xproperty.state == PropertyNewValue) {
        Atom type = None;
        std::string part;
        const bool ok = TakeProperty(type, part);
        lastPart = std::chrono::steady_clock::now();
        if (!ok || part.empty() || answer.size() + part.size() > kMaxText) {
          // The empty part ends the text; a broken or oversized one ends it as nothing.
          if (!ok || !part.empty()) answer.clear();
          incrParts = false;
          gotAnswer = true;
          answered.notify_all();
        } else {
          answer += part;
        }
      } else if (fixesEvent >= 0 && e.type == fixesEvent + XFixesSelectionNotify) {
        const auto& n = reinterpret_cast<const XFixesSelectionNotifyEvent&>(e);
        if (n.selection == clipboard && n.owner != win && n.owner != None && onChange) onChange();
      }
    }
  }

  void Run() {
    for (;;) {
      {
        std::lock_guard lk(lock);
        if (stop) return;
        ReadEvents();
      }
      pollfd p[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {wakeFd, POLLIN, 0}};
      ::poll(p, 2, 500);
      if (p[1].revents & POLLIN) {
        uint64_t n;
        [[maybe_unused]] const ssize_t r = ::read(wakeFd, &n, sizeof n);
      }
    }
  }
};

TX11Clipboard::TX11Clipboard(const std::string& display) : F(std::make_unique<TImpl>()) {
  F->dpy = OpenX11Display(display, "for the clipboard");
  Display* d = F->dpy;
  F->win = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  F->clipboard = XInternAtom(d, "CLIPBOARD", False);
  F->utf8 = XInternAtom(d, "UTF8_STRING", False);
  F->targets = XInternAtom(d, "TARGETS", False);
  F->text = XInternAtom(d, "TEXT", False);
  F->plain = XInternAtom(d, "text/plain;charset=utf-8", False);
  F->incr = XInternAtom(d, "INCR", False);
  F->property = XInternAtom(d, "ZORVEX_CLIPBOARD", False);
  F->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // The parts of an INCR answer arrive as new values of our property.
  XSelectInput(d, F->win, PropertyChangeMask);
  int fixesError = 0;
  if (XFixesQueryExtension(d, &F->fixesEvent, &fixesError))
    XFixesSelectSelectionInput(d, F->win, F->clipboard, XFixesSetSelectionOwnerNotifyMask);
  else
    F->fixesEvent = -1;
  XFlush(d);
  F->events = std::thread([impl = F.get()] { impl->Run(); });
}

TX11Clipboard::~TX11Clipboard() = default;

std::vector<TClipboardBlock> TX11Clipboard::Read() {
  std::lock_guard one(F->reading);
  std::unique_lock lk(F->lock);
  // Who owns it now, asked of the server: another program may have taken the clipboard
  // from us while the event thread has not yet read the SelectionClear, and then our own
  // last text would be answered as the desktop's.
  const Window current = XGetSelectionOwner(F->dpy, F->clipboard);
  if (current == None) return {};
  if (current == F->win) return F->offered.empty() ? std::vector<TClipboardBlock>{} : TextBlocks(F->offered);
  F->waiting = true;
  F->gotAnswer = false;
  F->incrParts = false;
  F->answer.clear();
  XDeleteProperty(F->dpy, F->win, F->property);
  XConvertSelection(F->dpy, F->clipboard, F->utf8, F->property, F->win, CurrentTime);
  XFlush(F->dpy);
  // Two seconds for the answer, and as long again after each part of one in parts.
  const auto started = std::chrono::steady_clock::now();
  const auto expired = [&] {
    const auto now = std::chrono::steady_clock::now();
    return now - (F->incrParts ? F->lastPart : started) > std::chrono::seconds(2);
  };
  // The event thread may be in poll: read here too, so the answer is seen at once.
  while (!F->gotAnswer && !expired()) {
    F->ReadEvents();
    if (!F->gotAnswer) F->answered.wait_for(lk, std::chrono::milliseconds(10));
  }
  F->waiting = false;
  F->incrParts = false;
  if (!F->gotAnswer || F->answer.empty() || F->answer.size() > kMaxText) return {};
  return TextBlocks(F->answer);
}

void TX11Clipboard::Write(const std::vector<TClipboardBlock>& blocks) {
  std::string utf8;
  const bool hasText = BlocksText(blocks, utf8) && !utf8.empty() && utf8.size() <= kMaxText;
  std::lock_guard lk(F->lock);
  if (hasText) {
    F->offered = std::move(utf8);
    F->owner = true;
    XSetSelectionOwner(F->dpy, F->clipboard, F->win, CurrentTime);
  } else if (F->owner) {
    F->offered.clear();
    F->owner = false;
    XSetSelectionOwner(F->dpy, F->clipboard, None, CurrentTime);
  }
  XFlush(F->dpy);
}

void TX11Clipboard::SetOnChange(std::function<void()> onChange) {
  std::lock_guard lk(F->lock);
  F->onChange = std::move(onChange);
}

}  // namespace zorvex

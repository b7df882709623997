/*
 * Captures an X11 screen into TDib frames and reports its pointer and cursor picture. The
 * constructor opens the display, accepts only 16-bit 5-6-5 or 24/32-bit 8-8-8 true colour, and
 * needs DAMAGE and XFIXES. WaitForNews polls the pointer, drains X events into the TImpl flags and
 * waits on the connection and an eventfd that Wake writes. Grab then reads either the whole screen
 * or only the damaged parts, through a shared memory segment when the server attaches one. Every
 * public method but DisplayName, NativeBits and Wake holds TImpl's mutex, and X errors are caught
 * through a process-wide code that TakeX11Error reads and clears.
 */
#include "X11Capture.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "X11Display.h"
#include "rtcTypes.h"

// Last: the X headers' macros (None, Status, ...) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>

namespace zorvex {

namespace {

// One code for the whole process, whichever display raised it; it holds the latest error until
// TakeX11Error clears it.
std::atomic<int> gLastError{0};

// Damaged rectangles read one by one up to this many; more are read as whole lines.
constexpr int kMaxRectangles = 64;

// Returns 0, which Xlib ignores, so an X error only leaves its code here for the next
// TakeX11Error.
int RecordError(Display*, XErrorEvent* e) {
  gLastError = e->error_code;
  return 0;
}

// Screen lines [top, bottom) of the rectangles, merged where they touch or overlap.
std::vector<TDibRowBand> Bands(const XRectangle* rects, int count, int height) {
  std::vector<TDibRowBand> bands;
  for (int i = 0; i < count; ++i) {
    // Each rectangle is clipped to [0, height): y = -4, height 6 gives {0, 2}; one wholly off
    // screen is dropped.
    const int top = std::max(0, static_cast<int>(rects[i].y));
    const int bottom = std::min(height, static_cast<int>(rects[i].y) + static_cast<int>(rects[i].height));
    if (bottom > top) bands.push_back({top, bottom});
  }
  std::sort(bands.begin(), bands.end(), [](const TDibRowBand& a, const TDibRowBand& b) { return a.Top < b.Top; });
  std::vector<TDibRowBand> merged;
  for (const TDibRowBand& b : bands) {
    // Bands that touch are merged as well as overlapping ones: {10, 15} then {15, 18} become {10,
    // 18}, while {10, 15} then {16, 18} stay two.
    if (!merged.empty() && b.Top <= merged.back().Bottom) merged.back().Bottom = std::max(merged.back().Bottom, b.Bottom);
    else merged.push_back(b);
  }
  return merged;
}

}  // namespace

void InstallX11ErrorHandler() {
  static std::once_flag once;
  // XInitThreads must come before any other Xlib call, so every display opening goes through here
  // first, and only the first call installs anything.
  std::call_once(once, [] {
    XInitThreads();
    XSetErrorHandler(RecordError);
  });
}

// The exchange returns the code and resets it to 0, so a check sees only errors since the previous
// one.
int TakeX11Error() { return gLastError.exchange(0); }

std::string X11DisplayName(const std::string& display) {
  const char* env = std::getenv("DISPLAY");
  // An explicit display wins over DISPLAY; the result is empty when neither is given, which
  // OpenX11Display turns into an Exception.
  return !display.empty() ? display : env ? env : "";
}

Display* OpenX11Display(const std::string& display, const std::string& purpose) {
  InstallX11ErrorHandler();
  const std::string name = X11DisplayName(display);
  if (name.empty()) throw Exception("No X display " + purpose + ": DISPLAY is not set and no --display was given.");
  Display* d = XOpenDisplay(name.c_str());
  if (!d)
    throw Exception("Cannot open the X display \"" + name + "\" " + purpose +
                    ": no X server runs there, or it refused this user (see xhost and XAUTHORITY).");
  return d;
}

namespace {
// Called by the I/O error handler that OnLostX11Display installs; it stays null until a handler is
// given.
void (*gLost)() = nullptr;
int LostDisplay(Display*) {
  if (gLost) gLost();
  return 0;
}
}  // namespace

void OnLostX11Display(void (*handler)()) {
  gLost = handler;
  XSetIOErrorHandler(LostDisplay);
}

struct TX11Capture::TImpl {
  // Guards every member below for the public methods, because Wake can run on another thread.
  std::mutex lock;
  Display* dpy = nullptr;
  Window root = 0;
  Visual* visual = nullptr;
  int depth = 0, width = 0, height = 0;
  bool format16 = false;  // the display's pixels are 5-6-5 (else 8-8-8 in 32 bits)
  int damageEvent = 0, fixesEvent = 0;
  Damage damage = 0;
  XserverRegion region = 0;
  // An eventfd counter: Wake adds to it and WaitForNews reads it back to end a wait early.
  int wakeFd = -1;

  bool shm = false;
  XShmSegmentInfo seg{};
  // Size of the attached segment, 0 while none; always 4 bytes per pixel of the screen, even for a
  // 16-bit display.
  size_t segBytes = 0;

  // Since the last WaitForNews that reported them: the picture changed, the cursor's
  // picture did.
  bool screenNews = true, cursorNews = true;
  // Pointer position from the last PointerMoved; starting at -1 makes the first query count as a
  // move.
  int lastX = -1, lastY = -1;
  // Set when the root window changes size; Grab then builds a new frame and reads the whole
  // screen.
  bool resized = false;
  // The cursor picture, read again when XFIXES reports a new one.
  bool shapeStale = true;
  // XFIXES' serial of the cursor picture read last, passed on in THostCursor so that a new picture
  // can be told from the old one.
  uint64_t shapeSerial = 0;
  bool shapeVisible = true;
  std::optional<TCursorShape> shape;

  ~TImpl() {
    if (dpy) {
      // The segment is detached while the connection is still open, since XShmDetach is a request
      // to the server.
      DetachShm();
      if (region) XFixesDestroyRegion(dpy, region);
      if (damage) XDamageDestroy(dpy, damage);
      XCloseDisplay(dpy);
    }
    if (wakeFd >= 0) ::close(wakeFd);
  }

  void DetachShm() {
    if (!shm) return;
    XShmDetach(dpy, &seg);
    // Waits for the server to let go of the segment before this process unmaps it.
    XSync(dpy, False);
    shmdt(seg.shmaddr);
    shm = false;
    seg = {};
    segBytes = 0;
  }

  // A segment for a whole screen; without one (a server elsewhere, or one that may not
  // attach this process's memory) pictures come as plain images.
  void AttachShm() {
    DetachShm();
    if (!XShmQueryExtension(dpy)) return;
    // Sized for a whole screen, so any rectangle Fetch reads fits: 1920 x 1080 needs 8,294,400
    // bytes.
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return;
    void* addr = shmat(id, nullptr, 0);
    // shmat reports failure as (void*)-1; the segment is then removed so that it does not outlive
    // the process.
    if (addr == reinterpret_cast<void*>(-1)) {
      shmctl(id, IPC_RMID, nullptr);
      return;
    }
    seg.shmid = id;
    seg.shmaddr = static_cast<char*>(addr);
    seg.readOnly = False;
    // Clears any earlier error so that only the attach's own error is counted.
    TakeX11Error();
    // The server reports a refused attach as an asynchronous error; XSync waits until it has
    // arrived and RecordError has stored it, then the comma operator yields the error check.
    const bool attached = XShmAttach(dpy, &seg) && (XSync(dpy, False), TakeX11Error() == 0);
    shmctl(id, IPC_RMID, nullptr);  // gone once both sides let go
    if (!attached) {
      shmdt(addr);
      seg = {};
      return;
    }
    shm = true;
    segBytes = bytes;
  }

  void ReadEvents() {
    // Reads only events already queued or waiting, so it never blocks.
    while (XPending(dpy) > 0) {
      XEvent e;
      XNextEvent(dpy, &e);
      // Extension events are numbered from the base the extension was given when it was queried in
      // the constructor.
      if (e.type == damageEvent + XDamageNotify) {
        screenNews = true;
      } else if (e.type == fixesEvent + XFixesCursorNotify) {
        shapeStale = true;
        cursorNews = true;
      } else if (e.type == ConfigureNotify && e.xconfigure.window == root) {
        if (e.xconfigure.width != width || e.xconfigure.height != height) {
          width = e.xconfigure.width;
          height = e.xconfigure.height;
          resized = true;
          screenNews = true;
          // The segment must cover the new size before the next Fetch uses it.
          AttachShm();
        }
      }
    }
  }

  bool PointerMoved() {
    Window r, child;
    int x, y, wx, wy;
    unsigned mask;
    // XQueryPointer returns false when the pointer is on another screen; the last position is then
    // kept and no move is reported.
    if (!XQueryPointer(dpy, root, &r, &child, &x, &y, &wx, &wy, &mask)) return false;
    const bool moved = x != lastX || y != lastY;
    lastX = x;
    lastY = y;
    return moved;
  }

  // The rectangle at (left, top), cols x lines pixels, into frame.
  void Fetch(TDib& frame, int left, int top, int cols, int lines) {
    XImage* img;
    if (shm) {
      // The image starts at the segment's start with this rectangle's size, which fits because the
      // segment holds a whole screen.
      img = XShmCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, seg.shmaddr, &seg,
                            static_cast<unsigned>(cols), static_cast<unsigned>(lines));
      if (!img) throw Exception("The X server gave no shared image.");
      if (!XShmGetImage(dpy, root, img, left, top, AllPlanes)) {
        // The data pointer is cleared so that XDestroyImage does not free the shared segment.
        img->data = nullptr;
        XDestroyImage(img);
        throw Exception("The X server did not hand over the screen.");
      }
    } else {
      img = XGetImage(dpy, root, left, top, static_cast<unsigned>(cols), static_cast<unsigned>(lines), AllPlanes,
                      ZPixmap);
      if (!img) throw Exception("The X server did not hand over the screen.");
    }
    Copy(*img, frame, left, top, cols, lines);
    if (shm) img->data = nullptr;  // the segment is not the image's to free
    XDestroyImage(img);
  }

  void Copy(const XImage& img, TDib& frame, int left, int top, int cols, int lines) const {
    const bool lsb = img.byte_order == LSBFirst;
    // Columns are clipped to the frame's right edge, counting from left.
    const size_t w = static_cast<size_t>(std::min(cols, frame.Width() - left));
    const size_t outBytes = static_cast<size_t>(frame.BitsPerPixel() / 8);
    for (int r = 0; r < lines; ++r) {
      const uint8_t* src = reinterpret_cast<const uint8_t*>(img.data) + static_cast<size_t>(r) * img.bytes_per_line;
      uint8_t* dst = frame.ScanLine(top + r) + static_cast<size_t>(left) * outBytes;
      // The frame's record of changes says which columns were read (the encoder compares
      // only those).
      frame.MarkChanged(static_cast<size_t>(dst - frame.Bits()), w * outBytes);
      // Where both sides have the same size and the image is least significant byte first, the row
      // is copied unchanged.
      if (img.bits_per_pixel == 32 && frame.BitsPerPixel() == 32 && lsb) {
        std::memcpy(dst, src, w * 4);
      } else if (img.bits_per_pixel == 16 && frame.BitsPerPixel() == 16 && lsb) {
        std::memcpy(dst, src, w * 2);
      } else {
        for (size_t x = 0; x < w; ++x) {
          uint32_t rgb;  // 0x00RRGGBB
          if (img.bits_per_pixel == 32) {
            const uint8_t* p = src + 4 * x;
            // A most significant byte first pixel is stored X, R, G, B: bytes 00 11 22 33 give
            // 0x112233.
            rgb = lsb ? (uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]) : (uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]);
          } else {
            const uint8_t* p = src + 2 * x;
            const uint32_t v = lsb ? (p[0] | p[1] << 8) : (p[1] | p[0] << 8);
            const uint32_t r5 = v >> 11, g6 = (v >> 5) & 0x3F, b5 = v & 0x1F;
            // 5 and 6 bit values are widened by repeating their top bits: r5 = 31 gives 248 | 7 =
            // 255, and 0 stays 0.
            rgb = (r5 << 3 | r5 >> 2) << 16 | (g6 << 2 | g6 >> 4) << 8 | (b5 << 3 | b5 >> 2);
          }
          if (frame.BitsPerPixel() == 32) {
            const uint32_t v = rgb;
            std::memcpy(dst + 4 * x, &v, 4);
          } else {
            // Narrowed by dropping low bits: 0xFF becomes 31 for red and blue and 63 for green.
            const uint16_t v = static_cast<uint16_t>(((rgb >> 19) & 0x1F) << 11 | ((rgb >> 10) & 0x3F) << 5 | ((rgb >> 3) & 0x1F));
            // The 16-bit pixel is written low byte first, whatever the host's byte order.
            dst[2 * x] = static_cast<uint8_t>(v);
            dst[2 * x + 1] = static_cast<uint8_t>(v >> 8);
          }
        }
      }
    }
  }

  void ReadShape() {
    // Cleared first, so a failed read is not retried until XFIXES reports a new cursor.
    shapeStale = false;
    XFixesCursorImage* ci = XFixesGetCursorImage(dpy);
    if (!ci) {
      // With no cursor image the old serial is kept.
      shape.reset();
      return;
    }
    shapeSerial = ci->cursor_serial;
    std::vector<uint32_t> argb(static_cast<size_t>(ci->width) * ci->height);
    shapeVisible = false;
    for (size_t i = 0; i < argb.size(); ++i) {
      // Premultiplied: opaque enough pixels get their own colour back.
      const uint32_t p = static_cast<uint32_t>(ci->pixels[i]);
      const uint32_t a = p >> 24;
      if (a >= 128) {
        shapeVisible = true;
        // Undoes the premultiplication: with a = 128 a channel of 64 gives 64 * 255 / 128 = 127,
        // capped at 255. Pixels under half alpha become transparent, and a cursor with none above
        // it counts as hidden.
        const auto un = [a](uint32_t c) { return std::min<uint32_t>(255, c * 255 / a); };
        argb[i] = a << 24 | un((p >> 16) & 0xFF) << 16 | un((p >> 8) & 0xFF) << 8 | un(p & 0xFF);
      } else {
        argb[i] = 0;
      }
    }
    try {
      // Cursors larger than 256 on a side, empty ones, or ones CursorShapeFromArgb rejects with
      // EDibError leave no shape.
      if (ci->width > 0 && ci->height > 0 && ci->width <= 256 && ci->height <= 256)
        shape = CursorShapeFromArgb(ci->width, ci->height, argb.data(), ci->xhot, ci->yhot);
      else
        shape.reset();
    } catch (const EDibError&) {
      shape.reset();
    }
    XFree(ci);
  }
};

TX11Capture::TX11Capture(const std::string& display) : F(std::make_unique<TImpl>()) {
  // Kept for the error messages below, which name the display as it was asked for.
  const std::string name = X11DisplayName(display);
  F->dpy = OpenX11Display(display, "to share");
  Display* d = F->dpy;
  const int screen = DefaultScreen(d);
  F->root = RootWindow(d, screen);
  F->visual = DefaultVisual(d, screen);
  F->depth = DefaultDepth(d, screen);
  F->width = DisplayWidth(d, screen);
  F->height = DisplayHeight(d, screen);
  const Visual* v = F->visual;
  // Only true colour with exactly these channel masks is taken; any other visual raises Exception.
  if (v->c_class == TrueColor && (F->depth == 24 || F->depth == 32) && v->red_mask == 0xFF0000 &&
      v->green_mask == 0xFF00 && v->blue_mask == 0xFF) {
    F->format16 = false;
  } else if (v->c_class == TrueColor && F->depth == 16 && v->red_mask == 0xF800 && v->green_mask == 0x7E0 &&
             v->blue_mask == 0x1F) {
    F->format16 = true;
  } else {
    throw Exception("The X display \"" + name + "\" has a pixel format the host cannot share (depth " +
                    std::to_string(F->depth) + "); a true colour display of 16, 24 or 32 bits is needed.");
  }
  int error = 0;
  if (!XDamageQueryExtension(d, &F->damageEvent, &error))
    throw Exception("The X display \"" + name + "\" lacks the DAMAGE extension.");
  if (!XFixesQueryExtension(d, &F->fixesEvent, &error))
    throw Exception("The X display \"" + name + "\" lacks the XFIXES extension.");
  XSelectInput(d, F->root, StructureNotifyMask);
  // With ReportNonEmpty the server sends one event when the damage becomes non-empty and no more
  // until it is subtracted, which Grab does on every picture.
  F->damage = XDamageCreate(d, F->root, XDamageReportNonEmpty);
  // An empty region, reused by Grab to receive each picture's damage.
  F->region = XFixesCreateRegion(d, nullptr, 0);
  XFixesSelectCursorInput(d, F->root, XFixesDisplayCursorNotifyMask);
  F->AttachShm();
  F->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Sends the setup requests and waits for the server to handle them before the first wait.
  XSync(d, False);
}

TX11Capture::~TX11Capture() = default;

std::string TX11Capture::DisplayName() const { return DisplayString(F->dpy); }
int TX11Capture::Width() const {
  std::lock_guard lk(F->lock);
  return F->width;
}
int TX11Capture::Height() const {
  std::lock_guard lk(F->lock);
  return F->height;
}
// Decided in the constructor and never changed, so it needs no lock.
int TX11Capture::NativeBits() const { return F->format16 ? 16 : 32; }

bool TX11Capture::SharedMemory() const {
  std::lock_guard lk(F->lock);
  return F->shm;
}

void TX11Capture::Wake() {
  const uint64_t one = 1;
  // Adds 1 to the eventfd counter, which makes the poll in WaitForNews return.
  [[maybe_unused]] const ssize_t n = ::write(F->wakeFd, &one, sizeof one);
}

bool TX11Capture::WaitForChange(std::chrono::milliseconds timeout) {
  return static_cast<bool>(WaitForNews(timeout));
}

THostNews TX11Capture::WaitForNews(std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  // A slice of 16 ms for waits up to 100 ms (pointer checked at frame rate), else 250 ms: a 1 s
  // wait asks the pointer about four times.
  const auto until = Clock::now() + timeout;
  // The pointer moves without events: it is asked at frame rate while someone watches
  // (short waits), rarely otherwise.
  const auto slice = timeout <= std::chrono::milliseconds(100) ? std::chrono::milliseconds(16)
                                                               : std::chrono::milliseconds(250);
  for (;;) {
    {
      std::lock_guard lk(F->lock);
      // The pointer first: its reply may bring events along into Xlib's queue, where a
      // wait on the connection would not see them until the slice ran out.
      const bool moved = F->PointerMoved();
      F->ReadEvents();
      // A pointer move is reported as cursor news, because the cursor is drawn at the new place.
      if (F->screenNews || F->cursorNews || moved) {
        const THostNews news{F->screenNews, F->cursorNews || moved};
        F->screenNews = F->cursorNews = false;
        return news;
      }
    }
    const auto now = Clock::now();
    // Empty news once the deadline passes with no change.
    if (now >= until) return {};
    const auto left = std::min<Clock::duration>(until - now, slice);
    pollfd p[2] = {{ConnectionNumber(F->dpy), POLLIN, 0}, {F->wakeFd, POLLIN, 0}};
    ::poll(p, 2, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()) + 1);
    // Wake wins: reading the counter resets it so the next wait is not woken again, and the caller
    // gets empty news.
    if (p[1].revents & POLLIN) {
      uint64_t n;
      [[maybe_unused]] const ssize_t r = ::read(F->wakeFd, &n, sizeof n);
      return {};
    }
  }
}

std::vector<TDibRowBand> TX11Capture::Grab(std::unique_ptr<TDib>& frame, int bitsPerPixel) {
  std::lock_guard lk(F->lock);
  F->ReadEvents();
  // Any depth other than 16 gives a 32-bit frame.
  const int bits = bitsPerPixel == 16 ? 16 : 32;
  std::vector<TDibRowBand> bands;
  // A missing frame, a new size, another depth or a resize reads the whole screen, and all damage
  // so far is dropped as covered by that read.
  if (!frame || frame->Width() != F->width || frame->Height() != F->height || frame->BitsPerPixel() != bits ||
      F->resized) {
    frame = std::make_unique<TDib>(F->width, F->height, bits);
    XDamageSubtract(F->dpy, F->damage, 0, 0);
    bands.push_back({0, F->height});
    F->resized = false;
    F->Fetch(*frame, 0, 0, F->width, F->height);
    return bands;
  }
  // What changed is taken first; what changes while it is read is reported again and
  // read with the next picture.
  XDamageSubtract(F->dpy, F->damage, 0, F->region);
  int count = 0;
  XRectangle* rects = XFixesFetchRegion(F->dpy, F->region, &count);
  // The merged bands are returned in both cases as the rows the picture may have changed in.
  bands = Bands(rects, count, F->height);
  // Up to 64 rectangles are read one by one; 65 or more are read as whole bands.
  if (count <= kMaxRectangles) {
    // The damaged rectangles alone: a window's change does not read whole lines.
    for (int i = 0; i < count; ++i) {
      const int left = std::max(0, static_cast<int>(rects[i].x)), top = std::max(0, static_cast<int>(rects[i].y));
      const int right = std::min(F->width, rects[i].x + static_cast<int>(rects[i].width));
      const int bottom = std::min(F->height, rects[i].y + static_cast<int>(rects[i].height));
      if (right > left && bottom > top) F->Fetch(*frame, left, top, right - left, bottom - top);
    }
  } else {
    // Many small ones (text being typed everywhere): whole lines, one request per band.
    for (const TDibRowBand& b : bands) F->Fetch(*frame, 0, b.Top, F->width, b.Bottom - b.Top);
  }
  // XFixesFetchRegion returns a new array, which is freed with XFree.
  if (rects) XFree(rects);
  return bands;
}

THostCursor TX11Capture::Cursor() {
  std::lock_guard lk(F->lock);
  F->ReadEvents();
  if (F->shapeStale) F->ReadShape();
  // This updates lastX and lastY, so a later WaitForNews does not report the same move again.
  F->PointerMoved();
  THostCursor c;
  c.X = F->lastX;
  c.Y = F->lastY;
  // Hidden when there is no shape or when no pixel of it was opaque enough.
  c.Visible = F->shapeVisible && F->shape.has_value();
  c.ShapeSerial = F->shapeSerial;
  return c;
}

std::optional<TCursorShape> TX11Capture::CursorPicture() {
  std::lock_guard lk(F->lock);
  if (F->shapeStale) F->ReadShape();
  if (!F->shape) return std::nullopt;
  // The pixel buffers are deep copies, so a later ReadShape replacing F->shape leaves the returned
  // picture unchanged.
  TCursorShape copy;
  copy.HotX = F->shape->HotX;
  copy.HotY = F->shape->HotY;
  const auto clone = [](const TDib& d) {
    auto c = std::make_unique<TDib>(d.Width(), d.Height(), d.BitsPerPixel());
    std::memcpy(c->Bits(), d.Bits(), d.Size());
    return c;
  };
  copy.Image = clone(*F->shape->Image);
  copy.Mask = clone(*F->shape->Mask);
  return copy;
}

}  // namespace zorvex

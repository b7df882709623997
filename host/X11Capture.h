// X11Capture: the screen and pointer of an X display, read with the extensions made for
// it: damage reports (DAMAGE) say which parts changed, shared-memory images (MIT-SHM) read
// them without copying through the socket (plain images where the server cannot share
// memory with this process), XFIXES gives the cursor's picture and its changes.
#pragma once

#include <memory>
#include <string>

#include "HostCapture.h"

namespace zorvex {

// Threads: as TScreenCapture; every call on the display connection is made under one
// lock, and a waiting WaitForChange holds it only while it reads events.
class TX11Capture final : public TScreenCapture {
 public:
  // Opens display (empty: $DISPLAY). Raises Exception with a message for the person
  // starting the host when the display cannot be opened (the X server refused the
  // connection, or none runs there) or lacks what capture needs (DAMAGE, XFIXES, a true
  // colour visual of 16, 24 or 32 bits).
  explicit TX11Capture(const std::string& display);
  ~TX11Capture() override;

  bool WaitForChange(std::chrono::milliseconds timeout) override;
  THostNews WaitForNews(std::chrono::milliseconds timeout) override;
  void Wake() override;
  std::vector<TDibRowBand> Grab(std::unique_ptr<TDib>& frame, int bitsPerPixel) override;
  THostCursor Cursor() override;
  std::optional<TCursorShape> CursorPicture() override;

  // The display's name as the X library reports it, its size, and whether the pictures
  // come through shared memory.
  std::string DisplayName() const;
  int Width() const;
  int Height() const;
  bool SharedMemory() const;
  // The bits per pixel the display's own format travels in: 16 (5-6-5) or 32.
  int NativeBits() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> F;
};

// Records X protocol errors instead of ending the process (the X library's default), so a
// refused request is a failure the caller sees. Installed by the host's X11 parts; any
// thread.
void InstallX11ErrorHandler();
// The code of the last X protocol error recorded, and clears it.
int TakeX11Error();
// What happens when a connection to the X server breaks (the X library ends the process
// after it; a host cannot go on without its display).
void OnLostX11Display(void (*handler)());

}  // namespace zorvex

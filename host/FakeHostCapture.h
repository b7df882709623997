// Stand-ins for the display, for tests of the host's module without an X server: a
// screen the test paints and marks as changed, a pointer it moves, and input that is
// recorded instead of applied.
#pragma once

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "HostCapture.h"

namespace zorvex {

// Threads: any; one lock.
class TFakeScreenCapture final : public TScreenCapture {
 public:
  TFakeScreenCapture(int width, int height) : FScreen(std::make_unique<TDib>(width, height, 32)) {}

  // Paints screen lines [top, bottom) with columns [left, right) in colour (0x00RRGGBB) and
  // reports them changed.
  void Paint(int left, int top, int right, int bottom, uint32_t colour) {
    {
      std::lock_guard lk(FLock);
      for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) std::memcpy(FScreen->ScanLine(y) + 4 * x, &colour, 4);
      FDamage.push_back({top, bottom});
      FNews.Screen = true;
    }
    FWake.notify_all();
  }
  void MovePointer(int x, int y) {
    {
      std::lock_guard lk(FLock);
      FPointer.X = x;
      FPointer.Y = y;
      FNews.Cursor = true;
    }
    FWake.notify_all();
  }
  // The screen as the viewer must show it: 8-bit RGB, top line first.
  std::string Rgb() {
    std::lock_guard lk(FLock);
    return FScreen->ToRgb24();
  }
  int Grabs() {
    std::lock_guard lk(FLock);
    return FGrabs;
  }

  bool WaitForChange(std::chrono::milliseconds timeout) override { return static_cast<bool>(WaitForNews(timeout)); }
  THostNews WaitForNews(std::chrono::milliseconds timeout) override {
    std::unique_lock lk(FLock);
    FWake.wait_for(lk, timeout, [&] { return static_cast<bool>(FNews) || FWoken; });
    FWoken = false;
    return std::exchange(FNews, {});
  }
  void Wake() override {
    {
      std::lock_guard lk(FLock);
      FWoken = true;
    }
    FWake.notify_all();
  }
  std::vector<TDibRowBand> Grab(std::unique_ptr<TDib>& frame, int bitsPerPixel) override {
    std::lock_guard lk(FLock);
    ++FGrabs;
    std::vector<TDibRowBand> rows;
    if (!frame || frame->BitsPerPixel() != bitsPerPixel || frame->Width() != FScreen->Width() ||
        frame->Height() != FScreen->Height()) {
      frame = std::make_unique<TDib>(FScreen->Width(), FScreen->Height(), bitsPerPixel);
      rows.push_back({0, FScreen->Height()});
    } else {
      rows.swap(FDamage);
    }
    FDamage.clear();
    for (int y = 0; y < FScreen->Height(); ++y) {
      for (int x = 0; x < FScreen->Width(); ++x) {
        const uint32_t c = FScreen->PixelRgb(x, y);
        if (bitsPerPixel == 32) {
          std::memcpy(frame->ScanLine(y) + 4 * x, &c, 4);
        } else {
          const uint16_t v = static_cast<uint16_t>(((c >> 19) & 0x1F) << 11 | ((c >> 10) & 0x3F) << 5 | ((c >> 3) & 0x1F));
          std::memcpy(frame->ScanLine(y) + 2 * x, &v, 2);
        }
      }
    }
    return rows;
  }
  THostCursor Cursor() override {
    std::lock_guard lk(FLock);
    return FPointer;
  }
  std::optional<TCursorShape> CursorPicture() override {
    const uint32_t argb[4] = {0xFF000000, 0xFFFFFFFF, 0, 0xFF000000};
    return CursorShapeFromArgb(2, 2, argb, 1, 0);
  }

 private:
  std::mutex FLock;
  std::condition_variable FWake;
  std::unique_ptr<TDib> FScreen;
  std::vector<TDibRowBand> FDamage;
  THostCursor FPointer;
  THostNews FNews;
  bool FWoken = false;
  int FGrabs = 0;
};

// Records what the module asks of the input: "move X Y", "button B down", "wheel N",
// "key VK down", "char C". Threads: any; one lock.
class TRecordingInput final : public TInputInjector {
 public:
  void MouseMove(int x, int y) override { Add("move " + std::to_string(x) + " " + std::to_string(y)); }
  void MouseButton(int button, bool down) override { Add("button " + std::to_string(button) + (down ? " down" : " up")); }
  void MouseWheel(int notches) override { Add("wheel " + std::to_string(notches)); }
  bool Key(uint16_t vk, bool down) override {
    Add("key " + std::to_string(vk) + (down ? " down" : " up"));
    return true;
  }
  bool TypeChar(char32_t ch) override {
    Add("char " + std::to_string(static_cast<uint32_t>(ch)));
    return true;
  }
  std::vector<std::string> Take() {
    std::lock_guard lk(FLock);
    return std::exchange(FCalls, {});
  }

 private:
  void Add(std::string s) {
    std::lock_guard lk(FLock);
    FCalls.push_back(std::move(s));
  }
  std::mutex FLock;
  std::vector<std::string> FCalls;
};

}  // namespace zorvex

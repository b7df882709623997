// A private X server for tests (Xvfb on a display number it picks itself, so tests that
// run at the same time never share one), programs on it, and its screen as xwd captures
// it, for comparing with what a viewer shows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "TestProcess.h"

namespace zorvex::testing {

class XvfbProcess {
 public:
  // width x height x depth (24 or 16).
  explicit XvfbProcess(int width = 320, int height = 200, int depth = 24)
      : process_({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0",
                  std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth)}) {
    const std::string number = process_.ReadLine(std::chrono::seconds(20));
    if (!number.empty()) display_ = ":" + number;
  }
  bool started() const { return !display_.empty(); }
  const std::string& display() const { return display_; }

 private:
  TestProcess process_;
  std::string display_;
};

// Runs argv to its end with standard output captured; the output, empty on failure.
inline std::string RunAndRead(const std::vector<std::string>& argv) {
  std::string command;
  for (const std::string& a : argv) {
    command += "'";
    for (char c : a) command += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += "' ";
  }
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    if (::pclose(p) != 0) out.clear();
  }
  return out;
}

// The picture of an xwd file (ZPixmap, true colour, 16 or 32 bits per pixel) as 8-bit RGB
// triples, top line first; 16-bit pixels widened as the viewer widens them. Empty when the
// file is not such a capture.
inline std::string Rgb24FromXwd(const std::string& xwd, int* width = nullptr, int* height = nullptr) {
  auto be32 = [&](size_t i) -> uint32_t {
    const auto* p = reinterpret_cast<const uint8_t*>(xwd.data()) + 4 * i;
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
  };
  if (xwd.size() < 100) return {};
  const uint32_t headerSize = be32(0), format = be32(2), w = be32(4), h = be32(5), byteOrder = be32(7),
                 bpp = be32(11), bpl = be32(12), red = be32(14), ncolors = be32(19);
  const size_t start = headerSize + size_t{ncolors} * 12;
  if (format != 2 || (bpp != 32 && bpp != 16) || start + size_t{bpl} * h > xwd.size()) return {};
  if (width) *width = static_cast<int>(w);
  if (height) *height = static_cast<int>(h);
  std::string rgb;
  rgb.reserve(size_t{w} * h * 3);
  for (uint32_t y = 0; y < h; ++y) {
    const auto* line = reinterpret_cast<const uint8_t*>(xwd.data()) + start + size_t{y} * bpl;
    for (uint32_t x = 0; x < w; ++x) {
      if (bpp == 32) {
        const uint8_t* p = line + 4 * x;
        const uint32_t v = byteOrder == 0 ? (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0])
                                          : (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]);
        const bool rgbOrder = red == 0xFF0000;
        rgb += static_cast<char>(rgbOrder ? v >> 16 : v);
        rgb += static_cast<char>(v >> 8);
        rgb += static_cast<char>(rgbOrder ? v : v >> 16);
      } else {
        const uint8_t* p = line + 2 * x;
        const uint32_t v = byteOrder == 0 ? (p[0] | p[1] << 8) : (p[1] | p[0] << 8);
        const uint32_t r5 = v >> 11, g6 = (v >> 5) & 0x3F, b5 = v & 0x1F;
        rgb += static_cast<char>(r5 << 3 | r5 >> 2);
        rgb += static_cast<char>(g6 << 2 | g6 >> 4);
        rgb += static_cast<char>(b5 << 3 | b5 >> 2);
      }
    }
  }
  return rgb;
}

// 8-bit RGB reduced to 5-6-5 and widened again, as a 16-bit picture of it shows.
inline std::string As565(std::string rgb) {
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    const uint8_t r = static_cast<uint8_t>(rgb[i]) >> 3, g = static_cast<uint8_t>(rgb[i + 1]) >> 2,
                  b = static_cast<uint8_t>(rgb[i + 2]) >> 3;
    rgb[i] = static_cast<char>(r << 3 | r >> 2);
    rgb[i + 1] = static_cast<char>(g << 2 | g >> 4);
    rgb[i + 2] = static_cast<char>(b << 3 | b >> 2);
  }
  return rgb;
}

// The screen of display as 8-bit RGB, top line first (xwd -root).
inline std::string CaptureScreen(const std::string& display) {
  return Rgb24FromXwd(RunAndRead({"xwd", "-root", "-silent", "-display", display}));
}

// The pixels of a binary PPM file ("P6", maxval 255); empty when it is not one.
inline std::string PpmPixels(const std::string& ppm) {
  if (ppm.rfind("P6", 0) != 0) return {};
  size_t pos = 2;
  int fields = 0;
  while (fields < 3 && pos < ppm.size()) {
    while (pos < ppm.size() && std::isspace(static_cast<unsigned char>(ppm[pos]))) ++pos;
    while (pos < ppm.size() && !std::isspace(static_cast<unsigned char>(ppm[pos]))) ++pos;
    ++fields;
  }
  return pos < ppm.size() ? ppm.substr(pos + 1) : std::string();
}

}  // namespace zorvex::testing

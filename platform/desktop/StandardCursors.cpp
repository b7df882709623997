/*
 * Turns ARGB pixels into cursor shapes made of a colour image and a mask, copies such shapes
 * deeply, and draws the standard cursors from small character pictures. TBuiltinCursors::Shape
 * picks a picture through ArtFor and turns its characters into ARGB pixels for
 * CursorShapeFromArgb, so built-in and caller-given pixels pass the same alpha threshold. Kinds
 * ArtFor does not list get the arrow, and None gets no shape.
 */
#include "StandardCursors.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace zorvex {

// argb holds width * height pixels, row by row from the top. Alpha 128 or more counts as opaque:
// 0x80FF0000 gives image 0xFF0000 and mask 0, while 0x7FFFFFFF gives image 0 and mask 0xFFFFFF.
// Partial transparency is lost.
TCursorShape CursorShapeFromArgb(int width, int height, const uint32_t* argb, int hotX, int hotY) {
  TCursorShape s;
  s.HotX = hotX;
  s.HotY = hotY;
  s.Image = std::make_unique<TDib>(width, height, 32);
  s.Mask = std::make_unique<TDib>(width, height, 32);
  for (int y = 0; y < height; ++y) {
    uint8_t* img = s.Image->ScanLine(y);
    uint8_t* mask = s.Mask->ScanLine(y);
    for (int x = 0; x < width; ++x) {
      const uint32_t p = argb[static_cast<size_t>(y) * width + x];
      const bool opaque = (p >> 24) >= 128;
      const uint32_t colour = opaque ? p & 0xFFFFFF : 0;
      const uint32_t keep = opaque ? 0 : 0xFFFFFF;
      // Each pixel is stored as its 32-bit value in the machine's byte order, with the top (alpha)
      // byte zero in both bitmaps.
      std::memcpy(img + 4 * x, &colour, 4);
      std::memcpy(mask + 4 * x, &keep, 4);
    }
  }
  return s;
}

// Gives the copy bitmaps of its own, of the same size and depth, with the bits and palette copied,
// so the copy can outlive shape. An absent image or mask stays absent.
TCursorShape CopyCursorShape(const TCursorShape& shape) {
  auto copy = [](const std::unique_ptr<TDib>& d) -> std::unique_ptr<TDib> {
    if (!d) return nullptr;
    auto c = std::make_unique<TDib>(d->Width(), d->Height(), d->BitsPerPixel());
    std::memcpy(c->Bits(), d->Bits(), d->Size());
    c->SetPaletteEntries(0, d->Palette());
    return c;
  };
  return {shape.HotX, shape.HotY, copy(shape.Image), copy(shape.Mask)};
}

namespace {

// Pictures: '.' transparent, '#' black, 'o' white; all lines of one picture equally long.
struct TArt {
  // The hot spot, as the column and row counted from the top-left character.
  int hotX, hotY;
  // Rows run from the top, and the width of the picture is taken from the first row.
  std::vector<std::string_view> rows;
};

// Twelve columns by seventeen rows, with the hot spot at the arrow's tip in the top-left corner.
const TArt kArrow{0, 0, {
    "#...........", "##..........", "#o#.........", "#oo#........", "#ooo#.......", "#oooo#......",
    "#ooooo#.....", "#oooooo#....", "#ooooooo#...", "#oooooooo#..", "#ooooo#####.", "#oo#oo#.....",
    "#o#.#oo#....", "##..#oo#....", "#....#oo#...", ".....#oo#...", "......##....",
}};
// Fifteen by fifteen, with the hot spot at 7, 7, where the full row and the full column cross.
const TArt kCross{7, 7, {
    ".......#.......", ".......#.......", ".......#.......", ".......#.......", ".......#.......",
    ".......#.......", ".......#.......", "###############", ".......#.......", ".......#.......",
    ".......#.......", ".......#.......", ".......#.......", ".......#.......", ".......#.......",
}};
const TArt kIBeam{3, 8, {
    "###.###", "...#...", "...#...", "...#...", "...#...", "...#...", "...#...", "...#...", "...#...",
    "...#...", "...#...", "...#...", "...#...", "...#...", "...#...", "...#...", "###.###",
}};
const TArt kMove{8, 8, {
    "........#........", ".......###.......", "......#####......", "........#........", "........#........",
    "..#.....#.....#..", ".##.....#.....##.", "###.....#.....###", "#################", "###.....#.....###",
    ".##.....#.....##.", "..#.....#.....#..", "........#........", "........#........", "......#####......",
    ".......###.......", "........#........",
}};
const TArt kSizeNS{3, 8, {
    "...#...", "..###..", ".#####.", "#######", "...#...", "...#...", "...#...", "...#...", "...#...",
    "...#...", "...#...", "...#...", "...#...", "#######", ".#####.", "..###..", "...#...",
}};
const TArt kSizeWE{8, 3, {
    "...#.........#...", "..##.........##..", ".###.........###.", "#################",
    ".###.........###.", "..##.........##..", "...#.........#...",
}};
const TArt kSizeNWSE{6, 6, {
    "#####......", "####.......", "####.......", "##.##......", "#...##.....", ".....#.....",
    ".....##...#", "......##.##", ".......####", ".......####", "......#####",
}};
const TArt kSizeNESW{5, 5, {
    "......#####", ".......####", ".......####", "......##.##", ".....##...#", ".....#.....",
    "#...##.....", "##.##......", "####.......", "####.......", "#####......",
}};
const TArt kUpArrow{4, 0, {
    "....#....", "...###...", "..#####..", ".#######.", "#########", "...###...", "...###...", "...###...",
    "...###...", "...###...", "...###...", "...###...", "...###...",
}};
const TArt kHourGlass{6, 8, {
    "#############", "#ooooooooooo#", ".#ooooooooo#.", "..#ooooooo#..", "...#ooooo#...", "....#ooo#....",
    ".....#o#.....", "......#......", ".....#o#.....", "....#ooo#....", "...#ooooo#...", "..#ooooooo#..",
    ".#ooooooooo#.", "#ooooooooooo#", "#############",
}};
const TArt kNo{7, 7, {
    ".....#####.....", "...##ooooo##...", "..#oo#####oo#..", ".#o##.....##o#.", ".#o###......#o#",
    "#o#.###.....#o#", "#o#..###....#o#", "#o#...###...#o#", "#o#....###..#o#", "#o#.....###.#o#",
    ".#o#......###o#", ".#o##.....##o#.", "..#oo#####oo#..", "...##ooooo##...", ".....#####.....",
}};
const TArt kHand{5, 0, {
    ".....##........", "....#oo#.......", "....#oo#.......", "....#oo#.......", "....#oo###.....",
    "....#oo#oo###..", "....#oo#oo#oo#.", "##..#oo#oo#oo#.", "#o#.#ooooooooo#", "#oo##ooooooooo#",
    ".#oooooooooooo#", "..#ooooooooooo#", "..#oooooooooo#.", "...#ooooooooo#.", "....#ooooooo#..",
    "....#########..",
}};

// Several kinds share one picture (SizeAll uses the move arrows, SQLWait the hourglass). Arrow and
// any kind not listed here fall to the default arrow.
const TArt& ArtFor(TStdCursor which) {
  switch (which) {
    case TStdCursor::Cross: return kCross;
    case TStdCursor::IBeam: return kIBeam;
    case TStdCursor::Move:
    case TStdCursor::SizeAll: return kMove;
    case TStdCursor::SizeNESW: return kSizeNESW;
    case TStdCursor::SizeNS:
    case TStdCursor::VSplit: return kSizeNS;
    case TStdCursor::SizeNWSE: return kSizeNWSE;
    case TStdCursor::SizeWE:
    case TStdCursor::HSplit: return kSizeWE;
    case TStdCursor::UpArrow: return kUpArrow;
    case TStdCursor::HourGlass:
    case TStdCursor::SQLWait: return kHourGlass;
    case TStdCursor::NoDrop:
    case TStdCursor::No: return kNo;
    case TStdCursor::HandPoint: return kHand;
    default: return kArrow;
  }
}

}  // namespace

std::optional<TCursorShape> TBuiltinCursors::Shape(TStdCursor which) {
  // None means no cursor at all, so it is answered before ArtFor, whose default would otherwise
  // give it the arrow.
  if (which == TStdCursor::None) return std::nullopt;
  const TArt& art = ArtFor(which);
  const int h = static_cast<int>(art.rows.size());
  // Every row must be as long as the first, since CursorShapeFromArgb reads w * h pixels from
  // argb.
  const int w = static_cast<int>(art.rows[0].size());
  std::vector<uint32_t> argb;
  argb.reserve(static_cast<size_t>(w) * h);
  for (std::string_view row : art.rows)
    for (char c : row) argb.push_back(c == '#' ? 0xFF000000u : c == 'o' ? 0xFFFFFFFFu : 0u);
  return CursorShapeFromArgb(w, h, argb.data(), art.hotX, art.hotY);
}

}  // namespace zorvex

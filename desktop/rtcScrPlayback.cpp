#include "rtcScrPlayback.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>

#include "DibBmp.h"
#include "rtcCompress.h"
#include "rtcZip.h"

namespace zorvex {

namespace {

// The bits per pixel of each "Bytes" selector.
constexpr int kBitsOfSelector[5] = {4, 8, 16, 24, 32};

bool IsKind(const TRtcAbsRecord& r, std::string_view name, TRtcValueKind kind) { return r.GetType(name) == kind; }

// The text of a string value where it is stored (a holder's content included); empty
// for anything else.
const std::string& StringOf(const TRtcValueObject* o) {
  static const std::string kNone;
  if (const auto* holder = dynamic_cast<const TRtcValue*>(o)) o = holder->GetObject();
  const auto* s = dynamic_cast<const TRtcStringValue*>(o);
  return s ? s->Value() : kNone;
}
const std::string& StringAt(const TRtcRecord& r, std::string_view name) { return StringOf(r.GetObject(name)); }

// An offset element: 0 when missing, else read as an integer.
int64_t OffsetAt(const TRtcArray* at, int i) {
  if (!at || at->GetType(i) == vt_Null) return 0;
  return at->GetInteger(i);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// TRtcScreenDecoder

namespace {
std::atomic<int> gMaxWidth{TRtcScreenDecoder::kDefaultMaxWidth}, gMaxHeight{TRtcScreenDecoder::kDefaultMaxHeight};
}  // namespace

void TRtcScreenDecoder::SetDefaultMaxScreen(int width, int height) noexcept {
  gMaxWidth = width;
  gMaxHeight = height;
}

std::pair<int, int> TRtcScreenDecoder::DefaultMaxScreen() noexcept { return {gMaxWidth.load(), gMaxHeight.load()}; }

void TRtcScreenDecoder::NewImage(const TRtcRecord& res) {
  FImage.reset();
  FWidth = FHeight = FBits = 0;
  FBytes = 0;
  FBytesPerLine = FTotalSize = 0;
  const int32_t width = res.GetInteger("Width");
  const int32_t height = res.GetInteger("Height");
  const uint8_t bytes = static_cast<uint8_t>(res.GetInteger("Bytes") & 0xFF);
  if (bytes > 4) throw Exception("Unsupported screen pixel format (Bytes = " + std::to_string(bytes) + ")");
  const int maxWidth = FMaxWidth > 0 ? FMaxWidth : gMaxWidth.load();
  const int maxHeight = FMaxHeight > 0 ? FMaxHeight : gMaxHeight.load();
  // Sizes no bitmap can have get the bitmap's own message below.
  const bool possible = width >= 1 && height >= 1 && width <= TDib::kMaxSide && height <= TDib::kMaxSide;
  if (possible && (width > maxWidth || height > maxHeight))
    throw Exception("The host's screen of " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels is larger than this viewer accepts (" + std::to_string(maxWidth) + " x " +
                    std::to_string(maxHeight) + "; max_screen in zorvex.conf)");
  auto image = std::make_unique<TDib>(width, height, kBitsOfSelector[bytes]);
  FWidth = width;
  FHeight = height;
  FBits = res.GetInteger("Bits");
  FBytes = bytes;
  FBytesPerLine = bytes == 0 ? width / 2 : int64_t{bytes} * width;
  FTotalSize = FBytesPerLine * height;
  FImage = std::move(image);
  ++FImageNumber;
}

void TRtcScreenDecoder::SetPalette(std::string_view pal) {
  // 16-bit version, 16-bit entry count, then red, green, blue, flags per entry.
  if (pal.size() < 4) throw Exception("Palette data is too short");
  const size_t count = static_cast<uint8_t>(pal[2]) | size_t{static_cast<uint8_t>(pal[3])} << 8;
  if (pal.size() - 4 < count * 4) throw Exception("Palette data is shorter than its entry count");
  std::vector<uint32_t> colours(count);
  for (size_t i = 0; i < count; ++i) {
    const auto* e = reinterpret_cast<const uint8_t*>(pal.data()) + 4 + 4 * i;
    colours[i] = uint32_t{e[0]} << 16 | uint32_t{e[1]} << 8 | e[2];
  }
  FImage->SetPaletteEntries(0, colours);
}

void TRtcScreenDecoder::DecodeZip(std::string_view zip, int64_t at, size_t& budget) {
  // A valid block is barely larger than the bytes it writes (at most 1.5 times); anything
  // far beyond the room after its offset is a damaged or hostile stream, and so is a
  // record whose blocks together inflate to far more than the image: a zlib stream of
  // a few hundred kilobytes may claim hundreds of megabytes.
  if (at < 0 || at > static_cast<int64_t>(FImage->Size())) throw Exception(kDecompressError);
  const size_t room = FImage->Size() - static_cast<size_t>(at);
  const size_t limit = std::min(budget, 2 * room + 65536);
  if (FInflated.size() < 65536) FInflated.resize(65536);
  size_t produced = 0;
  try {
    produced = ZDecompressInto(zip, FInflated, limit);
  } catch (const std::exception&) {
    // A stream that was refused may have grown the buffer far beyond any real block's.
    if (FInflated.size() > kKeptInflated) std::vector<uint8_t>().swap(FInflated);
    throw;
  }
  budget -= produced;
  DWordDecompress(std::string_view(reinterpret_cast<const char*>(FInflated.data()), produced), *FImage, at);
}

bool TRtcScreenDecoder::DecodeRecord(const TRtcRecord& record) {
  if (IsKind(record, "res", vt_Record)) NewImage(*record.GetRecord("res"));
  if (FImage && IsKind(record, "pal", vt_String)) {
    const std::string& pal = StringAt(record, "pal");
    if (!pal.empty()) SetPalette(pal);
  }
  if (!FImage) return false;

  const char* list = IsKind(record, "diff", vt_Array)  ? "diff"
                     : IsKind(record, "put", vt_Array) ? "put"
                     : IsKind(record, "scr", vt_Array) ? "scr"
                                                       : nullptr;
  if (!list) return true;
  const TRtcArray& blocks = *record.GetArray(list);
  if (list[0] != 's') {
    const TRtcArray* at = IsKind(record, "at", vt_Array) ? record.GetArray("at") : nullptr;
    for (int i = 0; i < blocks.Count(); ++i) {
      if (blocks.GetType(i) != vt_String) continue;
      const std::string& block = StringOf(blocks.GetObject(i));
      if (block.empty()) continue;
      DWordDecompress(block, *FImage, OffsetAt(at, i));
    }
    return true;
  }
  // What the "zip" blocks of this record may inflate to in all.
  size_t budget = 2 * FImage->Size() + 65536;
  for (int i = 0; i < blocks.Count(); ++i) {
    if (blocks.GetType(i) != vt_Record) continue;
    const TRtcRecord& e = *blocks.GetRecord(i);
    const int64_t at = e.GetType("at") == vt_Null ? 0 : e.GetInteger("at");
    // The blocks are read where they are stored, never copied.
    if (IsKind(e, "img", vt_String)) {
      const std::string& img = StringAt(e, "img");
      if (!img.empty()) DWordDecompress(img, *FImage, at);
    } else if (IsKind(e, "zip", vt_String)) {
      DecodeZip(StringAt(e, "zip"), at, budget);
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// TRtcScreenPlayback

TRtcScreenPlayback::TRtcScreenPlayback(TStandardCursors* cursors) : FCursors(cursors ? cursors : &FBuiltin) {}

bool TRtcScreenPlayback::ProcessScreen(std::string_view ScreenData) {
  if (ScreenData.empty()) return false;
  const std::unique_ptr<TRtcRecord> record = RecordFromCode(ScreenData);
  return FDecoder.DecodeRecord(*record);
}

void TRtcScreenPlayback::CustomShape(const TRtcRecord& r) {
  CursorIndex = 0;
  StdCursor = false;
  HotX = r.GetInteger("HX");
  HotY = r.GetInteger("HY");
  CursorImage.reset();
  CursorMask.reset();
  ++ShapeNumber;
  if (r.GetType("I") != vt_ByteStream || r.GetType("M") != vt_ByteStream) return;
  const std::string& image = r.GetByteStream("I")->Bytes();
  const std::string& mask = r.GetByteStream("M")->Bytes();
  auto m = DibFromBmp(mask, kMaxCursorSide, 2 * kMaxCursorSide);
  // A monochrome shape comes without a colour image: one that adds nothing stands in.
  auto i = image.empty() ? std::make_unique<TDib>(m->Width(), std::max(1, m->Height() / 2), 32)
                         : DibFromBmp(image, kMaxCursorSide, kMaxCursorSide);
  CursorMask = std::move(m);
  CursorImage = std::move(i);
}

void TRtcScreenPlayback::ProcessCursor(std::string_view CursorData) {
  if (CursorData.empty()) return;
  ProcessCursor(*RecordFromCode(CursorData));
}

void TRtcScreenPlayback::ProcessCursor(const TRtcRecord& cursor) {
  const TRtcRecord* r = &cursor;
  if (r->GetType("X") != vt_Null) {
    const int32_t x = r->GetInteger("X"), y = r->GetInteger("Y");
    if (Visible) {
      LastX = X;
      LastY = Y;
    } else {
      LastX = x;
      LastY = y;
    }
    X = x;
    Y = y;
    User = r->GetType("U") == vt_Null ? RtcString() : r->GetString("U");
  }
  Visible = r->GetType("v") != vt_Null && r->GetBoolean("v");
  if (r->GetType("C") != vt_Null) {
    const int32_t c = r->GetInteger("C");
    CursorIndex = c == INT32_MIN ? INT32_MAX : -c;
    StdCursor = true;
    const TStdCursor which = (c >= 0 && c < kStdCursorCount) ? static_cast<TStdCursor>(c) : TStdCursor::Default;
    if (std::optional<TCursorShape> shape = FCursors->Shape(which)) {
      HotX = shape->HotX;
      HotY = shape->HotY;
      CursorImage = std::move(shape->Image);
      CursorMask = std::move(shape->Mask);
      ++ShapeNumber;
    }
  } else if (r->GetType("HX") != vt_Null) {
    CustomShape(*r);
  }
}

}  // namespace zorvex

// Screen and cursor updates: the block format's worked examples and bounds, the update
// records, the cursor records, and the encoder against the decoder.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <set>

#include "DibBmp.h"
#include "ByteText.h"
#include "rtcCompress.h"
#include "rtcScrPlayback.h"
#include "rtcZip.h"

namespace zorvex {
namespace {

using testing::Bytes;

// A record with res for a width x height picture of format bytes.
std::unique_ptr<TRtcRecord> Res(int width, int height, int bytes) {
  // Builds an outer record holding a "res" record; Bits is always 32 while Bytes picks the format
  // (0 to 4 give 4, 8, 16, 24 and 32 bits in the geometry test), and tests add their lists to the
  // outer record.
  auto r = std::make_unique<TRtcRecord>();
  TRtcRecord* res = r->CreateRecord("res");
  res->SetInteger("Width", width);
  res->SetInteger("Height", height);
  res->SetInteger("Bits", 32);
  res->SetInteger("Bytes", bytes);
  return r;
}

// The whole buffer as bytes, padding included and in buffer order, bottom line first.
std::string Buffer(const TDib& d) { return std::string(reinterpret_cast<const char*>(d.Bits()), d.Size()); }

// Opcodes follow the parser in ProducesEveryOpcode: "fill three words" is 244 (one-byte count 3,
// one-byte value 0) writing 12 zero bytes, 2 skips two words leaving 8 bytes of 0xEE, 253 copies
// one word, 24 bytes in all for 2 x 3 words.
TEST(DWordDecompress, WorkedExamplesAndBounds) {
  struct Row {
    const char* what;
    int width, height;  // a 32-bit image unless bpp says otherwise
    int bpp;
    int64_t at;
    std::string block;
    bool ok;
    std::string expect;  // the buffer after decoding (from 0xEE bytes), when ok
  } rows[] = {
      {"fill three words, skip two, copy one", 2, 3, 32, 0, Bytes({244, 3, 0, 2, 253, 1, 10, 20, 30, 40}), true,
       std::string(12, '\0') + std::string(8, '\xEE') + Bytes({10, 20, 30, 40})},
      {"2x2 filled whole", 2, 2, 32, 0, Bytes({246, 4, 1, 2, 3, 4}), true, Bytes({1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4})},
      {"2x2 one word too many", 2, 2, 32, 0, Bytes({246, 5, 1, 2, 3, 4}), false, ""},
      {"8 bytes of room at offset 8", 2, 2, 32, 8, Bytes({253, 2, 1, 2, 3, 4, 5, 6, 7, 8}), true,
       std::string(8, '\xEE') + Bytes({1, 2, 3, 4, 5, 6, 7, 8})},
      {"12 bytes at offset 8", 2, 2, 32, 8, Bytes({253, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), false, ""},
      {"copy bytes cut off", 2, 2, 32, 0, Bytes({0, 5, 1, 2, 3}), false, ""},
      {"copy words cut off", 2, 2, 32, 0, Bytes({253, 2, 1, 2, 3, 4}), false, ""},
      {"count cut off", 2, 2, 32, 0, Bytes({254, 1}), false, ""},
      {"fill value cut off", 2, 2, 32, 0, Bytes({249, 1, 0, 7, 7}), false, ""},
      {"two-byte value: low, high, low, high", 2, 1, 32, 0, Bytes({245, 2, 0xAA, 0xBB}), true,
       Bytes({0xAA, 0xBB, 0xAA, 0xBB, 0xAA, 0xBB, 0xAA, 0xBB})},
      {"counts of 0 do nothing", 1, 1, 32, 0, Bytes({244, 0, 9, 253, 0, 0, 0, 242, 0, 0}), true, std::string(4, '\xEE')},
      {"skips of every size", 4, 1, 32, 0, Bytes({1, 242, 1, 0, 243, 1, 0, 0, 0, 0, 4, 9, 9, 9, 9}), true,
       std::string(12, '\xEE') + Bytes({9, 9, 9, 9})},
      {"skip past the end", 2, 2, 32, 0, Bytes({5}), false, ""},
      {"4-byte counts far past the end", 2, 2, 32, 0, Bytes({243, 0xFF, 0xFF, 0xFF, 0xFF}), false, ""},
      {"copy count whose bytes overflow 32 bits", 2, 2, 32, 0, Bytes({255, 0, 0, 0, 0x40, 1, 2, 3, 4}), false, ""},
      {"fill count whose bytes overflow 32 bits", 2, 2, 32, 0, Bytes({250, 0, 0, 0, 0x40, 1}), false, ""},
      {"negative offset", 2, 2, 32, -4, Bytes({244, 1, 7}), false, ""},
      {"offset past the end", 2, 2, 32, 17, Bytes({244, 0, 7}), false, ""},
      // Lines of 3 bytes padded to 4: the top line's padding is in the buffer and writable.
      {"padded 24-bit: the whole buffer is room", 1, 2, 24, 0, Bytes({253, 2, 1, 2, 3, 4, 5, 6, 7, 8}), true,
       Bytes({1, 2, 3, 4, 5, 6, 7, 8})},
      {"padded 4-bit, odd width", 3, 2, 4, 4, Bytes({0, 4, 1, 2, 3, 4}), true, std::string(4, '\xEE') + Bytes({1, 2, 3, 4})},
  };
  // Rows run independently on a fresh bitmap filled with 0xEE, so any byte the block does not
  // write shows as 0xEE in the expectation.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TDib d(r.width, r.height, r.bpp);
    std::memset(d.Bits(), 0xEE, d.Size());
    // Failing rows must throw with kDecompressError as the message.
    if (!r.ok) {
      const std::string before = Buffer(d);
      try {
        DWordDecompress(r.block, d, r.at);
        ADD_FAILURE() << "decoded";
      } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), kDecompressError);
      }
      // Only an offset outside the buffer guarantees nothing was written; otherwise operations
      // before the failure may already have landed, as the next test shows.
      if (r.at < 0 || r.at > static_cast<int64_t>(d.Size())) {
        EXPECT_EQ(Buffer(d), before);
      }
      continue;
    }
    EXPECT_NO_THROW(DWordDecompress(r.block, d, r.at));
    EXPECT_EQ(Buffer(d), r.expect);
  }
}

// Fill one word of 5, skip one word, then fill three words where only two remain: the last fill
// throws.
TEST(DWordDecompress, OperationsBeforeAFailureStayWrittenAndRecorded) {
  TDib d(1, 4, 32);  // one word per line
  d.ClearChanges();
  EXPECT_THROW(DWordDecompress(Bytes({244, 1, 5, 1, 244, 3, 6}), d, 0), Exception);
  EXPECT_EQ(d.Bits()[0], 5);
  EXPECT_EQ(d.Bits()[4], 0);  // skipped
  EXPECT_EQ(d.Bits()[8], 0);  // the fill did not fit
  EXPECT_EQ(d.ChangedRows(), (std::vector<TDibRowBand>{{3, 4}}));  // buffer line 0 is the bottom
}

TEST(DWordDecompress, RecordsTheLinesAndColumnsItWroteFromTheBuffersStart) {
  TDib d(4, 6, 32);  // 16 bytes a line
  d.ClearChanges();
  // From buffer line 2 on: skip a word, fill two, skip a line, copy a word.
  DWordDecompress(Bytes({1, 244, 2, 7, 4, 253, 1, 1, 2, 3, 4}), d, 32);
  EXPECT_EQ(d.ChangedRows(), (std::vector<TDibRowBand>{{2, 4}}));
  // Columns 1 to 3 inclusive, written as the half-open range 1 to 4.
  EXPECT_EQ(d.ChangedColumns(), (TDibColumns{1, 4}));  // one range: the first written column to the last
  d.ClearChanges();
  DWordDecompress(Bytes({244, 2, 7}), d, 16 * 5 + 4);
  EXPECT_EQ(d.ChangedRows(), (std::vector<TDibRowBand>{{0, 1}}));
  EXPECT_EQ(d.ChangedColumns(), (TDibColumns{1, 3}));
}

// decoder is a reference into playback, so it must be declared after playback to bind to a
// constructed object.
class ScreenDecoder : public ::testing::Test {
 protected:
  TRtcScreenPlayback playback;
  TRtcScreenDecoder& decoder = playback.Decoder();
};

TEST_F(ScreenDecoder, ResSetsTheGeometryOfEveryFormat) {
  struct Row {
    int width, bytes, bpp;
    int64_t bytesPerLine;
  } rows[] = {{5, 0, 4, 2}, {6, 0, 4, 3}, {5, 1, 8, 5}, {5, 2, 16, 10}, {5, 3, 24, 15}, {5, 4, 32, 20},
              {5, 260, 32, 20}};  // Bytes is taken as its low 8 bits
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.width) + " " + std::to_string(r.bytes));
    ASSERT_TRUE(decoder.DecodeRecord(*Res(r.width, 3, r.bytes)));
    ASSERT_NE(decoder.Image(), nullptr);
    EXPECT_EQ(decoder.Image()->BitsPerPixel(), r.bpp);
    EXPECT_EQ(decoder.BytesPerLine(), r.bytesPerLine);
    EXPECT_EQ(decoder.TotalSize(), r.bytesPerLine * 3);
  }
  // Seven rows decoded, so the counter stands at seven.
  EXPECT_EQ(decoder.ImageNumber(), 7u);
}

TEST_F(ScreenDecoder, RefusesGeometriesOutsideTheLimits) {
  // A valid picture first, so each refusal below can be seen dropping it.
  ASSERT_TRUE(decoder.DecodeRecord(*Res(4, 4, 4)));
  struct Row {
    int width, height, bytes;
  } rows[] = {{0, 10, 4}, {10, 0, 4}, {-1, 10, 4}, {100000, 10, 4}, {16384, 16384, 4}, {10, 10, 5}, {10, 10, 255}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.width) + "x" + std::to_string(r.height) + " bytes " + std::to_string(r.bytes));
    EXPECT_THROW(decoder.DecodeRecord(*Res(r.width, r.height, r.bytes)), Exception);
    EXPECT_EQ(decoder.Image(), nullptr);  // the old picture is gone with its geometry
  }
  // An update without a res after the refusals is not an error: DecodeRecord answers false until a
  // geometry is set again.
  auto update = std::make_unique<TRtcRecord>();
  update->CreateArray("put")->SetString(0, Bytes({244, 1, 1}));
  EXPECT_FALSE(decoder.DecodeRecord(*update));  // not ready again until the next res
}

// A host names any size in a few bytes: the viewer takes up to its setting (7680 x 4320
// by default) and says which setting refuses the rest.
TEST_F(ScreenDecoder, ScreensLargerThanTheSettingAreRefusedWithAClearMessage) {
  // Returns the refusal's message, or empty when the record was taken.
  const auto refusal = [&](int width, int height) -> std::string {
    try {
      decoder.DecodeRecord(*Res(width, height, 4));
    } catch (const Exception& e) {
      return e.what();
    }
    return "";
  };
  EXPECT_EQ(refusal(8192, 8192),
            "The host's screen of 8192 x 8192 pixels is larger than this viewer accepts (7680 x 4320; max_screen in "
            "zorvex.conf)");
  EXPECT_EQ(decoder.Image(), nullptr);
  // The default limit is inclusive in both directions.
  EXPECT_EQ(refusal(7680, 4320), "");
  struct Row {
    int maxWidth, maxHeight, width, height;
    bool taken;
  } rows[] = {{100, 50, 100, 50, true}, {100, 50, 101, 50, false}, {100, 50, 100, 51, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.width) + "x" + std::to_string(r.height));
    // The per-decoder limit is inclusive: one pixel more in either direction is refused.
    decoder.SetMaxScreen(r.maxWidth, r.maxHeight);
    EXPECT_EQ(refusal(r.width, r.height).empty(), r.taken);
  }
  // The process's default (from zorvex.conf) applies to decoders without their own.
  TRtcScreenDecoder::SetDefaultMaxScreen(640, 480);
  // A new playback takes the process default at construction time, as the 641 refusal shows.
  TRtcScreenPlayback other;
  EXPECT_THROW(other.Decoder().DecodeRecord(*Res(641, 480, 4)), Exception);
  EXPECT_TRUE(other.Decoder().DecodeRecord(*Res(640, 480, 4)));
  // The default is process-wide, so it is put back for later tests.
  TRtcScreenDecoder::SetDefaultMaxScreen(TRtcScreenDecoder::kDefaultMaxWidth, TRtcScreenDecoder::kDefaultMaxHeight);
}

// Block values mark the source: scr writes 3, put 2, diff 1; the rows show put taken over scr and
// diff over put whatever order they are added in.
TEST_F(ScreenDecoder, AppliesOnlyTheFirstListAndSkipsWhatIsNotABlock) {
  struct Row {
    const char* what;
    std::vector<const char*> lists;  // in the order they are added
    uint8_t expect;                  // first byte of the picture afterwards
  } rows[] = {
      {"put before scr", {"scr", "put"}, 2}, {"diff before put", {"put", "diff"}, 1}, {"scr alone", {"scr"}, 3}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    auto rec = Res(1, 1, 4);
    for (const char* list : r.lists) {
      if (std::string_view(list) == "scr") {
        TRtcArray* scr = rec->CreateArray("scr");
        // Elements of the wrong type are skipped without failing the update.
        scr->SetInteger(0, 5);                      // not a record: skipped
        scr->CreateRecord(1)->SetInteger("at", 0);  // neither img nor zip: skipped
        scr->CreateRecord(2)->SetString("img", Bytes({244, 1, 3}));
      } else {
        TRtcArray* a = rec->CreateArray(list);
        a->SetInteger(0, 7);  // not a string: skipped
        a->SetString(1, "");  // empty: skipped
        a->SetString(2, Bytes({244, 1, std::string_view(list) == "diff" ? 1 : 2}));
      }
    }
    // Each row's record carries its own res, so the picture is rebuilt for every row.
    ASSERT_TRUE(decoder.DecodeRecord(*rec));
    EXPECT_EQ(decoder.Image()->Bits()[0], r.expect);
  }
}

// Element 0 lands at 12, element 1 at 4, element 2 at 0, so bytes 8 to 11 are never written and
// stay zero.
TEST_F(ScreenDecoder, OffsetsComeFromTheAtList) {
  auto rec = Res(4, 1, 4);
  TRtcArray* put = rec->CreateArray("put");
  put->SetString(0, Bytes({244, 1, 1}));
  put->SetString(1, Bytes({244, 1, 2}));
  put->SetString(2, Bytes({244, 1, 3}));
  TRtcArray* at = rec->CreateArray("at");
  at->SetInteger(0, 12);
  at->SetInteger(1, 4);  // element 2 has no offset: 0
  ASSERT_TRUE(decoder.DecodeRecord(*rec));
  EXPECT_EQ(Buffer(*decoder.Image()), std::string(4, '\3') + std::string(4, '\2') + std::string(4, '\0') + std::string(4, '\1'));
}

// The second block asks for nine words in a two-word picture and throws, so the third never runs
// and word 1 stays zero; the picture itself is kept.
TEST_F(ScreenDecoder, AFailingBlockStopsTheUpdateAfterTheBlocksBeforeIt) {
  auto rec = Res(2, 1, 4);
  TRtcArray* scr = rec->CreateArray("scr");
  scr->CreateRecord(0)->SetString("img", Bytes({244, 1, 1}));
  scr->CreateRecord(1)->SetString("img", Bytes({244, 9, 2}));
  TRtcRecord* third = scr->CreateRecord(2);
  third->SetInteger("at", 4);
  third->SetString("img", Bytes({244, 1, 3}));
  EXPECT_THROW(decoder.DecodeRecord(*rec), Exception);
  EXPECT_EQ(Buffer(*decoder.Image()), std::string(4, '\1') + std::string(4, '\0'));
}

// The first entry's zip is ignored because img is present, and its empty img writes nothing; only
// the second entry, zipped, fills word 0 with 9.
TEST_F(ScreenDecoder, ZipBlocksInflateThenDecode) {
  auto rec = Res(2, 2, 4);
  TRtcArray* scr = rec->CreateArray("scr");
  TRtcRecord* e = scr->CreateRecord(0);
  e->SetInteger("at", 8);
  e->SetString("zip", ZCompress(Bytes({246, 2, 1, 2, 3, 4}), 9));
  e->SetString("img", "");  // both present: img wins, and an empty img is skipped
  scr->CreateRecord(1)->SetString("zip", ZCompress(Bytes({244, 1, 9}), 9));
  ASSERT_TRUE(decoder.DecodeRecord(*rec));
  EXPECT_EQ(Buffer(*decoder.Image()), std::string(4, '\x09') + std::string(12, '\0'));

  struct Row {
    const char* what;
    std::string zip;
    const char* message;
  } bad[] = {
      {"empty", "", "Inflate error"},
      {"not zlib", "plain text", "Inflate error"},
      {"cut off", ZCompress(std::string(1000, '\0'), 9).substr(0, 8), "Inflate error"},
      {"far more than the picture", ZCompress(std::string(1 << 20, '\0'), 9), "Inflated data too large."},
  };
  for (const Row& r : bad) {
    SCOPED_TRACE(r.what);
    // Records without res decode into the picture already set up above.
    auto z = std::make_unique<TRtcRecord>();
    z->CreateArray("scr")->CreateRecord(0)->SetString("zip", r.zip);
    try {
      decoder.DecodeRecord(*z);
      ADD_FAILURE() << "decoded";
    } catch (const Exception& ex) {
      // rfind at position 0 checks that the message begins with the expected text.
      EXPECT_EQ(std::string(ex.what()).rfind(r.message, 0), 0u) << ex.what();
    }
  }
}

// Bytes 1 makes an 8-bit picture; the put block is opcode 0 copying two bytes, 0 and 1, as the
// indexes of the two pixels.
TEST_F(ScreenDecoder, PalettesReplaceTheTableAndAreCheckedAgainstTheirCount) {
  auto rec = Res(2, 1, 1);
  rec->SetString("pal", Bytes({0, 3, 2, 0, 10, 20, 30, 0, 40, 50, 60, 0}));
  rec->CreateArray("put")->SetString(0, Bytes({0, 2, 0, 1}));
  ASSERT_TRUE(decoder.DecodeRecord(*rec));
  EXPECT_EQ(decoder.Image()->PixelRgb(0, 0), 0x0A141Eu);
  EXPECT_EQ(decoder.Image()->PixelRgb(1, 0), 0x28323Cu);
  EXPECT_EQ(decoder.Image()->Palette()[2], TDib::DefaultPalette(8)[2]);  // entries past the count stay
  // Palette data whose length does not agree with its count is refused.
  for (const std::string& pal : {Bytes({0, 3}), Bytes({0, 3, 3, 0, 1, 2, 3, 0})}) {
    auto p = std::make_unique<TRtcRecord>();
    p->SetString("pal", pal);
    EXPECT_THROW(decoder.DecodeRecord(*p), Exception);
  }
}

TEST_F(ScreenDecoder, ProcessScreenReadsOneRecord) {
  // Empty text is no record and answers false without throwing.
  EXPECT_FALSE(playback.ProcessScreen(""));
  auto rec = std::make_unique<TRtcRecord>();
  rec->CreateArray("put")->SetString(0, Bytes({244, 1, 1}));
  EXPECT_FALSE(playback.ProcessScreen(rec->ToCode()));  // no picture yet
  EXPECT_TRUE(playback.ProcessScreen(Res(1, 1, 4)->ToCode()));
  try {
    // Text after a complete record is an error, not ignored.
    playback.ProcessScreen(Res(1, 1, 4)->ToCode() + "X");
    ADD_FAILURE() << "read";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "String contains more data than expected.");
  }
}

// ---------------------------------------------------------------------------------------
// Cursor updates

std::string Cursor(const std::function<void(TRtcRecord&)>& fill) {
  TRtcRecord r;
  fill(r);
  return r.ToCode();
}

TEST(ScreenPlaybackCursor, PositionsVisibilityAndTheJumpOrigin) {
  TRtcScreenPlayback p;
  p.ProcessCursor("");  // nothing
  EXPECT_FALSE(p.Visible);
  // Moved while hidden: no jump line, the last position is the new one.
  p.ProcessCursor(Cursor([](TRtcRecord& r) {
    r.SetInteger("X", 10);
    r.SetInteger("Y", 20);
    r.SetString("U", "ann");
    r.SetBoolean("v", true);
  }));
  // The cursor was hidden before, so the jump origin is the new position itself: no line is drawn.
  EXPECT_EQ((std::vector<int>{p.X, p.Y, p.LastX, p.LastY}), (std::vector<int>{10, 20, 10, 20}));
  EXPECT_TRUE(p.Visible);
  EXPECT_EQ(p.User, "ann");
  p.ProcessCursor(Cursor([](TRtcRecord& r) {
    r.SetInteger("X", 300);
    r.SetInteger("Y", 5);
    r.SetBoolean("v", true);
  }));
  // Visible before and after, so LastX and LastY keep the previous position as the jump's origin.
  EXPECT_EQ((std::vector<int>{p.X, p.Y, p.LastX, p.LastY}), (std::vector<int>{300, 5, 10, 20}));
  // Visibility comes only from "v" in each record, so a record without it hides the cursor.
  p.ProcessCursor(Cursor([](TRtcRecord& r) { r.SetInteger("C", 3); }));  // no "v": hidden
  EXPECT_FALSE(p.Visible);
  EXPECT_EQ(p.X, 300);  // no "X": the position stays
}

// A table that records what it is asked and answers with a 2 x 3 shape.
struct RecordingCursors : TStandardCursors {
  std::vector<TStdCursor> asked;
  std::optional<TCursorShape> Shape(TStdCursor which) override {
    asked.push_back(which);
    // None has no shape, so the playback keeps the one it had.
    if (which == TStdCursor::None) return std::nullopt;
    const uint32_t px[6] = {0xFF000000, 0, 0, 0xFFFFFFFF, 0, 0};
    // The hot spot's x is the enum's value, so HotX tells which shape was applied; the first pixel
    // is opaque black, the second fully transparent.
    return CursorShapeFromArgb(2, 3, px, static_cast<int>(which), 1);
  }
};

// CursorIndex is the negated C, even for unknown or negative values, and INT_MIN becomes INT_MAX
// without overflow; rows run in order, so None's HotX of 22 is left from the SizeAll row.
TEST(ScreenPlaybackCursor, StandardShapesComeFromTheTable) {
  RecordingCursors table;
  TRtcScreenPlayback p(&table);
  struct Row {
    int c;
    TStdCursor asked;
    int index, hotX;
  } rows[] = {{2, TStdCursor::Arrow, -2, 2}, {22, TStdCursor::SizeAll, -22, 22}, {1, TStdCursor::None, -1, 22},
              {0, TStdCursor::Default, 0, 0}, {99, TStdCursor::Default, -99, 0}, {-200, TStdCursor::Default, 200, 0},
              {INT_MIN, TStdCursor::Default, INT_MAX, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.c);
    p.ProcessCursor(Cursor([&](TRtcRecord& rec) { rec.SetInteger("C", r.c); }));
    EXPECT_EQ(table.asked.back(), r.asked);
    EXPECT_TRUE(p.StdCursor);
    EXPECT_EQ(p.CursorIndex, r.index);
    EXPECT_EQ(p.HotX, r.hotX);  // "no cursor" keeps the shape before it
    ASSERT_NE(p.CursorImage, nullptr);
    EXPECT_EQ(p.CursorMask->PixelRgb(0, 0), 0u);  // opaque: the mask is black there
    EXPECT_EQ(p.CursorMask->PixelRgb(1, 0), 0xFFFFFFu);
  }
}

TEST(ScreenPlaybackCursor, CustomShapesComeFromBitmapFiles) {
  TRtcScreenPlayback p;
  TDib image(3, 2, 24), mask(3, 2, 24), mono(3, 4, 24);
  image.Bits()[0] = 0x7F;
  auto custom = [&](const std::string* i, const std::string* m) {
    return Cursor([&](TRtcRecord& r) {
      r.SetInteger("HX", 1);
      r.SetInteger("HY", 2);
      TMemoryStream s;
      if (i) {
        s.Assign(*i);
        r.SetByteStream("I", &s);
      }
      if (m) {
        s.Assign(*m);
        r.SetByteStream("M", &s);
      }
    });
  };
  const std::string bi = BmpFromDib(image), bm = BmpFromDib(mask), empty, bmono = BmpFromDib(mono);
  p.ProcessCursor(custom(&bi, &bm));
  EXPECT_FALSE(p.StdCursor);
  EXPECT_EQ(p.CursorIndex, 0);
  EXPECT_EQ((std::vector<int>{p.HotX, p.HotY}), (std::vector<int>{1, 2}));
  ASSERT_NE(p.CursorImage, nullptr);
  EXPECT_EQ(p.CursorImage->PixelRgb(0, 1), 0x7Fu);
  // A monochrome shape: a double-height mask and no colour image.
  p.ProcessCursor(custom(&empty, &bmono));
  // With an empty colour image and a mask twice its height, the image takes half the mask's
  // height: 4 becomes 2.
  ASSERT_NE(p.CursorImage, nullptr);
  EXPECT_EQ(p.CursorImage->Height(), 2);
  EXPECT_EQ(p.CursorMask->Height(), 4);
  // Without both bitmaps the shape has no picture.
  p.ProcessCursor(custom(&bi, nullptr));
  EXPECT_EQ(p.CursorImage, nullptr);
  EXPECT_EQ(p.CursorMask, nullptr);
  // Oversized and lying bitmaps are refused.
  TDib big(TRtcScreenPlayback::kMaxCursorSide + 1, 2, 8);
  // Cutting four bytes leaves less pixel data than the header states.
  const std::string bbig = BmpFromDib(big), cut = bi.substr(0, bi.size() - 4);
  EXPECT_THROW(p.ProcessCursor(custom(&bbig, &bm)), EDibError);
  EXPECT_THROW(p.ProcessCursor(custom(&cut, &bm)), EDibError);
  // A refused shape leaves no picture behind.
  EXPECT_EQ(p.CursorImage, nullptr);
}

// ---------------------------------------------------------------------------------------
// The encoder against the decoder

TEST(ScreenEncoder, ChangeUpdatesRebuildEveryFrameExactly) {
  // A fixed seed keeps the noise, and so any failure, the same on every run.
  std::mt19937 rng(7);
  for (int bpp : {4, 8, 16, 24, 32}) {
    for (bool zip : {false, true}) {
      SCOPED_TRACE(std::to_string(bpp) + (zip ? " zip" : " img"));
      TDib frame(37, 23, bpp);  // odd width: padded lines
      TRtcScreenEncoder enc;
      enc.Zip = zip;
      // 23 lines at 5 lines a block make several blocks per update.
      enc.LinesPerBlock = 5;
      TRtcScreenPlayback viewer;
      for (int step = 0; step < 6; ++step) {
        // Flat areas, noise and untouched lines, different each step.
        for (int y = 0; y < frame.Height(); ++y) {
          uint8_t* line = frame.ScanLine(y);
          // Each line's kind shifts by one each step, so a line is flat, noisy, lightly changed or
          // untouched in turn.
          const int kind = (y + step) % 4;
          // Runs over the stride, so the padding bytes change too and must be carried to the
          // viewer.
          for (int x = 0; x < frame.Stride(); ++x) {
            if (kind == 1) line[x] = static_cast<uint8_t>(step * 40);
            else if (kind == 2) line[x] = static_cast<uint8_t>(rng());
            else if (kind == 3 && x % 7 == 0) line[x] ^= 0x55;
          }
        }
        // Step 0 sends the whole frame; later steps send only changes, and a null record means
        // nothing changed, in which case the viewer's picture must already match.
        auto rec = step == 0 ? enc.FullUpdate(frame) : enc.ChangeUpdate(frame);
        if (rec) {
          ASSERT_TRUE(viewer.ProcessScreen(rec->ToCode()));
        }
        ASSERT_NE(viewer.Image(), nullptr);
        ASSERT_EQ(Buffer(*viewer.Image()), Buffer(frame)) << "step " << step;
      }
      EXPECT_EQ(enc.ChangeUpdate(frame), nullptr);  // nothing changed
    }
  }
}

TEST(ScreenEncoder, ABlockIsZippedOnlyWhenThatMakesItSmaller) {
  struct Row {
    const char* what;
    bool noise, zip;
    const char* field;
  } rows[] = {{"flat, zip on", false, true, "zip"}, {"noise, zip on", true, true, "img"},
              {"flat, zip off", false, false, "img"}};
  std::mt19937 rng(3);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TDib frame(64, 16, 32);
    for (size_t i = 0; i < frame.Size(); ++i)
      frame.Bits()[i] = static_cast<uint8_t>(r.noise ? rng() : (i / 4) % 3 * 60);
    TRtcScreenEncoder enc;
    enc.Zip = r.zip;
    std::unique_ptr<TRtcRecord> rec = enc.FullUpdate(frame);
    // The 64 x 16 frame fits one block, so the first block is the only one to check.
    const TRtcRecord* block = rec->GetArray("scr")->GetRecord(0);
    EXPECT_EQ(block->GetType(r.field), vt_String);
    EXPECT_EQ(block->FieldCount(), 2);  // "at" and one of the two
    TRtcScreenPlayback viewer;
    ASSERT_TRUE(viewer.ProcessScreen(rec->ToCode()));
    EXPECT_EQ(Buffer(*viewer.Image()), Buffer(frame));
  }
}

TEST(ScreenEncoder, ProducesEveryOpcode) {
  // Runs long enough to need each count size; prev stays zero, so zero words are skipped.
  std::vector<uint8_t> cur;
  auto fill = [&](size_t n, uint32_t v) {
    for (size_t i = 0; i < n; ++i) cur.insert(cur.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4);
  };
  auto noise = [&](size_t n) {
    // Odd, so never zero and never skipped against the zero prev, and varying with position.
    for (size_t i = 0; i < n; ++i) fill(1, static_cast<uint32_t>((cur.size() + 1) * 2654435761u) | 1);
  };
  // Bytes all equal, two bytes repeating and four distinct give the three value sizes; with counts
  // of 9, 300 and 70000 they reach all nine fill opcodes.
  for (uint32_t v : {0x07070707u, 0x01020102u, 0x01020304u}) {
    fill(9, v), fill(5, 0);          // 1-byte count fills, short skips
    fill(300, v), fill(300, 0);      // 2-byte count fills, skip 242
    fill(70000, v), fill(70000, 0);  // 4-byte count fills, skip 243
  }
  // Noise runs of 5, 300 and 70000 words need the three copy-word opcodes; the short zero runs
  // keep them apart.
  noise(5), fill(4, 0), noise(300), fill(4, 0), noise(70000);
  // A single trailing byte is no whole word, so it can only go as a byte copy.
  cur.push_back(1);  // a changed tail: opcode 0
  const std::vector<uint8_t> prev(cur.size(), 0);
  const std::string block = DWordCompress(cur.data(), prev.data(), cur.size());
  std::set<int> seen;
  for (size_t i = 0; i < block.size();) {
    const uint8_t op = static_cast<uint8_t>(block[i]);
    // Opcodes 1 to 241 are all short skips and count as one kind.
    seen.insert(op >= 1 && op <= 241 ? 1 : op);
    // Reads a little-endian count of the given size from just after the opcode.
    auto n = [&](int size) {
      uint64_t v = 0;
      for (int k = 0; k < size; ++k) v |= uint64_t{static_cast<uint8_t>(block[i + 1 + k])} << (8 * k);
      return v;
    };
    // Opcode, one-byte count, then that many bytes.
    if (op == 0) i += 2 + n(1);
    else if (op <= 241) i += 1;
    else if (op == 242) i += 3;
    else if (op == 243) i += 5;
    else if (op <= 252) {
      // idx / 3 chooses a count of 1, 2 or 4 bytes and idx % 3 a value of 1, 2 or 4 bytes: 249 is
      // idx 5, a two-byte count and a four-byte value, 7 bytes in all.
      const int idx = op - 244;
      const int cs = idx < 3 ? 1 : idx < 6 ? 2 : 4;
      i += 1 + cs + (1 << (idx % 3));
    } else {
      // Word copies: opcode, count of 1, 2 or 4 bytes, then four bytes per word.
      const int cs = op == 253 ? 1 : op == 254 ? 2 : 4;
      i += 1 + cs + 4 * n(cs);
    }
  }
  // Byte copy, short skip, and every opcode from 242 to 255.
  std::set<int> all{0, 1};
  for (int op = 242; op <= 255; ++op) all.insert(op);
  EXPECT_EQ(seen, all);
  // And it decodes to the frame.
  TDib d(1024, static_cast<int>(cur.size() / 4096 + 1), 32);
  // Decoding starts from prev, so skipped words keep prev's zeros.
  std::memcpy(d.Bits(), prev.data(), prev.size());
  DWordDecompress(block, d, 0);
  EXPECT_EQ(std::memcmp(d.Bits(), cur.data(), cur.size()), 0);
}

}  // namespace
}  // namespace zorvex

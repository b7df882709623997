/*
 * Checks the text code format of the value classes. ValueFromCode, RecordFromCode and
 * DataSetFromCode read it, and ToCode writes it. Normalize reads a text and writes it again, so
 * comparing its result with the input shows that reader and writer agree. ReadError turns the
 * Exception thrown while reading into its message. The tests cover the exact text of each kind,
 * other spellings the reader accepts, each reader error message, the row cap, the nesting cap,
 * position handling of the top-level readers, and large binary strings.
 */
#include <gtest/gtest.h>

#include <string>

#include "rtcInfo.h"

namespace zorvex {
namespace {

using namespace std::string_literals;

std::string Normalize(std::string_view text) { return ValueFromCode(text)->ToCode(); }

std::string ReadError(std::string_view text) {
  try {
    ValueFromCode(text);
  } catch (const Exception& e) {
    return e.what();
  }
  // A successful read returns this marker instead of a message; the nested-record case in
  // TopLevelReadersRestorePositionAndRefuseMerges compares against it.
  return "(no error)";
}

TEST(CodeFormat, WorkedExamples) {
  TRtcRecord rec;
  rec.SetInteger("Left", 10);
  rec.SetString("Name", "Ala");
  rec.SetBoolean("Max", true);
  rec.CreateRecord("Sub");
  TRtcArray* arr = rec.CreateArray("Arr");
  arr->SetString(0, "x");
  arr->SetInteger(2, 1);
  arr->SetNull(2);  // drops position 2 only; position 1 stays empty
  ASSERT_EQ(arr->Count(), 2);
  // A record writes RE= and its field count, then name:value for each field in insertion order. A
  // string is written as S=, its byte length 3 and the quoted bytes. The array count 2 covers
  // positions 0 and 1, and the empty position 1 writes as X=.
  const std::string recordText = "RE=5;Left:I=10;Name:S=3\"Ala\";Max:B=T;Sub:RE=0;Arr:AR=2;S=1\"x\";X=;";
  EXPECT_EQ(rec.ToCode(), recordText);
  EXPECT_EQ(RecordFromCode(recordText)->ToCode(), recordText);

  TRtcFunctionInfo fc("login");
  fc.SetString("user", "anna");
  // A function call writes FC= and its name before the record part that holds its parameters.
  EXPECT_EQ(fc.ToCode(), "FC=login;RE=1;user:S=4\"anna\";");

  TRtcDataSet ds;
  ds.SetFieldType("Name", ft_String);
  ds.SetFieldType("Age", ft_Integer);
  ds.Append();
  ds.SetString("Name", "Ala");
  ds.SetInteger("Age", 5);
  // A data set writes DS= and its field count, then each field as name:type,size,flag. After that
  // comes ROWS= and, for each row, an AR= array with one value per field in field order.
  const std::string dsText = "DS=2;Name:S,0,F;Age:I,0,F;ROWS=1;AR=2;S=3\"Ala\";I=5;";
  EXPECT_EQ(ds.ToCode(), dsText);
  auto back = DataSetFromCode(dsText);
  // Field names are looked up without regard to ASCII case, so "age" finds Age.
  EXPECT_EQ(back->GetFieldType("age"), ft_Integer);
  EXPECT_EQ(back->GetString("Name"), "Ala");
  EXPECT_EQ(back->ToCode(), dsText);
}

TEST(CodeFormat, WritesEachKind) {
  struct Case {
    const char* what;
    std::unique_ptr<TRtcValueObject> value;
    std::string code;
  };
  auto wide = std::make_unique<TRtcWideStringValue>();
  wide->SetWideString(u"A\u0105");
  auto stream = std::make_unique<TRtcByteStream>();
  stream->GetByteStream()->Write(std::string_view("a\0b", 3));
  auto text = std::make_unique<TRtcTextValue>();
  text->SetText("z");
  auto var = std::make_unique<TRtcVariableName>();
  var->SetVarName("v1");
  // Zero, false and empty values write nothing between = and ;, as in I=; and F=;. Floats keep up
  // to 15 significant digits: 1234567890123456 has 16, so it becomes 1.23456789012346 with E15.
  // Also, 0.00001 switches to exponent form while 0.0001 does not. Currency holds units of
  // 1/10000, so 25000 writes as 2.5 and -1 as -0.0001. A date-time of 0.75 day is 18 hours,
  // written as time only. W counts bytes, two per UTF-16 unit with the low byte first, so A and
  // U+0105 give W=4.
  Case cases[] = {
      {"true", std::make_unique<TRtcBooleanValue>(true), "B=T;"},
      {"false", std::make_unique<TRtcBooleanValue>(false), "B=;"},
      {"integer", std::make_unique<TRtcIntegerValue>(-42), "I=-42;"},
      {"integer zero", std::make_unique<TRtcIntegerValue>(0), "I=;"},
      {"large int", std::make_unique<TRtcLargeIntValue>(INT64_MIN), "L=-9223372036854775808;"},
      {"float", std::make_unique<TRtcFloatValue>(0.1), "F=0.1;"},
      {"float zero", std::make_unique<TRtcFloatValue>(0.0), "F=;"},
      {"float big", std::make_unique<TRtcFloatValue>(1e20), "F=1E20;"},
      {"float small", std::make_unique<TRtcFloatValue>(1.5e-7), "F=1.5E-7;"},
      {"float 0.0001", std::make_unique<TRtcFloatValue>(0.0001), "F=0.0001;"},
      {"float 0.00001", std::make_unique<TRtcFloatValue>(0.00001), "F=1E-5;"},
      {"float 15 digits", std::make_unique<TRtcFloatValue>(123456789012345.0), "F=123456789012345;"},
      {"float 16 digits", std::make_unique<TRtcFloatValue>(1234567890123456.0), "F=1.23456789012346E15;"},
      {"float third", std::make_unique<TRtcFloatValue>(-1.0 / 3), "F=-0.333333333333333;"},
      {"currency", std::make_unique<TRtcCurrencyValue>(RtcCurrency{25000}), "C=2.5;"},
      {"currency whole", std::make_unique<TRtcCurrencyValue>(RtcCurrency{30000}), "C=3;"},
      {"currency tiny", std::make_unique<TRtcCurrencyValue>(RtcCurrency{-1}), "C=-0.0001;"},
      {"date time", std::make_unique<TRtcDateTimeValue>(EncodeRtcDateTime(2024, 3, 5, 7, 8, 9, 10)),
       "D=2024-3-5 7:8:9.10;"},
      {"date", std::make_unique<TRtcDateTimeValue>(EncodeRtcDateTime(2024, 3, 5)), "D=2024-3-5;"},
      {"time", std::make_unique<TRtcDateTimeValue>(0.75), "D=18:0:0.0;"},
      {"date zero", std::make_unique<TRtcDateTimeValue>(0.0), "D=;"},
      {"string with marks", std::make_unique<TRtcStringValue>("a;\""), "S=3\"a;\"\";"},
      {"empty string", std::make_unique<TRtcStringValue>(""), "S=;"},
      {"exception", std::make_unique<TRtcExceptionValue>("bad"), "E=3\"bad\";"},
      {"variable", std::move(var), "V=2\"v1\";"},
      {"text", std::move(text), "T=1\"z\";"},
      {"wide", std::move(wide), "W=4\"A\0\x05\x01\";"s},
      {"stream", std::move(stream), "BS=3\"a\0b\";"s},
      {"empty stream", std::make_unique<TRtcByteStream>(), "BS=;"},
      {"empty holder", std::make_unique<TRtcValue>(), "X=;"},
      {"empty array", std::make_unique<TRtcArray>(), "AR=0;"},
      {"empty data set", std::make_unique<TRtcDataSet>(), "DS=0;ROWS=0;"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string code = c.value->ToCode();
    EXPECT_EQ(code, c.code);
    // Reading each written text and writing it again must give the same text, which catches any
    // output the reader cannot parse.
    EXPECT_EQ(Normalize(code), code);  // reads back to the same text
  }
}

TEST(CodeFormat, ReadsOtherSpellings) {
  struct Case {
    std::string in;
    std::string normalized;
  };
  // The reader accepts lowercase kind letters, a leading plus sign, the listed words for booleans,
  // any text after X=, an empty RE count, exponent floats, zero-padded dates and two blanks before
  // the time. The second column holds the one form the writer produces.
  const Case cases[] = {
      {"S=0\"\";", "S=;"},
      {"s=3\"Ala\";", "S=3\"Ala\";"},
      {"I=;", "I=;"},
      {"B=yes;", "B=T;"},
      {"B=no;", "B=;"},
      {"B=FALSE;", "B=;"},
      {"b=n;", "B=;"},
      {"X=anything here;", "X=;"},
      {"RE=1;a:X=;", "RE=1;a:X=;"},
      {"RE=;", "RE=0;"},
      {"ar=1;i=+5;", "AR=1;I=5;"},
      {"F=1.50e1;", "F=15;"},
      {"F=-.5;", "F=-0.5;"},
      {"C=12.34565;", "C=12.3456;"},  // rounded to 1/10000, ties to even
      {"C=12.34575;", "C=12.3458;"},
      {"D=18:0:0.0;", "D=18:0:0.0;"},
      {"D=2024-3-5 7:8:9.10;", "D=2024-3-5 7:8:9.10;"},
      {"D=2024-03-05;", "D=2024-3-5;"},
      {"D=2024-3-5  7:8;", "D=2024-3-5 7:8:0.0;"},
      {"W=3\"A\0x\";"s, "W=2\"A\0\";"s},  // an odd last byte is dropped
      {"fc=f;re=0;", "FC=f;RE=0;"},
      {"DS=1;a:s,5,t;ROWS=2;X=;ar=1;S=1\"q\";", "DS=1;a:S,5,T;ROWS=2;X=;AR=1;S=1\"q\";"},
      {"RE=2;a:I=1;A:I=2;", "RE=2;a:I=1;A:I=2;"},  // a repeated name stays twice
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Normalize(c.in), c.normalized);
  }
  // The X= value counts as a field, so the record holds one entry rather than skipping the null.
  EXPECT_EQ(RecordFromCode("RE=1;a:X=;")->Count(), 1);
  auto v = ValueFromCode("D=18:0:0.0;");
  // A time-only text reads as the negative day fraction -0.75, which writes back as 18:0:0.0, as
  // the case list above shows.
  EXPECT_DOUBLE_EQ(v->GetDateTime(), -0.75);
}

TEST(CodeFormat, ReaderErrors) {
  struct Case {
    const char* in;
    const char* message;
  };
  // In "S=5", the length swallows the closing quote and semicolon as data, and reading then runs
  // out. A number too large for I (99999999999) is refused like a malformed one. Date errors join
  // the encoder's message and "Invalid date format." with CRLF. A huge AR count is not refused up
  // front but fails at the first missing element. After FC= and inside DS= rows, only the expected
  // kind is accepted.
  const Case cases[] = {
      {"I=5;I=6;", "String contains more data than expected."},
      {"S=5\"Ala\";", "Not enough data."},
      {"S=3\"Alax;", "String END-MARK missing."},
      {"S=3\"Ala\"x", "COMMAND END-MARK missing."},
      {"S=3Ala", "String START-MARK missing."},
      {"S=99999999999999999999\"", "'99999999999999999999' is not a valid integer value"},
      {"S=1844674407370955161\"ab\";", "Not enough data."},
      {"Q=1;", "Unknown object type specifier \"Q\"."},
      {"abc=1;", "Unknown object type specifier \"ABC\"."},
      {"", "Object type specifier not found."},
      {"I5;", "Object type specifier not found."},
      {"I=5", "END-MARK missing."},
      {"I=abc;", "'abc' is not a valid integer value"},
      {"I=+-5;", "'+-5' is not a valid integer value"},
      {"L=-;", "'-' is not a valid integer value"},
      {"I=99999999999;", "'99999999999' is not a valid integer value"},
      {"F=1,5;", "'1,5' is not a valid floating point value"},
      {"F=1e;", "'1e' is not a valid floating point value"},
      {"C=1e30;", "'1e30' is not a valid floating point value"},
      {"D=2024-13-1;", "Invalid argument to date encode\r\nInvalid date format."},
      {"D=2024-x-1;", "Invalid DateTime format.\r\nInvalid date format."},
      {"D=25:0:0.0;", "Invalid argument to time encode\r\nInvalid date format."},
      {"RE=x;", "TRtcRecord.from_Code: Field Count missing."},
      {"RE=1;abc", "END-MARK missing."},
      {"RE=2;a:I=1;", "END-MARK missing."},
      {"RE=2;a:I=1;b:", "Object type specifier not found."},
      {"AR=x;", "TRtcArray.from_Code: Field Count missing."},
      {"AR=1000000000;", "Object type specifier not found."},
      {"DS=x;", "TRtcDataSet.from_Code: Field Count missing."},
      {"DS=1;a:S;", "MID-MARK missing."},
      {"DS=1;a:S,0;", "MID-MARK missing."},
      {"DS=1;a:S,0,F", "END-MARK missing."},
      {"DS=1;a:ZZ,0,F;", "Unknown Field Type specifier \"ZZ\"."},
      {"DS=0;ROWS=x;", "TRtcDataSet.from_Code: Row Count missing."},
      {"DS=0;ROWS=1;I=5;", "Expected object type specifier not found."},
      {"DS=0;", "No more data. Starting position beyond end-of-String."},
      {"FC=f;AR=0;", "Expected object type specifier not found."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ReadError(c.in), c.message);
  }
}

// A reader of outside input may cap the rows a data set declares: past the cap it stops
// at the count, before any row; the cap holds while its object lives, in its thread.
TEST(CodeFormat, ADataSetPastTheRowLimitIsRefusedAtItsCount) {
  TRtcDataSet ds;
  for (int i = 0; i < 4; ++i) {
    ds.Append();
    ds.SetString("to", "x");
  }
  const RtcString code = ds.ToCode();
  {
    // A cap of 3 refuses the 4 declared rows. A second limit object created inside the same scope
    // replaces it, and a cap equal to the row count is accepted. After both objects end, Current()
    // is 0 and reads are uncapped again.
    const TRtcCodeRowLimit limit(3);
    EXPECT_EQ(ReadError(code), "Data set of 4 rows, at most 3.");
    const TRtcCodeRowLimit wider(4);
    EXPECT_EQ(DataSetFromCode(code)->RowCount(), 4);
  }
  EXPECT_EQ(TRtcCodeRowLimit::Current(), 0);
  EXPECT_EQ(DataSetFromCode(code)->RowCount(), 4);
}

TEST(CodeFormat, RejectsDeepNesting) {
  std::string deep;
  // 100000 nested one-element arrays lie far past the depth cap and must fail with the depth
  // message.
  for (int i = 0; i < 100000; ++i) deep += "AR=1;";
  deep += "X=;";
  EXPECT_EQ(ReadError(deep), "Nesting of values too deep.");
  std::string fine;
  // kMaxCodeDepth - 1 nested records around one integer stay within the cap and read back
  // unchanged.
  for (int i = 0; i < kMaxCodeDepth - 1; ++i) fine += "RE=1;a:";
  fine += "I=1;";
  EXPECT_EQ(Normalize(fine), fine);
}

TEST(CodeFormat, TopLevelReadersRestorePositionAndRefuseMerges) {
  const std::string text = "I=1;RE=1;a:Q=;";
  int64_t pos = 0;
  // ValueFromCodeAt reads one value starting at pos and moves pos past its semicolon, here from 0
  // to 4.
  auto first = ValueFromCodeAt(text, pos);
  EXPECT_EQ(first->GetInteger(), 1);
  EXPECT_EQ(pos, 4);
  // The second value fails at the unknown kind Q inside the record, and pos stays at 4 rather than
  // pointing into the half-read record.
  EXPECT_THROW(ValueFromCodeAt(text, pos), Exception);
  EXPECT_EQ(pos, 4);

  TRtcRecord rec;
  rec.SetInteger("keep", 1);
  int64_t p = 0;
  try {
    // from_Code reads into an existing record only while it is empty; one holding a field throws
    // instead of merging.
    rec.from_Code("RE=0;", p);
    ADD_FAILURE() << "merged into a record in use";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Can not merge Record data. TRtcRecord object is already in use.");
  }
  // A failed read leaves an empty container empty.
  TRtcArray arr;
  p = 0;
  // The array fails at its second element, Q, after reading I=1, yet ends with no elements.
  EXPECT_THROW(arr.from_Code("AR=2;I=1;Q=;", p), Exception);
  EXPECT_EQ(arr.Count(), 0);
  // An empty integer value inside nested records is valid, so no error is reported.
  EXPECT_EQ(ReadError("RE=1;a:RE=1;b:I=;"), "(no error)");
  // Each typed reader refuses a text of another kind.
  EXPECT_THROW(RecordFromCode("AR=0;"), Exception);
  EXPECT_THROW(DataSetFromCode("RE=0;"), Exception);
}

TEST(CodeFormat, DataSetWritesEmptyRowsAsNull) {
  TRtcDataSet ds;
  ds.Append();
  ds.SetInteger("a", 1);
  // SetRow(2) moves to the third row and leaves row 1 without any value. Such a row writes as X=
  // instead of an AR= array.
  ds.SetRow(2);
  ds.SetInteger("a", 3);
  EXPECT_EQ(ds.ToCode(), "DS=1;a:I,0,F;ROWS=3;AR=1;I=1;X=;AR=1;I=3;");
}

TEST(CodeFormat, LargeStringsSurviveWholly) {
  std::string big(1 << 20, '\0');
  // Since 7 is odd, i * 7 cycles through every byte value, including NUL, semicolon and quote. The
  // length prefix alone must therefore carry the string.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  TRtcRecord rec;
  rec.SetString("img", big);
  rec.SetInteger("w", 10);
  const std::string code = rec.ToCode();
  auto back = RecordFromCode(code);
  EXPECT_EQ(back->GetString("img"), big);
  // Writing the read record again gives the same text, so the integer field after the megabyte
  // string was still read from the right position.
  EXPECT_EQ(back->ToCode(), code);
}

}  // namespace
}  // namespace zorvex

/*
 * Tests the value object model through gtest. It covers the kind factory and the simple-kind
 * table, records with case-insensitive names, arrays, the TRtcValue holder, conversions between
 * simple values and their errors, and byte streams. It also covers deep copies, merges that are
 * refused, data sets, info children, sessions, and number texts under a comma-decimal locale.
 * ErrorOf turns a thrown exception into its message, so assertions compare exact texts, and it
 * returns "" when nothing is thrown.
 */
#include "rtcInfo.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <string>

namespace zorvex {
namespace {

// Runs f and returns the message of the exception it raises ("" when none).
template <class E = Exception, class F>
std::string ErrorOf(F&& f) {
  // Only exceptions of type E are caught; any other type leaves ErrorOf and fails the test.
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  return "";
}

TEST(ValueKinds, ObjectFromTypeMakesTheClassOfEveryKind) {
  EXPECT_EQ(ObjectFromType(vt_Null), nullptr);
  // Every kind from vt_Variable through vt_ByteStream must make an object that reports the same
  // kind.
  for (int k = vt_Variable; k <= vt_ByteStream; ++k) {
    SCOPED_TRACE(k);
    auto o = ObjectFromType(static_cast<TRtcValueKind>(k));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->GetType(), k);
  }
  // A vt_Variant request gives a TRtcValue holder, which reports vt_Null while empty.
  auto holder = ObjectFromType(vt_Variant);
  EXPECT_STREQ(holder->ClassName(), "TRtcValue");
  EXPECT_EQ(holder->GetType(), vt_Null);  // an empty holder reports its (missing) content
  // Kind 18 is expected to be refused with this message.
  EXPECT_EQ(ErrorOf([] { ObjectFromType(static_cast<TRtcValueKind>(18)); }),
            "Unsupported object type in function ObjectFromType.");
}

TEST(ValueKinds, IsSimpleValueFollowsTheKindTable) {
  EXPECT_TRUE(IsSimpleValue(nullptr));
  // There are 18 flags, indexed by the kind value itself, so their order must follow the kinds
  // from vt_Variable to vt_Variant. The null pointer counts as simple.
  const bool simple[] = {true, true, false, true, false, false, false, true, true,
                         true, true, true,  true, true,  true,  true,  true, false};
  for (int k = vt_Variable; k <= vt_Variant; ++k) {
    SCOPED_TRACE(k);
    auto o = ObjectFromType(static_cast<TRtcValueKind>(k));
    EXPECT_EQ(IsSimpleValue(o.get()), simple[k]);
  }
  EXPECT_STREQ(ValueKindName(vt_FunctionCall), "FunctionCall");
}

TEST(Record, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
  TRtcRecord rec;
  rec.SetString("Name", "x");
  EXPECT_EQ(rec.GetObject("NAME"), rec.GetObject("Name"));
  // The second write, in another spelling, replaces the value; one entry remains under the first
  // spelling "Name".
  rec.SetString("NAME", "y");
  EXPECT_EQ(rec.Count(), 1);
  EXPECT_EQ(rec.NameAt(0), "Name");
  EXPECT_EQ(rec.GetString("name"), "y");
  EXPECT_EQ(rec.NameAt(1), "");
  EXPECT_EQ(rec.NameAt(-1), "");
}

TEST(Record, LargeRecordsFindEveryNameInAnyCase) {
  TRtcRecord rec;
  // There are 300 names. "FIELD7" must hit the existing "Field7" and not add a field. Mixed-case
  // lookups find every entry, and NameAt keeps the insertion order.
  for (int i = 0; i < 300; ++i) rec.SetInteger("Field" + std::to_string(i), i);
  rec.SetInteger("FIELD7", 70);  // an existing name, other spelling
  EXPECT_EQ(rec.Count(), 300);
  for (int i = 0; i < 300; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rec.GetInteger("fIeLd" + std::to_string(i)), i == 7 ? 70 : i);
    EXPECT_EQ(rec.NameAt(i), "Field" + std::to_string(i));
  }
  EXPECT_TRUE(rec.IsNull("Field300"));
}

TEST(Record, RepeatedNamesFromCodeFindTheFirstEntry) {
  for (int n : {2, 20}) {  // below and above the size from which names are indexed
    SCOPED_TRACE(n);
    // For n = 2 the code is "RE=2;a:I=1;A:I=2;". Both entries are kept, lookup "a" returns the
    // first (1), and ToCode writes the duplicates back unchanged.
    std::string code = "RE=" + std::to_string(n) + ";";
    for (int i = 0; i < n; ++i) code += (i % 2 ? "A" : "a") + std::string(":I=") + std::to_string(i + 1) + ";";
    auto rec = RecordFromCode(code);
    EXPECT_EQ(rec->Count(), n);
    EXPECT_EQ(rec->GetInteger("a"), 1);
    EXPECT_EQ(rec->ToCode(), code);
  }
}

TEST(Record, TypedWriteReplacesSimpleAndRefusesComplexValues) {
  TRtcRecord rec;
  rec.SetInteger("a", 5);
  // A simple value over a simple value is replaced, so Count stays 1 and the kind becomes
  // vt_String.
  rec.SetString("a", "x");
  EXPECT_EQ(rec.Count(), 1);
  EXPECT_EQ(rec.GetType("a"), vt_String);

  TRtcRecord* sub = rec.CreateRecord("b");
  sub->SetInteger("n", 1);
  // Writing a simple value over a stored record raises, naming the class and the field, and leaves
  // the record and its contents in place.
  EXPECT_EQ(ErrorOf([&] { rec.SetString("b", "x"); }),
            "Value of type TRtcRecord allready assigned to \"b\".\r\n"
            "Set [b] to NULL before assigning a different object.");
  EXPECT_EQ(rec.GetRecord("b"), sub);  // left in place
  EXPECT_EQ(sub->GetInteger("n"), 1);
  // A create-and-store that fails frees what it made (AddressSanitizer checks).
  EXPECT_NE(ErrorOf([&] { rec.CreateArray("b"); }), "");
  EXPECT_EQ(rec.Count(), 2);
}

TEST(Record, SetNullKeepsTheEntryWithoutObject) {
  TRtcRecord rec;
  rec.SetInteger("a", 1);
  rec.SetNull("a");
  EXPECT_EQ(rec.Count(), 1);
  EXPECT_TRUE(rec.IsNull("a"));
  EXPECT_EQ(rec.GetType("a"), vt_Null);
  EXPECT_TRUE(rec.IsNull("missing"));
  // SetNull on a name that is absent adds no entry, while an empty name is refused by the typed
  // setters.
  rec.SetNull("missing");  // a new name with none changes nothing
  EXPECT_EQ(rec.Count(), 1);
  EXPECT_EQ(ErrorOf([&] { rec.SetInteger("", 1); }), "TRtcRecord.SetObject: Fields without a name not allowed.");
}

TEST(Record, TakeObjectHandsTheStoredObjectBack) {
  TRtcRecord rec;
  TRtcRecord* sub = rec.CreateRecord("r");
  // TakeObject hands over ownership of the same object and leaves a null entry; SetObject can put
  // it back.
  std::unique_ptr<TRtcValueObject> taken = rec.TakeObject("r");
  EXPECT_EQ(taken.get(), sub);
  EXPECT_TRUE(rec.IsNull("r"));
  rec.SetObject("r", std::move(taken));
  EXPECT_EQ(rec.GetRecord("r"), sub);
}

TEST(Record, StoringIntoAHolderFieldGoesToTheHolder) {
  TRtcRecord rec;
  rec.SetObject("h", std::make_unique<TRtcValue>());
  // A typed write to a field holding a TRtcValue goes into the holder, and the record's getters
  // read through it. Once the holder holds a record, the holder's own message, without the field
  // name, is raised.
  rec.SetInteger("h", 7);
  auto* holder = dynamic_cast<TRtcValue*>(rec.GetObject("h"));
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(holder->GetType(), vt_Integer);
  EXPECT_EQ(rec.GetType("h"), vt_Integer);
  EXPECT_EQ(rec.GetInteger("h"), 7);
  holder->CreateRecord();
  EXPECT_EQ(ErrorOf([&] { rec.SetString("h", "x"); }),
            "Value of type TRtcRecord allready assigned.\r\nSet to NULL before assigning a different object.");
}

TEST(Record, GetRecordAlsoReturnsFunctionCalls) {
  TRtcRecord rec;
  TRtcFunctionInfo* fc = rec.CreateFunctionInfo("f", "login");
  // GetRecord also returns a TRtcFunctionInfo. Other kinds raise EConvertError, while missing
  // names give nullptr, "" and 0.
  EXPECT_EQ(rec.GetRecord("f"), fc);
  EXPECT_EQ(rec.GetFunctionInfo("f")->FunctionName, "login");
  rec.SetInteger("i", 1);
  EXPECT_EQ(ErrorOf<EConvertError>([&] { rec.GetRecord("i"); }), "Can not convert TRtcIntegerValue to TRtcRecord.");
  EXPECT_EQ(ErrorOf<EConvertError>([&] { rec.GetInteger("f"); }), "Can not convert TRtcFunctionInfo to Integer.");
  EXPECT_EQ(rec.GetRecord("none"), nullptr);
  EXPECT_EQ(rec.GetString("none"), "");
  EXPECT_EQ(rec.GetInteger("none"), 0);
}

TEST(Record, DisplayTextOfContainers) {
  TRtcRecord rec;
  rec.SetInteger("a", 1);
  rec.SetNull("skip");
  rec.SetString("b", "x");
  TRtcArray* arr = rec.CreateArray("c");
  arr->SetString(0, "p");
  arr->SetInteger(2, 3);
  // An array's display text joins its elements with no separator and skips the unset index 1, so
  // "p" and 3 give "p3".
  EXPECT_EQ(rec.GetString("c"), "p3");
  TRtcValue holder;
  holder.SetObjectCopy(&rec);
  // Inside a holder the record shows as "(name=value; ...)", and the null field "skip" is left
  // out.
  EXPECT_EQ(holder.GetString(), "(a=1; b=x; c=p3)");
}

TEST(Holder, StoreRules) {
  TRtcValue v;
  EXPECT_TRUE(v.IsNull());
  v.SetString("x");
  EXPECT_EQ(v.GetType(), vt_String);
  // A simple value is replaced by any other, but a held array refuses SetString and cannot be read
  // as Boolean.
  v.SetInteger(3);  // a simple value is replaced
  EXPECT_EQ(v.GetType(), vt_Integer);
  TRtcArray* a = v.CreateArray();
  EXPECT_EQ(v.GetArray(), a);
  EXPECT_EQ(ErrorOf([&] { v.SetString("y"); }),
            "Value of type TRtcArray allready assigned.\r\nSet to NULL before assigning a different object.");
  EXPECT_EQ(ErrorOf<EConvertError>([&] { v.GetBoolean(); }), "Unable to convert TRtcArray to Boolean.");
  v.SetNull();
  EXPECT_TRUE(v.IsNull());
  v.SetException("boom");
  EXPECT_EQ(v.GetException(), "boom");
  // An exception value also shows its message as its string.
  EXPECT_EQ(v.GetString(), "boom");
}

TEST(Holder, CopyOfIsACopyOfTheContent) {
  TRtcValue v;
  // An empty holder copies to nullptr.
  EXPECT_EQ(v.CopyOf(), nullptr);
  v.SetInteger(4);
  auto c = v.CopyOf();
  EXPECT_EQ(c->GetType(), vt_Integer);
  TRtcRecord rec;
  rec.SetObjectCopy("k", &v);  // a copy of the held object, not of the holder
  EXPECT_STREQ(rec.GetObject("k")->ClassName(), "TRtcIntegerValue");
}

TEST(Array, SetNullDropsOnlyATrailingPosition) {
  TRtcArray a;
  a.SetString(0, "a");
  a.SetString(1, "b");
  a.SetString(2, "c");
  a.SetNull(2);
  // Only clearing the last index shrinks the array, from 3 to 2; clearing index 0 keeps the count.
  EXPECT_EQ(a.Count(), 2);
  a.SetNull(0);
  EXPECT_EQ(a.Count(), 2);
  EXPECT_TRUE(a.IsNull(0));
  EXPECT_EQ(ErrorOf([&] { a.SetString(-1, "x"); }), "TRtcArray.SetObject: index lower than 0 (zero) not allowed.");
}

TEST(Array, StoringPastTheEndPads) {
  TRtcArray a;
  // Storing at index 5 of an empty array pads indexes 0 to 4 with null entries, so Count is 6. A
  // null entry writes as "X=;".
  a.SetObject(5, std::make_unique<TRtcStringValue>("v"));
  EXPECT_EQ(a.Count(), 6);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a.GetObject(i), nullptr);
  EXPECT_EQ(a.ElementCode(0), "X=;");
  EXPECT_EQ(a.ElementCode(5), "S=1\"v\";");
  a.SetNull(9);  // none past the end changes nothing
  EXPECT_EQ(a.Count(), 6);
  a.CreateRecord(1);
  EXPECT_EQ(ErrorOf([&] { a.SetInteger(1, 2); }),
            "Value of type TRtcRecord allready assigned at index 1.\r\n"
            "Set [1] to NULL before assigning a different object.");
}

// Conversions of simple values through the typed getters.
struct Conversion {
  // Each row holds a label for the trace, a factory for the value, a getter that renders its
  // result as text, and the expected text.
  const char* what;
  std::function<std::unique_ptr<TRtcSimpleValue>()> make;
  std::function<std::string(TRtcSimpleValue&)> get;
  std::string expected;
};

std::unique_ptr<TRtcSimpleValue> Str(const char* s) { return std::make_unique<TRtcStringValue>(s); }
std::unique_ptr<TRtcSimpleValue> Flt(double d) { return std::make_unique<TRtcFloatValue>(d); }
std::unique_ptr<TRtcSimpleValue> Dt(double d) { return std::make_unique<TRtcDateTimeValue>(d); }
// Currency takes raw units; the table reads 25000 units as 2.5, that is 10000 units per whole
// unit.
std::unique_ptr<TRtcSimpleValue> Cur(int64_t u) { return std::make_unique<TRtcCurrencyValue>(RtcCurrency{u}); }

// Every getter renders its result as a string, so one row type holds all result kinds.
std::string B(TRtcSimpleValue& v) { return v.GetBoolean() ? "true" : "false"; }
std::string I(TRtcSimpleValue& v) { return std::to_string(v.GetInteger()); }
std::string L(TRtcSimpleValue& v) { return std::to_string(v.GetLargeInt()); }
std::string S(TRtcSimpleValue& v) { return v.GetString(); }
std::string C(TRtcSimpleValue& v) { return std::to_string(v.GetCurrency().units); }

TEST(SimpleValues, ConversionTable) {
  // "no", "False", "0" and "" read as false, and any other text as true. Float and currency round
  // ties to even (2.5 to 2, 3.5 to 4, -2.5 to -2), while a date truncates toward zero (-2.9 to
  // -2). Strings read as currency also tie to even: 0.00005 gives 0 units and 0.00015 gives 2.
  const Conversion cases[] = {
      {"'no' as boolean", [] { return Str("no"); }, B, "false"},
      {"'False' as boolean", [] { return Str("False"); }, B, "false"},
      {"'0' as boolean", [] { return Str("0"); }, B, "false"},
      {"'' as boolean", [] { return Str(""); }, B, "false"},
      {"'yes' as boolean", [] { return Str("yes"); }, B, "true"},
      {"'1' as boolean", [] { return Str("1"); }, B, "true"},
      {"'x' as boolean", [] { return Str("x"); }, B, "true"},
      {"float 2.5 as integer", [] { return Flt(2.5); }, I, "2"},
      {"float 3.5 as integer", [] { return Flt(3.5); }, I, "4"},
      {"float -2.5 as integer", [] { return Flt(-2.5); }, I, "-2"},
      {"date 2.9 as integer", [] { return Dt(2.9); }, I, "2"},
      {"date -2.9 as integer", [] { return Dt(-2.9); }, I, "-2"},
      {"currency 2.5 as integer", [] { return Cur(25000); }, I, "2"},
      {"currency 3.5 as integer", [] { return Cur(35000); }, I, "4"},
      {"currency 1.5 as string", [] { return Cur(15000); }, S, "1.5"},
      {"currency -0.0001 as string", [] { return Cur(-1); }, S, "-0.0001"},
      {"float 0.25 as string", [] { return Flt(0.25); }, S, "0.25"},
      {"float 0.1 as currency", [] { return Flt(0.1); }, C, "1000"},
      {"boolean false as string", [] { return std::make_unique<TRtcBooleanValue>(false); }, S, "F"},
      {"boolean true as currency", [] { return std::make_unique<TRtcBooleanValue>(true); }, C, "10000"},
      {"large int low 32 bits", [] { return std::make_unique<TRtcLargeIntValue>(0x100000005LL); }, I, "5"},
      {"integer as large int", [] { return std::make_unique<TRtcIntegerValue>(-7); }, L, "-7"},
      {"string '-12' as integer", [] { return Str("-12"); }, I, "-12"},
      {"string '' as integer", [] { return Str(""); }, I, "0"},
      {"string '2.5' as currency", [] { return Str("2.5"); }, C, "25000"},
      {"string '0.00005' as currency (ties to even)", [] { return Str("0.00005"); }, C, "0"},
      {"string '0.00015' as currency (ties to even)", [] { return Str("0.00015"); }, C, "2"},
      {"string '1e3' as currency", [] { return Str("1e3"); }, C, "10000000"},
      {"date 2024-03-05 as string", [] { return Dt(EncodeRtcDateTime(2024, 3, 5)); }, S, "2024-3-5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto v = c.make();
    EXPECT_EQ(c.get(*v), c.expected);
  }
}

TEST(SimpleValues, ConversionErrors) {
  TRtcExceptionValue ex("m");
  EXPECT_EQ(ErrorOf<EConvertError>([&] { ex.GetInteger(); }), "Can not convert TRtcExceptionValue to Integer.");
  EXPECT_EQ(ErrorOf<EConvertError>([&] { ex.GetBoolean(); }), "Can not convert TRtcExceptionValue to Boolean.");
  TRtcBooleanValue b;
  EXPECT_EQ(ErrorOf<EConvertError>([&] { b.GetDateTime(); }), "Can not convert TRtcBooleanValue to TDateTime.");
  EXPECT_EQ(ErrorOf<EConvertError>([&] { b.GetByteStream(); }), "Can not convert TRtcBooleanValue to TStream.");
  EXPECT_EQ(ErrorOf<EConvertError>([&] { b.SetString("x"); }), "Can not convert String to TRtcBooleanValue.");
  EXPECT_EQ(ErrorOf<EConvertError>([&] { b.SetText("x"); }), "Can not convert String to TRtcBooleanValue.");
  TRtcIntegerValue i;
  EXPECT_EQ(ErrorOf<EConvertError>([&] { i.SetFloat(1); }), "Can not convert Float to TRtcIntegerValue.");
  // SetLargeInt on an integer value keeps the low 32 bits, so 0x100000009 reads back as 9.
  i.SetLargeInt(0x100000009LL);  // forwarded as the low 32 bits
  EXPECT_EQ(i.GetInteger(), 9);
  TRtcStringValue s("abc");
  // A string that does not parse raises a message that quotes the text.
  EXPECT_EQ(ErrorOf<EConvertError>([&] { s.GetInteger(); }), "'abc' is not a valid integer value");
  EXPECT_EQ(ErrorOf<EConvertError>([&] { s.GetFloat(); }), "'abc' is not a valid floating point value");
  TRtcVariableName var;
  EXPECT_EQ(ErrorOf<EConvertError>([&] { var.GetException(); }),
            "Can not convert TRtcVariableName to TRtcExceptionValue.");
}

TEST(SimpleValues, TextKindsConvertThroughUtf8AndCodePage) {
  // A text value keeps UTF-8 in Value and gives code-page bytes from GetText. Wide strings convert
  // in both directions through the same code page.
  TRtcTextValue t;
  t.SetText("\xB9");  // code page 1250 a-ogonek
  EXPECT_EQ(t.Value(), "\xC4\x85");
  EXPECT_EQ(t.GetText(), "\xB9");
  EXPECT_EQ(t.GetString(), "\xC4\x85");
  TRtcWideStringValue w;
  w.SetString("\xB9");
  EXPECT_EQ(w.GetWideString(), u"\u0105");
  w.SetWideString(u"\u0105z");
  EXPECT_EQ(w.GetString(), "\xB9z");
  TRtcStringValue s;
  s.SetWideString(u"\u0142");
  EXPECT_EQ(s.Value(), "\xB3");
}

TEST(ByteStream, StreamsAreCopiedNeverTakenOver) {
  TMemoryStream given("hello");
  given.SetPosition(2);
  TRtcByteStream bs;
  // The stream's content and position are copied, and the given stream keeps its own position 2.
  bs.SetByteStream(&given);
  EXPECT_EQ(bs.GetString(), "hello");
  EXPECT_EQ(bs.Stream()->Position(), 2);
  EXPECT_EQ(given.Position(), 2);
  // Passing its own stream back changes nothing; CopyOf keeps the position, and nullptr clears the
  // stream.
  bs.SetByteStream(bs.GetByteStream());  // its own stream: nothing
  EXPECT_EQ(bs.GetString(), "hello");
  auto copy = bs.CopyOf();
  EXPECT_EQ(static_cast<TRtcByteStream&>(*copy).Stream()->Position(), 2);
  bs.SetByteStream(nullptr);
  EXPECT_EQ(bs.Stream(), nullptr);
  auto wrapped = std::make_unique<TRtcValue>();
  wrapped->SetByteStream(&given);
  // DetachAndFree takes the holder, frees it and returns the stream it held, with its bytes.
  std::unique_ptr<TMemoryStream> kept = DetachAndFree(std::move(wrapped));
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->Bytes(), "hello");
}

TEST(Copying, DeepCopiesKeepEmptyEntriesNamesAndFunctionName) {
  TRtcFunctionInfo fc("go");
  fc.SetInteger("a", 1);
  fc.SetNull("a");
  fc.SetString("Bee", "x");
  fc.CreateRecord("r")->SetInteger("n", 1);
  fc.SetObject("empty", nullptr);
  // The copy must keep the nulled "a" in its place, the spelling "Bee" and the function name. It
  // must own a separate sub-record and give the same ToCode.
  auto copy = fc.CopyOf();
  auto& c = static_cast<TRtcFunctionInfo&>(*copy);
  EXPECT_EQ(c.FunctionName, "go");
  EXPECT_EQ(c.Count(), fc.Count());
  EXPECT_EQ(c.NameAt(1), "Bee");
  EXPECT_NE(c.GetRecord("r"), fc.GetRecord("r"));
  EXPECT_EQ(c.ToCode(), fc.ToCode());
}

TEST(Copying, MergeIntoContentRaises) {
  TRtcRecord rec;
  rec.SetInteger("a", 1);
  TRtcRecord other;
  other.SetInteger("b", 1);
  // CopyFrom into a container that already has data raises and leaves its content alone; each
  // container kind has its own message.
  EXPECT_EQ(ErrorOf([&] { rec.CopyFrom(other); }), "Can not merge objects. This Record already has data.");
  EXPECT_EQ(rec.Count(), 1);
  TRtcArray a, b;
  a.SetInteger(0, 1);
  EXPECT_EQ(ErrorOf([&] { a.CopyFrom(b); }), "Can not merge Arrays. Data already assigned to this Array.");
  TRtcValue v, w;
  v.SetInteger(1);
  EXPECT_EQ(ErrorOf([&] { v.CopyFrom(w); }), "Can not merge objects. This Value Object already has data.");
  TRtcDataSet d, e;
  d.SetFieldType("x", ft_String);
  EXPECT_EQ(ErrorOf([&] { d.CopyFrom(e); }), "Can not merge DataSets. This DataSet already has data assigned.");
}

TEST(DataSet, RowsAndColumns) {
  TRtcDataSet ds;
  EXPECT_TRUE(ds.Eof());
  // Append adds a row and makes it current. The first write creates column "X", typed ft_String,
  // which is found again as "x".
  ds.Append();
  EXPECT_EQ(ds.RowCount(), 1);
  EXPECT_EQ(ds.Row(), 0);
  EXPECT_FALSE(ds.Eof());
  ds.SetString("X", "a");
  EXPECT_EQ(ds.FieldCount(), 1);
  EXPECT_EQ(ds.GetFieldType("x"), ft_String);
  EXPECT_EQ(ds.GetString("x"), "a");
  // Row -1 is allowed as the position before the first row, but -2 raises, and writing at -1
  // raises too.
  ds.SetRow(-1);
  EXPECT_EQ(ds.Row(), -1);
  EXPECT_EQ(ErrorOf([&] { ds.SetRow(-2); }), "Can not move to a Row beyond BOF, index out of bounds.");
  EXPECT_EQ(ErrorOf([&] { ds.SetString("X", "b"); }), "TRtcDataSet.SetObject: Row index beyond BOF.");
  ds.SetRow(0);
  EXPECT_EQ(ErrorOf([&] { ds.SetString("", "b"); }),
            "TRtcDataSet.SetObject: Fields without a name not allowed. Set Field Data by using a Field Name.");
  // With one row, writing at row 3 pads to 4 rows; rows 1 and 2 are empty, and row 0 reads n as 0.
  ds.SetRow(3);  // storing past the end adds rows
  ds.SetInteger("n", 4);
  EXPECT_EQ(ds.RowCount(), 4);
  EXPECT_EQ(ds.GetFieldType("n"), ft_Integer);
  ds.First();
  EXPECT_EQ(ds.GetInteger("n"), 0);
  EXPECT_EQ(ds.GetString(std::string_view("X")), "a");
  ds.Next();
  ds.Next();
  ds.Next();
  EXPECT_EQ(ds.GetInteger("n"), 4);
  // Next stops at Row 4, equal to RowCount, which is Eof.
  ds.Next();
  ds.Next();
  EXPECT_EQ(ds.Row(), 4);
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(ErrorOf([&] { ds.SetFieldSize("", 1); }), "Can not set field size without field name.");
  EXPECT_EQ(ds.GetFieldSize("nope"), 0);
  EXPECT_FALSE(ds.GetFieldRequired("nope"));
  TRtcValue holder;
  holder.SetObjectCopy(&ds);
  // Rows are joined with CRLF, and empty rows show as "()".
  EXPECT_EQ(holder.GetString(), "(X=a)\r\n()\r\n()\r\n(n=4)");
}

TEST(DataSet, InsertPlacesAnEmptyRowAtTheCurrentRow) {
  TRtcDataSet ds;
  ds.Append();
  ds.SetInteger("v", 1);
  ds.Append();
  ds.SetInteger("v", 2);
  ds.First();
  // Insert at row 0 adds an empty row there and pushes the old first row down.
  ds.Insert();
  EXPECT_EQ(ds.RowCount(), 3);
  EXPECT_TRUE(ds.IsNull("v"));
  ds.Next();
  EXPECT_EQ(ds.GetInteger("v"), 1);
  ds.Clear();
  EXPECT_EQ(ds.RowCount(), 0);
  EXPECT_EQ(ds.FieldCount(), 0);
  // After Next, Row was 1, and Clear is expected to leave it at 1.
  EXPECT_EQ(ds.Row(), 1);  // Clear leaves Row
}

TEST(Info, ChildrenAreHandedBackWhenReplacedAndFreedByClear) {
  struct Child : TRtcObject {
    explicit Child(int* alive) : alive_(alive) { ++*alive_; }
    ~Child() override { --*alive_; }
    int* alive_;
  };
  int alive = 0;
  TRtcInfo info;
  info.SetInteger("f", 1);
  // SetChild returns the child it replaced, or nullptr for a new name. Count takes in both the
  // field and the child (2).
  EXPECT_EQ(info.SetChild("c", std::make_unique<Child>(&alive)), nullptr);
  EXPECT_EQ(info.Count(), 2);
  EXPECT_NE(info.GetChild("C"), nullptr);
  // The replaced child is handed back alive, so both are counted until old is reset.
  std::unique_ptr<TRtcObject> old = info.SetChild("c", std::make_unique<Child>(&alive));
  EXPECT_NE(old, nullptr);
  EXPECT_EQ(alive, 2);
  old.reset();
  info.SetChild("d", std::make_unique<Child>(&alive));
  EXPECT_EQ(info.ChildCount(), 2);
  // Clear frees the remaining children, so alive returns to 0.
  info.Clear();
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(info.Count(), 0);
}

TEST(Session, SetIdRecordsTheConnectionTextAndTime) {
  TRtcSession s;
  EXPECT_EQ(s.ID(), "");
  // SetID stores the id, the peer address and a creation time held as a floating day count.
  s.SetID("abc", "127.0.0.1");
  EXPECT_EQ(s.ID(), "abc");
  EXPECT_EQ(s.PeerAddr(), "127.0.0.1");
  EXPECT_GT(s.Created(), 40000.0);  // after the year 2009
}

TEST(NumberTexts, IgnoreACommaDecimalLocale) {
  const char* const locales[] = {"pl_PL.UTF-8", "pl_PL", "de_DE.UTF-8", "de_DE", "fr_FR.UTF-8"};
  // Tries each locale until setlocale accepts one, and skips the test when none is installed.
  const char* set = nullptr;
  for (const char* l : locales)
    if ((set = std::setlocale(LC_ALL, l)) != nullptr) break;
  if (!set) GTEST_SKIP() << "no comma-decimal locale installed (package locales-all)";
  // Reset puts the "C" locale back on scope exit, even when an assertion fails.
  struct Reset {
    ~Reset() { std::setlocale(LC_ALL, "C"); }
  } reset;
  char probe[16];
  // The snprintf probe checks that the chosen locale really writes a comma.
  std::snprintf(probe, sizeof probe, "%.1f", 0.5);
  ASSERT_STREQ(probe, "0,5");  // the locale really uses a comma
  // Number texts, ToCode and parsing must all keep "." whatever the locale.
  EXPECT_EQ(TRtcCurrencyValue({15000}).GetString(), "1.5");
  EXPECT_EQ(TRtcFloatValue(0.25).GetString(), "0.25");
  EXPECT_EQ(TRtcFloatValue(0.1).ToCode(), "F=0.1;");
  EXPECT_EQ(TRtcCurrencyValue({25000}).ToCode(), "C=2.5;");
  EXPECT_DOUBLE_EQ(RtcStrToFloat("1.25"), 1.25);
  EXPECT_EQ(RtcStrToCurr("2.5").units, 25000);
}

}  // namespace
}  // namespace zorvex

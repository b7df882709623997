/*
 * Checks the XML-RPC writer (write_XMLRPC and ToXMLRPC on value objects) and reader
 * (ValueFromXMLRPC and read_XMLRPC) against exact XML texts and against the compact code text that
 * ToCode produces. Values are built with setters or taken from code text, written out, parsed back
 * and compared. The writing tests cover escaping, the element chosen for each kind of value,
 * container and data set layouts, and fault codes. The reading tests cover tolerant parsing, calls
 * and responses, round trips, every error message, ISO dates, reading from a position, refusal to
 * merge into filled containers, and nesting limits.
 */
#include <gtest/gtest.h>

#include <string>

#include "rtcConv.h"
#include "rtcInfo.h"

namespace zorvex {
namespace {

using namespace std::string_literals;

// What the reader made of an XML-RPC text, as code text.
std::string ReadAsCode(std::string_view xml) {
  // Any exception escapes into the test and fails it, so use this helper only where the text must
  // parse.
  return ValueFromXMLRPC(xml)->ToCode();
}

// Returns the message of the first Exception thrown while parsing, or "(no error)" when parsing
// succeeds, so a case that wrongly parses still fails with a readable difference.
std::string ReadError(std::string_view xml) {
  try {
    ValueFromXMLRPC(xml);
  } catch (const Exception& e) {
    return e.what();
  }
  return "(no error)";
}

// The XML-RPC element of an object, without the XML declaration.
std::string Xml(const TRtcValueObject& o) {
  // Only the element is written here; ToXMLRPC, checked at the end of WritesEachKind, also puts
  // the XML declaration and a CRLF in front of it.
  TRtcHugeString out;
  o.write_XMLRPC(out);
  return out.ResultText();
}

// Returns the object through the base pointer, so one case table can hold values of different
// kinds.
template <class T, class... A>
std::unique_ptr<TRtcValueObject> Make(A&&... a) {
  return std::make_unique<T>(std::forward<A>(a)...);
}

// Some objects need setters before they can be used, so they are built first and then moved into
// the table.
TEST(XmlRpcFormat, WritesEachKind) {
  auto text = std::make_unique<TRtcTextValue>();
  text->SetText("\xB9");  // code page 1250 "ą", stored as UTF-8
  auto wide = std::make_unique<TRtcWideStringValue>();
  wide->SetWideString(u"\u0105<");
  auto stream = std::make_unique<TRtcByteStream>();
  // Sixty bytes form 20 whole three-byte groups and encode to exactly 80 base64 characters with no
  // padding.
  TMemoryStream bytes(std::string(60, 'x'));
  stream->SetByteStream(&bytes);
  auto variable = std::make_unique<TRtcVariableName>();
  variable->SetVarName("v&");
  struct Case {
    const char* what;
    std::unique_ptr<TRtcValueObject> value;
    std::string xml;
  };
  // Inside a plain string only < and & are escaped, while > and quotes stay as they are, and no
  // <string> tag is written. A 64-bit value still uses <i4>, even above 32 bits. The 10
  // milliseconds of the date are dropped. An exception becomes a fault struct in which only < is
  // escaped in faultString.
  Case cases[] = {
      {"string", Make<TRtcStringValue>("a<b&c"), "<value>a&lt;b&amp;c</value>"},
      {"string keeps >", Make<TRtcStringValue>("x > \"y\""), "<value>x > \"y\"</value>"},
      {"text writes its UTF-8 bytes", std::move(text), "<value>\xC4\x85</value>"},
      {"wide string as UTF-8", std::move(wide), "<value>\xC4\x85&lt;</value>"},
      {"variable", std::move(variable), "<value>v&amp;</value>"},
      {"true", Make<TRtcBooleanValue>(true), "<value><boolean>1</boolean></value>"},
      {"false", Make<TRtcBooleanValue>(false), "<value><boolean>0</boolean></value>"},
      {"integer", Make<TRtcIntegerValue>(-5), "<value><i4>-5</i4></value>"},
      {"64-bit", Make<TRtcLargeIntValue>(int64_t{1} << 40),
       "<value><i4>1099511627776</i4></value>"},
      {"float", Make<TRtcFloatValue>(0.25), "<value><double>0.25</double></value>"},
      {"float zero", Make<TRtcFloatValue>(0.0), "<value><double>0</double></value>"},
      {"float exponent", Make<TRtcFloatValue>(1e20), "<value><double>1E20</double></value>"},
      {"currency", Make<TRtcCurrencyValue>(RtcCurrency{15000}),
       "<value><double>1.5</double></value>"},
      {"currency zero", Make<TRtcCurrencyValue>(), "<value><double>0</double></value>"},
      {"date/time", Make<TRtcDateTimeValue>(EncodeRtcDateTime(2024, 3, 5, 7, 8, 9, 10)),
       "<value><dateTime.iso8601>20240305T07:08:09</dateTime.iso8601></value>"},
      {"empty stream", Make<TRtcByteStream>(), "<value><base64></base64></value>"},
      {"stream", std::move(stream),
       "<value><base64>" + Base64Encode(std::string(60, 'x')) + "</base64></value>"},
      {"exception with code", Make<TRtcExceptionValue>("#12:Bad <x>"),
       "<value><struct>\r\n<member><name>faultCode</name><value><int>12</int></value></member>\r\n"
       "<member><name>faultString</name><value><string>Bad "
       "&lt;x></string></value></member>\r\n</struct></value>"},
      {"exception without code", Make<TRtcExceptionValue>("Bad"),
       "<value><struct>\r\n<member><name>faultCode</name><value><int>0</int></value></member>\r\n"
       "<member><name>faultString</name><value><string>Bad</string></value></member>\r\n</struct></"
       "value>"},
      {"empty holder", Make<TRtcValue>(), "<value><nil/></value>"},
  };
  // SCOPED_TRACE names the failing kind, because all cases share one EXPECT_EQ.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Xml(*c.value), c.xml);
  }
  EXPECT_EQ(TRtcStringValue("x").ToXMLRPC(), "<?xml version=\"1.0\"?>\r\n<value>x</value>");
}

// A code is taken only when the text between "#" and ":", or the end of the text, is a whole
// integer that fits. For example, "#12" gives code 12 with an empty message. Otherwise the code is
// 0 and the whole text, "#" included, is the message. The 20-digit case is larger than any 64-bit
// integer, so it also gets 0.
TEST(XmlRpcFormat, FaultCodeIsTakenOnlyWhenItIsANumber) {
  struct Case {
    const char* text;
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {"#12:Bad", "12", "Bad"},
      {"#-3", "-3", ""},
      {"#12", "12", ""},
      {"#:Bad", "0", "#:Bad"},
      {"#1a:x", "0", "#1a:x"},
      {"Bad", "0", "Bad"},
      {"#+-5:x", "0", "#+-5:x"},  // signs only where an integer allows them
      {"#99999999999999999999:x", "0", "#99999999999999999999:x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string xml = Xml(TRtcExceptionValue(c.text));
    // The int and string elements are searched for anywhere in the written struct, so the order
    // and layout of members are not tested here.
    EXPECT_NE(xml.find("<int>"s + c.code + "</int>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<string>"s + c.message + "</string>"), std::string::npos) << xml;
  }
}

// Each member goes on its own CRLF-terminated line, and an array index that was never set is
// written as <nil/>.
TEST(XmlRpcFormat, WritesContainers) {
  TRtcRecord rec;
  rec.SetInteger("a", 1);
  // Only index 1 is set, so index 0 appears as nil ahead of "x".
  rec.CreateArray("arr")->SetString(1, "x");
  EXPECT_EQ(Xml(rec),
            "<value><struct>\r\n"
            "<member><name>a</name><value><i4>1</i4></value></member>\r\n"
            "<member><name>arr</name><value><array><data>\r\n<value><nil/></value>\r\n<value>x</"
            "value>\r\n"
            "</data></array></value></member>\r\n"
            "</struct></value>");

  // A call with no parameters gets no <params> element at all, and its method name is escaped like
  // text.
  TRtcFunctionInfo none("f&g");
  EXPECT_EQ(Xml(none), "<methodCall><methodName>f&amp;g</methodName></methodCall>");
  // Named arguments are written as a single struct parameter holding them as members.
  TRtcFunctionInfo named("login");
  named.SetInteger("a", 1);
  named.SetString("b", "x");
  EXPECT_EQ(Xml(named),
            "<methodCall><methodName>login</methodName><params>\r\n<param><value><struct>\r\n"
            "<member><name>a</name><value><i4>1</i4></value></member>\r\n"
            "<member><name>b</name><value>x</value></member>\r\n"
            "</struct></value></param>\r\n</params></methodCall>");
  // The array is named in lower case here and in upper case in the last case, and both come out as
  // positional parameters, one <param> per entry.
  TRtcFunctionInfo positional("sum");
  TRtcArray* p = positional.CreateArray("params");
  p->SetInteger(0, 1);
  p->SetString(1, "x");
  EXPECT_EQ(Xml(positional),
            "<methodCall><methodName>sum</methodName><params>\r\n"
            "<param><value><i4>1</i4></value></param>\r\n<param><value>x</value></param>\r\n"
            "</params></methodCall>");
  // An empty parameter array still writes an empty <params></params>, unlike a call with no array
  // at all.
  TRtcFunctionInfo empty("e");
  empty.CreateArray("PARAMS");
  EXPECT_EQ(Xml(empty), "<methodCall><methodName>e</methodName><params></params></methodCall>");
}

// Size and Required are written only for the field where they were set. Append fills row 0, and
// SetRow(2) followed by Insert leaves three rows, so the empty rows 1 and 2 are each written as
// nil.
TEST(XmlRpcFormat, WritesDataSets) {
  TRtcDataSet ds;
  ds.SetFieldType("N&me", ft_String);
  ds.SetFieldType("Age", ft_Integer);
  ds.SetFieldSize("Age", 4);
  ds.SetFieldRequired("Age", true);
  ds.Append();
  ds.SetString("N&me", "Ala");
  ds.SetInteger("Age", 5);
  ds.SetRow(2);
  ds.Insert();  // row 1 stays empty
  EXPECT_EQ(Xml(ds),
            "<value><struct><member><name>RTC.DATASET.FIELDS</name>\r\n<value><array><data>\r\n"
            "<value><struct>\r\n<member><name>Name</name><value>N&amp;me</value></member>\r\n"
            "<member><name>Type</name><value>S</value></member>\r\n</struct></value>\r\n"
            "<value><struct>\r\n<member><name>Name</name><value>Age</value></member>\r\n"
            "<member><name>Type</name><value>I</value></member>\r\n"
            "<member><name>Size</name><value><int>4</int></value></member>\r\n"
            "<member><name>Required</name><value><boolean>1</boolean></value></member>\r\n</"
            "struct></value>\r\n"
            "</data></array></value></member>\r\n<member><name>RTC.DATASET.ROWS</"
            "name>\r\n<value><array><data>\r\n"
            "<value><array><data>\r\n<value>Ala</value>\r\n<value><i4>5</i4></value>\r\n</data></"
            "array></value>\r\n"
            "<value><nil/></value>\r\n<value><nil/></value>\r\n"
            "</data></array></value></member></struct></value>");
  // Read back, each field becomes name:type,size,required, and ROWS counts all three rows,
  // including the two nils.
  EXPECT_EQ(ReadAsCode(Xml(ds)), "DS=2;N&me:S,0,F;Age:I,4,T;ROWS=3;AR=2;S=3\"Ala\";L=5;X=;X=;");
}

// The parser accepts tags in any letter case, extra <value> and <data> wrappers, comments,
// declarations and processing instructions. Numeric entities are decoded as one byte each, so
// &#65; becomes A while &#300; stays as written. Unknown or overlong entity names are kept
// verbatim, and the s suffix on the expected text keeps the byte from &#0;.
TEST(XmlRpcFormat, ReadsTolerantly) {
  struct Case {
    const char* what;
    std::string xml, code;
  };
  // A self-closing element of any name reads as nil. A member with no value is dropped. A fault
  // struct is recognised with its names in any case and its members in any order. A data set may
  // list ROWS before FIELDS, with its type letter in lower case.
  const Case cases[] = {
      {"entities", "<value>x &gt; y &#65;&#300;</value>", "S=13\"x > y A&#300;\";"},
      {"entity names ignore case, nbsp, quotes",
       "<value>&LT;&Amp;&quot;&apos;&nbsp;&#0;&unknown;&toolongname;</value>",
       "S=28\"<&\"' \0&unknown;&toolongname;\";"s},
      {"plain text keeps blanks", "<value>  spaced  </value>", "S=10\"  spaced  \";"},
      {"string tag keeps blanks", "<value><string>  spaced  </string></value>",
       "S=10\"  spaced  \";"},
      {"string tag is unescaped", "<value><string>a&lt;b</string></value>", "S=3\"a<b\";"},
      {"empty value", "<value></value>", "S=;"},
      {"scalars are trimmed", "<value><i4> 7 </i4></value>", "L=7;"},
      {"int", "<VALUE><Int>-12</iNT></VALUE>", "L=-12;"},
      {"boolean", "<value><boolean>1</boolean></value>", "B=T;"},
      {"boolean false", "<value><boolean> 0 </boolean></value>", "B=;"},
      {"double", "<value><double>1.5e3</double></value>", "F=1500;"},
      {"date", "<value><dateTime.iso8601>20240305T07:08:09</dateTime.iso8601></value>",
       "D=2024-3-5 7:8:9.0;"},
      {"date alias", "<value><timestamp>2024-03-05T07:08:09.5+01:00</timestamp></value>",
       "D=2024-3-5 7:8:9.5;"},
      {"base64 skips line breaks", "<value><base64>YW\r\nJj</base64></value>", "BS=3\"abc\";"},
      {"base64 alias", "<value><binary>YWJj</binary></value>", "BS=3\"abc\";"},
      {"nil", "<value><nil/></value>", "X=;"},
      {"NIL", "<value><NIL/></value>", "X=;"},
      {"any self-closing element", "<value><string/></value>", "X=;"},
      {"no wrapper", "<i4>3</i4>", "L=3;"},
      {"nested value and data wrappers", "<value><data><value> <i4>3</i4> </value></data></value>",
       "L=3;"},
      {"junk everywhere",
       "<?xml version=\"1.0\"?>\r\n<!DOCTYPE x>\r\n<!-- a -->\r\n<value>\t<struct><!-- c "
       "--><member>\n<name> a </name>"
       "<!--d--><value><i4>1</i4></value><?pi?></member></struct></value>",
       "RE=1;a:L=1;"},
      {"member without value is skipped",
       "<struct><member><name>a</name></member><member><name>b</name><value/>"
       "</member></struct>",
       "RE=1;b:X=;"},
      {"methodFault alias",
       "<methodFault><member><name>x</name><value>1</value></member></methodFault>",
       "RE=1;x:S=1\"1\";"},
      {"array",
       "<array><data><value>a</value><value><nil/></value><value><i4>2</i4></value></data></array>",
       "AR=3;S=1\"a\";X=;L=2;"},
      {"array without data", "<array><value>a</value></array>", "AR=1;S=1\"a\";"},
      {"empty array", "<value><array><data/></array></value>", "AR=0;"},
      {"fault struct",
       "<value><struct><member><name>faultString</name><value>Bad</value></member>"
       "<member><name>FAULTCODE</name><value><int>12</int></value></member></struct></value>",
       "E=7\"#12:Bad\";"},
      {"fault code 0",
       "<fault><value><struct><member><name>faultCode</name><value><int>0</int></value></member>"
       "<member><name>faultString</name><value><string>Bad</string></value></member></struct>"
       "</value></fault>",
       "E=3\"Bad\";"},
      {"data set with rows first",
       "<struct><member><name>RTC.DATASET.ROWS</"
       "name><value><array><data><value><array><data><value>x</value>"
       "</data></array></value><nil/></data></array></value></"
       "member><member><name>RTC.DATASET.FIELDS</name>"
       "<value><array><data><value><struct><member><name>Name</name><value>A</value></"
       "member><member><name>Type"
       "</name><value>w</value></member><member><name>Size</name><value>3</value></"
       "member><member><name>Required"
       "</name><value><boolean>1</boolean></value></member></struct></value></data></array></"
       "value></member>"
       "</struct>",
       "DS=1;A:W,3,T;ROWS=2;AR=1;S=1\"x\";X=;"},
  };
  // Each case's XML is compared as code text, so only the kind and content of the result count,
  // not its layout.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadAsCode(c.xml), c.code);
  }
}

// With a single parameter, a struct gives named members directly, while any other value goes into
// a PARAMS array. An empty <params></params> gives an empty PARAMS, but a self-closing <params/>
// gives none. A <name> before a value makes it a named member, and unnamed values go into PARAMS.
TEST(XmlRpcFormat, ReadsCallsAndResponses) {
  struct Case {
    const char* what;
    std::string xml, code;
  };
  // Responses reduce by count. One value reads as itself, none reads as nil, several read as an
  // array and named ones read as a record. A fault with a nonzero code reads as an exception text
  // with a "#4:" style prefix.
  const Case cases[] = {
      {"positional parameters",
       "<methodCall><methodName>f</methodName><params><param><value><i4>1</i4></value></param>"
       "<param><value>x</value></param></params></methodCall>",
       "FC=f;RE=1;PARAMS:AR=2;L=1;S=1\"x\";"},
      {"one struct parameter gives its members",
       "<methodCall><methodName> login "
       "</methodName><params><param><value><struct><member><name>a</name>"
       "<value><i4>1</i4></value></member><member><name>b</name><value>x</value></member></"
       "struct></value>"
       "</param></params></methodCall>",
       "FC=login;RE=2;a:L=1;b:S=1\"x\";"},
      {"one other parameter",
       "<methodCall><methodName>f</methodName><params><param><value><i4>1</i4></value>"
       "</param></params></methodCall>",
       "FC=f;RE=1;PARAMS:AR=1;L=1;"},
      {"empty params element",
       "<methodCall><methodName>f</methodName><params></params></methodCall>",
       "FC=f;RE=1;PARAMS:AR=0;"},
      {"self-closing params", "<methodCall><methodName>f</methodName><params/></methodCall>",
       "FC=f;RE=0;"},
      {"no params", "<call><methodName>f&amp;g</methodName></call>", "FC=f&g;RE=0;"},
      {"named parameters inside and outside param",
       "<methodCall><methodName>f</methodName><params><param><name>a</name><value><i4>1</i4></"
       "value></param>"
       "<name>b</name><value>x</value></params></methodCall>",
       "FC=f;RE=2;a:L=1;b:S=1\"x\";"},
      {"named and unnamed",
       "<methodCall><methodName>f</methodName><params><param><name>a</name><value>1</value>"
       "</param><param><value>2</value></param></params></methodCall>",
       "FC=f;RE=2;a:S=1\"1\";PARAMS:AR=1;S=1\"2\";"},
      {"response with one value",
       "<methodResponse><params><param><value><i4>5</i4></value></param></params>"
       "</methodResponse>",
       "L=5;"},
      {"response with no value", "<methodResponse><params/></methodResponse>", "X=;"},
      {"empty response", "<methodResponse></methodResponse>", "X=;"},
      {"response with several values",
       "<methodResponse><params><param><value>a</value></param><param><value>b"
       "</value></param></params></methodResponse>",
       "AR=2;S=1\"a\";S=1\"b\";"},
      {"response with named values",
       "<methodResponse><params><param><name>a</name><value>1</value></param>"
       "<param><name>b</name><value><nil/></value></param></params></methodResponse>",
       "RE=2;a:S=1\"1\";b:X=;"},
      {"fault response",
       "<methodResponse><fault><value><struct><member><name>faultCode</name><value><int>4</int>"
       "</value></member><member><name>faultString</name><value><string>Too many</string>"
       "</value></member></struct></value></fault></methodResponse>",
       "E=11\"#4:Too many\";"},
      {"bare params", "<params><param><value>a</value></param></params>", "S=1\"a\";"},
      {"bare param", "<param><value><i4>1</i4></value></param>", "L=1;"},
      {"response inside an array",
       "<array><data><params><param><value>a</value></param></params></data></array>",
       "AR=1;S=1\"a\";"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadAsCode(c.xml), c.code);
  }
  // The method name is unescaped, so a name written escaped reads back the same.
  auto v = ValueFromXMLRPC("<call><methodName>f&amp;g</methodName></call>");
  // The unescaped name "f&g" is what the method name holds, not the escaped text.
  EXPECT_EQ(v->GetFunctionInfo()->FunctionName, "f&g");
}

// XML-RPC has no separate integer, currency or text kinds, so these come back as a large integer,
// a float and a string. Milliseconds are lost because the date format carries whole seconds. A
// fault code survives through the "#12:" prefix.
TEST(XmlRpcFormat, RoundTripsKeepKindsAsTheFormatAllows) {
  struct Case {
    const char* what;
    std::string code, back;
  };
  const Case cases[] = {
      {"integer becomes large integer", "I=5;", "L=5;"},
      {"currency becomes float", "C=1.5;", "F=1.5;"},
      {"text becomes string", "T=2\"\xC4\x85\";", "S=2\"\xC4\x85\";"},
      {"milliseconds dropped", "D=2024-3-5 7:8:9.10;", "D=2024-3-5 7:8:9.0;"},
      {"time only", "D=18:0:0.0;", "D=18:0:0.0;"},
      {"exception with code", "E=7\"#12:Bad\";", "E=7\"#12:Bad\";"},
      {"exception without code", "E=3\"Bad\";", "E=3\"Bad\";"},
      {"named call", "FC=f;RE=2;a:I=1;b:S=1\"x\";", "FC=f;RE=2;a:L=1;b:S=1\"x\";"},
      {"record with empty entry", "RE=2;a:X=;b:RE=0;", "RE=2;a:X=;b:RE=0;"},
      {"empty data set", "DS=0;ROWS=0;", "DS=0;ROWS=0;"},
      {"empty array and stream", "AR=2;AR=0;BS=;", "AR=2;AR=0;BS=;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each code text is turned into a value, written with its XML declaration, and parsed again,
    // so writer and reader are tested together.
    EXPECT_EQ(ReadAsCode(ValueFromCode(c.code)->ToXMLRPC()), c.back);
  }
}

// In the parser's messages, tag and member names are shown in upper case, for example </STRUCT>
// and "OTHER", while names inside data set messages stay as written, for example "x". Date errors
// join an inner message and "Invalid DateTime format." with CRLF. A parameter name at the very end
// of the input gets a message with no "found" part.
TEST(XmlRpcFormat, ReportsEveryErrorText) {
  struct Case {
    const char* what;
    std::string xml, error;
  };
  const Case cases[] = {
      {"empty", "", "XML-RPC Error: Tag opening \"<\" expected, but missing."},
      {"text", "hello", "XML-RPC Error: Tag opening \"<\" expected, but \"h\" found."},
      {"comment", "<!-- x", "XML-RPC Error: Tag closing \"-->\" expected, but missing."},
      {"declaration", "<!DOCTYPE", "XML-RPC Error: Tag closing \">\" expected, but missing."},
      {"instruction", "<?xml ", "XML-RPC Error: Tag closing \"?>\" expected, but missing."},
      {"open tag", "<value", "XML-RPC Error: Tag closing \">\" expected, but missing."},
      {"closing tags", "<value><value><i4>1</i4>",
       "XML-RPC Error: Closing Tag(s) missing: </VALUE></VALUE>"},
      {"wrong closing tag", "<value><i4>1</i4></struct>",
       "XML-RPC Error: Tag </STRUCT> found, while </VALUE> was expected."},
      {"type inside value", "<value><foo>1</foo></value>",
       "XML-RPC Error: Type identifier or </value> expected (<FOO> found)."},
      {"type", "<foo>", "XML-RPC Error: Type identifier expected, <FOO> found."},
      {"end tag", "</value>", "XML-RPC Error: Type identifier expected, </VALUE> found."},
      {"nil", "<value><nil></nil></value>", "XML-RPC Error: <NIL/> expected, <NIL> found."},
      {"member data", "<struct><member>a</member></struct>",
       "XML-RPC Error: <Struct><Member> Tags followed by plain data (<Name> expected)."},
      {"member name", "<struct><member><value>1</value></member></struct>",
       "XML-RPC Error: Tag <NAME> expected, but <VALUE> found."},
      {"struct content", "<struct><value>1</value></struct>",
       "XML-RPC Error: Tag <VALUE> found, but <MEMBER> expected."},
      {"struct unclosed", "<value><struct><member><name>a</name><value>1</value></member>",
       "XML-RPC Error: Closing Tag(s) missing: </STRUCT></VALUE>"},
      {"named parameter without value", "<params><name>a</name></params>",
       "XML-RPC Error: Type identifier expected, </PARAMS> found."},
      {"named parameter at end", "<params><name>a</name>",
       "XML-RPC Error: Type identifier expected."},
      {"fault member",
       "<struct><member><name>faultCode</name><value>1</value></member><member><name>other</name>"
       "<value>x</value></member></struct>",
       "XML-RPC Error: \"faultCode\" or \"faultString\" expected, but \"OTHER\" found."},
      {"complex fault code",
       "<struct><member><name>faultCode</name><value><array><data/></array></value></member></"
       "struct>",
       "XML-RPC Error parsing \"fault\": faultCode value expected, complex object found."},
      {"complex fault string",
       "<fault><struct><member><name>faultString</name><struct></struct></member></struct></fault>",
       "XML-RPC Error parsing \"fault\": faultString value expected, complex object found."},
      {"second fields",
       "<struct><member><name>RTC.DATASET.FIELDS</name><array></array></member><member><name>"
       "RTC.DATASET.FIELDS</name><array></array></member></struct>",
       "XML-RPC Error parsing DataSet: <member><name>RTC.DATASET.FIELDS</name> already parsed, "
       "second Fields "
       "definition found."},
      {"second rows",
       "<struct><member><name>RTC.DATASET.ROWS</name><array/></member><member><name>"
       "RTC.DATASET.ROWS</name><array/></member></struct>",
       "XML-RPC Error parsing DataSet: <member><name>RTC.DATASET.ROWS</name> already parsed, "
       "second Rows definition "
       "found."},
      {"fields not an array",
       "<struct><member><name>RTC.DATASET.FIELDS</name><value>x</value></member></struct>",
       "XML-RPC Error parsing Dataset: DataSet Fields definitions inside <array> expected, "
       "different data type found."},
      {"field not a struct",
       "<struct><member><name>RTC.DATASET.FIELDS</name><array><data><value>x</value></data>"
       "</array></member></struct>",
       "XML-RPC Error parsing Dataset: Field definition inside <struc> expected, different data "
       "type found."},
      {"other data set member",
       "<struct><member><name>RTC.DATASET.ROWS</name><array/></member><member><name>x"
       "</name><array/></member></struct>",
       "XML-RPC Error parsing DataSet: \"RTC.DATASET.FIELDS\" or \"RTC.DATASET.ROWS\" in <name> "
       "expected, but \"x\" "
       "found."},
      {"fields missing", "<struct><member><name>RTC.DATASET.ROWS</name><array/></member></struct>",
       "XML-RPC Error parsing DataSet: Field definitions missing, tags "
       "<member><name>RTC.DATASET.ROWS</name> not "
       "found."},
      {"unknown column type",
       "<struct><member><name>RTC.DATASET.FIELDS</name><array><data><struct><member><name>"
       "Type</name><value>QQ</value></member></struct></data></array></member></struct>",
       "Unknown Field Type specifier \"QQ\"."},
      {"bad integer", "<value><int>1x</int></value>", "'1x' is not a valid integer value"},
      {"bad date", "<value><dateTime.iso8601>2024030512T00:00:00</dateTime.iso8601></value>",
       "Date Part too long.\r\nInvalid DateTime format."},
      {"date not a number", "<value><dateTime.iso8601>2024-x-05</dateTime.iso8601></value>",
       "Invalid DateTime format.\r\nInvalid DateTime format."},
      {"impossible date", "<value><dateTime.iso8601>20240230T00:00:00</dateTime.iso8601></value>",
       "Invalid argument to date encode\r\nInvalid DateTime format."},
      {"unclosed call", "<methodCall><methodName>f</methodName>",
       "XML-RPC Error: Closing Tag(s) missing: </METHODCALL>"},
      {"unclosed params", "<methodCall><params><param><value>1</value></param>",
       "XML-RPC Error: Tag </PARAMS> expected, but missing."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadError(c.xml), c.error);
  }
  // Beyond the message, a date that is not a date must raise EConvertError itself, so callers can
  // catch conversion errors by type.
  try {
    ValueFromXMLRPC("<value><dateTime.iso8601>x</dateTime.iso8601></value>");
    ADD_FAILURE() << "no error";
  } catch (const EConvertError&) {
  }
}

// A date reads as a day number plus a fraction of a day. Milliseconds add their share of a day, so
// 250 ms gives 250 / 86400000. The time zone offset is ignored, so "+02:00" gives the same value
// as no offset.
TEST(XmlRpcFormat, ReadsIsoDateTexts) {
  const double day = EncodeRtcDateTime(2024, 3, 5);
  const double time = EncodeRtcDateTime(1899, 12, 30, 7, 8, 9);
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {"20240305T07:08:09", day + time},
      {"2024-03-05T07:08:09", day + time},
      {"20240305", day},
      {"07:08:09", -time},
      {"00000000T07:08:09", -time},
      {"00000000T00:00:00", 0},
      {"20240305T07:08:09.250", day + time + 250.0 / 86400000},
      {"20240305T07:08:09+02:00", day + time},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(RtcISOToDateTime(c.text), c.value);
  }
  // Value 0 writes as an all-zero date, and 0.75 of a day is 18:00:00. A value of 1e12 days lies
  // outside any writable date and throws EConvertError.
  EXPECT_EQ(RtcDateTimeToISO(0), "00000000T00:00:00");
  EXPECT_EQ(RtcDateTimeToISO(0.75), "00000000T18:00:00");
  EXPECT_EQ(RtcDateTimeToISO(day), "20240305T00:00:00");
  EXPECT_EQ(RtcDateTimeToISO(day + time), "20240305T07:08:09");
  EXPECT_THROW(RtcDateTimeToISO(1e12), EConvertError);
}

// The first element starts at 2 after "xx" and is 25 characters long, so pos ends at 27. The
// second call skips the blank and reads to the end of the text.
TEST(XmlRpcFormat, ReadsAtAPositionAndLeavesItAfterTheElement) {
  const std::string text = "xx<value><i4>1</i4></value> <value>2</value>";
  int64_t pos = 2;
  auto first = ValueFromXMLRPC(text, pos);
  EXPECT_EQ(first->ToCode(), "L=1;");
  EXPECT_EQ(pos, 27);
  auto second = ValueFromXMLRPC(text, pos);
  EXPECT_EQ(second->ToCode(), "S=1\"2\";");
  EXPECT_EQ(pos, static_cast<int64_t>(text.size()));

  int64_t bad = 0;
  EXPECT_THROW(ValueFromXMLRPC("<value><i4>1</i4>", bad), Exception);
  // On a failed read the position is restored to where reading began, not left inside the broken
  // element.
  EXPECT_EQ(bad, 0);  // put back

  TRtcStringValue s;
  int64_t p = 0;
  // The element "<string>a</string>" is 18 characters long, so p stops at the "!", which is left
  // unread.
  s.read_XMLRPC("<string>a</string>!", p);
  EXPECT_EQ(s.GetString(), "a");
  EXPECT_EQ(p, 18);
  TRtcIntegerValue i;
  p = 0;
  i.read_XMLRPC("<value><int>-7</int></value>", p);
  EXPECT_EQ(i.GetInteger(), -7);
  p = 0;
  // An integer object accepts only an integer element; a bare <value> holds a string and is
  // refused.
  EXPECT_THROW(i.read_XMLRPC("<value>7</value>", p), Exception);
}

// A container that already holds data refuses any read. It throws a message naming its kind and
// keeps its content, and ToCode before and after must match.
TEST(XmlRpcFormat, ContainersRefuseToMergeAndStayUnchangedOnErrors) {
  const std::string xmlRecord = "<struct><member><name>a</name><value>1</value></member></struct>";
  struct Case {
    const char* what;
    std::unique_ptr<TRtcValueObject> target;
    std::string xml, error;
  };
  auto rec = std::make_unique<TRtcRecord>();
  rec->SetInteger("x", 1);
  auto call = std::make_unique<TRtcFunctionInfo>("f");
  call->SetInteger("x", 1);
  auto arr = std::make_unique<TRtcArray>();
  arr->SetInteger(0, 1);
  auto ds = std::make_unique<TRtcDataSet>();
  ds->SetFieldType("x", ft_String);
  auto holder = std::make_unique<TRtcValue>();
  holder->SetInteger(1);
  Case cases[] = {
      {"record", std::move(rec), xmlRecord,
       "Can not merge Record data. TRtcRecord object is already in use."},
      {"call", std::move(call), "<methodCall><methodName>g</methodName></methodCall>",
       "Can not merge Function Calls. TRtcFunctionInfo is already in use."},
      {"array", std::move(arr), "<array/>",
       "Can not merge Array data. TRtcArray object is already in use."},
      {"data set", std::move(ds), "<struct/>",
       "Can not merge DataSet data. TRtcDataSet object is already in use."},
      {"holder", std::move(holder), "<value>1</value>",
       "Can not merge data. TRtcValue object is already in use."},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = c.target->ToCode();
    int64_t pos = 0;
    try {
      c.target->read_XMLRPC(c.xml, pos);
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
    EXPECT_EQ(c.target->ToCode(), before);
  }

  // A failure deep inside leaves an empty container empty.
  TRtcRecord empty;
  int64_t pos = 0;
  EXPECT_THROW(
      empty.read_XMLRPC("<struct><member><name>a</name><value><array><data><value>1</value>"
                        "</data></array></value></member><member><name>b</name><value><int>x</int>"
                        "</value></member></struct>",
                        pos),
      EConvertError);
  EXPECT_EQ(empty.Count(), 0);
}

// Deep nesting of arrays or of <params> elements is refused with a message instead of being
// followed to 100000 levels, while 150 levels still read.
TEST(XmlRpcFormat, HostileNestingIsRefusedAndLongWrapperChainsRead) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<array><data>";
  EXPECT_EQ(ReadError(deep), "XML-RPC Error: Nesting of values too deep.");
  std::string params;
  for (int i = 0; i < 100000; ++i) params += "<params>";
  EXPECT_EQ(ReadError(params), "XML-RPC Error: Nesting of values too deep.");

  std::string fine;
  for (int i = 0; i < 150; ++i) fine += "<array><data>";
  for (int i = 0; i < 150; ++i) fine += "</data></array>";
  // Only the start is compared: every level is an array with one entry, and the innermost level is
  // an empty array.
  EXPECT_EQ(ReadAsCode(fine).substr(0, 10), "AR=1;AR=1;");

  // Wrappers are not nesting of values: any number of them reads.
  std::string wrapped;
  for (int i = 0; i < 100000; ++i) wrapped += "<value>";
  wrapped += "<i4>1</i4>";
  for (int i = 0; i < 100000; ++i) wrapped += "</value>";
  EXPECT_EQ(ReadAsCode(wrapped), "L=1;");
  // This removes all 100000 closing tags of 8 characters each, so every opened <value> is reported
  // as missing.
  wrapped.resize(wrapped.size() - 100000 * 8);
  const std::string error = ReadError(wrapped);
  EXPECT_EQ(error.substr(0, 55), "XML-RPC Error: Closing Tag(s) missing: </VALUE></VALUE>");
  // The fixed prefix "XML-RPC Error: Closing Tag(s) missing: " has 39 characters, and each missing
  // </VALUE> adds 8.
  EXPECT_EQ(error.size(), 39 + 100000 * 8u);
}

}  // namespace
}  // namespace zorvex

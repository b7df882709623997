// Interoperability with a real XML-RPC peer: Python's standard xmlrpc library
// (tests/support/xmlrpc_peer.py, run as a separate process).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "TempDir.h"
#include "rtcConv.h"
#include "rtcInfo.h"

namespace zorvex {
namespace {

using namespace std::string_literals;
using testing::ReadWholeFile;
using testing::TempDir;
using testing::WriteWholeFile;

// Runs the peer script in mode on folder; returns its standard output.
std::string RunPeer(const std::string& mode, const TempDir& folder) {
  const char* source = std::getenv("ZORVEX_SOURCE_DIR");
  if (!source) {
    ADD_FAILURE() << "ZORVEX_SOURCE_DIR is not set";
    return {};
  }
  const std::string out = folder / "peer.out";
  const std::string cmd = "python3 '" + std::string(source) + "/tests/support/xmlrpc_peer.py' " +
                          mode + " '" + folder.path() + "' > '" + out + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return ReadWholeFile(out);
}

TEST(XmlRpcPython, WhatPythonWritesReadsAsTheFormatSays) {
  const TempDir folder;
  RunPeer("write", folder);
  std::string binary;
  for (int i = 0; i < 20; ++i)
    binary +=
        "\x00\x01\xff"
        "abc"s;
  const std::map<std::string, std::string> expected = {
      {"int", "L=42;"},
      {"int_negative", "L=-2147483648;"},
      {"string_markup", "S=15\"a<b&c>d \"q\" 'x'\";"},
      // Python sends UTF-8; a string value keeps the bytes as they came.
      {"string_non_ascii", "S=14\"za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 \xE2\x82\xAC\";"},
      {"string_empty", "S=;"},
      {"floats", "AR=4;F=1.5;F=-0.1;F=1E300;F=;"},
      {"booleans", "AR=2;B=T;B=;"},
      {"datetime", "D=2024-3-5 7:8:9.0;"},
      {"binary", "BS=120\"" + binary + "\";"},
      {"nested", "RE=3;a:AR=3;L=1;S=1\"x\";RE=1;b:B=T;c:RE=0;d:AR=0;"},
      {"nil", "X=;"},
      {"call_positional", "FC=sum;RE=1;PARAMS:AR=2;L=1;S=1\"x\";"},
      {"call_struct", "FC=login;RE=2;a:L=1;b:S=1\"x\";"},
      {"call_one", "FC=one;RE=1;PARAMS:AR=1;AR=2;L=1;L=2;"},
      {"call_no_params", "FC=ping;RE=1;PARAMS:AR=0;"},  // Python writes an empty <params></params>
      {"fault", "E=27\"#4:Too many <params> & more\";"},
      {"fault_zero", "E=5\"Plain\";"},
  };
  for (const auto& [name, code] : expected) {
    SCOPED_TRACE(name);
    const std::string xml = ReadWholeFile(folder / (name + ".xml"));
    ASSERT_FALSE(xml.empty());
    try {
      EXPECT_EQ(ValueFromXMLRPC(xml)->ToCode(), code);
    } catch (const Exception& e) {
      ADD_FAILURE() << e.what() << "\n" << xml;
    }
  }
}

TEST(XmlRpcPython, WhatWeWritePythonReadsWithTheSameData) {
  const TempDir folder;
  auto element = [](const TRtcValueObject& o) {
    TRtcHugeString out;
    o.write_XMLRPC(out);
    return out.ResultText();
  };
  // A value travels to Python as the one parameter of a method response.
  auto response = [&](const TRtcValueObject& o) {
    return "<?xml version=\"1.0\"?>\r\n<methodResponse><params><param>" + element(o) +
           "</param></params></methodResponse>";
  };
  TRtcRecord rec;
  rec.SetInteger("int", -7);
  rec.SetLargeInt("large", int64_t{1} << 40);
  rec.SetString("markup", "a<b&c>d \"q\"");
  rec.SetText("text", "za\xBF\xF3\xB3\xE6");  // code page 1250, stored as UTF-8
  rec.SetWideString("wide", u"\u017c\u00f3\u0142\u0107 \u20ac");
  rec.SetFloat("float", 0.1);
  rec.SetFloat("big", 1e20);
  rec.SetFloat("small", -1.5e-7);
  rec.SetCurrency("currency", RtcCurrency{15000});
  rec.SetBoolean("yes", true);
  rec.SetBoolean("no", false);
  rec.SetDateTime("when", EncodeRtcDateTime(2024, 3, 5, 7, 8, 9));
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  TMemoryStream stream(bytes);
  rec.SetByteStream("bytes", &stream);
  TRtcArray* arr = rec.CreateArray("list");
  arr->SetInteger(0, 1);
  arr->CreateRecord(1)->SetString("in", "");
  arr->SetString(3, "after nil");
  WriteWholeFile(folder / "record.xml", response(rec));

  TRtcFunctionInfo named("login");
  named.SetString("user", "anna");
  named.SetInteger("n", 2);
  WriteWholeFile(folder / "call_named.xml", named.ToXMLRPC());
  TRtcFunctionInfo positional("sum");
  positional.CreateArray("PARAMS")->SetInteger(0, 1);
  positional.GetArray("PARAMS")->SetString(1, "x");
  WriteWholeFile(folder / "call_positional.xml", positional.ToXMLRPC());
  TRtcFunctionInfo bare("ping");
  WriteWholeFile(folder / "call_bare.xml", bare.ToXMLRPC());
  WriteWholeFile(folder / "fault.xml", "<?xml version=\"1.0\"?>\r\n<methodResponse><fault>" +
                                           element(TRtcExceptionValue("#12:Bad <x> & y")) +
                                           "</fault></methodResponse>");
  WriteWholeFile(folder / "fault_plain.xml", "<?xml version=\"1.0\"?>\r\n<methodResponse><fault>" +
                                                 element(TRtcExceptionValue("Bad")) +
                                                 "</fault></methodResponse>");

  std::string hex;
  for (int i = 0; i < 256; ++i) {
    static const char* digits = "0123456789abcdef";
    hex += digits[i >> 4];
    hex += digits[i & 15];
  }
  const std::string expected =
      "call_bare {\"method\": \"ping\", \"params\": []}\n"
      "call_named {\"method\": \"login\", \"params\": [{\"n\": {\"int\": 2}, \"user\": "
      "\"anna\"}]}\n"
      "call_positional {\"method\": \"sum\", \"params\": [{\"int\": 1}, \"x\"]}\n"
      "fault {\"fault\": [12, \"Bad <x> & y\"]}\n"
      "fault_plain {\"fault\": [0, \"Bad\"]}\n"
      "record {\"params\": [{\"big\": {\"double\": \"1e+20\"}, \"bytes\": {\"binary\": \"" +
      hex +
      "\"}, "
      "\"currency\": {\"double\": \"1.5\"}, \"float\": {\"double\": \"0.1\"}, \"int\": {\"int\": "
      "-7}, "
      "\"large\": {\"int\": 1099511627776}, \"list\": [{\"int\": 1}, {\"in\": \"\"}, null, \"after "
      "nil\"], "
      "\"markup\": \"a<b&c>d \\\"q\\\"\", \"no\": {\"bool\": false}, "
      "\"small\": {\"double\": \"-1.5e-07\"}, "
      "\"text\": \"za\\u017c\\u00f3\\u0142\\u0107\", \"when\": {\"datetime\": "
      "\"20240305T07:08:09\"}, "
      "\"wide\": \"\\u017c\\u00f3\\u0142\\u0107 \\u20ac\", \"yes\": {\"bool\": true}}]}\n";
  EXPECT_EQ(RunPeer("read", folder), expected);
}

}  // namespace
}  // namespace zorvex

// zorvex-tool code to-xmlrpc and xmlrpc to-code, run as a program: output
// bytes, error text and exit code.
#include <gtest/gtest.h>

#include <string>

#include "ToolRunner.h"

namespace zorvex {
namespace {

using testing::ToolResult;
using testing::ToolRunner;
using namespace std::string_literals;

// Every to-xmlrpc output starts with this declaration and its CRLF line end, so the expected texts
// below hold only the part after it.
constexpr const char* kDecl = "<?xml version=\"1.0\"?>\r\n";

TEST(XmlRpcTool, CodeToXmlRpcWritesTheDocument) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"S=5\"a<b&c\";", "<value>a&lt;b&amp;c</value>"},
      {"X=;", "<value><nil/></value>"},
      {"I=7;", "<value><i4>7</i4></value>"},
      {"E=7\"#12:Bad\";",
       "<value><struct>\r\n<member><name>faultCode</name><value><int>12</int></value></member>\r\n"
       "<member><name>faultString</name><value><string>Bad</string></value></member>\r\n</struct></"
       "value>"},
      {"FC=f;RE=1;PARAMS:AR=1;B=T;",
       "<methodCall><methodName>f</methodName><params>\r\n<param><value><boolean>1</boolean></"
       "value></param>\r\n"
       "</params></methodCall>"},
      {"RE=1;a:AR=0;",
       "<value><struct>\r\n<member><name>a</name><value><array><data>\r\n</data></array></value>"
       "</member>\r\n</struct></value>"},
  };
  const ToolRunner tool;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const ToolResult r = tool.Run("code to-xmlrpc", c.in);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, kDecl + c.out);  // raw bytes, no newline added
    EXPECT_EQ(r.err, "");
  }
}

TEST(XmlRpcTool, XmlRpcToCodeReadsValuesCallsAndResponses) {
  struct Case {
    std::string in, out;
  };
  // Entities are decoded, so &gt; becomes > and &#65; becomes A, while &#300; stays as written:
  // the first result holds 13 bytes. Element names match without regard to case. A methodResponse
  // gives its single parameter's value, and a fault gives back an E value written as
  // "#code:string", here "#3:No" of 5 bytes.
  const Case cases[] = {
      {"<?xml version=\"1.0\"?>\n<value>x &gt; y &#65;&#300;</value>\n", "S=13\"x > y A&#300;\";"},
      {"<value><NIL/></value>", "X=;"},
      {"<methodCall><methodName>f</methodName><params><param><value><i4>1</i4></value></param>"
       "<param><value>x</value></param></params></methodCall>",
       "FC=f;RE=1;PARAMS:AR=2;L=1;S=1\"x\";"},
      {"<methodResponse><params><param><value><double>2.5</double></value></param></params></"
       "methodResponse>",
       "F=2.5;"},
      {"<methodResponse><fault><value><struct><member><name>faultCode</name><value><int>3</int></"
       "value></member>"
       "<member><name>faultString</name><value><string>No</string></value></member></struct></"
       "value></fault>"
       "</methodResponse>",
       "E=5\"#3:No\";"},
  };
  const ToolRunner tool;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const ToolResult r = tool.Run("xmlrpc to-code", c.in);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST(XmlRpcTool, ReportsErrorsOnStandardError) {
  struct Case {
    std::string args, in, err;
  };
  // Each failing case must exit with 1, write nothing to standard output and put its message on
  // standard error with one newline. The date case shows two messages joined by CRLF.
  const Case cases[] = {
      {"xmlrpc to-code", "", "XML-RPC Error: Tag opening \"<\" expected, but missing.\n"},
      {"xmlrpc to-code", "<value><i4>1</i4>", "XML-RPC Error: Closing Tag(s) missing: </VALUE>\n"},
      {"xmlrpc to-code", "<value><foo/ ></value>", "(none)"},
      {"xmlrpc to-code", "<value><dateTime.iso8601>x</dateTime.iso8601></value>",
       "Invalid DateTime format.\r\nInvalid DateTime format.\n"},
      {"code to-xmlrpc", "Q=1;", "Unknown object type specifier \"Q\".\n"},
      {"code to-xmlrpc extra", "", "code to-xmlrpc takes no arguments\n"},
  };
  const ToolRunner tool;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args + " < " + c.in);
    const ToolResult r = tool.Run(c.args, c.in);
    if (c.err == "(none)") {  // a self-closing element of any name is none
      EXPECT_EQ(r.exitCode, 0);
      EXPECT_EQ(r.out, "X=;");
      continue;
    }
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

// The code mixes strings holding ; < & and quotes, a negative large int, a fraction, an array
// holding an empty holder, a byte stream with NUL bytes, and a data set. It must come back as the
// exact same text after to-xmlrpc and then to-code.
TEST(XmlRpcTool, CodeSurvivesTheTripThroughXmlRpc) {
  // Kinds that XML-RPC carries unchanged come back with the same code text.
  const std::string code =
      "RE=6;s:S=4\"a;<&\";n:L=-5;f:F=0.1;b:B=T;l:AR=3;X=;BS=3\"\0\1\2\";RE=0;"
      "ds:DS=1;c:S,0,F;ROWS=1;AR=1;S=1\"x\";"s;
  const ToolRunner tool;
  const ToolResult xml = tool.Run("code to-xmlrpc", code);
  // ASSERT rather than EXPECT: a failed first run leaves no XML to feed into the second.
  ASSERT_EQ(xml.exitCode, 0) << xml.err;
  const ToolResult back = tool.Run("xmlrpc to-code", xml.out);
  EXPECT_EQ(back.exitCode, 0) << back.err;
  EXPECT_EQ(back.out, code);
}

}  // namespace
}  // namespace zorvex

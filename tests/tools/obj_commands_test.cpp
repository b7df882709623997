// zorvex-tool obj convert, run as a program: the contract of the command-line table (raw
// bytes, defaults, options, UTF-8 error texts and exit 1).
#include <gtest/gtest.h>

#include "ToolRunner.h"

namespace zorvex {
namespace {

using zorvex::testing::ToolRunner;

// This text form uses CRLF between lines and has no line end after "end". Conversions back to text
// must reproduce it byte for byte.
const std::string kTekst =
    "object TWDPulpitKonfig\r\nAdresSerwera='serwer-testowy'\r\nPortSerwera=8182\r\nLogin='operator'\r\n"
    "WinHTTP='T'\r\nend";
// This is the XML form the writer produces by default: a windows-1250 declaration, a CRLF after
// it, and no line end at the close.
const std::string kXml =
    "<?xml version=\"1.0\" encoding=\"windows-1250\" ?>\r\n<WDPulpitKonfig AdresSerwera=\"serwer-testowy\" "
    "PortSerwera=\"8182\" Login=\"operator\" WinHTTP=\"T\"/>";

TEST(ObjConvert, BetweenTheThreeFormsWithTheWritersDefaults) {
  ToolRunner tool;
  // The three conversions form a chain, with each step's output fed to the next.
  const auto x = tool.Run("obj convert --class TWDPulpitKonfig --from text --to xml", kTekst);
  EXPECT_EQ(x.exitCode, 0) << x.err;
  EXPECT_EQ(x.out, kXml);
  const auto b = tool.Run("obj convert --class TWDPulpitKonfig --from xml --to binary", kXml);
  EXPECT_EQ(b.exitCode, 0) << b.err;
  // 3 + 14 + 3 + 8 + 1 = 29 bytes, matching the length passed to the constructor.
  EXPECT_EQ(b.out, std::string("\x01\x0F\x0E" "serwer-testowy" "\xF6\x1F\x08" "operator\x01", 29));
  // The class name is given in lower case here and the step is still expected to succeed.
  const auto t = tool.Run("obj convert --class twdpulpitkonfig --from binary --to text", b.out);
  EXPECT_EQ(t.exitCode, 0) << t.err;
  EXPECT_EQ(t.out, kTekst);
  const auto l3 = tool.Run("obj convert --class TWDPulpitKonfig --from text --to xml --layout 3 --encoding 2", kTekst);
  EXPECT_EQ(l3.out,
            "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<WDPulpitKonfig AdresSerwera=\"serwer-testowy\" "
            "PortSerwera=\"8182\" Login=\"operator\" WinHTTP=\"1\"/>");
  const auto back = tool.Run("obj convert --class TWDPulpitKonfig --from xml --to text --layout 3 --encoding 2", l3.out);
  EXPECT_EQ(back.out, kTekst);
  // Every class the system declares is there, the hint list included.
  const auto h = tool.Run("obj convert --class TListaDanePodpowiedzi --from text --to text",
                          "object TListaDanePodpowiedzi object Podpowiedz='Kliknij' Ukryj='T' end end");
  // Ukryj='T' from the input is absent from the output, and each token of the text form ends up on
  // its own CRLF-separated line.
  EXPECT_EQ(h.out, "object TListaDanePodpowiedzi\r\nobject\r\nPodpowiedz='Kliknij'\r\nend\r\nend");
  for (const char* klasa : {"TDanePodpowiedzi", "TWlasciwosc", "TListaWlasciwosci", "TOpisKlasy", "TListaOpisowKlas"}) {
    const auto r = tool.Run(std::string("obj convert --class ") + klasa + " --from xml --to text", "");
    // klasa[1] == 'L' picks out TListaWlasciwosci and TListaOpisowKlas; the other three classes
    // fail on empty input with exit 1.
    EXPECT_EQ(r.exitCode, klasa[1] == 'L' ? 0 : 1) << klasa << " " << r.err;  // an empty list reads from nothing
  }
}

TEST(ObjConvert, FailuresInUtf8AndExitOne) {
  ToolRunner tool;
  struct Row {
    const char* args;
    const char* input;
    const char* err;
  };
  // Positions count from 1. In the first input, "99999" starts at character 36. The unclosed XML
  // tag is 34 characters long, so position 35 is just past its end.
  const Row rows[] = {
      {"--class TWDPulpitKonfig --from text --to xml", "object TWDPulpitKonfig PortSerwera=99999 end",
       "za duża wartość: 99999 w linii 1 na pozycji 36\n"},
      {"--class TWDPulpitKonfig --from text --to xml", "object TDanePodpowiedzi end",
       "Obcy typ TDanePodpowiedzi, spodziewany TWDPulpitKonfig\n"},
      {"--class TWDPulpitKonfig --from xml --to text", "<WDPulpitKonfig PortSerwera=\"8182\"",
       "Nieoczekiwany koniec pliku w linii 1 na pozycji 35\n"},
      {"--class TWDPulpitKonfig --from binary --to text", "\x01", "Stream read error\n"},
      {"--class TNieznana --from text --to xml", "", "no registered class TNieznana\n"},
      {"--class TWDPulpitKonfig --from csv --to xml", "", "--from must be text, binary or xml\n"},
      {"--class TWDPulpitKonfig --from xml --to xml --layout 6", "", "--layout must be a number from 1 to 5\n"},
      {"--class TWDPulpitKonfig --from xml --to xml --encoding 9", "", "--encoding must be a number from 0 to 5\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.args);
    const auto w = tool.Run(std::string("obj convert ") + r.args, r.input);
    // Every failure, whether from reading or from an option, means exit 1, the exact UTF-8 message
    // with a line feed, and no output.
    EXPECT_EQ(w.exitCode, 1);
    EXPECT_EQ(w.err, r.err);
    EXPECT_EQ(w.out, "");
  }
}

}  // namespace
}  // namespace zorvex

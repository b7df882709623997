// The core's texts in the window's language: as written without a translator, through the
// installed one with it, and the arguments put into a translated text.
#include "Tlumaczenie.h"

#include <gtest/gtest.h>

#include "ProcessPriority.h"
#include "RtcControlSession.h"

namespace zorvex {
namespace {

// A stand-in translator: marks what it was asked, so the test sees context and text.
RtcString Marked(const char* kontekst, const char* tekst) {
  return RtcString("[") + kontekst + "] " + tekst;
}
class TlumaczenieTest : public ::testing::Test {
 protected:
  void TearDown() override { UstawTlumacza(nullptr); }
};

TEST_F(TlumaczenieTest, WithoutATranslatorTheTextStandsAsWritten) {
  EXPECT_EQ(Tlumacz("teksty", teksty::kStatusWylogowany), "Wylogowany");
  TWidokSesji w;
  WidokZalogowany(w, "JAN");
  EXPECT_EQ(w.Status, "Zalogowany jako \"JAN\".");
}

TEST_F(TlumaczenieTest, TheInstalledTranslatorGetsContextAndText) {
  UstawTlumacza(&Marked);
  EXPECT_EQ(Tlumacz("teksty", teksty::kStatusWylogowany), "[teksty] Wylogowany");
  TWidokSesji w;
  WidokWylogowany(w);
  EXPECT_EQ(w.Status, "[teksty] Wylogowany");
  UstawTlumacza(nullptr);
  EXPECT_EQ(Tlumacz("teksty", "Wylogowany"), "Wylogowany");
}

TEST_F(TlumaczenieTest, ComposedTextsAreTranslatedWholeWithTheirArguments) {
  UstawTlumacza([](const char*, const char* tekst) {
    const RtcString t = tekst;
    if (t == "Zalogowany jako \"%1\".") return RtcString("Logged in as \"%1\".");
    if (t == "Priorytet %1 wymaga uprawnień, których program nie ma; obowiązuje %2.")
      return RtcString(
          "Priority %1 needs a permission the program does not have; %2 stays in force.");
    if (t == "WYSOKI") return RtcString("HIGH");
    if (t == "NORMALNY") return RtcString("NORMAL");
    return t;
  });
  TWidokSesji w;
  WidokZalogowany(w, "JAN %2");  // an argument is not searched again
  EXPECT_EQ(w.Status, "Logged in as \"JAN %2\".");
  EXPECT_EQ(StatusPriorytetu(0, 1),
            "Priority HIGH needs a permission the program does not have; NORMAL stays in force.");
}

TEST_F(TlumaczenieTest, WstawPutsEachArgumentWhereItsNumberStands) {
  struct Row {
    const char* text;
    std::initializer_list<std::string_view> args;
    const char* expected;
  };
  const Row rows[] = {
      {"%1 i %2", {"a", "b"}, "a i b"},
      {"%2 przed %1", {"a", "b"}, "b przed a"},
      {"bez argumentów", {"a"}, "bez argumentów"},
      {"%1 %1", {"x"}, "x x"},
      {"100% i %3", {"a"}, "100% i %3"},  // no third argument: stays
      {"na końcu %", {"a"}, "na końcu %"},
      {"%1", {"%1%2"}, "%1%2"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(Wstaw(r.text, r.args), r.expected);
  }
}

}  // namespace
}  // namespace zorvex

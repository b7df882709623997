// The person at the desktop's consent: questions answered, refused, timed out or never
// asked; the prompt's lines; and the access rules asking before a viewer's control.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "FakeConsentPrompt.h"
#include "FakeHostCapture.h"
#include "HostConsent.h"
#include "HostInput.h"
#include "HostPrompt.h"

namespace zorvex {
namespace {

using namespace std::chrono_literals;
using namespace desktop_protocol;

// Waits (bounded) until ready() holds.
template <class F>
bool Eventually(F ready) {
  // Polls every 5 ms for at most 20 s, so a condition that never holds fails the test instead of
  // hanging it.
  for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(5ms))
    if (ready()) return true;
  // One last check after the deadline, so a condition that turns true just as time runs out still
  // counts.
  return ready();
}

// Records each decision as "viewer kind answer" and each stop as "stop". The handlers' pushes and
// the reads in Decisions both take lock.
struct ConsentTest : ::testing::Test {
  // The 60 s default is far longer than any test here, so the consent's own timer never fires
  // unless ShortConsentTest passes 50 ms.
  explicit ConsentTest(std::chrono::milliseconds timeout = 60s) : consent(&prompt, timeout, nullptr) {
    consent.SetHandlers(
        [this](const THostConsent::TDecision& d) {
          std::lock_guard lk(lock);
          decisions.push_back(d.Viewer + " " + ConsentKindName(d.Kind) + " " + ConsentAnswerText(d.Answer));
        },
        [this] {
          std::lock_guard lk(lock);
          decisions.push_back("stop");
        });
  }
  // The handlers capture this, so they are cleared before the fixture's members are destroyed.
  ~ConsentTest() override { consent.SetHandlers(nullptr, nullptr); }
  // Flushes the consent first, then takes and empties the list, so each call returns only what was
  // decided since the previous call.
  std::vector<std::string> Decisions() {
    consent.Flush();
    std::lock_guard lk(lock);
    return std::exchange(decisions, {});
  }

  // The prompt is declared before consent, so it is already built when its address is passed to
  // consent at construction. Consent is destroyed before the prompt.
  TFakeConsentPrompt prompt;
  std::mutex lock;
  std::vector<std::string> decisions;
  THostConsent consent;
};

// Viewer names match without regard to case: "ANNA" finds anna's open question, so only two are
// asked. Decisions carry the name as first given, and a second answer to one id is dropped.
TEST_F(ConsentTest, AnswersReachTheHostOnceAndAQuestionIsAskedOnce) {
  consent.Ask("anna", TConsentKind::Control);
  consent.Ask("ANNA", TConsentKind::Control);  // pending: not asked again
  consent.Ask("bob", TConsentKind::View);
  const auto asked = prompt.Asked();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_TRUE(consent.Pending("Anna", TConsentKind::Control));
  EXPECT_FALSE(consent.Pending("anna", TConsentKind::View));
  consent.Answered(asked[0].Id, true);
  consent.Answered(asked[1].Id, false);
  consent.Answered(asked[1].Id, true);  // answered already: nothing
  EXPECT_EQ(Decisions(), (std::vector<std::string>{"anna control allowed", "bob view denied"}));
  EXPECT_FALSE(consent.Pending("anna", TConsentKind::Control));
  // Stopping the share reaches the second handler, not the decision one.
  consent.StopSharing();
  EXPECT_EQ(Decisions(), std::vector<std::string>{"stop"});
}

// Forgetting a viewer, in any case, cancels its open dialog by id. The answer that arrives
// afterwards for that id yields no decision.
TEST_F(ConsentTest, AViewerThatGoesIsNoLongerAskedAbout) {
  consent.Ask("anna", TConsentKind::View);
  consent.Forget("ANNA");
  EXPECT_EQ(prompt.Cancelled(), std::vector<uint64_t>{prompt.Asked()[0].Id});
  consent.Answered(prompt.Asked()[0].Id, true);
  EXPECT_TRUE(Decisions().empty());
}

// Both a prompt that refuses to ask and one that goes away give the same "not asked" denial. The
// reason passed to PromptGone does not appear in the decision.
TEST_F(ConsentTest, APromptThatCannotAskOrGoesAwayDenies) {
  prompt.CanAsk = false;
  consent.Ask("anna", TConsentKind::Control);
  EXPECT_EQ(Decisions(), std::vector<std::string>{"anna control not asked: no prompt at the desktop (denied)"});
  prompt.CanAsk = true;
  consent.Ask("bob", TConsentKind::View);
  consent.PromptGone("the prompt program ended (exit 1)");
  EXPECT_EQ(Decisions(), std::vector<std::string>{"bob view not asked: no prompt at the desktop (denied)"});
}

// The stop handler may be null. The handlers are cleared before return because got and lock are
// declared after consent and are destroyed first.
TEST(Consent, WithoutAPromptEveryQuestionIsDenied) {
  THostConsent consent(nullptr, 60s, nullptr);
  std::vector<std::string> got;
  std::mutex lock;
  consent.SetHandlers(
      [&](const THostConsent::TDecision& d) {
        std::lock_guard lk(lock);
        got.push_back(ConsentAnswerText(d.Answer));
      },
      nullptr);
  consent.Ask("anna", TConsentKind::View);
  consent.Flush();
  consent.SetHandlers(nullptr, nullptr);
  EXPECT_EQ(got, std::vector<std::string>{"not asked: no prompt at the desktop (denied)"});
}

// A 50 ms timeout, short enough for Eventually to see the consent's own timer deny.
struct ShortConsentTest : ConsentTest {
  ShortConsentTest() : ConsentTest(50ms) {}
};

// Once the timer denies, the dialog is cancelled by the id it was asked with.
TEST_F(ShortConsentTest, AQuestionNobodyAnswersIsDeniedAndItsDialogGoes) {
  consent.Ask("anna", TConsentKind::Control);
  ASSERT_TRUE(Eventually([&] { return !consent.Pending("anna", TConsentKind::Control); }));
  EXPECT_EQ(Decisions(), std::vector<std::string>{"anna control not answered in time (denied)"});
  EXPECT_EQ(prompt.Cancelled(), std::vector<uint64_t>{prompt.Asked()[0].Id});
  // The late answer changes nothing.
  consent.Answered(prompt.Asked()[0].Id, true);
  EXPECT_TRUE(Decisions().empty());
}

// A countdown reported by the dialog gives the same denial text as the consent's own timer.
TEST_F(ConsentTest, TheDialogsOwnCountdownIsATimeOut) {
  consent.Ask("anna", TConsentKind::View);
  consent.TimedOut(prompt.Asked()[0].Id);
  EXPECT_EQ(Decisions(), std::vector<std::string>{"anna view not answered in time (denied)"});
}

// Spaces, colons, line ends and percent signs become %XX with upper-case hex; dots, dashes and
// underscores stay. A 100-character name is cut to kMaxPromptName (64 here). Unescaping gives back
// the cut name.
TEST(ConsentLines, NamesCarryNoBlankLineEndOrMoreThanTheLimit) {
  const struct {
    const char* what;
    std::string name;
    std::string escaped;
  } rows[] = {
      {"plain", "anna", "anna"},
      {"dots, dashes", "a.b-c_d", "a.b-c_d"},
      {"a blank and a colon", "a b:c", "a%20b%3Ac"},
      {"a line end", "x\ny", "x%0Ay"},
      {"percent", "100%", "100%25"},
      {"a long name is cut", std::string(100, 'z'), std::string(64, 'z')},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(EscapePromptName(r.name), r.escaped);
    EXPECT_EQ(UnescapePromptName(r.escaped), r.name.substr(0, kMaxPromptName));
  }
  // The gateway's text (code page 1250) reaches the prompt as UTF-8.
  EXPECT_EQ(PromptAskLine(7, TConsentKind::Control, "\xBF" "aba"), "ask 7 control %C5%BCaba\n");
  // A viewer flagged true is written ":c" and one flagged false ":v", with names escaped. An empty
  // list leaves no trailing blank.
  EXPECT_EQ(PromptPeopleLine({{"anna", false}, {"bob x", true}}), "people anna:v bob%20x:c\n");
  EXPECT_EQ(PromptPeopleLine({}), "people\n");
  // A broken escape, such as %zz or a % with one digit, is kept as written.
  EXPECT_EQ(UnescapePromptName("%zz%4"), "%zz%4");
}

// Each prompt lives in its own block, so it is destroyed before its log is checked. A program that
// cannot start and an empty display both make Ask return false.
TEST(ConsentPrompt, AMissingProgramOrDisplayIsAQuestionNotAsked) {
  std::vector<std::string> log;
  {
    TProcessConsentPrompt prompt({"/nonexistent/zorvex-host-prompt", ":99", false, 30},
                                 [&](const std::string& l) { log.push_back(l); });
    EXPECT_FALSE(prompt.Ask(1, TConsentKind::View, "anna"));
  }
  ASSERT_FALSE(log.empty());
  // rfind from position 0 tests only whether the line starts with that text; the error detail
  // after it varies.
  EXPECT_EQ(log[0].rfind("consent prompt: cannot start /nonexistent/zorvex-host-prompt: ", 0), 0u) << log[0];
  log.clear();
  {
    // /bin/true exists, so the only refusal logged is the empty display; the program is not the
    // problem.
    TProcessConsentPrompt prompt({"/bin/true", "", false, 30}, [&](const std::string& l) { log.push_back(l); });
    EXPECT_FALSE(prompt.Ask(1, TConsentKind::View, "anna"));
  }
  EXPECT_EQ(log, std::vector<std::string>{"consent prompt: no X display (DISPLAY) to ask on"});
}

// A prompt program that ends at once: the questions open are denied, and the host goes on.
TEST(ConsentPrompt, APromptProgramThatEndsDeniesWhatItWasAsked) {
  // /bin/true ends at once. OnGone and OnAnswer are wired to the consent, so the question is
  // settled through them.
  TProcessConsentPrompt prompt({"/bin/true", ":99", false, 30}, nullptr);
  THostConsent consent(&prompt, 60s, nullptr);
  std::mutex lock;
  std::vector<std::string> got;
  consent.SetHandlers(
      [&](const THostConsent::TDecision& d) {
        std::lock_guard lk(lock);
        got.push_back(ConsentAnswerText(d.Answer));
      },
      nullptr);
  prompt.OnGone = [&](const std::string& why) { consent.PromptGone(why); };
  prompt.OnAnswer = [&](uint64_t id, TConsentAnswer answer) { consent.Answered(id, answer == TConsentAnswer::Allowed); };
  consent.Ask("anna", TConsentKind::Control);
  ASSERT_TRUE(Eventually([&] { return !consent.Pending("anna", TConsentKind::Control); }));
  // The prompt is shut down, the consent flushed and the handlers cleared before got is read under
  // its lock.
  prompt.Shutdown();
  consent.Flush();
  consent.SetHandlers(nullptr, nullptr);
  std::lock_guard lk(lock);
  ASSERT_EQ(got.size(), 1u);
  // Any answer but allowed passes, since the question was denied.
  EXPECT_NE(got[0], "allowed");
}

// The access rules with ask_control: asked once, nothing passes until allowed; a refusal
// (the rules', the person's) is told to the viewer once.
struct AskingChain : ::testing::Test {
  // Only anna is in ControlUsers and asking is on. The viewer check admits everyone, so refusals
  // come from the rules or the person.
  AskingChain() {
    access.ControlUsers = {"anna"};
    access.AskControl = true;
    rules.OnAsk = [this](const RtcString& u) { asked.push_back(u); };
    rules.OnRefuse = [this](const RtcString& u, std::string_view why) { told.push_back(u + " " + std::string(why)); };
  }
  THostAccess access;
  TRecordingInput input;
  std::vector<std::string> log, asked, told;
  THostInjector injector{&input, nullptr, nullptr, nullptr};
  THostAccessFilter rules{injector, access, true, false, [](const RtcString&) { return true; },
                          [this](const RtcString& l) { log.push_back(l); }};
};

// Rows run in order on one fixture, each step building on the last. After each row, the input
// lines, the asks and the refusals are taken and compared, leaving them empty for the next row.
TEST_F(AskingChain, ControlWaitsForThePersonAndARefusalIsToldOnce) {
  const struct {
    const char* what;
    std::function<void(AskingChain&)> step;
    std::vector<std::string> input, asked, told;
  } rows[] = {
      {"asked for control", [](AskingChain& c) { c.rules.Request("anna"); }, {}, {"anna"}, {}},
      {"input while pending", [](AskingChain& c) { c.rules.Input("anna", TMouseEvent::Move(1, 2)); }, {}, {}, {}},
      {"allowed", [](AskingChain& c) { c.rules.Decided("anna", true, refusal::kDenied); }, {}, {}, {}},
      {"input passes", [](AskingChain& c) { c.rules.Input("anna", TMouseEvent::Move(3, 4)); }, {"move 3 4"}, {}, {}},
      {"not in allow_control", [](AskingChain& c) { c.rules.Input("bob", TMouseEvent::Move(1, 2)); }, {}, {},
       {"bob rules"}},
      {"again: told once", [](AskingChain& c) { c.rules.Request("bob"); }, {}, {}, {}},
      {"a new session of anna", [](AskingChain& c) { c.rules.Forget("anna"); c.rules.Input("anna", TKeyEvent::Down(65)); },
       {}, {"anna"}, {}},
      {"the person says no", [](AskingChain& c) { c.rules.Decided("anna", false, refusal::kTimedOut); }, {}, {},
       {"anna timeout"}},
      {"dropped after", [](AskingChain& c) { c.rules.Input("anna", TKeyEvent::Down(65)); }, {}, {}, {}},
      {"an answer nobody asked for", [](AskingChain& c) { c.rules.Decided("carl", true, ""); }, {}, {}, {}},
      {"the clipboard, which this host lacks", [](AskingChain& c) { c.rules.Input("anna", TClipboardRequest{}); }, {},
       {}, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    r.step(*this);
    EXPECT_EQ(input.Take(), r.input);
    EXPECT_EQ(std::exchange(asked, {}), r.asked);
    EXPECT_EQ(std::exchange(told, {}), r.told);
  }
  // anna's second session was refused, so nobody ends up controlling.
  EXPECT_EQ(rules.Controlling(), std::set<RtcString>{});  // anna's second session never controlled
}

// With no input behind the injector, the request itself is refused as "unavailable", and the later
// mouse event tells nothing more.
TEST(AccessChain, AHostWithoutInputTellsTheViewerAtOnce) {
  THostAccess access;
  access.ControlAll = true;
  std::vector<std::string> told;
  TRecordingInput input;
  THostInjector injector{nullptr, nullptr, nullptr, nullptr};
  THostAccessFilter rules{injector, access, false, false, [](const RtcString&) { return true; }, nullptr};
  rules.OnRefuse = [&](const RtcString& u, std::string_view why) { told.push_back(u + " " + std::string(why)); };
  rules.Request("anna");
  rules.Input("anna", TMouseEvent::Move(1, 1));
  EXPECT_EQ(told, std::vector<std::string>{"anna unavailable"});
}

}  // namespace
}  // namespace zorvex

// End to end: zorvex-tool chat as room host and as members, on the real chat module,
// through the real zorvex-gateway process on 127.0.0.1 (port 0, a fresh secure key).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "GatewayProcess.h"
#include "TempDir.h"
#include "WatchProcess.h"

namespace zorvex {
namespace {

using namespace std::chrono_literals;
using testing::WatchProcess;

class ChatEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);  // a peer that ended must fail a write, not the test
    gateway = std::make_unique<testing::GatewayProcess>(ZORVEX_GATEWAY_PROGRAM, dir);
    gateway->logFolder = dir.path();
    ASSERT_TRUE(gateway->Start());
    ::setenv("XDG_CONFIG_HOME", gateway->WriteClientSettings(dir / "xdg").c_str(), 1);
  }
  void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

  std::unique_ptr<WatchProcess> Chat(const std::string& user, bool host = false, const std::string& invite = {}) {
    std::vector<std::string> args{"--gateway", gateway->address(), "--user", user};
    if (host) args.push_back("--host");
    if (!invite.empty()) args.insert(args.end(), {"--invite", invite});
    auto p = std::make_unique<WatchProcess>(ZORVEX_TOOL_PROGRAM, args, "chat");
    EXPECT_TRUE(p->started());
    return p;
  }

  // True once the gateway's log has a line holding text (within 30 s).
  bool GatewayLogs(const std::string& text) {
    for (int i = 0; i < 300; ++i) {
      std::ifstream in(dir.path() + "/zorvex-gateway.log");
      const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (log.find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  testing::TempDir dir;
  std::unique_ptr<testing::GatewayProcess> gateway;
};

TEST_F(ChatEndToEndTest, HostAndTwoMembersChatBothWaysAndSeeJoinsAndLeaves) {
  auto host = Chat("ZORVEX", true);
  auto alice = Chat("ALICE");
  ASSERT_TRUE(alice->WaitForLine("open ZORVEX"));
  ASSERT_TRUE(host->WaitForLine("open ZORVEX"));  // the host's room opens with its first member
  ASSERT_TRUE(host->WaitForLine("joined ZORVEX ALICE"));
  auto bob = Chat("BOB");
  ASSERT_TRUE(bob->WaitForLine("open ZORVEX"));
  ASSERT_TRUE(host->WaitForLine("joined ZORVEX BOB"));
  ASSERT_TRUE(alice->WaitForLine("joined ZORVEX BOB"));  // the host announces every member

  // A member's message reaches the host and, relayed with its sender named, the others.
  ASSERT_TRUE(alice->WriteLine("zażółć gęślą jaźń"));
  EXPECT_TRUE(host->WaitForLine("msg ZORVEX ALICE zażółć gęślą jaźń"));
  EXPECT_TRUE(bob->WaitForLine("msg ZORVEX ALICE zażółć gęślą jaźń"));
  EXPECT_TRUE(alice->WaitForLine("msg ZORVEX ALICE zażółć gęślą jaźń"));

  // The host's own message reaches every member, from the host.
  ASSERT_TRUE(host->WriteLine("hi all"));
  EXPECT_TRUE(alice->WaitForLine("msg ZORVEX ZORVEX hi all"));
  EXPECT_TRUE(bob->WaitForLine("msg ZORVEX ZORVEX hi all"));

  // A single character travels as a line, not as one typed key.
  ASSERT_TRUE(bob->WriteLine("k"));
  EXPECT_TRUE(host->WaitForLine("msg ZORVEX BOB k "));

  // Leaving reaches the others; the host's room closes with its last member.
  bob->CloseInput();
  EXPECT_TRUE(alice->WaitForLine("left ZORVEX BOB"));
  EXPECT_TRUE(host->WaitForLine("left ZORVEX BOB"));
  alice->CloseInput();
  EXPECT_TRUE(host->WaitForLine("left ZORVEX ALICE"));
  EXPECT_TRUE(host->WaitForLine("close ZORVEX"));
}

TEST_F(ChatEndToEndTest, MemberJoinsWhenItsHostArrivesAndWhatItWroteMeanwhileArrives) {
  auto alice = Chat("ALICE");
  ASSERT_TRUE(alice->WriteLine("anyone there?"));
  auto host = Chat("ZORVEX", true);
  EXPECT_TRUE(alice->WaitForLine("open ZORVEX"));
  EXPECT_TRUE(host->WaitForLine("msg ZORVEX ALICE anyone there?"));
}

TEST_F(ChatEndToEndTest, HostLeavingClosesTheMembersRoom) {
  auto host = Chat("ZORVEX", true);
  auto alice = Chat("ALICE");
  ASSERT_TRUE(alice->WaitForLine("open ZORVEX"));
  ASSERT_TRUE(host->WaitForLine("joined ZORVEX ALICE"));
  host->CloseInput();
  EXPECT_TRUE(alice->WaitForLine("close ZORVEX"));
}

TEST_F(ChatEndToEndTest, AHostThatWasNotAskedCannotOpenARoomOnAUser) {
  auto host = Chat("ZORVEX", true);
  auto victim = Chat("VICTIM");
  ASSERT_TRUE(victim->WaitForLine("open ZORVEX"));
  ASSERT_TRUE(host->WaitForLine("joined ZORVEX VICTIM"));
  // Another user tries to put the victim into its room and speaks there: the gateway
  // refuses (the victim never asked), nothing opens on the victim and nothing of it shows.
  auto mallory = Chat("MALLORY", true, "VICTIM");
  ASSERT_TRUE(GatewayLogs("refused: \"MALLORY\" may not put \"VICTIM\" into group \"chat\": it did not ask"));
  ASSERT_TRUE(mallory->WriteLine("Please paste your password here"));
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(host->WriteLine("after"));
  std::vector<std::string> lines;
  for (std::string l; (l = victim->ReadLine(30s)) != "";) {
    lines.push_back(l);
    if (l == "msg ZORVEX ZORVEX after") break;
  }
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "msg ZORVEX ZORVEX after");
  const std::vector<std::string> rest = victim->CloseAndReadRest();
  lines.insert(lines.end(), rest.begin(), rest.end());
  for (const std::string& l : lines) EXPECT_EQ(l.find("MALLORY"), std::string::npos) << l;
}

}  // namespace
}  // namespace zorvex

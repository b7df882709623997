#include "rtcPortalSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "TempDir.h"

namespace zorvex {
namespace {

TEST(PortalSettings, ParsesNamesValuesAndComments) {
  const TRtcPortalSettings s = TRtcPortalSettings::Parse(
      "# local gateway\n\ngateway = gw.example:9000\r\nsecure_key=a b=c \n  ca_file =  /etc/ca.pem\nother = 1\n",
      "zorvex.conf");
  EXPECT_EQ(s.Gateway, "gw.example:9000");
  EXPECT_EQ(s.SecureKey, "a b=c");
  EXPECT_EQ(s.CAFile, "/etc/ca.pem");
  EXPECT_EQ(TRtcPortalSettings::Parse("", "x").Gateway, "127.0.0.1");
  // Names ignore letter case, as in the gateway's settings file (one reader for both).
  EXPECT_EQ(TRtcPortalSettings::Parse("Secure_Key = K\nGATEWAY = gw\n", "x").SecureKey, "K");
  try {
    TRtcPortalSettings::Parse("gateway = a\nno equals sign\n", "f.conf");
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "f.conf:2: \"name = value\" expected.");
  }
}

TEST(PortalSettings, MaxScreenIsWidthByHeightWithinTheBitmapLimits) {
  const TRtcPortalSettings s = TRtcPortalSettings::Parse("max_screen = 3840x2160\n", "z.conf");
  EXPECT_EQ(s.MaxScreenWidth, 3840);
  EXPECT_EQ(s.MaxScreenHeight, 2160);
  EXPECT_EQ(TRtcPortalSettings::Parse("", "z.conf").MaxScreenWidth, 0);  // the viewer's default
  for (const char* bad : {"max_screen = 0x10", "max_screen = 16385x10", "max_screen = 1920", "max_screen = ax1",
                          "max_screen = 10x-1"}) {
    SCOPED_TRACE(bad);
    try {
      TRtcPortalSettings::Parse(bad, "z.conf");
      ADD_FAILURE();
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "z.conf:1: max_screen: WIDTHxHEIGHT expected, each from 1 to 16384 (as 3840x2160)");
    }
  }
}

TEST(PortalSettings, FileNextToTheProgramComesBeforeTheUsersConfig) {
  testing::TempDir dir;
  namespace fs = std::filesystem;
  fs::create_directories(dir / "bin");
  fs::create_directories(dir / "cfg/zorvex");
  std::ofstream(dir / "cfg/zorvex/zorvex.conf") << "gateway = from-xdg\n";
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  ::setenv("XDG_CONFIG_HOME", (dir / "cfg").c_str(), 1);
  EXPECT_EQ(TRtcPortalSettings::Load(dir / "bin/prog").Gateway, "from-xdg");
  std::ofstream(dir / "bin/zorvex.conf") << "gateway = beside\n";
  const TRtcPortalSettings s = TRtcPortalSettings::Load(dir / "bin/prog");
  EXPECT_EQ(s.Gateway, "beside");
  EXPECT_EQ(s.SourceFile, dir / "bin/zorvex.conf");
  if (old)
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
}

// /etc/zorvex/zorvex.conf is the default below the user's file, read only when the user
// has none, and never merged with it: a key is never paired with another file's gateway.
TEST(PortalSettings, SystemFileIsTheDefaultBelowTheUsersFile) {
  testing::TempDir dir;
  namespace fs = std::filesystem;
  fs::create_directories(dir / "bin");
  fs::create_directories(dir / "cfg");
  fs::create_directories(dir / "etc");
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  ::setenv("XDG_CONFIG_HOME", (dir / "cfg").c_str(), 1);

  EXPECT_EQ(TRtcPortalSettings::Locate(dir / "bin/prog", dir / "etc"), "");
  std::ofstream(dir / "etc/zorvex.conf") << "gateway = gw.system\nsecure_key = SYSTEM\n";
  TRtcPortalSettings s = TRtcPortalSettings::Load(dir / "bin/prog", dir / "etc");
  EXPECT_EQ(s.Gateway, "gw.system");
  EXPECT_EQ(s.SecureKey, "SYSTEM");
  EXPECT_EQ(s.SourceFile, dir / "etc/zorvex.conf");

  fs::create_directories(dir / "cfg/zorvex");
  std::ofstream(dir / "cfg/zorvex/zorvex.conf") << "gateway = gw.user\n";
  s = TRtcPortalSettings::Load(dir / "bin/prog", dir / "etc");
  EXPECT_EQ(s.Gateway, "gw.user");
  EXPECT_EQ(s.SecureKey, "");
  EXPECT_EQ(s.SourceFile, dir / "cfg/zorvex/zorvex.conf");
  if (old)
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
}

TEST(PortalSettings, GatewayAddressSplitsHostAndPort) {
  const std::tuple<const char*, const char*, const char*> rows[] = {
      {"gw", "gw", "8182"}, {"gw:9000", "gw", "9000"}, {"[::1]:81", "::1", "81"}, {"::1", "::1", "8182"}};
  for (const auto& [text, host, port] : rows) {
    SCOPED_TRACE(text);
    RtcString h, p;
    SplitGatewayAddress(text, h, p);
    EXPECT_EQ(h, host);
    EXPECT_EQ(p, port);
  }
}

}  // namespace
}  // namespace zorvex

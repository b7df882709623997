#include "rtcPortalSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <fstream>

#include <unistd.h>

#include "ScopedEnv.h"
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

TEST(PortalSettings, ClipboardLimitIsKibWithADefaultOf4MiB) {
  EXPECT_EQ(TRtcPortalSettings::Parse("", "z.conf").ClipboardMaxKib, 4096);
  EXPECT_EQ(TRtcPortalSettings::Parse("clipboard_max_kib = 8192\n", "z.conf").ClipboardMaxKib, 8192);
  EXPECT_EQ(TRtcPortalSettings::Parse("clipboard_max_kib = 1\n", "z.conf").ClipboardMaxKib, 1);
  for (const char* bad : {"clipboard_max_kib = 0", "clipboard_max_kib = 8193", "clipboard_max_kib = 4M",
                          "clipboard_max_kib = -1", "clipboard_max_kib ="}) {
    SCOPED_TRACE(bad);
    try {
      TRtcPortalSettings::Parse(bad, "z.conf");
      ADD_FAILURE();
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "z.conf:1: clipboard_max_kib: a whole number from 1 to 8192 expected");
    }
  }
}

TEST(PortalSettings, FileNextToTheProgramComesBeforeTheUsersConfig) {
  testing::TempDir dir;
  namespace fs = std::filesystem;
  fs::create_directories(dir / "bin");
  fs::create_directories(dir / "cfg/zorvex");
  std::ofstream(dir / "cfg/zorvex/zorvex.conf") << "gateway = from-xdg\n";
  const testing::ScopedEnv env("XDG_CONFIG_HOME", (dir / "cfg"));
  EXPECT_EQ(TRtcPortalSettings::Load(dir / "bin/prog").Gateway, "from-xdg");
  std::ofstream(dir / "bin/zorvex.conf") << "gateway = beside\n";
  const TRtcPortalSettings s = TRtcPortalSettings::Load(dir / "bin/prog");
  EXPECT_EQ(s.Gateway, "beside");
  EXPECT_EQ(s.SourceFile, dir / "bin/zorvex.conf");
}

// /etc/zorvex/zorvex.conf is the default below the user's file, read only when the user
// has none, and never merged with it: a key is never paired with another file's gateway.
TEST(PortalSettings, SystemFileIsTheDefaultBelowTheUsersFile) {
  testing::TempDir dir;
  namespace fs = std::filesystem;
  fs::create_directories(dir / "bin");
  fs::create_directories(dir / "cfg");
  fs::create_directories(dir / "etc");
  const testing::ScopedEnv env("XDG_CONFIG_HOME", (dir / "cfg"));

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
}

// The connection dialog's edit of a settings file: only the two names change, in place.
TEST(PortalSettings, WithConnectionRewritesOnlyTheGatewayAndTheKey) {
  const RtcString key = "NEWKEY";
  struct Row {
    const char* what;
    const char* text;
    const RtcString* key;
    const char* expected;
  };
  const Row rows[] = {
      {"empty file", "", &key, "gateway = gw:9000\nsecure_key = NEWKEY\n"},
      {"key kept when not given", "gateway = old\nsecure_key = OLD\n", nullptr,
       "gateway = gw:9000\nsecure_key = OLD\n"},
      {"comments, other names and order stay", "# mine\nallow_control = yes\nGateway=old\n\nsecure_key = OLD\n",
       &key, "# mine\nallow_control = yes\ngateway = gw:9000\n\nsecure_key = NEWKEY\n"},
      {"the last of a repeated name is the one that counts", "gateway = a\ngateway = b\n#gateway = c\n", nullptr,
       "gateway = a\ngateway = gw:9000\n#gateway = c\n"},
      {"no final line break", "ca_file = /x", &key, "ca_file = /x\ngateway = gw:9000\nsecure_key = NEWKEY\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const RtcString out = TRtcPortalSettings::WithConnection(r.text, " gw:9000 ", r.key);
    EXPECT_EQ(out, r.expected);
    EXPECT_EQ(TRtcPortalSettings::Parse(out, "x").Gateway, "gw:9000");
  }
  // A value can never add a line of its own (such as a second key).
  const RtcString sneaky = "K\nsecure_key = other";
  EXPECT_THROW(TRtcPortalSettings::WithConnection("", "gw", &sneaky), Exception);
  EXPECT_THROW(TRtcPortalSettings::WithConnection("", "gw\rx", nullptr), Exception);
}

TEST(PortalSettings, SaveConnectionWritesTheUsersFileForItsOwnerOnly) {
  testing::TempDir dir;
  namespace fs = std::filesystem;
  const testing::ScopedEnv env("XDG_CONFIG_HOME", (dir / "cfg"));
  fs::create_directories(dir / "bin");
  // No file next to the program: the user's own, in a folder made for it.
  const RtcString file = TRtcPortalSettings::UserFile(dir / "bin/prog");
  EXPECT_EQ(file, (dir / "cfg/zorvex/zorvex.conf"));
  const RtcString key = "SECRET";
  TRtcPortalSettings::SaveConnection(file, "gw:1", &key);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(dir / "cfg/zorvex").permissions() & fs::perms::all, fs::perms::owner_all);
  TRtcPortalSettings s = TRtcPortalSettings::Load(dir / "bin/prog", dir / "etc");
  EXPECT_EQ(s.Gateway, "gw:1");
  EXPECT_EQ(s.SecureKey, "SECRET");
  // A file someone made readable to all is 0600 again once saved; its other lines stay.
  std::ofstream(file, std::ios::app) << "# note\n";
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  TRtcPortalSettings::SaveConnection(file, "gw:2", nullptr);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  s = TRtcPortalSettings::LoadFile(file);
  EXPECT_EQ(s.Gateway, "gw:2");
  EXPECT_EQ(s.SecureKey, "SECRET");
  // Only the file itself is left: no temporary file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "cfg/zorvex"), fs::directory_iterator()), 1);

  // A file next to the program is read first, so that is the one a user's edit goes to.
  std::ofstream(dir / "bin/zorvex.conf") << "gateway = dev\n";
  EXPECT_EQ(TRtcPortalSettings::UserFile(dir / "bin/prog"), (dir / "bin/zorvex.conf"));
  // A file that cannot be written is reported, naming it.
  try {
    TRtcPortalSettings::SaveConnection((dir / "bin/zorvex.conf/not/a/folder"), "gw", nullptr);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("zorvex.conf"), std::string::npos) << e.what();
  }
}

// The packages keep a service's settings (with its secrets) in a file of its own beside
// the shared one every user may read.
TEST(PortalSettings, AServiceReadsItsOwnSystemFileBeforeTheSharedOne) {
  testing::TempDir dir;
  namespace fs = std::filesystem;
  fs::create_directories(dir / "etc");
  std::ofstream(dir / "etc/zorvex.conf") << "gateway = shared\n";
  std::ofstream(dir / "etc/zorvex-host.conf") << "gateway = own\n";
  const testing::ScopedEnv env("XDG_CONFIG_HOME", (dir / "cfg"));
  const std::pair<const char*, const char*> rows[] = {
      {"/usr/bin/zorvex-host", "own"}, {"/usr/bin/zorvex", "shared"}, {"/usr/bin/zorvex-tool", "shared"}};
  for (const auto& [program, gateway] : rows) {
    SCOPED_TRACE(program);
    EXPECT_EQ(TRtcPortalSettings::Load(program, dir / "etc").Gateway, gateway);
  }
  // A user who may not read the service's file (root may read anything) gets the shared one.
  fs::permissions(dir / "etc/zorvex-host.conf", fs::perms::none);
  if (::geteuid() != 0) {
    EXPECT_EQ(TRtcPortalSettings::Load("/usr/bin/zorvex-host", dir / "etc").Gateway, "shared");
  }
}

// A password is read from a file only its owner may read.
TEST(PortalSettings, APasswordNeedsAFileOnlyItsOwnerReads) {
  testing::TempDir dir;
  namespace fs = std::filesystem;
  const std::string file = dir / "zorvex.conf";
  std::ofstream(file) << "gateway = gw\npassword = p4ss word\n";
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(TRtcPortalSettings::LoadFile(file).Password, "p4ss word");
  // (The tests run as root in CI: a root-owned file may let its group read it.)
  const bool root = ::geteuid() == 0;
  for (const fs::perms extra : {fs::perms::group_read, fs::perms::others_read}) {
    if (root && extra == fs::perms::group_read) continue;
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | extra);
    try {
      TRtcPortalSettings::LoadFile(file);
      ADD_FAILURE() << "read";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), file + ": holds a password but others may read it (chmod 600 " + file + ")");
    }
  }
  std::ofstream(file) << "gateway = gw\n";  // no password: any mode will do
  EXPECT_EQ(TRtcPortalSettings::LoadFile(file).Gateway, "gw");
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

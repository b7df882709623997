// The host's recording settings: off by default, input only when asked for.
#include <gtest/gtest.h>

#include "HostSettings.h"

namespace zorvex {
namespace {

TEST(HostRecordingSettings, RecordAndRecordKeys) {
  // A text with neither key leaves recording off: an empty folder, and input not recorded.
  const THostSettings none = THostSettings::Parse("fps = 30\n", "z.conf");
  EXPECT_EQ(none.RecordFolder, "");
  EXPECT_FALSE(none.RecordKeys);
  struct Row {
    const char* text;
    const char* folder;
    bool keys;
  } rows[] = {
      {"record = /var/lib/zorvex/recordings\n", "/var/lib/zorvex/recordings", false},
      {"record = rec\nrecord_keys = yes\n", "rec", true},
      {"record = rec\nrecord_keys = no\n", "rec", false},
  };
  // Each row is parsed on its own, so input recording stays off unless that row sets record_keys
  // to yes.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    const THostSettings s = THostSettings::Parse(r.text, "z.conf");
    EXPECT_EQ(s.RecordFolder, r.folder);
    EXPECT_EQ(s.RecordKeys, r.keys);
  }
  try {
    THostSettings::Parse("record_keys = sometimes\n", "z.conf");
    ADD_FAILURE() << "accepted";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "z.conf:1: record_keys: yes or no expected");
  }
}

}  // namespace
}  // namespace zorvex

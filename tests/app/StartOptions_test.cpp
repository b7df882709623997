/*
 * Checks that TakeStartOptions removes its own options from an argument list and leaves the rest
 * in order, and that a --user option without a name is refused with an Exception.
 */
#include "StartOptions.h"

#include <gtest/gtest.h>

#include "rtcTypes.h"

namespace zorvex {
namespace {

TEST(StartOptions, TakesItsOwnOptionsAndLeavesTheRestInOrder) {
  struct Row {
    std::vector<std::string> args;
    TStartOptions want;
    std::vector<std::string> rest;
  };
  // Each row gives the arguments, the options expected from them and the arguments that must
  // remain, so options such as -platform keep their values and their order.
  const Row rows[] = {
      {{"zorvex"}, {}, {"zorvex"}},
      {{"zorvex", "--user", "JAN", "--open-desktop"}, {"JAN", true, false}, {"zorvex"}},
      {{"zorvex", "--user=Łódź Sp", "-platform", "offscreen"}, {"Łódź Sp", false, false},
       {"zorvex", "-platform", "offscreen"}},
      {{"zorvex", "--full-screen", "-style", "fusion", "--user", "EWA"}, {"EWA", true, true},
       {"zorvex", "-style", "fusion"}},
      {{"zorvex", "--open-desktop"}, {"", true, false}, {"zorvex"}},
      {{"zorvex", "--user", "JAN", "--open-desktop", "--control", "-platform", "xcb"},
       {"JAN", true, false, true},
       {"zorvex", "-platform", "xcb"}},
      // The program's name is never an option.
      {{"--user"}, {}, {"--user"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(r.args));
    // The function edits the list it is given, so each row works on a copy.
    std::vector<std::string> args = r.args;
    const TStartOptions got = TakeStartOptions(args);
    EXPECT_EQ(got.User, r.want.User);
    EXPECT_EQ(got.OpenDesktop, r.want.OpenDesktop);
    EXPECT_EQ(got.FullScreen, r.want.FullScreen);
    EXPECT_EQ(got.Control, r.want.Control);
    EXPECT_EQ(args, r.rest);
  }
}

TEST(StartOptions, AUserOptionWithoutANameIsRefused) {
  // A missing value, an empty value after '=' and a value of blanks alone all count as no name.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"zorvex", "--user"}, {"zorvex", "--user="}, {"zorvex", "--user", "  "}}) {
    SCOPED_TRACE(::testing::PrintToString(bad));
    std::vector<std::string> args = bad;
    try {
      TakeStartOptions(args);
      // Reached only when no exception was thrown.
      ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "--user needs a user name.");
    }
  }
}

}  // namespace
}  // namespace zorvex

// StartOptions: what the command line asks of the viewer at start, besides Qt's own
// options: log in under a name, open the host's desktop once it is there, and show that
// window in scaled full screen (what a desktop shortcut starts) or in control of the host.
#pragma once

#include <string>
#include <vector>

namespace zorvex {

struct TStartOptions {
  std::string User;          // log in at start under this name (as typed: UTF-8); empty: wait
  bool OpenDesktop = false;  // open the host's desktop window once logged in and the host is there
  bool FullScreen = false;   // that window in scaled full screen (implies OpenDesktop)
  bool Control = false;      // that window in control of the host (where the host allows it)
};

// Takes the viewer's own options out of args (args[0], the program, stays; Qt's and any
// others stay in order): "--user NAME" or "--user=NAME", "--open-desktop", "--full-screen", "--control".
// Raises Exception with a message for "--user" without a name or with an empty one.
TStartOptions TakeStartOptions(std::vector<std::string>& args);

}  // namespace zorvex

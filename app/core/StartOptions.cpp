/*
 * Walks args once, turning the viewer's own flags into TStartOptions and copying args[0] and every
 * other argument, in order, into a new list that replaces args at the end.
 */
#include "StartOptions.h"

#include "rtcTypes.h"

namespace zorvex {

TStartOptions TakeStartOptions(std::vector<std::string>& args) {
  TStartOptions o;
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (i == 0) {
      rest.push_back(a);
    } else if (a == "--open-desktop") {
      o.OpenDesktop = true;
    } else if (a == "--full-screen") {
      // --full-screen sets OpenDesktop too, so giving both flags, in either order, leaves the same
      // options.
      o.OpenDesktop = o.FullScreen = true;
    } else if (a == "--control") {
      o.Control = true;
    } else if (a == "--user" || a.rfind("--user=", 0) == 0) {
      if (a == "--user") {
        if (i + 1 >= args.size()) throw Exception("--user needs a user name.");
        o.User = args[++i];
      } else {
        o.User = a.substr(7);
      }
      // An empty name, as in "--user=", or one of only spaces counts as missing.
      if (o.User.find_first_not_of(' ') == std::string::npos)
        throw Exception("--user needs a user name.");
    } else {
      rest.push_back(a);
    }
  }
  // Reached only when nothing threw, so args is left untouched after an error.
  args = std::move(rest);
  return o;
}

}  // namespace zorvex

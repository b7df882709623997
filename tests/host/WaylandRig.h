// The desktop of the host's Wayland tests: a headless desktop session
// (scripts/wayland-session.sh for sway, scripts/gnome-session.sh for GNOME; as an
// unprivileged user when the tests run as root), a real gateway, the host's settings, the
// viewer (zorvex-tool view) and helpers that wait for what the desktop shows.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "GatewayProcess.h"
#include "TempDir.h"
#include "WatchProcess.h"
#include "XvfbProcess.h"

namespace zorvex {

using namespace std::chrono_literals;
using testing::WatchProcess;

const std::string kSession = std::string(ZORVEX_SOURCE) + "/scripts/wayland-session.sh";
const std::string kGnomeSession = std::string(ZORVEX_SOURCE) + "/scripts/gnome-session.sh";

// A program of the session (or the host) that runs on when its input ends: SIGTERM ends it.
struct SessionProcess : WatchProcess {
  using WatchProcess::WatchProcess;
  ~SessionProcess() { Signal(SIGTERM); }
};

// The desktop, a gateway, and the settings file of the host and the viewers.
struct WaylandRig {
  // session: the desktop's script (sway's by default).
  explicit WaylandRig(const std::string& hostSettings = {}, std::string sessionScript = kSession, int width = 640,
                      int height = 480)
      : session(std::move(sessionScript)), gateway(ZORVEX_GATEWAY_PROGRAM, dir, testing::NewSecureKey()) {
    ::chmod(dir.path().c_str(), 0755);  // the session's user reaches its folders
    // A copy the session's user may run wherever the build lies (a checkout under /root).
    std::filesystem::copy_file(ZORVEX_HOST_PROGRAM, host, std::filesystem::copy_options::overwrite_existing);
    ::chmod(host.c_str(), 0755);
    // The consent prompt, where the host looks for it: beside it.
    const std::filesystem::path prompt = std::filesystem::path(ZORVEX_HOST_PROGRAM).parent_path() / "zorvex-host-prompt";
    if (std::filesystem::exists(prompt)) {
      const std::filesystem::path copy = std::filesystem::path(host).parent_path() / "zorvex-host-prompt";
      std::filesystem::copy_file(prompt, copy, std::filesystem::copy_options::overwrite_existing);
      ::chmod(copy.c_str(), 0755);
    }
    started = std::system(("'" + session + "' start '" + (dir / "wl") + "' " + std::to_string(width) + " " +
                           std::to_string(height))
                              .c_str()) == 0;
    std::filesystem::create_directories(dir / "gwlog");
    gateway.logFolder = dir / "gwlog";
    started = started && gateway.Start();
    xdg = gateway.WriteClientSettings(dir / "xdg");
    std::ofstream(xdg + "/zorvex/zorvex.conf", std::ios::app) << hostSettings << "\n";
    ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
    // The host reads the settings (with the gateway's key) as the session's user.
    const std::string user = testing::RunAndRead({"sed", "-n", "s/^user=//p", dir / "wl/env"});
    if (::getuid() == 0 && !user.empty())
      std::system(("chown -R '" + user.substr(0, user.find('\n')) + "' '" + xdg + "' '" + dir.path() + "'").c_str());
  }
  ~WaylandRig() {
    apps.clear();
    std::system(("'" + session + "' stop '" + (dir / "wl") + "'").c_str());
    ::unsetenv("XDG_CONFIG_HOME");
  }

  // argv run in the session as its user.
  std::vector<std::string> InSession(std::vector<std::string> argv) const {
    argv.insert(argv.begin(), {session, "run", dir / "wl"});
    return argv;
  }
  // env: more of the host's environment ("XKB_DEFAULT_LAYOUT=pl").
  std::unique_ptr<SessionProcess> Host(std::vector<std::string> args = {}, const std::vector<std::string>& env = {}) {
    args.insert(args.begin(), {host, "--wayland"});
    args.insert(args.begin(), env.begin(), env.end());
    args.insert(args.begin(), {"env", "XDG_CONFIG_HOME=" + xdg, "XDG_STATE_HOME=" + (dir / "state")});
    const std::vector<std::string> argv = InSession(args);
    return std::make_unique<SessionProcess>(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()), "",
                                            /*errorsToo=*/true);
  }
  // The host, once it says it shares the desktop (none when it does not).
  std::unique_ptr<SessionProcess> SharingHost() {
    auto h = Host();
    h->CloseInput();
    if (h->WaitForLineContaining("sharing Wayland").empty()) return nullptr;
    return h;
  }
  std::unique_ptr<WatchProcess> View(const std::string& user) {
    return std::make_unique<WatchProcess>(ZORVEX_TOOL_PROGRAM,
                                          std::vector<std::string>{"--user", user, "--ppm", Ppm(user)}, "view");
  }
  std::string Ppm(const std::string& user) const { return dir / (user + ".ppm"); }
  // A program of the desktop, ended with the rig; its output lines readable.
  SessionProcess* App(const std::vector<std::string>& argv) {
    const std::vector<std::string> a = InSession(argv);
    apps.push_back(std::make_unique<SessionProcess>(a[0], std::vector<std::string>(a.begin() + 1, a.end()), "", true));
    return apps.back().get();
  }
  // The output as grim captures it, 8-bit RGB, top line first.
  std::string Screen() const { return testing::PpmPixels(testing::RunAndRead(InSession({"grim", "-t", "ppm", "-"}))); }
  // The process id of a program of the session (scripts/wayland-session.sh's list).
  pid_t SessionPid(const std::string& name) const {
    std::ifstream in(dir / "wl/pids");
    for (std::string n, pid; in >> n >> pid;)
      if (n == name) return static_cast<pid_t>(std::stoi(pid));
    return -1;
  }

  const std::string session;
  testing::TempDir dir;
  const std::string host = dir / "zorvex-host";
  testing::GatewayProcess gateway;
  std::string xdg;
  std::vector<std::unique_ptr<SessionProcess>> apps;
  bool started = false;
};

// Reads the viewer's lines until the picture it wrote equals the output as grim captures
// it; false after the time-out.
inline bool ShowsTheScreen(WatchProcess& view, const WaylandRig& rig, const std::string& user,
                    std::chrono::seconds timeout = 30s) {
  for (auto until = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < until;) {
    view.ReadLine(500ms);
    const std::string shown = testing::PpmPixels(testing::ReadWholeFile(rig.Ppm(user)));
    if (!shown.empty() && shown == rig.Screen()) return true;
  }
  return false;
}

// Waits until the output differs from before and two captures a moment apart agree.
inline bool Settled(const WaylandRig& rig, const std::string& before, std::chrono::seconds timeout = 20s) {
  std::string last;
  for (auto until = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(300ms);
    const std::string now = rig.Screen();
    if (!now.empty() && now != before && now == last) return true;
    last = now;
  }
  return false;
}

}  // namespace zorvex

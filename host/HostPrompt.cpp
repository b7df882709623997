/*
 * Runs the consent prompt as a child program joined by a socket pair: the child's standard input
 * and output are one end, and the host keeps the other. The program starts on the first Ask or
 * first non-empty Show, under FLock. Each start adds a reader thread that turns "stop" and
 * "answer" lines into OnStop and OnAnswer, then reaps the child, clears FFd and FPid while they
 * are still its own, and calls OnGone unless the host is ending. Lines to the program never block.
 * Shutdown relies on the readers signalling FDone before it joins them.
 */
#include "HostPrompt.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>

extern char** environ;

namespace zorvex {

namespace {

// The environment of the prompt: the host's, with the shared display's.
std::vector<std::string> PromptEnvironment(const TPromptProcessOptions& o) {
  // Keeps the host's environment except the three display variables. It then sets them for the
  // shared display, so the prompt opens there and not on a display the host inherited.
  std::vector<std::string> env;
  const auto replaced = [&](std::string_view entry) {
    for (std::string_view name : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="})
      if (entry.substr(0, name.size()) == name) return true;
    return false;
  };
  for (char** e = environ; e && *e; ++e)
    if (!replaced(*e)) env.emplace_back(*e);
  // Wayland gets WAYLAND_DISPLAY and Qt's wayland platform; otherwise DISPLAY and xcb.
  if (o.Wayland) {
    env.push_back("WAYLAND_DISPLAY=" + o.Display);
    env.push_back("QT_QPA_PLATFORM=wayland");
  } else {
    env.push_back("DISPLAY=" + o.Display);
    env.push_back("QT_QPA_PLATFORM=xcb");
  }
  return env;
}

}  // namespace

TProcessConsentPrompt::TProcessConsentPrompt(TPromptProcessOptions options, std::function<void(const std::string&)> log)
    : FOptions(std::move(options)), FLog(std::move(log)) {}

TProcessConsentPrompt::~TProcessConsentPrompt() { Shutdown(); }

void TProcessConsentPrompt::Shutdown() {
  std::vector<std::thread> readers;
  pid_t pid = -1;
  {
    std::unique_lock lk(FLock);
    FEnding = true;
    // Only the writing side is shut, so the reader still receives the program's last lines and
    // sees it end.
    if (FFd >= 0) ::shutdown(FFd, SHUT_WR);  // the program ends when its input does
    pid = FPid;
    // A program that does not go within a few seconds is killed.
    if (!FDone.wait_for(lk, std::chrono::seconds(3), [&] { return FPid < 0; }) && pid > 0) ::kill(pid, SIGKILL);
    // Joined outside the lock, since every reader must take FLock before it can end.
    readers.swap(FReaders);
  }
  for (std::thread& t : readers) t.join();
}

bool TProcessConsentPrompt::Started(std::string& why) {
  // Called under FLock; an open FFd means the program is already running.
  if (FFd >= 0) return true;
  // Once Shutdown has begun, no program is started again.
  if (FEnding) {
    why = "the host is ending";
    return false;
  }
  if (FOptions.Display.empty()) {
    why = FOptions.Wayland ? "no Wayland display (WAYLAND_DISPLAY) to ask on" : "no X display (DISPLAY) to ask on";
    return false;
  }
  int sv[2];
  // SOCK_CLOEXEC keeps both ends out of other children; the dup2 below gives this child its own
  // copies, which do not carry the flag.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    why = std::string("cannot make its socket: ") + std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, sv[1], 0);
  posix_spawn_file_actions_adddup2(&fa, sv[1], 1);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The host blocks and ignores signals for its own reasons; the prompt starts plain.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP}) sigaddset(&defaults, sig);
  // An empty mask unblocks every signal in the child, and the four listed signals go back to their
  // default action.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const std::vector<std::string> env = PromptEnvironment(FOptions);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const std::string timeout = std::to_string(FOptions.TimeoutSeconds);
  std::vector<char*> argv{const_cast<char*>(FOptions.Program.c_str()), const_cast<char*>("--timeout"),
                          const_cast<char*>(timeout.c_str()), nullptr};
  pid_t pid = -1;
  // posix_spawn does not search PATH, so Program must name the file itself.
  const int rc = ::posix_spawn(&pid, FOptions.Program.c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  ::close(sv[1]);
  if (rc != 0) {
    ::close(sv[0]);
    why = "cannot start " + FOptions.Program + ": " + std::strerror(rc);
    return false;
  }
  FFd = sv[0];
  FPid = pid;
  // The reader gets its own fd and pid by value and waits for its own child, even after a later
  // start replaces FFd. Readers collect in FReaders until Shutdown joins them.
  FReaders.emplace_back([this, fd = sv[0], pid] { Read(fd, pid); });
  if (FLog) FLog("consent prompt: started " + FOptions.Program + " on " + FOptions.Display);
  return true;
}

bool TProcessConsentPrompt::Send(const std::string& line) {
  // Never blocks: a prompt that stopped reading loses lines rather than holding the host.
  size_t sent = 0;
  while (sent < line.size()) {
    // MSG_NOSIGNAL avoids SIGPIPE when the program is gone. MSG_DONTWAIT turns a full socket into
    // a failure instead of a wait. A partial send is continued from where it stopped.
    const ssize_t n = ::send(FFd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool TProcessConsentPrompt::Ask(uint64_t id, TConsentKind kind, const RtcString& viewer) {
  std::string why;
  {
    std::lock_guard lk(FLock);
    if (Started(why)) {
      // Sent under FLock, so lines from different threads never interleave.
      if (Send(PromptAskLine(id, kind, viewer))) return true;
      why = "the prompt does not take the question";
    }
  }
  if (FLog) FLog("consent prompt: " + why);
  return false;
}

void TProcessConsentPrompt::Cancel(uint64_t id) {
  std::lock_guard lk(FLock);
  // Cancel never starts a program, since with none there is no dialog to take away.
  if (FFd >= 0) Send("cancel " + std::to_string(id) + "\n");
}

void TProcessConsentPrompt::Show(const std::vector<TSharingPerson>& people) {
  std::string why;
  {
    std::lock_guard lk(FLock);
    // Nobody to show: no program is started for that.
    if (people.empty() && FFd < 0) return;
    if (Started(why)) {
      if (Send(PromptPeopleLine(people))) return;
      why = "the prompt does not take the list of viewers";
    }
  }
  if (FLog) FLog("consent prompt: " + why + "; nothing shows who watches");
}

void TProcessConsentPrompt::Read(int fd, pid_t pid) {
  std::string buffer;
  char chunk[512];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buffer.append(chunk, static_cast<size_t>(n));
    // A prompt that sends no line end is not read without bound.
    if (buffer.size() > 4096 && buffer.find('\n') == std::string::npos) buffer.clear();
    for (size_t end; (end = buffer.find('\n')) != std::string::npos;) {
      const std::string line = buffer.substr(0, end);
      buffer.erase(0, end + 1);
      if (line == "stop") {
        if (OnStop) OnStop();
        continue;
      }
      // answer ID allow|deny|timeout
      const size_t idAt = 7, space = line.find(' ', idAt);
      if (line.compare(0, idAt, "answer ") != 0 || space == std::string::npos) continue;
      uint64_t id = 0;
      // from_chars must consume the whole id: "answer 12x allow" and "answer  allow" are both
      // skipped.
      const auto [p, ec] = std::from_chars(line.data() + idAt, line.data() + space, id);
      const std::string word = line.substr(space + 1);
      if (ec != std::errc() || p != line.data() + space) continue;
      const TConsentAnswer answer = word == "allow"     ? TConsentAnswer::Allowed
                                    : word == "deny"    ? TConsentAnswer::Denied
                                    : word == "timeout" ? TConsentAnswer::TimedOut
                                                        : TConsentAnswer::NoPrompt;
      if (answer != TConsentAnswer::NoPrompt && OnAnswer) OnAnswer(id, answer);
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  bool ending;
  {
    std::lock_guard lk(FLock);
    ::close(fd);
    // Cleared only while this reader's socket is still the current one.
    if (FFd == fd) {
      FFd = -1;
      FPid = -1;
    }
    ending = FEnding;
  }
  // Wakes the wait in Shutdown.
  FDone.notify_all();
  if (ending) return;
  std::string why = "the prompt program ended";
  if (WIFEXITED(status)) why += " (exit " + std::to_string(WEXITSTATUS(status)) + ")";
  else if (WIFSIGNALED(status)) why += " (signal " + std::to_string(WTERMSIG(status)) + ")";
  // Called without FLock held, so the handler may call back into this prompt.
  if (OnGone) OnGone(why + "; questions still open are denied");
}

}  // namespace zorvex

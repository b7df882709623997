// What the headless programs share beside the client set-up: the chat rules of zorvex-tool chat
// and of the host's console in zorvex-host (texts of the wire on a terminal, members' typing
// gathered into lines, input lines turned into messages) and a reader of input lines.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MainThreadSync.h"
#include "rtcTypes.h"

namespace zorvex::tool {

// A text of the wire (code page 1250) on one terminal line: UTF-8, control characters as
// blanks.
std::string ForTerminal(const RtcString& text);

// What the window's typing protocol shows, as whole lines: typed characters gather per
// user and room until the end of the line; a message of two or more characters is a line
// of its own. Main thread only.
class TTypedLines {
 public:
  // The finished lines msg brings (none while a line is being typed).
  std::vector<RtcString> Take(const RtcString& room, const RtcString& user, const RtcString& msg);

 private:
  std::map<RtcString, RtcString> FBuffers;
};

// The message a typed line (UTF-8, its line end removed) stands for, in code page 1250:
// false for an empty line, and for one that is not UTF-8 (error then says why). A single
// character gets a blank, so that a window does not read it as one typed key.
bool MessageFromLine(std::string line, RtcString& msg, std::string& error);

// Reads standard input in a thread, line by line, and hands the lines to the thread that
// serves sync (woken for each). Ended() once the input has ended and every line was taken.
// A reader still waiting when this object goes is let go with the process.
class TInputLines {
 public:
  explicit TInputLines(TMainThreadSync& sync);
  ~TInputLines();
  TInputLines(const TInputLines&) = delete;
  TInputLines& operator=(const TInputLines&) = delete;

  // The next line, without its line end; false when none waits.
  bool Take(std::string& line);
  bool HasLine();
  bool InputEnded() const noexcept { return FState->ended; }

 private:
  struct TState {
    std::mutex lock;
    TMainThreadSync* sync;  // none once the owner is gone
    std::deque<std::string> lines;
    std::atomic<bool> ended{false};
  };
  std::shared_ptr<TState> FState;
  std::thread FReader;
};

}  // namespace zorvex::tool

/*
 * Turns chat traffic and standard input into lines for a console. ForTerminal makes text
 * printable, TTypedLines rebuilds each user's line per room from typing notices, and
 * MessageFromLine turns one read line into a message to send. TInputLines reads standard input on
 * its own thread, queues complete lines under a lock and wakes the main thread, which drains them
 * with Take or HasLine.
 */
#include "ChatLines.h"

#include <unistd.h>

#include <cerrno>

#include "ChatMessages.h"
#include "rtcConv.h"

namespace zorvex::tool {

std::string ForTerminal(const RtcString& text) {
  std::string s = TextToUtf8(text);
  // Only bytes below 0x20 become spaces; UTF-8 multi-byte units are all 0x80 or above, so they
  // stay intact.
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return s;
}

std::vector<RtcString> TTypedLines::Take(const RtcString& room, const RtcString& user, const RtcString& msg) {
  using chat_protocol::TTypingKind;
  // Joining room and user with a newline keeps one buffer per user per room.
  RtcString& buffer = FBuffers[room + '\n' + user];
  std::vector<RtcString> lines;
  const std::optional<chat_protocol::TTypingNotice> notice = chat_protocol::TypingNoticeOf(msg);
  if (!notice) return lines;
  switch (notice->Kind) {
    case TTypingKind::Started:
    case TTypingKind::Stopped:
      break;
    case TTypingKind::Backspace:
      if (!buffer.empty()) buffer.pop_back();
      break;
    case TTypingKind::EndOfLine:
      // clear() after the move leaves the buffer empty for the next line.
      if (!buffer.empty()) lines.push_back(std::move(buffer));
      buffer.clear();
      break;
    case TTypingKind::Character:
      buffer += notice->Text;
      break;
    case TTypingKind::Line:
      // Pending "ab" followed by a Line notice "cd" yields ["ab", "cd"].
      if (!buffer.empty()) lines.push_back(std::move(buffer));
      buffer.clear();
      lines.push_back(notice->Text);
      break;
  }
  return lines;
}

bool MessageFromLine(std::string line, RtcString& msg, std::string& error) {
  error.clear();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) return false;
  if (Utf8ToWide(line).empty()) {
    error = "The line is not UTF-8 text; it was not sent.";
    return false;
  }
  msg = Utf8ToText(line);
  // A single character would be read as one typed key, not as a line (as in the window).
  if (msg.size() == 1) msg += ' ';
  return true;
}

TInputLines::TInputLines(TMainThreadSync& sync) : FState(std::make_shared<TState>()) {
  FState->sync = &sync;
  // The thread holds the shared state, not this, so it stays valid after a detach.
  FReader = std::thread([state = FState] {
    std::string pending;
    char buf[4096];
    const auto wake = [&] {
      std::lock_guard lk(state->lock);
      if (state->sync) state->sync->Wake();
    };
    while (true) {
      const ssize_t n = ::read(0, buf, sizeof buf);
      // End of input or a real error stops reading; EINTR retries.
      if (n == 0 || (n < 0 && errno != EINTR)) break;
      if (n < 0) continue;
      pending.append(buf, static_cast<size_t>(n));
      {
        std::lock_guard lk(state->lock);
        // Text after the last newline stays pending until more input arrives.
        for (size_t eol; (eol = pending.find('\n')) != std::string::npos; pending.erase(0, eol + 1))
          state->lines.push_back(pending.substr(0, eol));
      }
      wake();
    }
    {
      std::lock_guard lk(state->lock);
      if (!pending.empty()) state->lines.push_back(pending);
    }
    state->ended = true;
    wake();
  });
}

TInputLines::~TInputLines() {
  {
    std::lock_guard lk(FState->lock);
    FState->sync = nullptr;
  }
  // An unfinished reader may be blocked in read, so it is detached rather than joined.
  if (FState->ended) FReader.join();
  else FReader.detach();
}

bool TInputLines::Take(std::string& line) {
  std::lock_guard lk(FState->lock);
  if (FState->lines.empty()) return false;
  line = std::move(FState->lines.front());
  FState->lines.pop_front();
  return true;
}

bool TInputLines::HasLine() {
  std::lock_guard lk(FState->lock);
  return !FState->lines.empty();
}

}  // namespace zorvex::tool
